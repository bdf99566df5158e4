// The More menu's developer tools through the application as shipped, in a
// toolkit window on the virtual clock: the test sets, the conversion test,
// the Benchmark Mode results with their screenshots, the CPU benchmark, the
// target scoring and the developer probes.
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "AppTestSupport.h"
#include "platform/imageio/Properties.h"
#include "store/SetLists.h"
#include "store/UserCommentRecord.h"
#include "camera/Camera.h"
#include "video/StoryRules.h"
#include "app/ContainerDiagnostics.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "common/Palette.h"
#include "common/SettingsCatalogue.h"
#include "diagnostics/BenchmarkModeResults.h"
#include "diagnostics/ConversionTest.h"
#include "diagnostics/DeveloperProbes.h"
#include "diagnostics/TestSets.h"
#include "diagnostics/bench/CpuBenchmark.h"
#include "diagnostics/bench/ProbeDialogs.h"
#include "diagnostics/bench/TargetScoring.h"
#include "home/HomeScreen.h"
#include "platform/av/CameraCatalogue.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/MediaClock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PhotosLibrary.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Encode.h"
#include "platform/ui/Controls.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/ViewController.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;

// The helpers look up the window, the alert on top and the preferences file at each call and keep
// nothing, since a tap can replace the presented controller at any step. The usual path of a test
// is launchInWindowAsShipped, then openDeveloperTool, then tapAction on the dialog that follows.
class DeveloperToolsFlowTest : public AppTest {
  protected:
    ui::UiDriver driver() { return ui::UiDriver(window()); }
    // Gives null both when nothing is presented and when the top controller is not an alert.
    // EXPECT_FALSE(shown()) therefore proves that no alert is on top, not that the screen is
    // empty.
    std::shared_ptr<ui::AlertController> shown() {
        return std::dynamic_pointer_cast<ui::AlertController>(window().topPresentedViewController());
    }
    // A toolbar that exists but has no superview counts as not shown: the tools detach the view
    // while they work, and giving the home screen back means attaching it again.
    bool toolbarShown() {
        auto t = vc().homeScreen()->views.mainToolbar;
        return t && t->superview();
    }
    void png(const std::string& name) {
        EXPECT_TRUE(driver().savePng((screenshotDir() / (name + ".png")).string(), 1.0)) << name;
    }
    // Builds a new UserDefaults on the container's preferences file, so a check reads what was
    // written there rather than the object that UserDefaults::standard() gives.
    platform::UserDefaults onDisk() { return platform::UserDefaults(vc().container().preferencesFile()); }
    // An ASSERT in a void helper leaves the helper, not the test that called it. Without the early
    // return an unknown id would dereference null in the tap below.
    void tapControl(const std::string& id) {
        auto v = driver().find(id);
        ASSERT_TRUE(v) << id;
        driver().tap(*v);
        // Runs what the tap queued on the loop, so the caller can check the result on its next
        // line.
        loop().runPending();
    }
    // Holding the toolbar's menu button opens More; its "Developer Tools" the tools' menu.
    void openDeveloperTool(const std::string& title) {
        // The walk goes through both menus by their titles, so a renamed menu stops here and not
        // at a later, less telling check. A failed ASSERT ends only this helper, which is why
        // several tests check shown() again after the call.
        auto gear = vc().homeScreen()->views.toolbarMenuButton;
        ASSERT_TRUE(gear);
        driver().longPress(*gear, 0.8);
        loop().runPending();
        ASSERT_TRUE(shown());
        ASSERT_EQ(shown()->title(), "\nMore");
        tapAction("Developer Tools");
        ASSERT_TRUE(shown());
        ASSERT_EQ(shown()->title(), "\nDeveloper Tools");
        tapAction(title);
        // A menu entry without a tool behind it would leave the feature-not-available alert; this
        // catches it for every tool opened through here.
        EXPECT_FALSE(vc().featureNotAvailableAC()) << title;
    }
    vd::ContainerDiagnostics& diagnostics() {
        // The cast is to a reference, so another implementation of the diagnostics service throws
        // std::bad_cast and fails the test at once instead of handing on a null pointer.
        return dynamic_cast<vd::ContainerDiagnostics&>(*vc().services().diagnostics);
    }
};

TEST(TestSetsTest, EachSetHasItsColourAndTheProgressIsFullAtThirtyTwo) {
    struct Case {
        std::int32_t set;
        std::array<std::uint8_t, 3> rgb;
    };
    // Sets 1 to 6 have their own colours and then the row repeats: 7 is blue like 1, and 12 is
    // magenta like 6. Set 0 is pinned to blue as well, where a plain (set - 1) modulo 6 would wrap
    // round to magenta.
    for (const Case& c : {Case{1, {0, 0, 255}}, Case{2, {0, 255, 255}}, Case{3, {0, 255, 0}},
                          Case{4, {255, 255, 0}}, Case{5, {255, 0, 0}}, Case{6, {255, 0, 255}},
                          Case{7, {0, 0, 255}}, Case{12, {255, 0, 255}}, Case{0, {0, 0, 255}}}) {
        vd::SlotData d = vd::diag::getWindowDressingPhoto(c.set, 5, 3);
        ASSERT_TRUE(d);
        // Three bytes a pixel and no padding at the row ends: 5 by 3 pixels give 45 bytes. The odd
        // width would show a padded row, and the check of i % 3 below relies on there being none.
        ASSERT_EQ(d->size(), 5u * 3u * 3u);
        for (std::size_t i = 0; i < d->size(); ++i)
            EXPECT_EQ(d->data()[i], c.rgb[i % 3]) << c.set << " " << i;
    }
    // The progress is the count over 32 and stops at 1: 16 gives 0.5, 32 gives 1, and 60 still
    // gives 1 instead of 1.875.
    EXPECT_FLOAT_EQ(vd::diag::testSetsProgress(16), 0.5f);
    EXPECT_FLOAT_EQ(vd::diag::testSetsProgress(32), 1.0f);
    EXPECT_FLOAT_EQ(vd::diag::testSetsProgress(60), 1.0f);
}

TEST_F(DeveloperToolsFlowTest, TestSetsAreSixColouredSetsOfTenWrittenAndCountedLikeRuns) {
    launchInWindowAsShipped();
    ASSERT_TRUE(vc().camera());
    openDeveloperTool("Generate Test Sets");
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "\nGenerate Test Sets ?\n\n• This is a One-Shot feature");
    png("developer_tools_test_sets_confirm");
    tapAction("Proceed");
    EXPECT_FALSE(shown());
    // The one-shot flag is on disk as soon as Proceed is tapped, before the sets are finished.
    EXPECT_TRUE(onDisk().boolForKey("disableGenTestSets"));
    auto& gen = diagnostics().testSets();
    ASSERT_TRUE(gen.genTestSetsPV());
    EXPECT_TRUE(gen.genTestSetsPV()->superview());
    // A swipe to the camera meanwhile opens nothing and starts nothing.
    if (gen.genTestSetsEn()) {
        // Done only while the generator is at work, because after it has ended the same swipe may
        // rightly open the camera.
        driver().swipe(*vc().containerView2(), ui::SwipeLeft);
        loop().runPending();
        EXPECT_FALSE(shown());
        // The engine may have no session at all at this point; that passes just as a session that
        // is not running does.
        auto session = vc().camera()->engine().session();
        EXPECT_FALSE(session && session->isRunning());
    }
    ASSERT_TRUE(runUntil([&] { return !gen.genTestSetsEn(); }, 300));
    // Lets the loop finish what the end of the generation queued before the progress view is
    // checked.
    loop().runPending();
    EXPECT_FALSE(gen.genTestSetsPV()->superview());
    EXPECT_EQ(gen.colorizationCntr(), 6);

    const char* names[] = {"bl_001", "bl_002", "bl_003", "bl_004", "bl_005", "bl_006"};
    // The same six colours, in the same order, that TestSetsTest checks on the raw buffers; here
    // they have to survive encoding, writing and decoding.
    const std::array<std::uint8_t, 3> colours[] = {{0, 0, 255},   {0, 255, 255}, {0, 255, 0},
                                                   {255, 255, 0}, {255, 0, 0},   {255, 0, 255}};
    for (int i = 0; i < 6; ++i) {
        const fs::path dir = docs() / "Vududadoro" / names[i];
        const auto files = entries(dir);
        ASSERT_EQ(files.size(), 10u) << names[i];
        platform::imageio::DecodeOptions o;
        o.layout = platform::imageio::PixelLayout::RGB;
        // One photo stands for its set, decoded at a small size, since a flat colour needs no
        // full-size decode. The layout is fixed to RGB so that the three bytes read below are in
        // the order of the colours table.
        auto img = platform::imageio::decodeImageScaled(dir / *files.begin(), 64, 48, o);
        ASSERT_TRUE(img) << names[i];
        // The address of the middle pixel: half the height in whole rows, then half the width at
        // three bytes a pixel. For a 64 by 48 image that is row 24 and byte 96 within it.
        // bytesPerRow() is used and not width times 3, so padded rows would do no harm.
        const std::uint8_t* p = img->pixels.data() + img->bytesPerRow() * std::size_t(img->height / 2) +
                                3 * std::size_t(img->width / 2);
        // A tolerance of 12 levels and not equality, since encoding and decoding a photo need not
        // give back the exact value.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(int(p[k]), int(colours[i][std::size_t(k)]), 12) << names[i] << " " << k;
    }
    // Every photo carries the record the generator made for it, with its
    // post-processing time, and is dated like a camera's photo: the times
    // increase photo by photo, and the by-date screens read a date.
    {
        // The checks in the loop rely on the order of this list: photo k must carry the number k +
        // 1 and a later time than photo k - 1.
        const auto photos = vd::getPhotosOfSet(docs() / "Vududadoro" / "bl_001");
        ASSERT_EQ(photos.size(), 10u);
        std::string previous, lastDate;
        for (std::size_t k = 0; k < photos.size(); ++k) {
            SCOPED_TRACE(photos[k].string());
            auto props = platform::imageio::copyProperties(photos[k]);
            ASSERT_TRUE(props && props->userComment) << "the photo has no record";
            auto record = vd::UserCommentRecord::parse(*props->userComment);
            ASSERT_TRUE(record) << *props->userComment;
            EXPECT_EQ(record->fieldCount(), vd::kUserCommentFieldCount + 1);
            // Field 8 holds the photo's number within its set, counted from 1, so the first photo
            // reads 1 and the tenth 10.
            EXPECT_EQ(platform::str::intValue(record->field(8)), static_cast<int>(k + 1));
            ASSERT_TRUE(props->dateTimeOriginal && props->subsecTimeOriginal) << "the photo has no date";
            // EXIF dates have a fixed width and run from the year down to the second, so comparing
            // the strings compares the times. The subseconds are appended because photos of one
            // second would otherwise be equal and fail the strict comparison. The empty start
            // value lets the first photo pass.
            const std::string when = *props->dateTimeOriginal + "." + *props->subsecTimeOriginal;
            EXPECT_GT(when, previous);
            previous = when;
            lastDate = *props->dateTimeOriginal;
            EXPECT_TRUE(vd::story::readCaptureDate(photos[k]));
        }
        // An independent reader, where installed, sees the record and the date.
        if (std::system("command -v exiftool >/dev/null 2>&1") == 0) {
            // With -s3 exiftool prints bare values, one to a line, in the order asked for. The
            // record is therefore at the very start of the output and the date fills a line of its
            // own, which is what the two checks below look for. The last photo is used because
            // lastDate comes from the loop's last pass.
            const std::string cmd = "exiftool -s3 -UserComment -DateTimeOriginal -SubSecTimeOriginal '" +
                                    photos.back().string() + "'";
            std::string out;
            if (FILE* p = popen(cmd.c_str(), "r")) {
                char buf[512];
                while (fgets(buf, sizeof buf, p)) out += buf;
                pclose(p);
            }
            EXPECT_TRUE(out.starts_with("Vududadoro, 10.31, ")) << out;
            EXPECT_NE(out.find("\n" + lastDate + "\n"), std::string::npos) << out;
        }
    }
    // Listed newest first (once the home screen's index pass after the last set is back);
    // six 12 Mpx runs of ten in the statistics.
    ASSERT_TRUE(runUntil([&] { return !vc().homeLayout().listOfFilesInDocsDir.empty(); }, 60));
    EXPECT_EQ(vc().homeLayout().listOfFilesInDocsDir.front(), "bl_006");
    // The first row of the statistics is the 12 Mpx one. Six runs of ten photos must give 6 sets,
    // 60 photos and a longest run of 10.
    const auto& k12 = vd::settings::kCaptureStatistics[0];
    EXPECT_EQ(onDisk().integerForKey(k12.sets.name), 6);
    EXPECT_EQ(onDisk().integerForKey(k12.photos.name), 60);
    EXPECT_EQ(onDisk().integerForKey(k12.maxPhotos.name), 10);
    png("developer_tools_test_sets_done");
}

TEST_F(DeveloperToolsFlowTest, CancellingTheTestSetsChangesNothing) {
    // A set that already exists, so the check of the folder below shows both that nothing was
    // added and that nothing was removed.
    makeSet(1, 2);
    launchInWindowAsShipped();
    openDeveloperTool("Generate Test Sets");
    tapAction("Cancel");
    EXPECT_FALSE(shown());
    EXPECT_TRUE(toolbarShown());
    EXPECT_FALSE(diagnostics().testSets().genTestSetsEn());
    EXPECT_EQ(entries(docs() / "Vududadoro"), (std::set<std::string>{"bl_001"}));
    // Cancelling must not use up the one shot: the flag is set by Proceed alone.
    EXPECT_FALSE(onDisk().boolForKey("disableGenTestSets"));
}

TEST(ConversionResultsTest, RatesComeFromTheWorstTimesAndNeverDivideByZero) {
    // The single tap rate comes from the first time and the long press rate from the slowest of
    // the others, each as 1000 / ms with the fraction dropped: 30 ms gives 33 fps. The verdict
    // needs both rates to be high enough.
    struct Case {
        std::vector<float> times;
        std::string single, longPress;
        bool good;
    };
    // Slow in the first cycle only: 40 ms gives 25 fps for the single tap, while the other 89 at
    // 20 ms give 50 fps for the long press.
    std::vector<float> later(90, 20.0f);
    later[0] = 40.0f;
    // The opposite case: one 50 ms cycle far into the run pulls the long press down to 20 fps and
    // leaves the single tap at 50.
    std::vector<float> slowLate(90, 20.0f);
    slowLate[60] = 50.0f;
    // 26.7 ms gives 37 fps and passes, 27.7 ms gives 36 and does not, so the pair holds the limit
    // from both sides. Zero times, a single time and an empty list must all give n/a: the first
    // would divide by zero, and the others lack a second cycle to compare.
    const Case cases[] = {
        {std::vector<float>(90, 30.0f), "Single Tap:  33 fps", "Long Press:  33 fps", false},
        {later, "Single Tap:  25 fps", "Long Press:  50 fps", false},
        {slowLate, "Single Tap:  50 fps", "Long Press:  20 fps", false},
        {std::vector<float>(90, 26.7f), "Single Tap:  37 fps", "Long Press:  37 fps", true},
        {std::vector<float>(90, 27.7f), "Single Tap:  36 fps", "Long Press:  36 fps", false},
        {std::vector<float>(90, 0.0f), "Single Tap:  n/a", "Long Press:  n/a", false},
        {{12.0f}, "Single Tap:  n/a", "Long Press:  n/a", false},
        {{}, "Single Tap:  n/a", "Long Press:  n/a", false},
    };
    for (const Case& c : cases) {
        const std::string m = vd::diag::conversionResultsMessage(vd::diag::getConversionResults(c.times));
        EXPECT_NE(m.find(c.single), std::string::npos) << m;
        EXPECT_NE(m.find(c.longPress), std::string::npos) << m;
        // The verdict is compared as a suffix, so it must also be the last thing in the message.
        EXPECT_TRUE(platform::str::hasSuffix(m, c.good ? "\n\nGood to Go ? YES\n" : "\n\nGood to Go ? NO\n"))
            << m;
    }
    // Above 100 ms throughout the range starts at 100.00.
    const std::string m =
        vd::diag::conversionResultsMessage(vd::diag::getConversionResults(std::vector<float>(5, 120.0f)));
    EXPECT_NE(m.find("\n\nRANGE (2nd - Last):\n100.00 msec - 120.00 msec"), std::string::npos) << m;
}

// The clock the conversion test reads: each conversion takes the next scripted time.
struct ScriptedClock {
    // In milliseconds, one entry for each conversion. It needs at least one entry, because the
    // last one is repeated for conversions past the end.
    std::vector<double> durations;
    // Counts readings, not conversions: the test reads the clock once before and once after each
    // conversion.
    std::size_t calls = 0;
    double t = 1000.0;
    double operator()() {
        // Readings 0 and 1 belong to conversion 0, readings 2 and 3 to conversion 1. Time moves at
        // the second reading of a pair only. With durations 40 and 20 the readings are 1000, 1040,
        // 1040, 1060, so the differences are exactly the scripted times and nothing passes between
        // conversions.
        const std::size_t i = calls++ / 2;
        if (calls % 2 == 0) t += i < durations.size() ? durations[i] : durations.back();
        return t;
    }
};

TEST_F(DeveloperToolsFlowTest, TheConversionTestRunsNinetyCyclesAndShowsTheirRates) {
    // Set before the launch so that the application starts with the mode on; the checks after
    // Proceed then show that the test itself turned it off, on disk and in the controller.
    platform::UserDefaults::standard().setBool("benchmarkModeEn", true);
    launchInWindowAsShipped();
    auto clock = std::make_shared<ScriptedClock>();
    clock->durations = {40.0};
    // Fills up to 90 entries with 20 ms and keeps the first at 40 ms, so the two rates must
    // differ: 25 fps for the single tap and 50 fps for the long press.
    clock->durations.resize(90, 20.0);
    // The lambda holds the shared pointer by value, so the clock lives as long as the diagnostics
    // keep the function.
    diagnostics().setConversionTestClock([clock] { return (*clock)(); });
    openDeveloperTool("Benchmark Test");
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "\nRun Benchmark Test ?");
    png("developer_tools_conversion_start");
    tapAction("Proceed");
    auto& t = diagnostics().conversionTest();
    EXPECT_FALSE(onDisk().boolForKey("benchmarkModeEn"));
    EXPECT_FALSE(vc().benchmarkModeEn());
    EXPECT_TRUE(t.benchmarkModeTestIsActive());
    ASSERT_TRUE(t.benchmarkModeTestBackingView());
    EXPECT_TRUE(t.benchmarkModeTestBackingView()->superview());
    png("developer_tools_conversion_running");
    // The progress view is a bar across the panel, not a block filling it: 60 points above its
    // middle the panel shows, at its middle the bar's white track.
    {
        auto backing = t.benchmarkModeTestBackingView();
        std::shared_ptr<ui::ProgressView> pv;
        for (const auto& v : backing->subviews())
            if (auto p = std::dynamic_pointer_cast<ui::ProgressView>(v)) pv = p;
        ASSERT_TRUE(pv);
        // A null target view gives window coordinates, and the snapshot is taken at scale 1, so a
        // point of this rectangle is also a pixel of the image.
        const ui::Rect f = pv->convertRectToView(pv->bounds(), nullptr);
        const ui::Image shot = window().snapshot(1.0);
        const ui::Color above = shot.pixel(int(f.midX()), int(f.midY() - 60));
        // 40 points right of the middle: the run has just begun, so the filled part of the bar
        // ends far to the left and this pixel belongs to the track.
        const ui::Color middle = shot.pixel(int(f.midX() + 40), int(f.midY()));
        const ui::Color panel = vd::CustomColors::customColorTextLight();
        EXPECT_NEAR(above.r, panel.r, 0.02) << "the progress view fills its frame";
        EXPECT_NEAR(above.g, panel.g, 0.02);
        EXPECT_NEAR(middle.r, 1.0, 0.02);
        EXPECT_NEAR(middle.g, 1.0, 0.02);
    }
    // One cycle every 1/36 s: the virtual time of each new cycle, in steps of 0.5 ms.
    std::vector<double> at{loop().now()};
    // The first cycle has already run when Proceed returns, so the list starts with the present
    // time and gains 89 more entries as the counter goes from 1 to 90. That takes about 2.5 s of
    // virtual time; the limit of 20000 steps is 10 s and ends the loop if the counter stalls.
    for (int i = 0; i < 20000 && t.benchmarkModeTestCntr() < 90; ++i) {
        const std::int32_t before = t.benchmarkModeTestCntr();
        loop().advance(0.0005);
        if (t.benchmarkModeTestCntr() != before) at.push_back(loop().now());
    }
    ASSERT_EQ(at.size(), 90u);
    // A change is noticed only at the end of a 0.5 ms step, so two neighbouring times can be off
    // by up to one step. The tolerance is just above that, and far below the 27.8 ms of a cycle.
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_NEAR(at[i] - at[i - 1], 1.0 / 36.0, 0.0006) << i;
    EXPECT_EQ(t.benchmarkModeTestCntr(), 90);
    EXPECT_FALSE(t.benchmarkModeTestIsActive());
    EXPECT_FALSE(t.benchmarkModeTestBackingView());
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "\nBenchmark Mode\nTest Results");
    EXPECT_NE(shown()->message().find("Single Tap:  25 fps"), std::string::npos) << shown()->message();
    EXPECT_NE(shown()->message().find("Long Press:  50 fps"), std::string::npos) << shown()->message();
    EXPECT_NE(shown()->message().find("\n# of TEST CYCLES:\n90"), std::string::npos);
    png("developer_tools_conversion_results");
    tapAction("Dismiss");
    EXPECT_FALSE(shown());
    EXPECT_TRUE(toolbarShown());
}

TEST_F(DeveloperToolsFlowTest, TheConversionTestsDestinationIsWarmBeforeTheFirstMeasuredCycle) {
    launchInWindowAsShipped();
    auto buffers = std::make_shared<std::vector<std::shared_ptr<vd::ByteBuffer>>>();
    // Passes the request on to the real allocator and keeps every buffer in the order of
    // allocation. The clock below relies on that order: the second buffer is the destination of
    // the conversion.
    diagnostics().setConversionTestAllocator([buffers](std::size_t n) {
        auto b = vd::ByteBuffer::allocate(n);
        buffers->push_back(b);
        return b;
    });
    // At the first reading of the clock (the start of the first measured conversion) the
    // destination already holds a converted frame: its memory was touched before the measurement.
    auto warmAtFirstCycle = std::make_shared<std::optional<bool>>();
    auto clock = std::make_shared<ScriptedClock>();
    // One entry is enough, since the clock repeats its last duration: all conversions take 2 ms.
    clock->durations = {2.0};
    diagnostics().setConversionTestClock([clock, buffers, warmAtFirstCycle] {
        // Decided once, at the first reading made after both buffers exist. The optional then
        // holds a value, even if it is false, so later readings, when the buffer is surely filled,
        // cannot turn a cold start into a warm one.
        if (!*warmAtFirstCycle && buffers->size() == 2) {
            const vd::ByteBuffer& rgb = *(*buffers)[1];
            // The last pixel is tested as well as the first, so a conversion that covered only the
            // start of the buffer would not count as warm.
            const std::uint8_t* last = rgb.data() + rgb.size() - 3;
            *warmAtFirstCycle = rgb.data()[0] == 0x00 && rgb.data()[1] == 0xFF && rgb.data()[2] == 0xFF &&
                                last[0] == 0x00 && last[1] == 0xFF && last[2] == 0xFF;
        }
        return (*clock)();
    });
    openDeveloperTool("Benchmark Test");
    tapAction("Proceed");
    auto& t = diagnostics().conversionTest();
    // 400 periods are more than four times what 90 cycles need; the bound only keeps a test that
    // never ends from hanging.
    for (int i = 0; i < 400 && t.benchmarkModeTestIsActive(); ++i) loop().advance(1.0 / 36.0);
    // Asserted before the value is read: had the clock never been asked with both buffers present,
    // the optional would be empty and reading it undefined.
    ASSERT_TRUE(warmAtFirstCycle->has_value());
    EXPECT_TRUE(**warmAtFirstCycle) << "the first measured cycle paid for touching a fresh buffer";
    ASSERT_TRUE(shown());
    // Still 90 measured cycles, all at 2 ms.
    EXPECT_NE(shown()->message().find("\n# of TEST CYCLES:\n90"), std::string::npos) << shown()->message();
    EXPECT_NE(shown()->message().find("\n\n1st CYCLE:\n2.00 msec"), std::string::npos) << shown()->message();
    EXPECT_NE(shown()->message().find("Good to Go ? YES"), std::string::npos);
    tapAction("Dismiss");
}

TEST_F(DeveloperToolsFlowTest, TheConversionTestWithoutMemorySaysSoAndGivesTheHomeScreenBack) {
    launchInWindowAsShipped();
    // The allocator fails from the first request on, so the run ends before any conversion and
    // reports through the same results alert, with another message.
    diagnostics().setConversionTestAllocator([](std::size_t) { return std::shared_ptr<vd::ByteBuffer>(); });
    openDeveloperTool("Benchmark Test");
    tapAction("Proceed");
    auto& t = diagnostics().conversionTest();
    EXPECT_FALSE(t.benchmarkModeTestIsActive());
    EXPECT_FALSE(t.benchmarkModeTestBackingView());
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "\nBenchmark Mode\nTest Results");
    EXPECT_EQ(shown()->message(), "\nNot enough memory for the test.\n");
    // A second would hold 36 cycles. The counter staying at 1 shows that no timer was left running
    // behind the alert.
    loop().advance(1.0);
    EXPECT_EQ(t.benchmarkModeTestCntr(), 1);
    tapAction("Dismiss");
    EXPECT_TRUE(toolbarShown());
}

TEST(BenchmarkModeResultsTest, TheTitleNamesTheResolutionAndTheSetsAreTheLastFiveRuns) {
    using vd::diag::benchmarkModeResultsMessage;
    using vd::diag::benchmarkModeResultsTitle;
    // The title is chosen by the photo's width in pixels. A width without a name of its own, such
    // as 1920, leaves the resolution out.
    EXPECT_EQ(benchmarkModeResultsTitle(4032), "Benchmark Mode\n\n12 Mpx Photos @ 30 fps");
    EXPECT_EQ(benchmarkModeResultsTitle(3840), "Benchmark Mode\n\n4K Photos @ 30 fps");
    EXPECT_EQ(benchmarkModeResultsTitle(3264), "Benchmark Mode\n\n8 Mpx Photos @ 30 fps");
    EXPECT_EQ(benchmarkModeResultsTitle(3088), "Benchmark Mode\n\n7 Mpx Photos @ 30 fps");
    EXPECT_EQ(benchmarkModeResultsTitle(1920), "Benchmark Mode\n\nPhotos @ 30 fps");
    // A patch number of zero is left out of the text, as in 18.0; any other is shown, as in
    // 17.7.1.
    const vd::diag::OsVersion ios18{18, 0, 0}, ios177{17, 7, 1};
    EXPECT_EQ(benchmarkModeResultsMessage({30}, "v10.31", ios18, 5765),
              "\n• Set #1: 30\n\n• Set #2: 0\n\n• Set #3: 0\n\n• Set #4: 0\n\n• Set #5: 0"
              "\n\nv10.31 on iOS 18.0\n\nDRAM:  5765  MB\n\n\n");
    // Of seven runs the last five are listed, oldest first, and numbered anew from 1: run 3
    // becomes set 1 and run 7 set 5. With fewer than five runs, as above, the remaining sets read
    // 0.
    const std::string m = benchmarkModeResultsMessage({1, 2, 3, 4, 5, 6, 7}, "v10.31", ios177, 3000);
    EXPECT_NE(m.find("\n• Set #1: 3\n\n• Set #2: 4\n\n• Set #3: 5\n\n• Set #4: 6\n\n• Set #5: 7"),
              std::string::npos);
    EXPECT_NE(m.find("v10.31 on iOS 17.7.1"), std::string::npos);
    EXPECT_EQ(vd::diag::nextScreenShotNumber(0), 1);
    EXPECT_EQ(vd::diag::nextScreenShotNumber(998), 999);
    // The numbers stay within 0 to 999, so the screenshot after 999 gets the number 0.
    EXPECT_EQ(vd::diag::nextScreenShotNumber(999), 0);
}

// The camera of the shipped application on the simulated device and the virtual media clock.
class DeveloperToolsCameraFlowTest : public DeveloperToolsFlowTest {
  protected:
    // The device, the clock and the camera permission are set here because they must stand before
    // a test launches the application. The profile is checked with EXPECT, since GoogleTest's
    // ASSERT macros cannot be used in a constructor.
    DeveloperToolsCameraFlowTest() {
        auto p = platform::Device::loadProfile("iPhone11,8");
        EXPECT_TRUE(p.has_value());
        if (p) platform::Device::setCurrent(*p);
        platform::av::setCameraCatalogueOverride(std::nullopt);
        platform::av::MediaClock::useVirtualClock(1000.0);
        platform::av::setSimulatedAuthorization(platform::av::AuthorizationStatus::Authorized);
    }
    ~DeveloperToolsCameraFlowTest() override {
        // The order matters: the application and its host go first, then the work still queued is
        // run to its end, and the real clock comes back last. Switched earlier, running work would
        // see the time jump from the virtual clock to the real one.
        app.reset();
        host.reset();
        platform::dispatch::drainGlobalQueue();
        platform::av::MediaClock::useRealClock();
    }
    // The camera settings dialog, when the camera asks for it first.
    void proceedIntoTheCamera() {
        // Moves the loop on by up to 5 s in steps of 0.1 s until the camera's screen is up, and
        // taps Proceed whenever an alert offers it. It reports nothing if the screen never
        // appears; the callers check that through what they wait for next.
        for (int i = 0;
             i < 50 && !vc().services().camera->cameraScreenFlags().vizodCameraUserInterfaceIsPresented;
             ++i) {
            if (auto a = shown(); a && a->buttonForAction("Proceed")) tapAction("Proceed");
            loop().advance(0.1);
        }
    }
    // The shipped application's Benchmark Mode Results, through the camera
    // settings dialog, until its results are on the camera screen.
    void openBenchmarkModeResultsInTheCamera() {
        launchInWindowAsShipped();
        ASSERT_TRUE(vc().camera());
        openDeveloperTool("Benchmark Mode Results");
        proceedIntoTheCamera();
        ASSERT_TRUE(runUntil(
            [&] {
                // The condition itself moves the virtual time on at each look, since the camera's
                // start and its dialogs wait for that time. The results are recognised by their
                // Timing Histogram button, which tells them from the settings dialog.
                loop().advance(0.1);
                auto a = shown();
                return a && a->buttonForAction("Timing Histogram");
            },
            60));
    }
};

TEST_F(DeveloperToolsCameraFlowTest, BenchmarkModeResultsShowOverTheCameraAndSaveScreenshots) {
    // A kept screenshot: the counter goes on from the stored 998.
    platform::UserDefaults::standard().setInteger("screenShotsCntr", 998);
    fs::create_directories(docs() / "Misc" / "ScreenShots");
    writeFile(docs() / "Misc" / "ScreenShots" / "ss_998.PNG", "old");
    // The helper's ASSERTs leave only the helper; this wrapper ends the test as well, so the lines
    // below never use an alert that did not come.
    ASSERT_NO_FATAL_FAILURE(openBenchmarkModeResultsInTheCamera());
    EXPECT_EQ(shown()->title(), "Benchmark Mode\n\n12 Mpx Photos @ 30 fps");
    // rfind with position 0 can match at the very start only, so this is a prefix test. No run has
    // been made yet, hence the zero.
    EXPECT_EQ(shown()->message().rfind("\n• Set #1: 0\n", 0), 0u) << shown()->message();
    auto& r = diagnostics().benchmarkModeResults();
    ASSERT_TRUE(r.takeScreenshotSwitch());
    EXPECT_FALSE(r.takeScreenshotSwitch()->isOn());
    png("developer_tools_benchmark_mode_results");
    // Each tap saves one screenshot, whichever way the switch moves. From the stored 998 the two
    // files get the numbers 999 and, after the wrap, 0.
    tapControl("takeScreenshotSwitch");
    tapControl("takeScreenshotSwitch");
    const fs::path dir = docs() / "Misc" / "ScreenShots";
    for (const char* name : {"ss_999.PNG", "ss_0.PNG"}) {
        auto bytes = readFile(dir / name);
        ASSERT_TRUE(bytes) << name;
        ASSERT_GE(bytes->size(), 8u) << name;
        // Bytes 1 to 3 of the eight-byte PNG signature spell PNG; the byte before them is not a
        // letter.
        EXPECT_EQ(bytes->substr(1, 3), "PNG") << name;
    }
    EXPECT_EQ(onDisk().integerForKey("screenShotsCntr"), 0);
    // Dismiss puts the camera's buttons back on the camera screen.
    tapAction("Dismiss");
    EXPECT_FALSE(shown());
    auto start = vc().camera()->screen().state().vizodCameraStartButton;
    ASSERT_TRUE(start);
    EXPECT_EQ(start->superview().get(), vc().containerView2().get());
}

TEST_F(DeveloperToolsCameraFlowTest, BenchmarkModeResultsDismissKeepsTheStartButtonAwayWithTheExternalShutter) {
    platform::UserDefaults::standard().setBool("remoteCameraShutterEn", true);
    platform::UserDefaults::standard().setBool("proCaptureEn", true);
    ASSERT_NO_FATAL_FAILURE(openBenchmarkModeResultsInTheCamera());
    const auto& cs = vc().camera()->screen().state();
    // Makes sure the setting has reached the camera screen; otherwise the missing button below
    // could have another cause.
    ASSERT_TRUE(cs.choices.remoteCameraShutterEn);
    tapAction("Dismiss");
    EXPECT_FALSE(shown());
    loop().runPending();
    auto start = cs.vizodCameraStartButton;
    // The button must exist and yet have no superview: it is kept off the screen, not destroyed.
    ASSERT_TRUE(start);
    EXPECT_FALSE(start->superview()) << "the on-screen shutter is back although the external shutter is on";
    EXPECT_FALSE(vc().camera()->engine().runState().enableVizodCapture);
}

// The free memory the CPU benchmark reads: plenty, but 299 MiB at call `at`.
struct ScriptedFreeMemory {
    // Atomic, because the benchmark asks for the free memory from its worker while the test's
    // thread owns the object.
    std::atomic<std::int64_t> calls{0};
    // Calls are counted from 1, so -1 matches none and memory is plentiful throughout until a test
    // stores a call number.
    std::atomic<std::int64_t> at{-1};
    std::int64_t operator()() {
        const std::int64_t n = ++calls;
        // The operands are widened to 64 bits before the shift; 64 GiB would not fit in 32.
        return n == at.load() ? std::int64_t(299) << 20 : std::int64_t(64) << 30;
    }
};

TEST_F(DeveloperToolsCameraFlowTest, ACpuBenchmarkWithoutMemoryShowsNoRatesInLandscapeAndGivesTheCameraBack) {
    launchInWindowAsShipped();
    ASSERT_TRUE(vc().camera());
    // No memory for any slot; the first slot waits until the window has turned to landscape.
    auto turned = std::make_shared<std::atomic<bool>>(false);
    // This runs on the benchmark's worker and holds it there until the test's thread has turned
    // the window. The wait is limited to 20000 sleeps of 1 ms, so a test that fails before the
    // release still lets the worker go.
    diagnostics().setCpuBenchmarkFreeMemory([turned] {
        for (int i = 0; i < 20000 && !turned->load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::int64_t(0);
    });
    openDeveloperTool("CPU Benchmark Test");
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "\nVududadoro\nCPU Benchmark Test");
    png("developer_tools_cpu_benchmark_intro");
    tapAction("Prep the Camera");
    // Turned while the worker waits in the first slot, so the benchmark has to lay out its view
    // anew in the middle of a run. Unlike a rotation over the results, this one must not end it.
    window().transitionToSize(ui::Size(852, 393));
    loop().runPending();
    auto& b = diagnostics().cpuBenchmark();
    EXPECT_TRUE(b.cpuBenchmarkTestIsActive());
    ASSERT_TRUE(b.cpuBenchmarkTestIV());
    EXPECT_EQ(b.cpuBenchmarkTestIV()->frame().width(), 852.0);
    png("developer_tools_cpu_benchmark_running_landscape");
    // Lets the worker go on; it then finds no free memory for any slot and the results follow.
    turned->store(true);
    // The camera is held meanwhile.
    EXPECT_TRUE(vc().services().diagnostics->holdsTheCamera());
    ASSERT_TRUE(runUntil([&] { return shown() && shown()->buttonForAction("Re-Run the Test"); }, 60));
    const std::string m = shown()->message();
    // With no slot filled there is nothing to divide, so placeholders stand where the rates would
    // be.
    EXPECT_NE(m.find("Capture:  n/a fps"), std::string::npos) << m;
    EXPECT_NE(m.find("sRGB JPEG:  xxx fps"), std::string::npos) << m;
    EXPECT_NE(m.find("P3 D65 HEIC:  n/a fps"), std::string::npos) << m;
    EXPECT_EQ(b.slotFills(), 0);
    // The key must be absent and not merely zero: a run without a rate may not store a best one.
    EXPECT_FALSE(onDisk().hasKey("maxCaptureInFps"));
    png("developer_tools_cpu_benchmark_results_landscape");
    tapAction("Dismiss");
    EXPECT_FALSE(b.cpuBenchmarkTestIsActive());
    EXPECT_FALSE(b.cpuBenchmarkTestIV());
    EXPECT_FALSE(vc().services().diagnostics->holdsTheCamera());
    EXPECT_TRUE(toolbarShown());
    // The camera starts again.
    driver().swipe(*vc().containerView2(), ui::SwipeLeft);
    loop().runPending();
    proceedIntoTheCamera();
    EXPECT_TRUE(runUntil(
        [&] {
            auto s = vc().camera()->engine().session();
            return s && s->isRunning();
        },
        30));
}

TEST_F(DeveloperToolsCameraFlowTest, ARotationOverTheCpuBenchmarkResultsEndsTheBenchmark) {
    launchInWindowAsShipped();
    diagnostics().setCpuBenchmarkFreeMemory([] { return std::int64_t(0); });
    openDeveloperTool("CPU Benchmark Test");
    tapAction("Run the Test");
    auto& b = diagnostics().cpuBenchmark();
    ASSERT_TRUE(runUntil([&] { return shown() && shown()->buttonForAction("Re-Run the Test"); }, 60));
    // Turned over the results and not during the run: the rotation then has the effect of Dismiss,
    // and the alert, the view and the hold on the camera all go.
    window().transitionToSize(ui::Size(852, 393));
    loop().runPending();
    EXPECT_FALSE(shown());
    EXPECT_FALSE(b.cpuBenchmarkTestIsActive());
    EXPECT_FALSE(b.cpuBenchmarkTestIV());
    EXPECT_TRUE(toolbarShown());
    EXPECT_FALSE(vc().services().diagnostics->holdsTheCamera());
}

#if !defined(__SANITIZE_ADDRESS__)
// Through the real worker and the real encoders: the optimised build only.
TEST_F(DeveloperToolsCameraFlowTest, TheCpuBenchmarkRunsThreeCyclesThroughTheWorkerAndKeepsTheBestRates) {
    launchInWindowAsShipped();
    ASSERT_TRUE(vc().camera());
    // 299 MiB free at slot 39 of the P3 JPEG cycle; slot 40 follows it into the skip,
    // so the filled slots stay contiguous.
    auto memory = std::make_shared<ScriptedFreeMemory>();
    // The memory is read once for a slot and a cycle has 40 slots. Calls 1 to 40 are the sRGB
    // cycle, so call 79 is slot 39 of the second one.
    memory->at.store(40 + 39);
    diagnostics().setCpuBenchmarkFreeMemory([memory] { return (*memory)(); });
    // Taken before the run and compared after it: the benchmark encodes photos but must leave no
    // set behind.
    const auto setsBefore = entries(docs() / "Vududadoro");
    openDeveloperTool("CPU Benchmark Test");
    tapAction("Run the Test");
    auto& b = diagnostics().cpuBenchmark();
    ASSERT_TRUE(b.statusLabel());
    // Waits for the label and not for a fixed time, since the worker and the encoders run at the
    // machine's own speed.
    ASSERT_TRUE(runUntil([&] { return b.statusLabel()->text() == "Cycle 1 of 3"; }, 60));
    EXPECT_EQ(b.statusLabel2()->text(), "sRGB JPEG");
    png("developer_tools_cpu_benchmark_running");
    ASSERT_TRUE(runUntil([&] { return shown() && shown()->buttonForAction("Re-Run the Test"); }, 600));
    // Through the worker three times, the photo prepared once; nothing written, nothing counted.
    EXPECT_EQ(b.slotFills(), 118);
    EXPECT_EQ(b.workerRuns(), 3);
    EXPECT_EQ(b.framesPrepared(), 1);
    EXPECT_EQ(b.figures().skips, (std::array<std::int32_t, 3>{0, 2, 0}));
    EXPECT_EQ(entries(docs() / "Vududadoro"), setsBefore);
    EXPECT_EQ(onDisk().integerForKey(vd::settings::kCaptureStatistics[0].sets.name), 0);
    const std::string m = shown()->message();
    // The first run: no check marks; the cycles without skips set their best rates, the other and the capture
    // rate not.
    EXPECT_EQ(m.find("✔︎"), std::string::npos) << m;
    // The rates depend on the machine, so the test asks only that they are above zero.
    EXPECT_GT(onDisk().doubleForKey("maxPostInFps_sRGB_JPEG"), 0.0);
    EXPECT_GT(onDisk().doubleForKey("maxPostInFps_P3D65_HEIC"), 0.0);
    EXPECT_FALSE(onDisk().hasKey("maxPostInFps_P3D65_JPEG"));
    EXPECT_FALSE(onDisk().hasKey("maxCaptureInFps"));
    // The cycle with two skips still shows a rate on the screen, taken from the slots it filled;
    // it is only kept out of the stored best ones.
    EXPECT_NE(m.find("P3 D65 JPEG:  "), std::string::npos) << m;
    EXPECT_EQ(m.find("n/a"), std::string::npos) << m;
    png("developer_tools_cpu_benchmark_results");
    // The reset switch zeroes the four keys at once.
    tapControl("cpuBenchmarkTestResetMaxSwitch");
    // This rate was above zero a few lines earlier, so the zero comes from the switch, and it is
    // on disk before the dialog is dismissed.
    EXPECT_EQ(onDisk().doubleForKey("maxPostInFps_sRGB_JPEG"), 0.0);
    tapAction("Dismiss");
    EXPECT_FALSE(b.cpuBenchmarkTestIsActive());
    EXPECT_TRUE(toolbarShown());
}
#endif

TEST_F(DeveloperToolsFlowTest, TargetScoringMarksTheNewestTargetAndATapClosesIt) {
    // No target yet: the alert says so.
    launchInWindowAsShipped();
    // Target scoring is an entry of the More menu itself, not of its Developer Tools, so
    // openDeveloperTool cannot reach it.
    auto openFromMore = [&](const std::string& title) {
        auto gear = vc().homeScreen()->views.toolbarMenuButton;
        ASSERT_TRUE(gear);
        driver().longPress(*gear, 0.8);
        loop().runPending();
        tapAction(title);
    };
    openFromMore("Score Targets");
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "Score Targets");
    tapAction("Score Newest Target");
    ASSERT_TRUE(shown());
    // The leading line break tells the result alert from the dialog that asked, whose title is
    // otherwise the same.
    EXPECT_EQ(shown()->title(), "\nScore Targets");
    EXPECT_EQ(shown()->message(), "\nNo target photo could be read.\n");
    tapAction("Dismiss");
    EXPECT_TRUE(toolbarShown());

    // A target: yellow and black rings with a red centre, right of the middle; and an older undecodable file.
    const fs::path targets = docs() / "Targets";
    fs::create_directories(targets);
    writeFile(targets / "old.jpg", "not a photo");
    // Dated an hour back so that target.jpg is the newer one beyond doubt; two files written one
    // after the other could carry the same time.
    fs::last_write_time(targets / "old.jpg", fs::file_time_type::clock::now() - std::chrono::hours(1));
    const int w = 400, h = 300;
    std::vector<std::uint8_t> px(std::size_t(w) * h * 3, 0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            // The distance from the centre at row 150, column 250. Below 20 the pixel is red;
            // beyond that the rings are 20 wide and alternate. A distance of 30 gives int(1.5) =
            // 1, odd and yellow; 50 gives 2, even, and keeps the black the buffer was filled with.
            const double d = std::hypot(r - 150.0, c - 250.0);
            std::uint8_t* q = px.data() + (std::size_t(r) * w + std::size_t(c)) * 3;
            if (d < 20) {
                q[0] = 230, q[1] = 20, q[2] = 20;
            } else if (int(d / 20) % 2 == 1) {
                q[0] = 240, q[1] = 230, q[2] = 20;
            }
        }
    platform::imageio::EncodeOptions o;
    o.quality = 0.95;
    // The view only points at px, which must stay alive and unchanged until the encoder has
    // returned.
    platform::imageio::ImageView v{px.data(), w, h, 0, platform::imageio::PixelLayout::RGB};
    auto jpeg = platform::imageio::encodeJpeg(v, o);
    ASSERT_TRUE(jpeg);
    writeFile(targets / "target.jpg", std::string(jpeg->begin(), jpeg->end()));
    openFromMore("Score Targets");
    png("developer_tools_score_targets");
    tapAction("Score Newest Target");
    auto& t = diagnostics().targetScoring();
    // The analysis goes on after the tap returns, so its flag is polled; the marker image is there
    // to be checked only once it has cleared.
    ASSERT_TRUE(runUntil([&] { return !t.analysisInProgress(); }, 60));
    loop().runPending();
    EXPECT_FALSE(shown());
    ASSERT_TRUE(t.testIV());
    EXPECT_TRUE(t.testIV()->superview());
    const ui::Image marker = t.testIV()->image();
    // The marker has the photo's own width, so the photo's coordinates can be used on it directly.
    ASSERT_EQ(marker.size().width, w);
    // The centre square is white, a red pixel is red, the rings' borders are green.
    EXPECT_EQ(marker.pixel(250, 150), ui::Color::white());
    // 17 pixels right of the centre is still inside the red disc of radius 20 but outside the
    // white square in its middle.
    EXPECT_EQ(marker.pixel(250 + 17, 150), ui::Color::rgb255(255, 0, 0));
    int green = 0;
    // Counts the green pixels along the row through the centre. That row crosses each circular
    // border twice, once on either side, so two borders already give the four asked for.
    for (int c = 0; c < w; ++c) green += marker.pixel(c, 150) == ui::Color::rgb255(0, 255, 0);
    EXPECT_GE(green, 4);
    png("developer_tools_score_targets_marker");
    driver().tap(*t.testIV());
    loop().runPending();
    EXPECT_FALSE(t.testIV());
    EXPECT_TRUE(toolbarShown());
}

TEST_F(DeveloperToolsFlowTest, TheProbeDialogsPrintTheirLinesAndGiveTheToolbarBack) {
    launchInWindowAsShipped();
    auto console = std::make_shared<std::string>();
    // Takes the place of the console, so the printed text can be compared to the letter.
    diagnostics().setProbeConsole([console](const std::string& s) { *console += s; });
    auto gear = vc().homeScreen()->views.toolbarMenuButton;
    ASSERT_TRUE(gear);
    driver().longPress(*gear, 0.8);
    loop().runPending();
    tapAction("SME Functions");
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "SME Functions");
    png("developer_tools_sme_functions");
    tapAction("Size of the Vector Regs");
    EXPECT_EQ(*console, "Determining vector length of SVE in streaming mode \n  0 bits\n");
    EXPECT_FALSE(shown());
    EXPECT_TRUE(toolbarShown());

    // Puts the permission back to undecided, so that the Authorized found after the tap must come
    // from the probe having asked for it.
    platform::photos::setAuthorizationStatus(platform::photos::AuthorizationStatus::NotDetermined);
    openDeveloperTool("Capture Perf Analysis");
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(),
              "OK to\nCalculate And Present\nYour (native) Vuzad mode\nCapture Perf Results ?");
    png("developer_tools_capture_perf_analysis");
    tapAction("Yes, Proceed");
    EXPECT_FALSE(shown());
    EXPECT_EQ(platform::photos::authorizationStatus(), platform::photos::AuthorizationStatus::Authorized);
    EXPECT_TRUE(toolbarShown());
    // Opened a second time to take the other answer; this also shows that the toolbar and its menu
    // still work after the first.
    openDeveloperTool("Capture Perf Analysis");
    tapAction("No, Dismiss");
    EXPECT_TRUE(toolbarShown());
}

TEST(DeveloperProbesTest, PresentationTimesAndTheirDifference) {
    // The object remembers the time of the last call, so the order of the two calls counts: the
    // first has nothing to compare with and gives 0.
    vd::diag::PresentationTimeDelta d;
    std::vector<std::string> f(14, "");
    // Field 12 holds the whole seconds and field 13 the nanoseconds, both with a leading blank.
    // From 10.000000000 to 10.033333333 the difference is 33.333 ms.
    f[12] = " 10", f[13] = " 000000000";
    EXPECT_EQ(d.calcDeltaPresTime(f), 0.0f);
    f[13] = " 033333333";
    EXPECT_NEAR(d.calcDeltaPresTime(f), 33.333, 0.01);
    // The leading blank and zeros are passed over and the first character that is no digit ends
    // the number. A text without digits gives 0.
    EXPECT_EQ(vd::diag::getMantissaInUnsignedInt(" 0042x"), 42);
    EXPECT_EQ(vd::diag::getMantissaInUnsignedInt("x"), 0);
    // Forty nines would overflow 64 bits; the result stops at eighteen of them, which still fits.
    EXPECT_EQ(vd::diag::getMantissaInUnsignedInt(std::string(40, '9')), 999999999999999999);
    const std::string text = vd::diag::encoderListText({{"libx264", "libx264 H.264", "h264"}});
    EXPECT_EQ(text, "Name: libx264\nDisplay Name: libx264 H.264\nId: h264\n" + std::string(25, '=') + "\n");
    EXPECT_EQ(vd::diag::sizeOfVectorRegsText(),
              "Determining vector length of SVE in streaming mode \n  0 bits\n");
}

TEST_F(DeveloperToolsFlowTest, TheDeveloperProbesShowTheirTableAndFigures) {
    // A small copy of the directory tree in which Linux describes its power supplies, set up
    // beside the documents so that the state of the machine running the test plays no part.
    const fs::path power = docs().parent_path() / "power_supply";
    fs::create_directories(power / "AC");
    fs::create_directories(power / "BAT0");
    writeFile(power / "AC" / "type", "Mains\n");
    writeFile(power / "BAT0" / "status", "Discharging\n");
    launchInWindowAsShipped();
    diagnostics().setPowerSupplyRoot(power);
    openDeveloperTool("Developer Probes");
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->title(), "\nDeveloper Probes");
    auto& p = diagnostics().developerProbes();
    ASSERT_TRUE(p.captureStatsTableView());
    EXPECT_FALSE(p.captureStatsTableView()->isUserInteractionEnabled());
    ASSERT_TRUE(p.spinItUpEnSwitch());
    png("developer_tools_developer_probes");
    tapControl("spinItUpEnSwitch");
    EXPECT_TRUE(p.userEnablesSpinItUp());
    // The battery: neither charging nor full gives nothing; then full.
    tapAction("Battery State");
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->message(), "\nNeither charging nor full\n");
    tapAction("Dismiss");
    // The file is changed between two questions, so the answer must come from a new reading and
    // not from a remembered state.
    writeFile(power / "BAT0" / "status", "Full\n");
    EXPECT_EQ(p.reportBatteryState(), std::optional<std::string>("Full"));
    // The encoders of the media library.
    openDeveloperTool("Developer Probes");
    // Capturing has to be on before the tap, since the list is logged while the probe runs.
    platform::log::setCapturing(true);
    tapAction("Video Encoders");
    // The log holds the whole list, its last entry included, however long it is.
    const auto encoders = platform::media::videoEncoderList();
    ASSERT_FALSE(encoders.empty());
    const std::string whole = vd::diag::encoderListText(encoders);
    // The message must be long enough for a log buffer of ordinary size to cut it; a short list
    // would pass even if long ones were truncated.
    ASSERT_GT(whole.size(), 2048u) << "the media library lists too few encoders to show a cut";
    std::string logged;
    // The whole list is a single captured entry with line breaks inside it, so one entry is looked
    // for and not one per encoder.
    for (const std::string& line : platform::log::takeCapturedLines())
        if (line.find("video encoders:") != std::string::npos) logged = line;
    platform::log::setCapturing(false);
    EXPECT_NE(logged.find("Id: " + encoders.back().id + "\n" + std::string(25, '=')), std::string::npos);
    // Compared without the final line break, which the log need not keep.
    EXPECT_NE(logged.find(whole.substr(0, whole.size() - 1)), std::string::npos);
    ASSERT_TRUE(shown());
    EXPECT_NE(shown()->message().find("libx264"), std::string::npos) << shown()->message();
    png("developer_tools_video_encoders");
    tapAction("Dismiss");
    EXPECT_TRUE(toolbarShown());
    // The sampler: one sample every 0.5 s, 100 in all.
    openDeveloperTool("Developer Probes");
    tapAction("Sample Free Memory");
    // The first sample is taken at once and not after the first half second, so the counter reads
    // 1 before any time has passed.
    EXPECT_EQ(p.debugTimerCntr(), 1);
    loop().advance(0.5);
    EXPECT_EQ(p.debugTimerCntr(), 2);
    // 120 more periods would bring the counter to 122; it must stop at 100 and the sampler with
    // it.
    for (int i = 0; i < 120; ++i) loop().advance(0.5);
    EXPECT_EQ(p.debugTimerCntr(), 100);
    EXPECT_FALSE(p.samplerRunning());
    tapAction("Dismiss");
}

}  // namespace
}  // namespace vdtest
