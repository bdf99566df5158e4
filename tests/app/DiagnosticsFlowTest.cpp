// The diagnostics through the application as shipped, in a toolkit window on
// the virtual clock: the main menu's "Key STATs" with the device's figures,
// "Capture STATs" with the statistics and the diagnostics settings, and the
// storage text's measured set sizes.
#include "AppTestSupport.h"
#include "app/ContainerDiagnostics.h"
#include "capture/post/CaptureStatistics.h"
#include "diagnostics/KeyStats.h"
#include "home/HomeScreen.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Controls.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/ViewController.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;

class DiagnosticsFlowTest : public AppTest {
  protected:
    ui::UiDriver driver() { return ui::UiDriver(window()); }
    std::shared_ptr<ui::AlertController> shown() {
        return std::dynamic_pointer_cast<ui::AlertController>(window().topPresentedViewController());
    }
    bool toolbarShown() {
        auto t = vc().homeScreen()->views.mainToolbar;
        return t && t->superview();
    }
    void png(const std::string& name) {
        EXPECT_TRUE(driver().savePng((screenshotDir() / (name + ".png")).string(), 1.0)) << name;
    }
    platform::UserDefaults onDisk() { return platform::UserDefaults(vc().container().preferencesFile()); }
    void tapAction(const std::string& title) {
        auto a = shown();
        ASSERT_TRUE(a) << title;
        auto b = a->buttonForAction(title);
        ASSERT_TRUE(b) << title;
        driver().tap(*b);
        loop().runPending();
    }
    void tapControl(const std::string& id) {
        auto v = driver().find(id);
        ASSERT_TRUE(v) << id;
        driver().tap(*v);
        loop().runPending();
    }
    void tapSegment(const std::string& id, int index) {
        auto seg = driver().findAs<ui::SegmentedControl>(id);
        ASSERT_TRUE(seg) << id;
        ui::Rect r = seg->segmentRect(index);
        driver().tapAt(seg->convertPointToView({r.midX(), r.midY()}, nullptr));
        loop().runPending();
    }
    void openKeyStats() {
        auto gear = vc().homeScreen()->views.toolbarMenuButton;
        ASSERT_TRUE(gear);
        driver().tap(*gear);
        loop().runPending();
        ASSERT_TRUE(shown());
        tapAction("Key STATs");
        ASSERT_TRUE(shown());
    }
    vd::diag::KeyStatsDialogs& keyStats() {
        return dynamic_cast<vd::ContainerDiagnostics&>(*vc().services().diagnostics).keyStats();
    }
};

TEST_F(DiagnosticsFlowTest, KeyStatsShowsTheDeviceFiguresAndCaptureStatsTheRunsWithTheirSettings) {
    auto profile = platform::Device::loadProfile("iPhone15,4");
    ASSERT_TRUE(profile);
    profile->osVersion = "17.7.1";
    platform::Device::setCurrent(*profile);
    launchInWindowAsShipped();
    vd::Settings s = vc().userSettings();
    for (int n : {30, 45, 30}) vd::updateCaptureStatistics(s, 4032, n);
    vd::updateCaptureStatistics(s, 3088, 12);

    openKeyStats();
    EXPECT_EQ(shown()->title(), "\nKey STATs");
    EXPECT_EQ(shown()->message(), "\n\nVududadoro v10.31\n\niOS 17.7.1\n\n5.77 GB DRAM\n\n");
    EXPECT_FALSE(toolbarShown());
    png("diagnostics_key_stats");
    tapAction("Capture STATs");
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "\nCapture STATs\n\nSets / Photos / Avg / Max");
    EXPECT_EQ(shown()->message(), "\n12 Mpx: 3 / 105 / 35.0 / 45\n\n4K: 0 / 0 / 0.0 / 0\n\n8 Mpx: 0 / 0 / 0.0 / 0" +
                                      std::string(10, '\n'));
    ASSERT_TRUE(keyStats().benchmarkModeSwitch());
    EXPECT_FALSE(keyStats().benchmarkModeSwitch()->isOn());
    EXPECT_EQ(keyStats().benchmarkModeSeg()->selectedSegmentIndex(), 0);
    png("diagnostics_capture_stats");

    // The benchmark settings are written at once.
    tapControl("benchmarkModeSwitch");
    tapSegment("benchmarkModeSeg", 2);
    EXPECT_TRUE(onDisk().boolForKey("benchmarkModeEn"));
    EXPECT_EQ(onDisk().integerForKey("benchmarkModeSegMode"), 2);
    // The camera's next set-up runs with them.
    EXPECT_TRUE(vc().settings.benchmarkModeEn.load());
    EXPECT_EQ(vc().settings.benchmarkModeSegMode, 2);
    // The reset zeroes all twelve keys at once; the figures on screen stay.
    tapControl("resetCaptureStatsSwitch");
    EXPECT_EQ(onDisk().integerForKey("totalNumOf12MpxPhotos"), 0);
    EXPECT_EQ(onDisk().integerForKey("maxNumOf7MpxPhotosEverCaptured"), 0);
    EXPECT_NE(shown()->message().find("3 / 105"), std::string::npos);
    // A run meanwhile is zeroed again by Dismiss with the switch still on.
    vd::updateCaptureStatistics(s, 3264, 9);
    tapAction("Dismiss");
    EXPECT_FALSE(shown());
    EXPECT_TRUE(toolbarShown());
    for (const auto& k : vd::settings::kCaptureStatistics) {
        EXPECT_EQ(onDisk().integerForKey(k.sets.name), 0) << k.resolutionClass;
        EXPECT_EQ(onDisk().integerForKey(k.maxPhotos.name), 0) << k.resolutionClass;
    }

    // Opened again: the switch starts off, the stored settings are shown.
    openKeyStats();
    tapAction("Capture STATs");
    EXPECT_EQ(shown()->message().substr(0, 25), "\n12 Mpx: 0 / 0 / 0.0 / 0\n");
    EXPECT_FALSE(keyStats().resetCaptureStatsSwitch()->isOn());
    EXPECT_TRUE(keyStats().benchmarkModeSwitch()->isOn());
    EXPECT_EQ(keyStats().benchmarkModeSeg()->selectedSegmentIndex(), 2);
    png("diagnostics_capture_stats_set");
    tapAction("Dismiss");
    EXPECT_TRUE(toolbarShown());
    // Key STATs' own Dismiss gives the toolbar back too.
    openKeyStats();
    tapAction("Dismiss");
    EXPECT_FALSE(shown());
    EXPECT_TRUE(toolbarShown());
}

TEST_F(DiagnosticsFlowTest, ASizeTransitionClosesKeyStatsAndCaptureStats) {
    launchInWindowAsShipped();
    openKeyStats();
    window().transitionToSize(ui::Size(852, 393));
    loop().runPending();
    EXPECT_FALSE(shown());
    window().transitionToSize(ui::Size(393, 852));
    loop().runPending();
    openKeyStats();
    tapAction("Capture STATs");
    ASSERT_TRUE(shown());
    window().transitionToSize(ui::Size(852, 393));
    loop().runPending();
    EXPECT_FALSE(shown());
}

TEST_F(DiagnosticsFlowTest, TheStorageTextMeasuresEachSetDirectory) {
    // Sparse photos: 3 GiB and 2 MiB, and a sub-directory whose contents do not count.
    fs::path big = makeSet(1, 2), small = makeSet(2, 2);
    fs::resize_file(big / "zlt_01_001.jpg", 3ull << 30);
    fs::resize_file(small / "zlt_02_001.jpg", 2ull << 20);
    fs::create_directories(small / "zzz");
    writeFile(small / "zzz" / "x.jpg", "x");
    fs::resize_file(small / "zzz" / "x.jpg", 1ull << 30);
    launchInWindowAsShipped();
    auto gear = vc().homeScreen()->views.toolbarMenuButton;
    ASSERT_TRUE(gear);
    driver().longPress(*gear, 0.8);
    loop().runPending();
    ASSERT_TRUE(shown());
    ASSERT_EQ(shown()->title(), "\nMore");
    auto b = shown()->buttonForAction("Get Storage Snapshot");
    ASSERT_TRUE(b);
    driver().tap(*b);
    loop().runPending();
    EXPECT_FALSE(vc().featureNotAvailableAC());
    auto tv = driver().findAs<ui::TextView>("appStoreDescriptionTextView");
    std::string text;
    if (tv) text = tv->text();
    EXPECT_NE(text.find("Set #1 : 3072 MB"), std::string::npos) << text;
    EXPECT_NE(text.find("Set #2 : 2 MB"), std::string::npos) << text;
    png("diagnostics_storage_text");
}

}  // namespace
}  // namespace vdtest
