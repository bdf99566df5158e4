/*
 * Checks the rules that decide how many photos a run may take and how long the warm-up before it
 * lasts. Bytes per photo give the number that fits in memory, and that number goes into
 * computeRunLimit together with the user's limit, the device's memory, the photo-output caps and
 * the free storage. Two further functions, the table of large limits and the warm-up delay, are
 * tested on their own. Where a test reuses its input struct, fields set earlier still apply until
 * the struct is assigned afresh.
 */
#include <gtest/gtest.h>

#include "capture/CaptureLimits.h"

using namespace vd;

TEST(CaptureLimits, BytesAndPhotosThatFit) {
    EXPECT_EQ(bytesPerCapturedPhoto(4032, 3024, false, 0), kSizeOf12MpxPhotos);
    EXPECT_EQ(bytesPerCapturedPhoto(3840, 2160, false, 0), kSizeOf4KPhotos);
    EXPECT_EQ(bytesPerCapturedPhoto(3264, 2448, false, 0), kSizeOf8MpxPhotos);
    EXPECT_EQ(bytesPerCapturedPhoto(3088, 2320, false, 0), kSizeOf7MpxPhotos);
    // Differs from the size before it by four rows alone, so the class has to be chosen by height
    // as well as width.
    EXPECT_EQ(bytesPerCapturedPhoto(3088, 2316, false, 0), kSizeOfTrueDepthPhotos);
    // 4032 x 3024 is 12192768 pixels, and at 7.5 bytes each that makes 91445760.
    EXPECT_EQ(bytesPerCapturedPhoto(4032, 3024, true, 0), 91445760);
    // Any other size counts its own bytes instead of a stale (or zero) figure.
    EXPECT_EQ(bytesPerCapturedPhoto(1920, 1080, false, 0), 1920 * 1080 * 3);
    // Without a frame size there is nothing to multiply, and the figure passed in last is handed
    // back.
    EXPECT_EQ(bytesPerCapturedPhoto(0, 0, false, 77), 77);
    // One photo's worth of memory is kept back: room for exactly one gives 0, and room for 20 and
    // a few bytes gives 19. A photo size of zero gives 0 instead of a division by zero.
    EXPECT_EQ(photosThatFit(kSizeOf12MpxPhotos, kSizeOf12MpxPhotos), 0);
    EXPECT_EQ(photosThatFit(kSizeOf12MpxPhotos * 20 + 5, kSizeOf12MpxPhotos), 19);
    EXPECT_EQ(photosThatFit(1 << 30, 0), 0);
}

TEST(CaptureLimits, RunLimit) {
    RunLimitInputs in;
    in.photosThatFit = 100;
    in.userDefinedVizodCaptureLimit = 20;
    EXPECT_EQ(computeRunLimit(in).limit, 20);
    // 2899 and 2900 sit on the two sides of the small-memory threshold. Below it the user's 20 is
    // cut to 10.
    in.phyMemInMB = 2899;
    EXPECT_EQ(computeRunLimit(in).limit, 10);
    in.phyMemInMB = 2900;
    EXPECT_EQ(computeRunLimit(in).limit, 20);
    // Mode 5 at 8 Mpx with 6 GB: the user limit becomes 75, the run stays at 30.
    in = RunLimitInputs{};
    in.photosThatFit = 100;
    in.userDefinedVizodCaptureLimit = 75;
    in.captureLimitSegMode = 5;
    in.resolutionMode = 0;
    in.phyMemInMB = 6144;
    RunLimitResult r = computeRunLimit(in);
    EXPECT_EQ(r.limit, 30);
    ASSERT_TRUE(r.largeLimit);
    EXPECT_EQ(r.largeLimit->userDefinedVizodCaptureLimit, 75);
    // Photo-output caps.
    in = RunLimitInputs{};
    in.photosThatFit = 100;
    in.photoOutputPath = true;
    // The caps on the photo-output path depend on the mode: 5 for the dual-camera portrait, 10
    // otherwise, and 20 once output mode and file format are both 2.
    in.dualCameraPortrait = true;
    EXPECT_EQ(computeRunLimit(in).limit, 5);
    in.dualCameraPortrait = false;
    EXPECT_EQ(computeRunLimit(in).limit, 10);
    in.photoOutputMode = 2;
    in.fileFormatMode = 2;
    EXPECT_EQ(computeRunLimit(in).limit, 20);
    // After an aborted run 60 photos that fit count as 40.
    in = RunLimitInputs{};
    in.photosThatFit = 60;
    in.lastRunAborted = true;
    EXPECT_EQ(computeRunLimit(in).photosThatFit, 40);
    // With keep set, the current limit is returned as it stands, even though the other inputs
    // would give a different one.
    in.keep = true;
    in.currentLimit = 12;
    EXPECT_EQ(computeRunLimit(in).limit, 12);
}

// The storage guard at arming: at 511 MB or less no photo; above it the
// photos whose files fit above the 512 MB reserve; RAW files count whole.
TEST(CaptureLimits, StorageGuardLimitsOrRefusesTheRun) {
    const std::int64_t jpeg = bytesPerPhotoFileEstimate(kSizeOf12MpxPhotos, false);
    EXPECT_EQ(jpeg, kSizeOf12MpxPhotos / 4);
    EXPECT_EQ(bytesPerPhotoFileEstimate(kSizeOf12MpxPhotos, true), kSizeOf12MpxPhotos);
    EXPECT_EQ(bytesPerPhotoFileEstimate(0, false), 0);
    struct Case {
        std::uint64_t freeMB;
        bool raw;
        std::int32_t limit;
    } cases[] = {
        {0, false, 0},     {511, false, 0},   {512, false, 0},    {513, false, 0},
        {600, false, 10},  {640, false, 14},  {100000, false, 30}, {600, true, 2},
        {1000, true, 13},  {100000, true, 20},
    };
    for (const auto& c : cases) {
        RunLimitInputs in;
        in.photosThatFit = 90;
        in.userDefinedVizodCaptureLimit = 30;
        in.photoOutputPath = c.raw;
        in.photoOutputMode = c.raw ? 2 : 0;
        in.fileFormatMode = c.raw ? 2 : 0;
        in.freeStorageMB = c.freeMB;
        in.bytesPerPhotoFile = bytesPerPhotoFileEstimate(kSizeOf12MpxPhotos, c.raw);
        const RunLimitResult r = computeRunLimit(in);
        EXPECT_EQ(r.limit, c.limit) << c.freeMB << " MB raw " << c.raw;
        ASSERT_TRUE(r.photosThatFitInStorage.has_value());
        EXPECT_EQ(r.photosThatFit, 90);  // the memory figure is not the storage's
    }
    // Without a storage figure (the camera start, the re-arm) storage is not checked.
    RunLimitInputs in;
    in.photosThatFit = 90;
    EXPECT_EQ(computeRunLimit(in).limit, 30);
    EXPECT_FALSE(computeRunLimit(in).photosThatFitInStorage.has_value());
}

TEST(CaptureLimits, LargeLimitTable) {
    struct Row {
        int mode;
        std::int64_t mem;
        int res;
        int l, t, seg;
        std::optional<int> newMode;
    };
    // The memory values come in pairs around the thresholds, 3500/3501 and 5000/5001. The
    // threshold column is the limit plus 5 throughout. A new mode is given in two rows, where the
    // device gets the next smaller mode: 4 becomes 3 and 5 becomes 4. A mode outside the table,
    // here 6, gets the limit of 30 whatever the memory.
    const Row rows[] = {
        {3, 3500, 2, 30, 35, 2, {}}, {3, 3501, 0, 45, 50, 3, {}}, {3, 3501, 1, 45, 50, 3, {}},
        {3, 5000, 2, 40, 45, 3, {}}, {3, 5001, 2, 45, 50, 3, {}}, {4, 3500, 0, 30, 35, 2, {}},
        {4, 3501, 0, 60, 65, 4, {}}, {4, 5000, 1, 50, 55, 4, {}}, {4, 5001, 1, 60, 65, 4, {}},
        {4, 5001, 2, 60, 65, 4, {}}, {4, 4096, 2, 40, 45, 3, 3},  {5, 5000, 0, 30, 35, 2, {}},
        {5, 5001, 0, 75, 80, 5, {}}, {5, 5001, 1, 75, 80, 5, {}}, {5, 5001, 2, 60, 65, 4, 4},
        {6, 9000, 0, 30, 35, 2, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.mode << " " << r.mem << " " << r.res);
        const LargeLimit l = largeLimitFor(r.mode, r.mem, r.res);
        EXPECT_EQ(l.userDefinedVizodCaptureLimit, r.l);
        EXPECT_EQ(l.customPrimeThePumpThreshold, r.t);
        EXPECT_EQ(l.segmentShown, r.seg);
        EXPECT_EQ(l.newCaptureLimitSegMode, r.newMode);
    }
}

TEST(CaptureLimits, WarmUpTimeAndBackToBackBonus) {
    WarmUpInputs w;
    // The delay is limit x 1000 / 30 ms with the fraction cut off, so 20 photos give 666 and 25
    // give 833.
    for (auto [limit, ms] : {std::pair{10, 333}, {20, 666}, {25, 833}, {30, 1000}}) {
        w.limit = limit;
        EXPECT_EQ(warmUpDelayMs(w), ms);
    }
    w.limit = 30;
    w.smallMemoryDevice = true;
    EXPECT_EQ(warmUpDelayMs(w), 333);
    w.smallMemoryDevice = false;
    w.intelligentCameraStartupEn = true;
    w.msSinceLastGreatRun = 1000;
    EXPECT_EQ(warmUpDelayMs(w), 500);
    w = WarmUpInputs{};
    w.captureLimitSegMode = 2;
    // From the full 1000 ms, a recent good run halves the delay to 500. Fireworks mode with a
    // second good run before it halves that again to 250. A recent great run then takes over from
    // the good one with 1000 / 3 = 333, and a second great run makes it 1000 / 6 = 166.
    w.msSinceLastGoodRun = 5000;
    EXPECT_EQ(warmUpDelayMs(w), 500);
    w.fireworksModeEn = true;
    w.msSincePreviousGoodRun = 20000;
    EXPECT_EQ(warmUpDelayMs(w), 250);
    w.msSinceLastGreatRun = 9999;
    EXPECT_EQ(warmUpDelayMs(w), 333);  // no recent previous great run: / 3
    w.msSincePreviousGreatRun = 29999;
    EXPECT_EQ(warmUpDelayMs(w), 166);
    w = WarmUpInputs{};
    // 12 s is too long ago for the bonus, while the 5 s used below would earn it in mode 2. Modes
    // 0 and 1 must refuse it all the same.
    w.msSinceLastGoodRun = 12000;
    EXPECT_EQ(warmUpDelayMs(w), 1000);
    w.msSinceLastGoodRun = 5000;
    for (int mode : {0, 1}) {
        w.captureLimitSegMode = mode;
        EXPECT_EQ(warmUpDelayMs(w), 1000);
    }
}
