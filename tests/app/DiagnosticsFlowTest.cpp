// The diagnostics through the application as shipped, in a toolkit window on
// the virtual clock: the main menu's "Key STATs" with the device's figures,
// "Capture STATs" with the statistics and the diagnostics settings, and the
// storage text's measured set sizes.
#include "AppTestSupport.h"
#include "camera/Camera.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "platform/av/CameraCatalogue.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Files.h"
#include "platform/imageio/Encode.h"
#include "diagnostics/PhotoDiagnostics.h"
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

// Fixture that drives the shipped application by taps only. The helpers that send input themselves
// also run the loop's pending work, so a test can check dialogs and stored values as soon as they
// return. A failed ASSERT inside a void helper leaves that helper only; the calling test goes on
// unless it wraps the call in ASSERT_NO_FATAL_FAILURE.
class DiagnosticsFlowTest : public AppTest {
  protected:
    ui::UiDriver driver() { return ui::UiDriver(window()); }
    // Null both when nothing is presented and when the topmost controller is not an alert, so the
    // same call answers whether a dialog is up and gives its text.
    std::shared_ptr<ui::AlertController> shown() {
        return std::dynamic_pointer_cast<ui::AlertController>(window().topPresentedViewController());
    }
    // The home screen keeps hold of the toolbar after taking it off the screen, so having a
    // superview, not the pointer alone, decides the answer.
    bool toolbarShown() {
        auto t = vc().homeScreen()->views.mainToolbar;
        return t && t->superview();
    }
    void png(const std::string& name) {
        EXPECT_TRUE(driver().savePng((screenshotDir() / (name + ".png")).string(), 1.0)) << name;
    }
    // Built anew from the container's preferences file for each call, so expectations look at what
    // was stored and not at the Settings object the controller holds.
    platform::UserDefaults onDisk() { return platform::UserDefaults(vc().container().preferencesFile()); }
    void tapControl(const std::string& id) {
        auto v = driver().find(id);
        ASSERT_TRUE(v) << id;
        driver().tap(*v);
        loop().runPending();
    }
    // The index counts from 0. The segment's rectangle is in the control's own coordinates, so its
    // centre is converted, with null as the target view, before the tap.
    void tapSegment(const std::string& id, int index) {
        auto seg = driver().findAs<ui::SegmentedControl>(id);
        ASSERT_TRUE(seg) << id;
        ui::Rect r = seg->segmentRect(index);
        driver().tapAt(seg->convertPointToView({r.midX(), r.midY()}, nullptr));
        loop().runPending();
    }
    // Two alerts follow each other: the tap on the gear brings up the main menu, and its action
    // replaces that with Key STATs. The toolbar must be on screen beforehand, and on success the
    // Key STATs dialog is left open.
    void openKeyStats() {
        auto gear = vc().homeScreen()->views.toolbarMenuButton;
        ASSERT_TRUE(gear);
        driver().tap(*gear);
        loop().runPending();
        ASSERT_TRUE(shown());
        tapAction("Key STATs");
        ASSERT_TRUE(shown());
    }
    // A cast to a reference throws std::bad_cast when the diagnostics service is of another type,
    // so this suits only a launch that installs ContainerDiagnostics.
    vd::diag::KeyStatsDialogs& keyStats() {
        return dynamic_cast<vd::ContainerDiagnostics&>(*vc().services().diagnostics).keyStats();
    }
};

TEST_F(DiagnosticsFlowTest, KeyStatsShowsTheDeviceFiguresAndCaptureStatsTheRunsWithTheirSettings) {
    auto profile = platform::Device::loadProfile("iPhone15,4");
    ASSERT_TRUE(profile);
    profile->osVersion = "17.7.1";
    // The profile is made current before the launch, and its version is fixed above so that the
    // dialog's text can be compared as a whole.
    platform::Device::setCurrent(*profile);
    launchInWindowAsShipped();
    vd::Settings s = vc().userSettings();
    // Three runs at width 4032 give the 12 Mpx line its figures: 3 sets, 30 + 45 + 30 = 105
    // photos, an average of 105 / 3 = 35.0 and a maximum of 45.
    for (int n : {30, 45, 30}) vd::updateCaptureStatistics(s, 4032, n);
    // A run at width 3088 belongs to none of the three classes the dialog lists, so the 4K and 8
    // Mpx lines must still read zero.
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
    EXPECT_TRUE(vc().benchmarkModeEn());
    EXPECT_EQ(vc().benchmarkModeSegMode(), 2);
    // The reset zeroes all twelve keys at once; the figures on screen stay.
    tapControl("resetCaptureStatsSwitch");
    EXPECT_EQ(onDisk().integerForKey("totalNumOf12MpxPhotos"), 0);
    // The 7 Mpx class has no line in the dialog, yet the reset has to reach its keys as well.
    EXPECT_EQ(onDisk().integerForKey("maxNumOf7MpxPhotosEverCaptured"), 0);
    EXPECT_NE(shown()->message().find("3 / 105"), std::string::npos);
    // A run meanwhile is zeroed again by Dismiss with the switch still on.
    vd::updateCaptureStatistics(s, 3264, 9);
    tapAction("Dismiss");
    EXPECT_FALSE(shown());
    EXPECT_TRUE(toolbarShown());
    // Without the second zeroing the run at width 3264 would leave its class with one set and a
    // maximum of 9.
    for (const auto& k : vd::settings::kCaptureStatistics) {
        EXPECT_EQ(onDisk().integerForKey(k.sets.name), 0) << k.resolutionClass;
        EXPECT_EQ(onDisk().integerForKey(k.maxPhotos.name), 0) << k.resolutionClass;
    }

    // Opened again: the switch starts off, the stored settings are shown.
    openKeyStats();
    tapAction("Capture STATs");
    // The 25 characters are a newline, the whole 12 Mpx line and the newline after it. Including
    // the last one proves that the maximum is exactly 0 and not the start of a longer text.
    EXPECT_EQ(shown()->message().substr(0, 25), "\n12 Mpx: 0 / 0 / 0.0 / 0\n");
    EXPECT_FALSE(keyStats().resetCaptureStatsSwitch()->isOn());
    // The reset clears the statistics only; the benchmark switch and its segment keep what was
    // chosen in the first visit.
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
    // Back to portrait, so that the second round opens its dialogs from the same layout as the
    // first and again meets a real change of size.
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
    // resize_file extends the file without writing 3 GiB of data. The ull suffix matters: 3 << 30
    // does not fit a 32-bit int.
    fs::resize_file(big / "zlt_01_001.jpg", 3ull << 30);
    fs::resize_file(small / "zlt_02_001.jpg", 2ull << 20);
    fs::create_directories(small / "zzz");
    writeFile(small / "zzz" / "x.jpg", "x");
    // If the sub-directory were counted, set 2 would come to 1024 + 2 = 1026 MB instead of 2 MB.
    fs::resize_file(small / "zzz" / "x.jpg", 1ull << 30);
    launchInWindowAsShipped();
    auto gear = vc().homeScreen()->views.toolbarMenuButton;
    ASSERT_TRUE(gear);
    // A press held for 0.8 opens the "More" menu; a plain tap on the same button opens the main
    // menu.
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
    // With no text view the string stays empty, and the expectations below fail with a message
    // instead of dereferencing null.
    if (tv) text = tv->text();
    EXPECT_NE(text.find("Set #1 : 3072 MB"), std::string::npos) << text;
    EXPECT_NE(text.find("Set #2 : 2 MB"), std::string::npos) << text;
    png("diagnostics_storage_text");
}

TEST_F(DiagnosticsFlowTest, PhotoDiagnosticsListTheSuspectPhotoOfAFortyPhotoSet) {
    const fs::path set = makePhotoSet(1, 40, ui::Color::red());
    {
        // Photo 7 loses its UserComment.
        std::vector<std::uint8_t> px(64 * 48 * 3, 90);
        platform::imageio::EncodeOptions o;
        // DateTimeOriginal is the only tag given, so the photo remains a proper JPEG and differs
        // from its neighbours in the missing UserComment.
        o.exif["DateTimeOriginal"] = std::string("2026:01:02 03:04:05");
        platform::imageio::ImageView v{px.data(), 64, 48, 0, platform::imageio::PixelLayout::RGB};
        platform::Data bytes = platform::imageio::encodeJpeg(v, o).value_or(platform::Data{});
        ASSERT_TRUE(platform::files::writeAtomically(set / "zlt_01_007.jpg", bytes.data(), bytes.size()));
    }
    launchInWindowAsShipped();
    auto gear = vc().homeScreen()->views.toolbarMenuButton;
    ASSERT_TRUE(gear);
    driver().longPress(*gear, 0.8);
    loop().runPending();
    ASSERT_TRUE(shown());
    auto b = shown()->buttonForAction("Run Photo Diagnostics");
    ASSERT_TRUE(b);
    driver().tap(*b);
    loop().runPending();
    EXPECT_FALSE(vc().featureNotAvailableAC());
    auto& pd = dynamic_cast<vd::ContainerDiagnostics&>(*vc().services().diagnostics).photoDiagnostics();
    ASSERT_TRUE(pd.photoDiagnosticsView());
    // The view is there right after the tap, but the label appears only when the results are
    // ready, so the loop has to run until then.
    ASSERT_TRUE(runUntil([&] { return pd.photoDiagnosticsLabel() != nullptr; }, 30));
    EXPECT_FALSE(pd.photoDiagnosticsPV());
    const std::string t = pd.photoDiagnosticsLabel()->text();
    // Only the end of the text is fixed: the heading, the count of 1 and the one file name. A
    // second suspect would change both the count and the list.
    EXPECT_TRUE(platform::str::hasSuffix(t, "\n\n# of SUSPECT PHOTOS\n1\n\nzlt_01_007.jpg  (40)")) << t;
    EXPECT_FALSE(toolbarShown());
    png("diagnostics_photo_diagnostics");
    tapControl("photoDiagnosticsDismissButton");
    EXPECT_FALSE(pd.photoDiagnosticsView());
    EXPECT_TRUE(toolbarShown());
}

// Benchmark mode turned on by mouse, then a run through the real camera: its
// report lands in Misc/Benchmarks under the run's number.
class BenchmarkReportFlowTest : public DiagnosticsFlowTest {
  protected:
    // Runs after AppTest's constructor, so these settings win over its own, and before any launch.
    // ASSERT macros return from the function and cannot be used in a constructor, hence EXPECT
    // followed by a test of the profile.
    BenchmarkReportFlowTest() {
        auto p = platform::Device::loadProfile("iPhone11,8");
        EXPECT_TRUE(p.has_value());
        if (p) platform::Device::setCurrent(*p);
        platform::av::setCameraCatalogueOverride(std::nullopt);
        platform::av::MediaClock::useVirtualClock(1000.0);
        platform::av::setSimulatedAuthorization(platform::av::AuthorizationStatus::Authorized);
    }
    // The order matters: the application and its host go first, then the work still queued is
    // finished, and only then does the real clock return. Left to the base class, app and host
    // would be destroyed after this body, with the clock already switched.
    ~BenchmarkReportFlowTest() override {
        app.reset();
        host.reset();
        platform::dispatch::drainGlobalQueue();
        platform::av::MediaClock::useRealClock();
    }
    // The application as shipped, with benchmark mode switched on through Capture STATs.
    void switchOnBenchmarkMode() {
        platform::UserDefaults::standard().setBool("proCaptureEn", true);  // single-tap shutter
        launchInWindowAsShipped();
        // The camera exists before the setting is changed, so the mode has to reach a camera that
        // is already built.
        ASSERT_TRUE(vc().camera());
        openKeyStats();
        tapAction("Capture STATs");
        tapControl("benchmarkModeSwitch");
        tapAction("Dismiss");
        ASSERT_TRUE(vc().benchmarkModeEn());
    }
    // The home screen's left swipe, to the camera's running session.
    void enterTheCamera(vd::Camera& camera) {
        driver().swipe(*vc().containerView2(), ui::SwipeLeft);
        loop().runPending();
        ASSERT_TRUE(runUntil(
            [&] {
                // Fetched afresh on each pass, because the session may still be null while the
                // camera is being set up.
                auto s = camera.engine().session();
                return s && s->isRunning();
            },
            20));
    }
};

TEST_F(BenchmarkReportFlowTest, ARunInBenchmarkModeWritesItsOutliersToItsNumberedReport) {
    ASSERT_NO_FATAL_FAILURE(switchOnBenchmarkMode());

    vd::Camera& camera = *vc().camera();
    ASSERT_NO_FATAL_FAILURE(enterTheCamera(camera));
    auto session = camera.engine().session();
    // Two warm-up frames outside the 20% window, one inside.
    const double period = 1000.0 / 30.0;
    // Gaps are scripted by frame number, so they are counted from the frames already made and
    // placed on ones still to come.
    const std::int64_t k = session->framesMade();
    // A gap is the deviation from the nominal 33.33 ms: 26.6 - 33.33 = -6.73 brings the frame 26.6
    // ms after the one before. The 20% window reaches from 26.67 to 40.0, so 26.6 and 40.1 lie
    // just outside it, 26.7 and 39.9 just inside.
    session->scriptGapBeforeFrame(k + 2, 26.6 - period);
    session->scriptGapBeforeFrame(k + 3, 26.7 - period);
    session->scriptGapBeforeFrame(k + 4, 40.1 - period);
    session->scriptGapBeforeFrame(k + 5, 39.9 - period);
    // The shutter may be tapped only once primeThePump has cleared and the start button exists;
    // the warm-up frames are delivered during this wait.
    ASSERT_TRUE(framesUntil(camera, [&] { return !camera.engine().runState().primeThePump && startButton(camera); },
                            400));
    ui::ViewPtr button = startButton(camera);
    ASSERT_TRUE(button);
    driver().tap(*button);
    ASSERT_TRUE(camera.engine().runState().enableVizodCapture);
    // Read after the tap, because the tap raises the counter and the report is named after the new
    // value.
    const std::int32_t run = camera.engine().state().counters.startButtonCntr.load();
    // Taken before the frames that finish the run are delivered, so that the wait below has a
    // count to compare with and cannot overlook this run.
    const std::int64_t before = camera.run().runsWritten();
    const std::int32_t limit = camera.engine().runState().maxVizodCaptureLimit;
    // The run ends by itself at its limit; the 20 extra frames are slack for reaching that point.
    ASSERT_TRUE(framesUntil(camera, [&] { return !camera.engine().runState().enableVizodCapture; }, limit + 20));
    ASSERT_TRUE(camera.run().waitForRunsWritten(before, 120.0));
    // The report is waited for separately from the run's photos, and its file name is the run
    // number.
    ASSERT_TRUE(runUntil([&] { return fs::exists(docs() / "Misc" / "Benchmarks" / (std::to_string(run) + ".txt")); },
                         30));
    const auto text = readFile(docs() / "Misc" / "Benchmarks" / (std::to_string(run) + ".txt"));
    ASSERT_TRUE(text);
    // The report starts with a newline, so the first piece is empty, the second is the heading and
    // the records begin at index 2.
    const auto lines = platform::str::components(*text, "\n");
    ASSERT_GE(lines.size(), 3u) << *text;
    EXPECT_EQ(lines[0], "");
    EXPECT_TRUE(platform::str::hasSuffix(lines[1], "):")) << *text;
    int timing = 0;
    bool saw266 = false, saw401 = false, saw267 = false, saw399 = false;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        const auto f = platform::str::components(lines[i], ", ");
        // The number of fields tells the two kinds of record apart: 9 for a timing line, 14 for a
        // memory line.
        ASSERT_TRUE(f.size() == 9 || f.size() == 14) << lines[i];
        // Warm-up lines come before the shutter raised the run counter.
        EXPECT_TRUE(f[0] == std::to_string(run) || f[0] == std::to_string(run - 1)) << lines[i];
        if (f.size() == 9) {
            ++timing;
            // The ninth field is the frame interval as text with one decimal. Each flag stays set
            // once any line has matched.
            saw266 |= f[8] == "26.6";
            saw267 |= f[8] == "26.7";
            saw401 |= f[8] == "40.1";
            saw399 |= f[8] == "39.9";
        }
    }
    EXPECT_TRUE(saw266) << *text;
    EXPECT_TRUE(saw401) << *text;
    EXPECT_FALSE(saw267) << *text;
    EXPECT_FALSE(saw399) << *text;
    // The two scripted outliers are the minimum; other timing lines are allowed.
    EXPECT_GE(timing, 2);
    // Plain char may be signed, and a byte from 0x80 up would then be negative and pass the
    // comparison; the cast prevents that.
    for (char c : *text) EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80);
}

// The camera's own free-memory queries run the memory status update: a new
// high-water mark of the process during a run is stored as the all-time peak
// and logged as a memory line of the run's report.
TEST_F(BenchmarkReportFlowTest, ANewPeakDuringARunIsStoredAndLoggedAsAMemoryLine) {
    ASSERT_NO_FATAL_FAILURE(switchOnBenchmarkMode());
    // The stored peak before the run. It must be below the 900 set later, and the memory line
    // quotes it as the previous peak.
    ASSERT_EQ(onDisk().integerForKey("residentSizeMaxAllTimeMaxInMB"), 250);

    vd::Camera& camera = *vc().camera();
    ASSERT_NO_FATAL_FAILURE(enterTheCamera(camera));
    ASSERT_TRUE(framesUntil(camera, [&] { return !camera.engine().runState().primeThePump && startButton(camera); },
                            400));
    // The run's photos take the process to a new high-water mark.
    platform::SystemMemory::overrideResidentBytes(880 * kMB);
    // 900 exceeds the stored 250 and so counts as a new peak. It differs from the resident 880 so
    // that a mix-up of the two columns would show. Both are set before the shutter is tapped.
    platform::SystemMemory::overridePeakResidentBytes(900 * kMB);
    driver().tap(*startButton(camera));
    ASSERT_TRUE(camera.engine().runState().enableVizodCapture);
    const std::int32_t run = camera.engine().state().counters.startButtonCntr.load();
    const std::int64_t before = camera.run().runsWritten();
    const std::int32_t limit = camera.engine().runState().maxVizodCaptureLimit;
    ASSERT_TRUE(framesUntil(camera, [&] { return !camera.engine().runState().enableVizodCapture; }, limit + 20));
    ASSERT_TRUE(camera.run().waitForRunsWritten(before, 120.0));
    const fs::path report = docs() / "Misc" / "Benchmarks" / (std::to_string(run) + ".txt");
    ASSERT_TRUE(runUntil([&] { return fs::exists(report); }, 30));
    EXPECT_EQ(onDisk().integerForKey("residentSizeMaxAllTimeMaxInMB"), 900);
    const auto text = readFile(report);
    ASSERT_TRUE(text);
    int memoryLines = 0;
    for (const auto& line : platform::str::components(*text, "\n")) {
        const auto f = platform::str::components(line, ", ");
        // Skips the blank pieces, the heading and the timing lines.
        if (f.size() != 14) continue;
        ++memoryLines;
        // A memory line has no frame interval to report, so the field that holds it in a timing
        // line reads 0.0.
        EXPECT_EQ(f[8], "0.0") << line;
        EXPECT_EQ(f[10], "880") << line;
        EXPECT_EQ(f[11], "900") << line;
        EXPECT_EQ(f[12], "250") << line;  // the peak that was just passed
    }
    // The camera asks for free memory repeatedly, but once 900 is stored the same figure is no
    // longer a new peak, so a single line is expected.
    EXPECT_EQ(memoryLines, 1) << *text;
}

}  // namespace
}  // namespace vdtest
