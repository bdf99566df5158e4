/*
 * Feeds the capture engine small synthetic BGRA frames and checks when its warm-up ends and what
 * it leaves behind. armWarmUp() takes the frame size, the number of photos that fit and a duration
 * in milliseconds; feed() then delivers frames, optionally after a gap in seconds, and the outcome
 * is read from the state behind st(). Tests that look at the host's log run the loop's pending
 * work first. Limits are pinned by values just on either side of them.
 */
#include "EngineFixture.h"

using namespace enginetest;

// Three of the photos that fit are not available to the register: 78 keeps 75, 10 keeps 7 and 3
// keeps none. 80 frames exceed each of these sizes, so the oldest must be dropped.
TEST_F(EngineTest, RegisterKeepsNewestFramesBoundedByMemory) {
    for (auto [fit, kept] : {std::pair{78, 75}, {10, 7}, {3, 0}}) {
        SCOPED_TRACE(fit);
        engine->cleanupPrimeThePumpObjects(false);
        armWarmUp(8, 4, fit, 100000);
        for (int k = 1; k <= 80; ++k) feed(bgraFrame(8, 4, static_cast<std::uint8_t>(k)));
        EXPECT_TRUE(st().run.primeThePump.load());
        EXPECT_EQ(filledSlots(), kept);
        std::lock_guard lock(st().buffers.slotsMutex);
        if (kept > 0) {
            EXPECT_EQ(st().buffers.slots[1].rgbImageData->data()[0], 80);  // newest in slot 1
            // Frame k is filled with the value k, so the oldest kept frame can be told from its
            // pixels: with 75 kept it is 80 - 75 + 1 = 6, with 7 kept it is 74.
            EXPECT_EQ(st().buffers.slots[kept].rgbImageData->data()[0], 80 - kept + 1);
            EXPECT_EQ(st().buffers.slots[1].rgbImageData->size(), 8u * 4 * 3);
        }
    }
}

// Eleven frames at the default pace leave the warm-up running; the twelfth comes after a gap of
// 0.400 s and ends it. The run is then capped at 12, the number of frames seen so far.
TEST_F(EngineTest, LateTwelfthFrameEndsTheWarmUpAndCapsTheRun) {
    armWarmUp(8, 4, 50, 100000);
    for (int k = 1; k <= 11; ++k) feed(bgraFrame(8, 4));
    EXPECT_TRUE(st().run.primeThePump.load());
    feed(bgraFrame(8, 4), 0.400);
    EXPECT_FALSE(st().run.primeThePump.load());
    EXPECT_TRUE(st().run.primeThePump_1.load());
    EXPECT_TRUE(st().run.ptpTimingViolationDidOccur.load());
    EXPECT_EQ(st().counters.maxCaptureLimitDueToMemPressure.load(), 12);
    EXPECT_EQ(st().counters.cameraIdleCntr.load(), 12);
    EXPECT_EQ(filledSlots(), 0);  // the register is released at the end
}

TEST_F(EngineTest, LateFrameBeforeTheEleventhDoesNotEndTheWarmUp) {
    armWarmUp(8, 4, 50, 100000);
    for (int k = 1; k <= 9; ++k) feed(bgraFrame(8, 4));
    feed(bgraFrame(8, 4), 0.400);  // frame 10
    EXPECT_TRUE(st().run.primeThePump.load());
}

TEST_F(EngineTest, SlowFirstFramesRestartTheWarmUpClock) {
    armWarmUp(8, 4, 50, 200);
    // Gaps of 150 ms soon exceed the 200 ms asked for, so without the restart at frame 5 the
    // warm-up would be over by now. Counted from frame 5, frame 6 is at 150 ms and frame 7 at 300
    // ms, which ends it.
    for (int k = 1; k <= 6; ++k) feed(bgraFrame(8, 4), 0.150);
    EXPECT_TRUE(st().run.primeThePump.load());  // the clock restarted at frame 5: 150 ms
    feed(bgraFrame(8, 4), 0.150);
    EXPECT_FALSE(st().run.primeThePump.load());
    EXPECT_EQ(st().counters.cameraIdleCntr.load(), 7);
}

// Frame 20 passes in both cases, so the memory check takes effect at frame 21 and not before. The
// capture limit reads 999 either way: unlike the late frame above, low memory does not cap the run
// here.
TEST_F(EngineTest, LowMemoryEndsTheWarmUpFromFrameTwentyOne) {
    for (auto [freeMB, ends] : {std::pair{std::uint64_t{149}, true}, {std::uint64_t{150}, false}}) {
        SCOPED_TRACE(freeMB);
        platform::SystemMemory::overrideAvailableBytes(freeMB * kMB);
        armWarmUp(8, 4, 50, 100000);
        for (int k = 1; k <= 20; ++k) feed(bgraFrame(8, 4));
        EXPECT_TRUE(st().run.primeThePump.load());
        feed(bgraFrame(8, 4));
        EXPECT_EQ(st().run.primeThePump.load(), !ends);
        EXPECT_EQ(st().counters.maxCaptureLimitDueToMemPressure.load(), 999);
        st().run.primeThePump = false;
    }
}

TEST_F(EngineTest, ReadyStateShowsTheStartButton) {
    int ready = 0;
    engine->events().subscribe([&](const vd::CaptureEvent& e) {
        ready += e.kind == vd::CaptureEventKind::cameraReady ? 1 : 0;
    });
    st().run.vizodCameraUserInterfaceIsPresented = true;
    st().counters.maxVizodCaptureLimit = 30;
    armWarmUp(8, 4, 40, 100);
    // Stops feeding as soon as the warm-up is over; the bound of 5 keeps a warm-up that does not
    // end from hanging the test.
    for (int k = 1; k <= 5 && st().run.primeThePump.load(); ++k) feed(bgraFrame(8, 4));
    ASSERT_FALSE(st().run.primeThePump.load());
    loop.loop().runPending();
    EXPECT_TRUE(st().run.vizodCameraStartButtonIsPresented.load());
    EXPECT_EQ(st().counters.primeThePumpOffCntr.load(), 1);
    EXPECT_TRUE(st().run.topShotStartEn.load());
    const int flash = host.indexOf("checkFlashStorage");
    EXPECT_GE(flash, 0);
    // The shutter is offered once the flash storage is known to hold a run.
    EXPECT_GT(host.indexOf("event cameraReady", flash), flash);
    EXPECT_TRUE(engine->runState().startButtonOffered);
    EXPECT_EQ(engine->runState().cameraPrepProgress, vd::kNoProgress);  // the warm-up's bar goes
    EXPECT_EQ(ready, 1);
    EXPECT_FALSE(host.contains("leaveTheCamera"));
}

TEST_F(EngineTest, WarmUpEndLeavesTheCameraWithoutMemoryOrFlash) {
    struct Case {
        const char* name;
        std::uint64_t freeBytes;  // photos of 96 bytes
        std::uint64_t flashMB;
        bool remoteShutter;
        bool leaves;
        bool button;
    };
    const Case cases[] = {
        // The slot pool keeps two blocks (the working frame and the next conversion): they count as free.
        {"nine photos fit (with the pool's two blocks kept for reuse)", 8 * 96, 100000, false, true, false},
        {"511 MB of flash", 1024 * kMB, 511, false, true, false},
        {"512 MB of flash", 1024 * kMB, 512, false, false, true},
        {"volume shutter: never a start button", 1024 * kMB, 100000, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log and the button flag would carry over between cases: without clearing the log,
        // the last case would still find the ready event of the 512 MB case.
        host.clear();
        host.setFreeFlashMB(c.flashMB);
        platform::SystemMemory::overrideAvailableBytes(c.freeBytes);
        st().choices.remoteCameraShutterEn = c.remoteShutter;
        st().run.vizodCameraUserInterfaceIsPresented = true;
        st().run.vizodCameraStartButtonIsPresented = false;
        st().counters.maxVizodCaptureLimit = 30;
        engine->releaseSlotReserve();
        armWarmUp(8, 4, 3, 50);  // no register: only the working frame is released at the end
        for (int k = 1; k <= 5 && st().run.primeThePump.load(); ++k) feed(bgraFrame(8, 4));
        loop.loop().runPending();
        EXPECT_EQ(host.contains("leaveTheCamera"), c.leaves);
        EXPECT_EQ(host.contains("event cameraReady"), c.button);
    }
}

TEST_F(EngineTest, AudioBuffersTakeTheAudioPathOnly) {
    // Counts which of the two paths a buffer takes. The engine is given a plain pointer to this
    // local object, so the pointer has to be taken back before the test returns.
    struct Steps : vd::CaptureRunSteps {
        int audio = 0, video = 0;
        void audioPath(vd::CaptureEngine&, const av::SampleBufferRef&) override { ++audio; }
        void captureSteps(vd::CaptureEngine&, const av::SampleBufferRef&, double, bool) override { ++video; }
    } steps;
    engine->setRunSteps(&steps);
    armWarmUp(8, 4, 50, 100000);
    auto a = std::make_shared<av::SampleBuffer>();
    a->mediaType = av::MediaType::Audio;
    engine->captureOutput(a, nullptr);
    feed(bgraFrame(8, 4));
    EXPECT_EQ(steps.audio, 1);
    EXPECT_EQ(steps.video, 1);
    EXPECT_EQ(st().counters.cameraIdleCntr.load(), 1);
    engine->setRunSteps(nullptr);
}
