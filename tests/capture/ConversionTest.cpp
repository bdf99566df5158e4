#include "EngineFixture.h"

using namespace enginetest;

TEST_F(EngineTest, FrameToSlotUsesTheFramesOwnSizeAndStride) {
    armWarmUp(8, 4, 50, 100000);
    feed(bgraFrame(8, 4, 9, /*pad=*/16));  // n = 1 allocates the buffer
    {
        std::lock_guard lock(st().buffers.slotsMutex);
        ASSERT_TRUE(st().buffers.slots[1].rgbImageData);
        EXPECT_EQ(st().buffers.slots[1].rgbImageData->size(), 8u * 4 * 3);
    }
    // A smaller frame converts at its own size; a larger one is dropped.
    auto small = engine->getRgbImageDataFromBgraSampleBuffer(2, bgraFrame(4, 2));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), 4u * 2 * 3);
    EXPECT_EQ(st().device.captureFrameWidth.load(), 4);
    EXPECT_FALSE(engine->getRgbImageDataFromBgraSampleBuffer(3, bgraFrame(16, 8)));
    EXPECT_EQ(st().counters.framesDroppedForSize.load(), 1);
    EXPECT_FALSE(st().run.bgra2rgbInProgress.load());
}

TEST_F(EngineTest, FrontCameraFormatTallerThanItsTargetFitsTheBuffer) {
    CatalogueScope cat({device("back", DeviceType::WideAngle, Position::Back,
                               {format(4032, 3024, kPixelFormat420f, {{1, 30}})}),
                        device("front", DeviceType::TrueDepth, Position::Front,
                               {format(1920, 1080, kPixelFormat420f, {{1, 30}}),
                                format(3088, 2320, kPixelFormat420f, {{1, 30}})})});
    st().choices.iPhoneXTrueDepthCameraEn = true;
    st().choices.topShotEn = true;  // no warm-up register: one frame buffer is all the memory this needs
    platform::SystemMemory::overrideAvailableBytes(5 * vd::kSizeOf7MpxPhotos);
    engine->startCameraWithCompletionHandler([] {});
    platform::dispatch::drainGlobalQueue();
    EXPECT_EQ(st().choices.wideTeleNoneFrontCameraMode.load(), vd::kCameraModeFront);
    // The capture size is the chosen format's, not the 3088 x 2316 target.
    EXPECT_EQ(st().device.imageCaptureWidth.load(), 3088);
    EXPECT_EQ(st().device.imageCaptureHeight.load(), 2320);
    std::shared_ptr<av::CaptureSession> session;
    {
        std::lock_guard lock(st().device.sessionMutex);
        session = st().device.captureSession;
    }
    ASSERT_TRUE(session && session->isRunning());
    session->deliverFramesForTesting(3);
    {
        std::lock_guard lock(st().buffers.rgbBufferMutex);
        EXPECT_GE(st().buffers.rgbBuffer.size(), static_cast<std::size_t>(vd::kSizeOf7MpxPhotos));
    }
    EXPECT_EQ(st().device.captureFrameHeight.load(), 2320);
    EXPECT_EQ(st().counters.framesDroppedForSize.load(), 0);
    std::lock_guard lock(st().buffers.slotsMutex);
    ASSERT_TRUE(st().buffers.slots.rgbImageData);
    EXPECT_EQ(st().buffers.slots.rgbImageData->size(), static_cast<std::size_t>(vd::kSizeOf7MpxPhotos));
}

TEST_F(EngineTest, RawTwoPlaneCopyDropsRowPadding) {
    st().choices.k4kWithx422En = true;
    st().choices.userEnablesRgbInZltxCaptureAndLocalStore = true;
    armWarmUp(3840, 2160, 50, 100000);
    st().device.imageCaptureHeight = 0;  // the buffer is sized by the frame's planes
    auto pb = av::PixelBuffer::create(av::kPixelFormatx422, 4, 2, /*rowPadding=*/4);
    for (std::size_t p = 0; p < 2; ++p)
        for (int y = 0; y < 2; ++y)
            for (std::size_t x = 0; x < pb->bytesPerRow(p); ++x)
                pb->mutableBaseAddress(p)[y * pb->bytesPerRow(p) + x] =
                    x < 8 ? static_cast<std::uint8_t>(p * 100 + y * 10 + x) : 0xEE;
    feed(av::makeVideoSampleBuffer(pb, av::MediaClock::nowTime(), 1));
    std::lock_guard lock(st().buffers.slotsMutex);
    ASSERT_TRUE(st().buffers.slots[1].rgbImageData);
    const vd::ByteBuffer& b = *st().buffers.slots[1].rgbImageData;
    ASSERT_EQ(b.size(), 32u);
    for (std::size_t i = 0; i < b.size(); ++i) {
        const std::size_t p = i / 16, y = (i % 16) / 8, x = i % 8;
        EXPECT_EQ(b.data()[i], p * 100 + y * 10 + x) << i;
    }
}

TEST_F(EngineTest, ReleasedFrameBlocksAreReusedAndCountAsFree) {
    armWarmUp(8, 4, 10, 100000);
    for (int k = 1; k <= 9; ++k) feed(bgraFrame(8, 4));
    EXPECT_EQ(filledSlots(), 7);
    // Seven frames held, and the block the register let go came back for the next frame.
    EXPECT_EQ(engine->slotPool().capacity(), 8u);
    EXPECT_EQ(engine->slotPool().allocations(), 8);
    engine->cleanupPrimeThePumpObjects(false);
    EXPECT_EQ(engine->slotPool().freeBytes(), 8 * 96);
    platform::SystemMemory::overrideAvailableBytes(96 * 3);
    engine->checkAvailableMemory(0);
    EXPECT_EQ(st().counters.numOfPhotosBasedUponAvailMem.load(), 10);  // (3 + 8) photos, one held back
    // The next frame fills a kept block instead of a new one.
    auto again = engine->getRgbImageDataFromBgraSampleBuffer(2, bgraFrame(8, 4, 42));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data()[0], 42);
    EXPECT_EQ(engine->slotPool().freeBytes(), 7 * 96);
    EXPECT_EQ(engine->slotPool().allocations(), 8);
    again.reset();
    EXPECT_EQ(engine->slotPool().freeBytes(), 8 * 96);
    engine->releaseSlotReserve();
    EXPECT_EQ(engine->slotPool().freeBytes(), 0);
}

// The memory pre-conditioning makes the blocks of the run resident up front;
// the warm-up register then uses only those, and a block in use when the pool
// is released is freed, not kept.
TEST_F(EngineTest, PrimedBlocksServeTheRegisterWithoutNewAllocations) {
    vd::SlotPool& pool = st().buffers.slotPool;
    EXPECT_EQ(pool.prime(96, 5), 5u);
    EXPECT_EQ(pool.prime(96, 5), 0u);  // already there
    EXPECT_EQ(pool.primedBlocks(), 5);
    armWarmUp(8, 4, 50, 100000);
    for (int k = 1; k <= 20; ++k) feed(bgraFrame(8, 4, static_cast<std::uint8_t>(k)));
    EXPECT_EQ(pool.allocations(), 0);
    EXPECT_EQ(filledSlots(), 5);  // as many frames as there are blocks
    {
        std::lock_guard lock(st().buffers.slotsMutex);
        EXPECT_EQ(st().buffers.slots[1].rgbImageData->data()[0],
                  5);  // the register stopped at its fifth frame
    }
    vd::SlotData held;
    {
        std::lock_guard lock(st().buffers.slotsMutex);
        held = st().buffers.slots[1].rgbImageData;
    }
    engine->cleanupPrimeThePumpObjects(false);
    EXPECT_EQ(pool.freeBlocks(), 4u);
    engine->releaseSlotReserve();
    EXPECT_EQ(pool.freeBlocks(), 0u);
    held.reset();
    EXPECT_EQ(pool.freeBlocks(), 0u);  // the held block went, it did not rejoin
    // A run with no prime made still gets its blocks (made on demand, counted).
    EXPECT_TRUE(engine->getRgbImageDataFromBgraSampleBuffer(1, bgraFrame(8, 4)));
    EXPECT_EQ(pool.allocations(), 1);
}
