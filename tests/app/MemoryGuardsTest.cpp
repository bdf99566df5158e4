// Memory figures, the memory warning and its follow-up.
#include "AppTestSupport.h"
#include "platform/foundation/UserDefaults.h"

namespace vdtest {
namespace {
using platform::SystemMemory;
using platform::UserDefaults;

// Feeds the container made-up readings for free memory, peak memory and free storage, then checks
// what it does and what it reports. In the warning tests, the capture activity and the free bytes
// are set first, the warning is raised, and the loop is advanced by hand. The calls logged by the
// capture and navigation recorders then show whether the slots were released and whether the
// camera was left. The peak tests compare the figures in memory with the value kept in the user
// defaults, which has to survive a relaunch.
class MemoryGuardsTest : public AppTest {
  protected:
    vd::ContainerVC& vc() { return *app->containerVC; }
};

TEST_F(MemoryGuardsTest, FollowUpLeavesTheCameraAtOrBelow128MBFree) {
    // The limit is compared in whole megabytes. 129 MB less one byte still counts as 128 and
    // leaves the camera, while exactly 129 MB stays. Zero free bytes leaves as well.
    const struct {
        std::uint64_t freeBytes;
        bool leaves;
    } cases[] = {
        {128 * kMB, true}, {128 * kMB + kMB - 1, true}, {129 * kMB, false}, {0, true}, {4096 * kMB, false}};
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.freeBytes);
        rec.navigation->log.clear();
        rec.capture->log.clear();
        SystemMemory::overrideAvailableBytes(c.freeBytes);
        vc().didReceiveMemoryWarning();
        EXPECT_EQ(rec.capture->log.count("cleanupPrimeThePumpObjects 0"), 1u);
        // The slots go at the warning itself, but the swipe follows about 0.1 s later: none at
        // 0.09 s, decided by 0.11 s. Those 0.11 s also let the row's follow-up run before the next
        // row raises its warning.
        loop().advance(0.09);
        EXPECT_EQ(rec.navigation->log.count("cameraSwipeRight"), 0u);
        loop().advance(0.02);
        EXPECT_EQ(rec.navigation->log.count("cameraSwipeRight"), c.leaves ? 1u : 0u);
        EXPECT_EQ(rec.capture->log.count("removeVizodCameraStartButton"), c.leaves ? 1u : 0u);
    }
}

TEST_F(MemoryGuardsTest, ANewWarningReplacesThePendingFollowUp) {
    launch();
    SystemMemory::overrideAvailableBytes(100 * kMB);
    vc().didReceiveMemoryWarning();
    loop().advance(0.05);
    vc().didReceiveMemoryWarning();
    // The second warning came at 0.05 s, with the first follow-up still pending. This step runs
    // past both due times, so two surviving follow-ups would count two swipes.
    loop().advance(0.2);
    EXPECT_EQ(rec.navigation->log.count("cameraSwipeRight"), 1u);
}

TEST_F(MemoryGuardsTest, WarningDuringConversionWithRoomToSpareFreesNothing) {
    launch();
    // Three of 20 photos are converted, so the conversion is under way. At 200 MB the warning is
    // merely noted in the figures, and a full second brings neither release nor swipe.
    rec.capture->setActivity({.processCapturedPhotosIsActive = true,
                              .rgbToBgraLoopIsActive = true,
                              .rgbToBgraLoopCntr = 3,
                              .numOfCapturedPhotos = 20});
    SystemMemory::overrideAvailableBytes(200 * kMB);
    vc().didReceiveMemoryWarning();
    loop().advance(1.0);
    EXPECT_TRUE(vc().memoryFigures().didReceiveMemoryWarningDuringProcessCapturedPhotos);
    EXPECT_EQ(rec.capture->log.count("cleanupPrimeThePumpObjects"), 0u);
    EXPECT_EQ(rec.navigation->log.count("cameraSwipeRight"), 0u);
}

TEST_F(MemoryGuardsTest, WarningDuringConversionWaitsOnTimersUntilTheLoopFinishes) {
    launch();
    vd::CaptureRunState a{.processCapturedPhotosIsActive = true,
                          .rgbToBgraLoopIsActive = true,
                          .rgbToBgraLoopCntr = 3,
                          .numOfCapturedPhotos = 20};
    rec.capture->setActivity(a);
    SystemMemory::overrideAvailableBytes(100 * kMB);
    vc().didReceiveMemoryWarning();  // returns at once
    loop().advance(2.0);
    EXPECT_EQ(rec.capture->log.count("cleanupPrimeThePumpObjects"), 0u);

    a.rgbToBgraLoopCntr = 20;  // the worker converted the rest
    rec.capture->setActivity(a);
    // Exactly 128 MB still counts as low, so the wait ends in a release. With the counter at 20 of
    // 20, the next check comes within 0.04 s, and the swipe follows 0.1 s after that.
    SystemMemory::overrideAvailableBytes(128 * kMB);
    loop().advance(0.04);
    EXPECT_EQ(rec.capture->log.count("cleanupPrimeThePumpObjects 0"), 1u);
    loop().advance(0.1);
    EXPECT_EQ(rec.navigation->log.count("cameraSwipeRight"), 1u);
}

TEST_F(MemoryGuardsTest, WarningDuringConversionStopsWaitingWhenMemoryRisesAbove128MB) {
    launch();
    rec.capture->setActivity({.processCapturedPhotosIsActive = true,
                              .rgbToBgraLoopIsActive = true,
                              .rgbToBgraLoopCntr = 3,
                              .numOfCapturedPhotos = 20});
    SystemMemory::overrideAvailableBytes(100 * kMB);
    vc().didReceiveMemoryWarning();
    loop().advance(0.2);
    // The conversion stays at 3 of 20, so it is the rise to 300 MB that ends the wait, and nothing
    // is freed.
    SystemMemory::overrideAvailableBytes(300 * kMB);
    loop().advance(1.0);
    EXPECT_EQ(rec.capture->log.count("cleanupPrimeThePumpObjects"), 0u);
    EXPECT_EQ(rec.navigation->log.count("cameraSwipeRight"), 0u);
}

TEST_F(MemoryGuardsTest, WarningWhileWritingFreesTheSlotsOnlyAfterTheLastPhoto) {
    launch();
    vd::CaptureRunState a{.captureCntr = 30, .numWritten = 5, .processCapturedPhotosIsActive = true};
    rec.capture->setActivity(a);
    vc().didReceiveMemoryWarning();
    loop().advance(1.0);
    EXPECT_EQ(rec.capture->log.count("cleanupPrimeThePumpObjects"), 0u);
    // The release waits until the photos written catch up with the photos captured, here 30 of 30.
    // At 5 of 30 a whole second passed without one.
    a.numWritten = 30;
    rec.capture->setActivity(a);
    loop().advance(0.04);
    EXPECT_EQ(rec.capture->log.count("cleanupPrimeThePumpObjects 0"), 1u);
}

TEST_F(MemoryGuardsTest, AllTimePeakOnlyGrows) {
    UserDefaults::standard().setBool("benchmarkModeEn", true);  // as the launch reads it
    launch();
    ASSERT_TRUE(vc().benchmarkModeEn());
    rec.diagnostics->log.clear();
    // The rows build on one another. After 300, a reading of 200 leaves the stored peak at 300, an
    // equal 300 is not a new peak, and 450 raises it. The current figure follows the reading down
    // as well as up.
    const struct {
        std::uint64_t peakMB;
        std::int64_t stored;
        bool newPeak;
    } steps[] = {{300, 300, true}, {200, 300, false}, {300, 300, false}, {450, 450, true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.peakMB);
        rec.diagnostics->log.clear();
        SystemMemory::overridePeakResidentBytes(s.peakMB * kMB);
        vc().getBytesOfFreeMemory(0);
        EXPECT_EQ(UserDefaults::standard().integerForKey("residentSizeMaxAllTimeMaxInMB"), s.stored);
        EXPECT_EQ(vc().memoryFigures().residentSizeMaxInMB, static_cast<std::int32_t>(s.peakMB));
        EXPECT_EQ(rec.diagnostics->log.count("updateBenchmarkModeTimingInfo 2 0.0"), s.newPeak ? 1u : 0u);
    }
    // Kept across a restart, and a lower peak there does not lower it.
    SystemMemory::overridePeakResidentBytes(100 * kMB);
    relaunch();
    EXPECT_EQ(UserDefaults::standard().integerForKey("residentSizeMaxAllTimeMaxInMB"), 450);
    EXPECT_EQ(app->containerVC->memoryFigures().residentSizeMaxAllTimeMaxInMB, 450);
}

TEST_F(MemoryGuardsTest, PeakFromManyThreadsEndsAtTheHighest) {
    launch();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 50; ++i) vc().getBytesOfFreeMemory(0);
        });
    SystemMemory::overridePeakResidentBytes(777 * kMB);
    for (auto& t : threads) t.join();
    // The threads may have read the peak before or after the override. This call surely reads 777,
    // so the result does not depend on their timing.
    vc().getBytesOfFreeMemory(0);
    EXPECT_EQ(UserDefaults::standard().integerForKey("residentSizeMaxAllTimeMaxInMB"), 777);
}

TEST_F(MemoryGuardsTest, FreeMemoryAndFlashFigures) {
    launch();
    // The free memory is returned in exact bytes, so the extra 5 must survive. The storage figure
    // is in whole megabytes, so 600.5 MB becomes 600.
    SystemMemory::overrideAvailableBytes(3 * kMB + 5);
    EXPECT_EQ(vc().getBytesOfFreeMemory(0), static_cast<std::int64_t>(3 * kMB + 5));
    EXPECT_EQ(vc().memoryFigures().memInUseInMB, 200);
    SystemMemory::overrideFreeStorageBytes(600 * kMB + kMB / 2);
    EXPECT_EQ(vc().checkFlashStorage(), 600u);
    SystemMemory::overrideFreeStorageBytes(0);  // a volume that cannot be asked
    EXPECT_EQ(vc().checkFlashStorage(), 0u);
}

}  // namespace
}  // namespace vdtest
