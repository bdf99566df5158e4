/*
 * Checks the device summary message and the capture statistics kept per image class. Run updates,
 * resets and reads all go through one settings store, and the message is built from what was read
 * back. The last test runs updates and resets side by side to show that the figures of a class
 * change together.
 */
#include <gtest/gtest.h>

#include <thread>

#include "capture/post/CaptureStatistics.h"
#include "diagnostics/KeyStats.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestMain.h"

using namespace vd;
using namespace vd::diag;

TEST(KeyStats, TheMessageNamesTheVersionTheOsAndTheMemoryInDecimalGigabytes) {
    struct Case {
        const char* os;
        std::int32_t mb;
        const char* message;
    };
    // Megabytes are divided by 1000, not 1024: 8192 shows as 8.19, not 8.00. A missing minor
    // version prints as 0 and a zero patch number is dropped, so "17" gives 17.0 and "18.0.0"
    // gives 18.0.
    const Case cases[] = {
        {"17.7.1", 5773, "\n\nVududadoro v10.31\n\niOS 17.7.1\n\n5.77 GB DRAM\n\n"},
        {"18.0", 5773, "\n\nVududadoro v10.31\n\niOS 18.0\n\n5.77 GB DRAM\n\n"},
        {"18.0.0", 8192, "\n\nVududadoro v10.31\n\niOS 18.0\n\n8.19 GB DRAM\n\n"},
        {"17", 0, "\n\nVududadoro v10.31\n\niOS 17.0\n\n0.00 GB DRAM\n\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyStatsMessage(10.31f, parseOsVersion(c.os), c.mb), c.message) << c.os;
}

TEST(CaptureStats, TheTableShowsSetsPhotosAverageAndMaximumOfTheThreeBackClasses) {
    vdtest::ContainerScope container;
    Settings s(platform::UserDefaults::standard());
    // The table must start at zero, so no earlier statistics may be in the store. A class without
    // sets shows an average of 0.0 rather than dividing by zero.
    EXPECT_EQ(captureStatsMessage(readCaptureStatistics(s)),
              "\n12 Mpx: 0 / 0 / 0.0 / 0\n\n4K: 0 / 0 / 0.0 / 0\n\n8 Mpx: 0 / 0 / 0.0 / 0" + std::string(10, '\n'));
    // Width 4032 feeds the 12 Mpx row: 30 + 45 + 30 is 105 photos in 3 sets, an average of 35.0
    // with a maximum of 45.
    for (int n : {30, 45, 30}) updateCaptureStatistics(s, 4032, n);
    updateCaptureStatistics(s, 3264, 7);
    const std::string shown = captureStatsMessage(readCaptureStatistics(s));
    EXPECT_EQ(shown, "\n12 Mpx: 3 / 105 / 35.0 / 45\n\n4K: 0 / 0 / 0.0 / 0\n\n8 Mpx: 1 / 7 / 7.0 / 7" +
                         std::string(10, '\n'));
    // A front-camera run counts only in the hidden class.
    updateCaptureStatistics(s, 3088, 12);
    EXPECT_EQ(captureStatsMessage(readCaptureStatistics(s)), shown);
    EXPECT_EQ(readCaptureStatistics(s)[3].sets, 1);
    EXPECT_EQ(readCaptureStatistics(s)[3].maxPhotos, 12);
    resetCaptureStatistics(s);
    for (const ClassFigures& f : readCaptureStatistics(s)) {
        EXPECT_EQ(f.sets, 0);
        EXPECT_EQ(f.photos, 0);
        EXPECT_EQ(f.maxPhotos, 0);
    }
}

// Runs of n photos and resets on two threads: after each step every class is
// either untouched by a run since the last reset or holds whole runs.
TEST(CaptureStats, AResetDuringRunUpdatesNeverLeavesAClassHalfUpdated) {
    vdtest::ContainerScope container;
    Settings s(platform::UserDefaults::standard());
    constexpr int kRun = 7;
    std::thread worker([&] {
        for (int i = 0; i < 150; ++i) updateCaptureStatistics(s, 4032, kRun);
    });
    int inconsistent = 0;
    for (int i = 0; i < 150; ++i) {
        resetCaptureStatistics(s);
        const ClassFigures f = readCaptureStatistics(s)[0];
        // Three whole runs must read as 21 photos with a maximum of 7. A set counted before its
        // photos would give 1 and 0, and fails the first half; a maximum left over from before a
        // reset fails the second.
        if (f.photos != f.sets * kRun || (f.sets > 0) != (f.maxPhotos == kRun)) ++inconsistent;
    }
    worker.join();
    // How many runs follow the last reset depends on scheduling, so only the relation between the
    // figures can be checked, not a fixed count.
    const ClassFigures f = readCaptureStatistics(s)[0];
    EXPECT_EQ(f.photos, f.sets * kRun);
    EXPECT_EQ(f.maxPhotos, f.sets > 0 ? kRun : 0);
    EXPECT_EQ(inconsistent, 0);
}
