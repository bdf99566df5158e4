/*
 * Checks what the engine does between two runs: the re-arm, the steps of a back-to-back series,
 * the run limit and warm-up length taken from free memory, the focus reset and the photo count on
 * show. Most tests start a simulated session on one small back camera, set the state a finished
 * run would leave, call one engine method and read the result from the state, the host's log or
 * the device's operation log. Host calls and engine events share one log, so their order can be
 * compared. Time on the main loop passes only when a test advances it.
 */
#include "EngineFixture.h"
#include "platform/foundation/UserDefaults.h"

using namespace enginetest;

namespace {

std::vector<CameraDevice> backCamera() {
    return {
        device("back", DeviceType::WideAngle, Position::Back, {format(64, 48, kPixelFormat420f, {{1, 30}})})};
}

}  // namespace

class RearmTest : public EngineTest {
  protected:
    // The start does its work on the global queue, so the queue is drained before the session and
    // device are read. Both are read under the session mutex.
    void startCamera() {
        engine->startCameraWithCompletionHandler([] {});
        platform::dispatch::drainGlobalQueue();
        std::lock_guard lock(st().device.sessionMutex);
        session = st().device.captureSession;
        dev = st().device.captureDevice;
    }
    // Shared ownership lets a test still ask the session whether it runs after the engine has left
    // the camera.
    std::shared_ptr<av::CaptureSession> session;
    std::shared_ptr<av::CaptureDevice> dev;
};

TEST_F(RearmTest, StepOrderAndNoNewSession) {
    CatalogueScope cat(backCamera());
    startCamera();
    ASSERT_TRUE(session && dev);
    // Taken after the first start, so an equal count at the end proves that the re-arm started no
    // session.
    const auto started = av::CaptureSession::sessionsStarted();
    // A finished run: custom exposure, slots in use, benchmark lines pending.
    ASSERT_TRUE(dev->lockForConfiguration());
    // Gives the re-arm something to undo: it must bring back exposure mode 2, continuous auto
    // exposure.
    dev->setExposureModeCustom(0.01, 400);
    dev->unlockForConfiguration();
    {
        std::lock_guard lock(st().buffers.slotsMutex);
        // A filled slot, so that the count of 0 further down shows the register was really
        // emptied.
        st().buffers.slots[3].rgbImageData = vd::ByteBuffer::allocate(9);
    }
    st().choices.benchmarkModeEn = true;
    st().counters.startButtonCntr = 12;
    st().device.imageCaptureWidth = 4032;
    st().run.enableVizodCapture = false;
    st().counters.captureCntr = 7;
    st().run.primeThePump = false;
    host.clear();
    // Recording starts only after the test's own lock and exposure calls, so the log holds the
    // re-arm's steps alone.
    dev->setRecording(true);
    dev->clearOperationLog();
    engine->triggerEfficientCameraRestart();
    EXPECT_EQ(dev->operationLog(), (std::vector<std::string>{"lockForConfiguration", "setExposureMode 2",
                                                             "unlockForConfiguration"}));
    // The benchmark report goes first; the camera screen and the swipes follow the re-arm.
    const std::vector<std::string> order = {"writeBenchmarkTimingReport 12 4032", "configCameraSwipes",
                                            "event cameraRearmed"};
    int at = -1;
    for (const auto& line : order) {
        // Each search starts behind the last hit, so the lines must come in this order, though
        // others may stand between them.
        const int i = host.indexOf(line, at + 1);
        EXPECT_GT(i, at) << line;
        at = std::max(at, i);
    }
    EXPECT_TRUE(st().run.primeThePump.load());
    EXPECT_EQ(st().counters.cameraIdleCntr.load(), 0);
    EXPECT_EQ(st().counters.captureCntr.load(), 0);
    EXPECT_FALSE(st().run.triggerEfficientCameraRestartIsActive.load());
    EXPECT_EQ(filledSlots(), 0);
    // The same session keeps running; nothing was started anew.
    {
        std::lock_guard lock(st().device.sessionMutex);
        EXPECT_EQ(st().device.captureSession, session);
    }
    EXPECT_TRUE(session->isRunning());
    EXPECT_EQ(av::CaptureSession::sessionsStarted(), started);
    // The next warm-up starts with the next frame.
    session->deliverFramesForTesting(1);
    EXPECT_EQ(st().counters.cameraIdleCntr.load(), 1);
}

TEST_F(RearmTest, BenchmarkReportOnlyInBenchmarkModeAndStartedAfreshOtherwise) {
    // Counts the log lines that begin with the prefix, as the report line also carries arguments.
    auto count = [this](const char* prefix) {
        int n = 0;
        for (const auto& line : host.calls()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    };
    CatalogueScope cat(backCamera());
    startCamera();
    host.clear();
    st().choices.benchmarkModeEn = false;
    engine->triggerEfficientCameraRestart();
    EXPECT_EQ(count("writeBenchmarkTimingReport"), 0);
    EXPECT_EQ(count("resetBenchmarkTimingReport"), 1);
    st().choices.benchmarkModeEn = true;
    engine->triggerEfficientCameraRestart();
    EXPECT_EQ(count("writeBenchmarkTimingReport"), 1);
    // Still 1 from the first restart: in benchmark mode the report is written and not reset.
    EXPECT_EQ(count("resetBenchmarkTimingReport"), 1);
}

TEST_F(RearmTest, BackToBackBiasSteps) {
    CatalogueScope cat(backCamera());
    startCamera();
    st().choices.customB2BEn = true;
    // A series of three runs. After run 1 the bias is -0.5, after run 2 it is 0.5, and after run 3
    // it returns to 0 and the count starts again at 0.
    st().counters.numOfBackToBackCaptureRunsExp = 3;
    // The two values differ on purpose: the end of the series must put the original one back.
    st().choices.singleTapShutterEn_orig = false;
    st().choices.singleTapShutterEn = true;
    ASSERT_TRUE(dev->lockForConfiguration());
    // Unlike any bias of the series, so it is clear that this value was kept.
    dev->setExposureTargetBias(0.3f);
    dev->unlockForConfiguration();
    // No run completed yet: the device's own bias is set again.
    st().counters.numOfBackToBackCaptureRunsAct = 0;
    engine->triggerEfficientCameraRestart();
    EXPECT_FLOAT_EQ(dev->exposureTargetBias(), 0.3f);
    for (auto [act, bias] : {std::pair{1, -0.5f}, {2, 0.5f}}) {
        // Set by hand, as no run is captured here. In mid-series the re-arm must leave the count
        // as it is.
        st().counters.numOfBackToBackCaptureRunsAct = act;
        engine->triggerEfficientCameraRestart();
        EXPECT_FLOAT_EQ(dev->exposureTargetBias(), bias);
        EXPECT_EQ(st().counters.numOfBackToBackCaptureRunsAct.load(), act);
    }
    st().counters.numOfBackToBackCaptureRunsAct = 3;  // the series is complete
    engine->triggerEfficientCameraRestart();
    EXPECT_FLOAT_EQ(dev->exposureTargetBias(), 0.0f);
    EXPECT_EQ(st().counters.numOfBackToBackCaptureRunsAct.load(), 0);
    EXPECT_FALSE(st().choices.singleTapShutterEn.load());
}

TEST_F(RearmTest, IntelligentStartupThirtyPhotoRunAppliesTheStoredLimit) {
    CatalogueScope cat(backCamera());
    startCamera();
    // The stored segment 4 leads to a limit of 40, a warm-up threshold of 45 and segment 3 in use.
    platform::UserDefaults::standard().setInteger("captureLimitSegMode", 4);
    st().run.intelligentCameraStartupWasActiveAtTransitionIntoCamera = true;
    st().counters.numOfCapturedPhotos = 30;
    st().choices.k7PlusVizodMode = 2;
    st().device.phyMemInMB = 4096;
    engine->triggerEfficientCameraRestart();
    // The flag works once: the restart that applies the stored limit clears it.
    EXPECT_FALSE(st().run.intelligentCameraStartupWasActiveAtTransitionIntoCamera.load());
    EXPECT_EQ(st().choices.userDefinedVizodCaptureLimit.load(), 40);
    EXPECT_EQ(st().choices.customPrimeThePumpThreshold.load(), 45);
    EXPECT_EQ(st().choices.captureLimitSegMode.load(), 3);
    EXPECT_EQ(engine->runState().captureLimitSegmentIndex, 3);  // the segment the camera screen selects
}

TEST_F(RearmTest, LimitFromFreeMemoryAndNoRunBelowOne) {
    CatalogueScope cat(backCamera());
    startCamera();
    // 64 x 48 frames: 9216 bytes a photo. 2899 MB vs 2900 MB of physical memory.
    st().device.imageCaptureWidth = 64;
    st().device.imageCaptureHeight = 48;
    // 100 photos fit and one is held back, hence the 99 below. That is more than either limit, so
    // here physical memory decides.
    platform::SystemMemory::overrideAvailableBytes(100 * 9216);
    // The two sizes sit on either side of the boundary: 2899 MB gives 10 photos and a 333 ms
    // warm-up, 2900 MB gives 30 and 1000 ms.
    for (auto [mem, limit, delay] : {std::tuple{2899, 10, 333}, {2900, 30, 1000}}) {
        st().device.phyMemInMB = mem;
        engine->setVizodCaptureRunLimit(false);
        EXPECT_EQ(st().counters.numOfPhotosBasedUponAvailMem.load(), 99);
        EXPECT_EQ(st().counters.maxVizodCaptureLimit.load(), limit);
        EXPECT_EQ(st().choices.varDelay.load(), delay);
    }
    // Back-to-back bonus: a good run 5 s ago halves the warm-up.
    st().choices.captureLimitSegMode = 2;
    // The wall clock is the fixture's own and stands still, so the gap is exactly 5 s. Memory is
    // still at 2900 MB from the loop, so 1000 ms becomes 500.
    st().counters.timestampAtLastGoodCaptureRun = wall - 5.0;
    engine->setVizodCaptureRunLimit(false);
    EXPECT_EQ(st().choices.varDelay.load(), 500);
    // Memory for one photo only: limit 0, and the delayed arming refuses the run.
    platform::SystemMemory::overrideAvailableBytes(9216);
    engine->setVizodCaptureRunLimit(false);
    EXPECT_EQ(st().counters.maxVizodCaptureLimit.load(), 0);
    // Arming with a limit of 0 must not only refuse the run but also leave the camera and stop the
    // session.
    engine->triggerDelayedCapture();
    EXPECT_FALSE(st().run.enableVizodCapture.load());
    EXPECT_TRUE(host.contains("leaveTheCamera"));
    EXPECT_FALSE(session->isRunning());
    // With room for photos the run is armed.
    platform::SystemMemory::overrideAvailableBytes(100 * 9216);
    // The limit of 0 stays in force until it is worked out again, so this call has to come before
    // the arming.
    engine->setVizodCaptureRunLimit(false);
    engine->triggerDelayedCapture();
    EXPECT_TRUE(st().run.enableVizodCapture.load());
    EXPECT_EQ(st().counters.numWritten.load(), 0);
}

TEST_F(RearmTest, FocusAndExposureReset) {
    CatalogueScope cat(backCamera());
    startCamera();
    dev->setRecording(true);
    dev->clearOperationLog();
    // With 3 the device is locked and unlocked but nothing is set; with 2 focus and exposure are
    // both set within one lock.
    engine->setCameraFocusAndExposure(3);
    EXPECT_EQ(dev->operationLog(),
              (std::vector<std::string>{"lockForConfiguration", "unlockForConfiguration"}));
    dev->clearOperationLog();
    engine->setCameraFocusAndExposure(2);
    EXPECT_EQ(dev->operationLog(), (std::vector<std::string>{"lockForConfiguration", "setFocusMode 2",
                                                             "setExposureMode 2", "unlockForConfiguration"}));
    dev->clearOperationLog();
    // AVFoundation allows these settings only while the lock is held, so a refused lock must leave
    // the device untouched.
    dev->setLockRefused(true);
    engine->setCameraFocusAndExposure(2);
    EXPECT_TRUE(dev->operationLog().empty());
}

TEST_F(RearmTest, WarmUpRestartOnlyWhenIdle) {
    CatalogueScope cat(backCamera());
    startCamera();
    st().run.primeThePump = false;
    // An armed run blocks the restart, which would otherwise put the camera back into warm-up in
    // the middle of it.
    st().run.enableVizodCapture = true;
    engine->triggerNextPrimeThePumpCycle();
    EXPECT_FALSE(st().run.primeThePump.load());
    st().run.enableVizodCapture = false;
    st().counters.captureCntr = 0;
    engine->scheduleNextPrimeThePumpCycle();
    // The steps to 0.49 s and 0.51 s enclose the delay of half a second.
    loop.loop().advance(0.49);
    EXPECT_FALSE(st().run.primeThePump.load());
    loop.loop().advance(0.02);
    EXPECT_TRUE(st().run.primeThePump.load());
    EXPECT_EQ(st().counters.cameraIdleCntr.load(), 0);
}

TEST_F(EngineTest, PhotosPerSetStatus) {
    struct Case {
        const char* name;
        int mode;
        bool violation;
        int cntr;
        std::uint64_t photos;  // that fit in the free memory (8 x 4 photos)
        vd::PhotosPerSet basis;  // unknown: no change
        int shown;
    };
    using vd::PhotosPerSet;
    // The limit is 20 in each row. In mode 0 the count shown is the limit, the 5 photos that fit
    // if memory is short, or the 7 taken once a late frame has cut the run short. Mode 1 shows the
    // limit even when only 5 fit.
    const Case cases[] = {
        {"arming: the limit", 1, false, 0, 5, PhotosPerSet::limit, 20},
        {"fewer photos fit", 0, false, 0, 5, PhotosPerSet::memoryBound, 5},
        {"enough memory: the limit", 0, false, 0, 50, PhotosPerSet::limit, 20},
        {"after a late frame: the count", 0, true, 7, 50, PhotosPerSet::captured, 7},
        {"late frame at the limit: unchanged", 0, true, 20, 50, PhotosPerSet::unknown, 0},
        {"mode 2: nothing", 2, false, 0, 50, PhotosPerSet::unknown, 0},
    };
    st().device.imageCaptureWidth = 8;
    st().device.imageCaptureHeight = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each row, so a value left by the row before cannot pass for a new one,
        // and unknown afterwards means nothing was published.
        st().publish([](vd::CaptureRunState& d) {
            d.numOfPhotosBasis = vd::PhotosPerSet::unknown;
            d.numOfPhotos = 0;
        });
        st().counters.maxVizodCaptureLimit = 20;
        st().run.captureTimingViolationDidOccur = c.violation;
        st().counters.captureCntr = c.cntr;
        // One photo is held back, so room for one more is given: 5 photos need 6 x 96 = 576 bytes,
        // at 8 x 4 x 3 = 96 bytes each.
        platform::SystemMemory::overrideAvailableBytes((c.photos + 1) * 96);
        engine->updateNumOfPhotosPerVududadorOtatus(c.mode);
        const vd::CaptureRunState rs = engine->runState();
        EXPECT_EQ(rs.numOfPhotosBasis, c.basis);
        EXPECT_EQ(rs.numOfPhotos, c.shown);
    }
}
