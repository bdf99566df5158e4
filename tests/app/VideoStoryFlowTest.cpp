// The video story maker through the controller as shipped, in a toolkit
// window: "VM", the input filters, the by-date dialog, the set picker, the
// output settings and the video; every way out returns to the home screen.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "../video/AudioProbe.h"
#include "../video/VideoProbe.h"
#include "AppTestSupport.h"
#include "app/ContainerShare.h"
#include "app/ContainerVideoMaker.h"
#include "home/HomeScreen.h"
#include "platform/compression/Lz4Stream.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imageio/Encode.h"
#include "platform/ui/Image.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/ViewController.h"
#include "store/PhotoNames.h"
#include "store/SetLists.h"
#include "support/platform/ui/RecordingActivityPresenter.h"
#include "video/MovieColour.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace io = platform::imageio;

// Describes one set for makeStorySet to write. The defaults give ten portrait photos of 2448 x
// 3264, just under 8 million pixels each, so the filters match them at 8 Mpx and not at the 4K
// they start with.
struct StorySet {
    int number = 1;
    int photos = 10;
    int width = 2448, height = 3264;  // stored upright
    int colorSpace = 65535;           // Display P3
    std::string date = "2024:01:05 10:00:00";
    // Numbers count from 1, as k does in makeStorySet. An empty list also saves the second
    // encoding there, because no marked picture is then needed.
    std::vector<int> marked;  // photo numbers with " pMIP"
    // Capture times of the photos' records: photo k at firstTime + (k - 1) x
    // photoStep seconds (0: one time for all of them).
    double firstTime = 75.000123456;
    // A value above 0 makes makeStorySet encode each photo by itself, so that its record holds its
    // own number and time. At 0 the photos share the bytes encoded for photo 1, record included.
    double photoStep = 0;
};

// A ".zlta" file of 1024-sample chunks of a `hz` tone, one every 1024/48000 s
// from capture time `start` for `seconds`.
std::vector<std::uint8_t> makeZlta(double start, double seconds, double hz) {
    // Every chunk that starts before the end is kept whole, so the sound runs slightly over
    // `seconds`: 0.5 s is 23.4 chunks long, which gives 24 chunks or 0.512 s.
    std::vector<double> times;
    for (double t = start; t < start + seconds; t += 1024 / 48000.0) times.push_back(t);
    // The layout is a 4-byte head, then one 20-byte record per chunk, then the PCM of all chunks
    // in one run. Bytes that are not set below stay zero.
    std::vector<std::uint8_t> out(4 + 20 * times.size(), 0);
    // The chunk count is stored high byte first in two bytes, so a file made here can describe at
    // most 65535 chunks.
    out[0] = static_cast<std::uint8_t>(times.size() >> 8);
    out[1] = static_cast<std::uint8_t>(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        std::uint8_t* r = out.data() + 4 + 20 * i;
        const auto secs = static_cast<std::uint32_t>(std::floor(times[i]));
        // The fraction is rounded, not cut, because the subtraction can land just below the
        // intended nanosecond.
        const auto nanos = static_cast<std::uint32_t>(std::llround((times[i] - secs) * 1e9));
        r[0] = static_cast<std::uint8_t>(i >> 8), r[1] = static_cast<std::uint8_t>(i);
        // 1024 samples of 2 bytes each make 2048 bytes of mono 16-bit sound. The low byte of both
        // sizes is zero, so only the high byte carries a value: 8 here and 4 for the samples.
        r[6] = 2048 >> 8, r[7] = 0;    // PCM bytes
        r[10] = 1024 >> 8, r[11] = 0;  // samples
        // Both halves of the capture time are written high byte first: the shift goes 24, 16, 8, 0
        // as k goes from 0 to 3.
        for (int k = 0; k < 4; ++k) {
            r[12 + k] = static_cast<std::uint8_t>(secs >> (24 - 8 * k));
            r[16 + k] = static_cast<std::uint8_t>(nanos >> (24 - 8 * k));
        }
    }
    // n runs on through all the chunks instead of starting again in each one, so the tone has no
    // jump in phase at a chunk's edge. Such jumps would spread its energy to other frequencies and
    // disturb the tone shares measured later.
    for (std::size_t n = 0; n < times.size() * 1024; ++n) {
        const auto v = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * hz * static_cast<double>(n) / 48000.0));
        // The samples go low byte first, the opposite of the numbers in the records above.
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return out;
}

// Shared ground for the story tests: it writes photo sets to disk, launches the application on
// them and drives it by taps. Sets have to exist before the launch, and the helpers that reach the
// controller work only after it. The tap helpers run the pending work of the loop before they
// return, so a test can check the result on its next line.
class VideoStoryFlowTest : public AppTest {
  protected:
    // The presenter is set through a free function and not held by the fixture, so it is cleared
    // here or a recorder from one test would remain for the next. The application goes before its
    // host, and the global queue is drained last so that no work queued by this test runs into the
    // following one.
    ~VideoStoryFlowTest() override {
        ui::setActivityPresenter(nullptr);
        app.reset();
        host.reset();
        platform::dispatch::drainGlobalQueue();
    }
    ui::UiDriver driver() { return ui::UiDriver(window()); }
    // Both accessors go through vc() at each call and dereference the video maker, so they need a
    // launched application. A reference obtained from them must not be used after app.reset().
    vd::VideoStoryMaker& story() { return vc().videoMaker()->story(); }
    vd::ContainerVideoMaker& video() { return *vc().videoMaker(); }

    // A set of photos as the camera writes them: JPEGs with a record, a
    // ColorSpace and a capture date. One encoding per set, copied per photo.
    fs::path makeStorySet(const StorySet& s) {
        // The number is padded to three digits: set 4 goes to Vududadoro/bl_004.
        const fs::path dir = docs() / "Vududadoro" / platform::str::format("bl_%03d", s.number);
        fs::create_directories(dir);
        std::vector<std::uint8_t> px(static_cast<size_t>(s.width) * s.height * 3);
        for (size_t i = 0; i < px.size(); i += 3) {
            // The red value tells the sets apart: 40, 80, 120 and 160 for sets 1 to 4. Numbers
            // above 6 would exceed a byte and wrap. With green at 120 and blue at 200, the fill
            // colours of those sets meet none of whitePx, redPx and bluePx, which lets the caption
            // tests count pixels from zero.
            px[i] = static_cast<std::uint8_t>(40 * s.number);
            px[i + 1] = 120;
            px[i + 2] = 200;
        }
        io::ImageView v{px.data(), s.width, s.height, 0, io::PixelLayout::RGB};
        // Encodes the shared pixels with a record for photo k. Only the mark, the number and the
        // time differ from call to call.
        auto encode = [&](bool mark, int k) {
            io::EncodeOptions o;
            const double t = s.firstTime + (k - 1) * s.photoStep;
            // The time is split into whole seconds and nanoseconds, as the record holds them in
            // two fields. For the default 75.000123456 that gives 75 and 123456, and the
            // nine-digit padding below writes the second as 000123456.
            const auto secs = static_cast<long>(std::floor(t));
            const auto nanos = static_cast<long>(std::llround((t - static_cast<double>(secs)) * 1e9));
            o.exif["UserComment"] = std::string("Vududadoro, 10.31, 3, 8-bit P3 D65,") + (mark ? " pMIP" : " xxxx") +
                                    ", xxxx, 33.36, 1, " + std::to_string(k) + ", 0, 30, 0, " + std::to_string(secs) +
                                    ", " + platform::str::format("%09ld", nanos) + ", 41.27";
            o.exif["ColorSpace"] = s.colorSpace;
            o.exif["DateTimeOriginal"] = s.date;
            // A failed encoding becomes empty data, which the check on `plain` below reports.
            return io::encodeJpeg(v, o).value_or(platform::Data{});
        };
        const platform::Data plain = encode(false, 1);
        // Encoding a picture of this size is slow, so the marked version is made only when some
        // photo needs it.
        const platform::Data mark = s.marked.empty() ? platform::Data{} : encode(true, 1);
        EXPECT_FALSE(plain.empty());
        for (int k = 1; k <= s.photos; ++k) {
            const bool m = std::find(s.marked.begin(), s.marked.end(), k) != s.marked.end();
            platform::Data own;
            if (s.photoStep > 0) own = encode(m, k);
            // A reference picks one of the three buffers without copying a picture. `own` is
            // filled only when the photos have different times.
            const auto& b = s.photoStep > 0 ? own : m ? mark : plain;
            const fs::path p = dir / vd::photoFileName(s.number, vd::PhotoKind::Burst, k, false);
            EXPECT_TRUE(platform::files::writeAtomically(p, b.data(), b.size()));
        }
        std::error_code ec;
        // Done after the photos are written, because adding files to a directory renews its time.
        // Set 4 ends up three seconds newer than set 1, however quickly the sets were made. The
        // error code overload keeps a failure from throwing.
        fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::hours(100) + std::chrono::seconds(s.number),
                            ec);
        return dir;
    }

    std::shared_ptr<ui::AlertController> presentedAlert() {
        // Gives null both when nothing is presented and when the topmost controller is something
        // other than an alert.
        return std::dynamic_pointer_cast<ui::AlertController>(window().topPresentedViewController());
    }
    void tapSegment(const std::shared_ptr<ui::SegmentedControl>& seg, int index) {
        // A failed ASSERT in a helper returns from the helper only. The calling test goes on, so
        // its next checks may fail as a consequence of this one.
        ASSERT_TRUE(seg);
        const ui::Rect r = seg->segmentRect(index);
        // The centre of the segment is converted from the control's own coordinates to those tapAt
        // takes, so the tap also lands correctly when the control sits inside a scrolled view.
        driver().tapAt(seg->convertPointToView(ui::Point(r.midX(), r.midY()), nullptr));
        loop().runPending();
    }
    void tapVM() {
        auto b = vc().homeScreen()->views.vizodVideoMakerButton;
        ASSERT_TRUE(b);
        driver().tap(*b);
        loop().runPending();
    }
    // Scrolls the picker so that button k is in view, then taps it.
    void tapButton(int k) {
        // Buttons are numbered from 1 in the order of the picker, newest set first: with four
        // sets, button 1 is set 4 and button 4 is set 1.
        ASSERT_TRUE(story().mblvButton[k]);
        auto c = vc().containerView2();
        // Aims to bring the button's centre to the middle of the visible height. Near the top the
        // result is negative and becomes 0; near the end it is held at the largest offset the view
        // allows.
        const double y = story().mblvButton[k]->center().y - c->frame().height() / 2;
        c->setContentOffset(ui::Point(0, std::clamp(y, 0.0, c->maximumContentOffset().y)));
        loop().runPending();
        driver().tap(*story().mblvButton[k]);
        loop().runPending();
    }
    bool pickerImagesArrive(int n) {
        // The picker's pictures arrive after it opens, so the count is polled for up to 30
        // seconds. At least n is enough, as further pictures may come in between two polls.
        return runUntil([&] { return story().pickerImagesShown >= n; }, 30.0);
    }
    // A made story opens in the player: its home item goes back home.
    void leavePlayer() {
        auto seg = video().playerScreen().videoPlayerSegment();
        ASSERT_TRUE(seg);
        const ui::Rect r = seg->segmentRect(0);
        driver().tapAt(seg->convertPointToView({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}, nullptr));
        loop().runPending();
        EXPECT_FALSE(video().playerScreen().videoPlayerIsActive());
    }
    // Home again: toolbar, swipes, no video-maker view.
    void expectHome() {
        // Looks at the parts a story changes: the maker itself, its picker, alerts, the swipe
        // recognisers and the toolbar. The toolbar must be in a view as well as exist, since
        // hiding it takes it out of its superview.
        EXPECT_FALSE(story().isOpen());
        EXPECT_FALSE(story().multiBurstlingVideoView);
        EXPECT_FALSE(presentedAlert());
        EXPECT_EQ(vc().currentViewIndex(), vd::ViewIndex::home);
        EXPECT_EQ(swipeCount(), 1u);
        auto toolbar = vc().homeScreen()->views.mainToolbar;
        ASSERT_TRUE(toolbar);
        EXPECT_TRUE(toolbar->superview());
        EXPECT_FALSE(video().videoMakerPicker());
    }
    // The picture is only saved for people to look at. Its content is not compared, so the step
    // fails only when saving does.
    void png(const std::string& name) { EXPECT_TRUE(driver().savePng((screenshotDir() / name).string(), 1.0)); }
    // Four 8 Mpx portrait Display P3 sets of 10 photos: three of Jan 5, one of Jan 4.
    void makeFourSets() {
        for (int n = 1; n <= 4; ++n) {
            // Set 1 is the oldest both by its capture date and by its directory time, so ordering
            // by either puts it last.
            StorySet s;
            s.number = n;
            s.date = n == 1 ? "2024:01:04 09:00:00" : "2024:01:05 10:00:00";
            makeStorySet(s);
        }
    }
};

// Follows one story from start to end: four matches, three left after choosing Jan 5, three scenes
// of ten photos, thirty frames, one second of video. Each number depends on the step before it, so
// the first failing check shows where the path broke.
TEST_F(VideoStoryFlowTest, FromVmToAVideoOfTheNewerDay) {
    makeFourSets();
    launchInWindowAsShipped();
    ASSERT_TRUE(vc().videoMaker());
    tapVM();
    auto ac = story().vsmConfigDialogAC();
    ASSERT_TRUE(ac);
    EXPECT_EQ(presentedAlert(), ac);
    // Comparing with a default-constructed InputFilters shows that the dialog opens without
    // choices left over.
    EXPECT_EQ(story().filters, vd::story::InputFilters{});
    EXPECT_EQ(story().vsmFilterMatchesLabel()->text(), "Matches: 0");  // 4K
    tapSegment(story().vsmResolutionSeg, 0);                            // 8 Mpx
    EXPECT_EQ(story().filters.resolution, 0);
    EXPECT_EQ(story().vsmFilterMatchesLabel()->text(), "Matches: 4");
    png("story_input_filters_alert.png");

    ASSERT_TRUE(driver().tap("Proceed"));
    loop().runPending();
    auto byDate = story().selectAllVideoScenesAC();
    ASSERT_TRUE(byDate);
    EXPECT_EQ(byDate->attributedTitle().text, "Filter by Date ?\n\n(4 Total Matches)");
    std::vector<std::string> titles;
    for (auto& a : byDate->actions()) titles.push_back(a->title());
    // The newer day comes first, and the wording stays "sets" even for a single one. Later taps
    // find the actions by these exact titles.
    EXPECT_EQ(titles, (std::vector<std::string>{"Jan 5, 2024 (3 sets)", "Jan 4, 2024 (1 sets)", "Dismiss"}));
    png("story_by_date_dialog.png");

    ASSERT_TRUE(driver().tap("Jan 5, 2024 (3 sets)"));
    loop().runPending();
    ASSERT_TRUE(story().multiBurstlingVideoView);
    EXPECT_EQ(story().numOfPhotosOrSets, 3);
    EXPECT_TRUE(video().videoMakerPicker());
    // Without this wait the check of the button's image could run before the image has been
    // loaded.
    ASSERT_TRUE(pickerImagesArrive(3));
    EXPECT_FALSE(story().mblvButton[1]->imageForState(ui::StateNormal).isNull());
    // Buttons 1 and 3 are sets 4 and 2. The third tap adds set 2 a second time instead of removing
    // it, which gives "04, 02, 02", and the label of button 3 shows the latest position, #3.
    tapButton(1);
    tapButton(3);
    tapButton(3);
    EXPECT_EQ(story().mblvTapToSelectLabel[1]->text(), "#1");
    EXPECT_EQ(story().mblvTapToSelectLabel[3]->text(), "#3");
    EXPECT_EQ(story().mblvSequenceLabel->text(), "04, 02, 02\n# of Video Scenes: 3");
    png("story_picker_three_taps.png");

    tapSegment(story().vsmActionsViewSeg, 4);  // ALL L-F: a new sequence from #1
    // Three scenes and not six: the command replaces the order tapped before, it does not add to
    // it.
    EXPECT_EQ(story().mblvSequenceLabel->text(), "04, 03, 02\n# of Video Scenes: 3");
    EXPECT_EQ(story().mblvTapToSelectLabel[1]->text(), "#1");
    tapSegment(story().vsmActionsViewSeg, 2);  // Proceed
    auto make = story().videoAdMakerMakeDialogAC();
    ASSERT_TRUE(make);
    EXPECT_EQ(make->attributedMessage().text, "\nDuVo_1.mp4" + std::string(28, '\n'));
    // Three sets of ten photos. A set that was chosen twice would be counted twice here.
    EXPECT_EQ(story().vsmPtrsToAllPhotos.size(), 30u);
    // The photos are 3:4, so a height of 1920 goes with a width of 1920 x 3 / 4 = 1440.
    EXPECT_EQ(story().videoAdMakerOutputResolutionSeg->titleForSegment(0), "1440 x 1920");
    EXPECT_FALSE(story().videoAdMakerOutputResolutionSeg->isEnabledForSegment(1));
    EXPECT_EQ(story().vsmVideoFormatSeg->selectedSegmentIndex(), 1);  // HEVC
    EXPECT_EQ(story().videoMakerVideoPrimariesSeg->selectedSegmentIndex(), 0);  // 709
    EXPECT_FALSE(story().addCaptionsSwitch->isOn());
    // Opening the output settings already counts. The dismiss test shows that the counter moves
    // without a video being made.
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("vsmCntr"), 1);
    png("story_output_settings_p3.png");

    ASSERT_TRUE(driver().tap("Make Video"));
    const fs::path file = docs() / "Videos" / "DuVo_1.mp4";
    // Both conditions are needed: a file at this path does not show that the maker has finished
    // with it, and an idle maker does not show that there is a video. On a timeout the runner's
    // own reason is printed.
    ASSERT_TRUE(runUntil([&] { return !video().videoMakerIsActive() && fs::exists(file); }, 60.0))
        << video().runner().lastResult().reason;
    loop().runPending();
    const auto p = probeVideo(file);
    EXPECT_EQ(p.codec, "hevc");
    EXPECT_EQ(p.profile, 1);
    EXPECT_EQ(p.width, 1440);
    EXPECT_EQ(p.height, 1920);
    EXPECT_EQ(p.frames, 30);
    // Thirty frames in one second, so each photo is shown for 1/30 s.
    EXPECT_NEAR(p.durationSeconds, 1.0, 1e-3);
    EXPECT_EQ(p.title, "DuVo_1.mp4");
    // The three values are 1, the code for BT.709, in agreement with the 709 segment selected in
    // the dialog above.
    EXPECT_EQ(vd::extractMovieHdrAtoms(file), (vd::MovieColour{1, 1, 1}));
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("bvmNameCntr"), 1);
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("videoMakerMakeVideoCntr"), 1);
    EXPECT_TRUE(video().playerScreen().videoPlayerIsActive());
    leavePlayer();
    expectHome();
}

// Runs through the ways out of a story in a single launch. Each step starts from the home screen
// and has to end there, so a way out that leaves something behind fails its own expectHome and is
// named by the trace.
TEST_F(VideoStoryFlowTest, EveryDismissReturnsToTheHomeScreen) {
    makeFourSets();
    launchInWindowAsShipped();
    // `reach` leads from the home screen to the place under test and `leave` takes the way out.
    // Both are functions, so nothing is touched until the loop runs them.
    struct Step {
        const char* what;
        std::function<void()> reach;
        std::function<void()> leave;
    };
    auto toFilters = [&] { tapVM(); };
    auto toByDate = [&] {
        tapVM();
        tapSegment(story().vsmResolutionSeg, 0);
        driver().tap("Proceed");
        loop().runPending();
    };
    // Dismissing the by-date dialog does not end the story: it goes on to the picker without a
    // filter, hence all four sets and not the three of one day.
    auto toPicker = [&] {
        toByDate();
        driver().tap("Dismiss");  // mode 0: the picker with every match
        loop().runPending();
        EXPECT_EQ(story().numOfPhotosOrSets, 4);
    };
    auto toOutput = [&] {
        toPicker();
        tapButton(2);
        tapSegment(story().vsmActionsViewSeg, 2);
        // This returns from the lambda only, so the loop checks isOpen() before it tries the way
        // out.
        ASSERT_TRUE(story().videoAdMakerMakeDialogAC());
    };
    auto tapDismiss = [&] {
        ASSERT_TRUE(driver().tap("Dismiss"));
        loop().runPending();
    };
    // The "no match" row taps Proceed with the filters as they open: they ask for 4K, and the sets
    // are 8 Mpx. The rows share one launch, so every `leave` also has to restore the portrait
    // window for the next row.
    const Step steps[] = {
        {"input filters", toFilters, tapDismiss},
        {"no match", [&] { tapVM(); driver().tap("Proceed"); loop().runPending(); }, tapDismiss},
        {"picker's house", toPicker, [&] { tapSegment(story().vsmActionsViewSeg, 0); }},
        {"output settings", toOutput, tapDismiss},
        {"rotation over the by-date dialog", toByDate, [&] {
             // Turning the window takes the dialog away and ends the story. It is turned back
             // because the following steps and expectHome work on the portrait layout.
             window().transitionToSize(ui::Size(852, 393));
             loop().runPending();
             EXPECT_FALSE(story().selectAllVideoScenesAC());
             window().transitionToSize(ui::Size(393, 852));
             loop().runPending();
         }},
        {"rotation", toPicker, [&] {
             window().transitionToSize(ui::Size(852, 393));
             loop().runPending();
             window().transitionToSize(ui::Size(393, 852));
             loop().runPending();
         }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.reach();
        // Without this check a `reach` that never opened anything would pass, as the home screen
        // would simply still be there.
        EXPECT_TRUE(story().isOpen());
        s.leave();
        expectHome();
    }
    // The output settings opened twice show the same name.
    toOutput();
    // A copy, because the second opening sets nameOfVideo again. The name has to stay the same as
    // no video was made under it in between.
    const std::string first = story().nameOfVideo;
    tapDismiss();
    toOutput();
    EXPECT_EQ(story().nameOfVideo, first);
    // The output settings were opened three times: once by the row of the loop and twice just
    // above.
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("vsmCntr"), 3);  // also when dismissed
}

TEST_F(VideoStoryFlowTest, NoMatchRetryStartsTheFiltersAgain) {
    makeFourSets();
    launchInWindowAsShipped();
    tapVM();
    tapSegment(story().vsmOrientationSeg, 1);  // Landscape: none of these sets
    // Choosing Landscape leaves the resolution at 1, the value it opens with, and makes segment 0,
    // 8 Mpx, unavailable.
    EXPECT_EQ(story().filters.resolution, 1);
    EXPECT_FALSE(story().vsmResolutionSeg->isEnabledForSegment(0));
    ASSERT_TRUE(driver().tap("Proceed"));
    loop().runPending();
    auto reason = story().reasonForExitingTheVsmAC();
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->attributedTitle().text, "\nNO matching \"sets\" !");
    EXPECT_EQ(reason->attributedMessage().text, "\nThe Input Filter does NOT match any burstlings !\n\n");
    png("story_no_match.png");
    ASSERT_TRUE(driver().tap("Retry"));
    loop().runPending();
    EXPECT_TRUE(story().vsmConfigDialogAC());
    // Retry must not carry the Landscape choice over. A filter kept from the first attempt would
    // lead straight back to the same alert.
    EXPECT_EQ(story().filters, vd::story::InputFilters{});
    EXPECT_EQ(story().vsmOrientationSeg->selectedSegmentIndex(), 0);
}

TEST_F(VideoStoryFlowTest, InLandscapeTheFormsAreCustomViews) {
    makeFourSets();
    launchInWindowAsShipped();
    // The window is turned before VM is tapped, because the form is chosen for the orientation at
    // that moment. Turning it later would close the story, as the dismiss test shows.
    window().transitionToSize(ui::Size(852, 393));
    loop().runPending();
    tapVM();
    auto scroll = story().videoMakerCustomInputFilterScrollView();
    ASSERT_TRUE(scroll);
    EXPECT_FALSE(story().vsmConfigDialogAC());
    EXPECT_EQ(scroll->frame().width(), 540);
    EXPECT_EQ(scroll->frame().height(), 393 - 100);  // shorter than its content
    // Goes to another resolution and back, so that the matches are counted again on each change.
    // The last choice is 8 Mpx portrait, which fits all four sets.
    tapSegment(story().vsmResolutionSeg, 1);
    tapSegment(story().vsmOrientationSeg, 0);
    tapSegment(story().vsmResolutionSeg, 0);
    EXPECT_EQ(story().vsmFilterMatchesLabel()->text(), "Matches: 4");
    png("story_input_filters_landscape.png");
    ASSERT_TRUE(driver().tap("Proceed"));
    loop().runPending();
    ASSERT_TRUE(story().selectAllVideoScenesAC());
    ASSERT_TRUE(driver().tap("Jan 4, 2024 (1 sets)"));
    loop().runPending();
    // Jan 4 has set 1 only, so the picker holds a single button.
    tapButton(1);
    tapSegment(story().vsmActionsViewSeg, 2);
    auto out = story().videoMakerCustomOutputSettingsScrollView();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->frame().width(), 540);
    EXPECT_TRUE(out->window());
    png("story_output_settings_landscape.png");
    // A tap goes to a place in the window, so the button has to be scrolled into view before it
    // can be hit.
    out->setContentOffset(out->maximumContentOffset());  // the buttons lie below the visible part
    loop().runPending();
    // In the custom view the button's title is broken over two lines. The alert used in portrait
    // has "Make Video" on one line, so neither title finds the other's button.
    auto make = driver().find("Make\nVideo");
    ASSERT_TRUE(make);
    driver().tap(*make);
    ASSERT_TRUE(runUntil([&] { return !video().videoMakerIsActive() && fs::exists(docs() / "Videos" / "DuVo_1.mp4"); },
                         60.0));
    loop().runPending();
    // One set of ten photos gives ten frames.
    EXPECT_EQ(probeVideo(docs() / "Videos" / "DuVo_1.mp4").frames, 10);
}

TEST_F(VideoStoryFlowTest, TheSixtyFirstTapIsRefusedAndResetClearsTheOrder) {
    makeFourSets();
    launchInWindowAsShipped();
    tapVM();
    tapSegment(story().vsmResolutionSeg, 0);
    driver().tap("Proceed");
    loop().runPending();
    driver().tap("Dismiss");
    loop().runPending();
    // The action is called directly, since sixty scrolled taps would be slow. 1 + i % 4 walks
    // through buttons 1, 2, 3, 4 and starts again, so each set is added fifteen times and the
    // limit is reached with repeated sets.
    for (int i = 0; i < 60; ++i) story().mblvButtonAction(1 + i % 4);
    EXPECT_EQ(story().mblvArray.size(), 60u);
    EXPECT_EQ(story().mblvSequenceLabel->font().pointSize, 10);
    // The sixty-first goes through a real tap, so the alert appears the way a user would get it.
    tapButton(2);
    auto limit = story().mblvBurstlingLimitAC();
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->attributedTitle().text, "\nCan't Add to the List");
    EXPECT_EQ(limit->attributedMessage().text, "\nAlready @ the Limit !\n");
    // The refused tap must leave the order as it was: nothing added and nothing dropped to make
    // room.
    EXPECT_EQ(story().mblvArray.size(), 60u);
    png("story_limit_alert.png");
    ASSERT_TRUE(driver().tap("Dismiss"));
    loop().runPending();
    tapSegment(story().vsmActionsViewSeg, 1);  // Reset
    EXPECT_TRUE(story().mblvArray.empty());
    // The labels exist for all sixty places even though the picker shows four sets, so the whole
    // range can be checked without null tests.
    for (int k = 1; k <= 60; ++k) EXPECT_FALSE(story().mblvTapToSelectLabel[k]->superview()) << k;
    EXPECT_EQ(story().mblvSequenceLabel->text(), "Tap the Order");
    // Proceed is unavailable while the order is empty, so a story cannot be started without a
    // scene.
    EXPECT_FALSE(story().vsmActionsViewSeg->isEnabledForSegment(2));
}

TEST_F(VideoStoryFlowTest, AStoryWithoutPhotosIsRefusedAndTheSlideshowFollowsTheSwitch) {
    StorySet a;
    a.number = 1;
    a.marked = {3, 7};
    makeStorySet(a);
    StorySet b;
    b.number = 2;
    const fs::path emptied = makeStorySet(b);
    launchInWindowAsShipped();
    // Set before the story opens, so that Proceed finds the slideshow off and the change is then
    // made in the dialog.
    vc().userSettings().set(vd::settings::kBvmSlideshowEn, false);
    tapVM();
    tapSegment(story().vsmResolutionSeg, 0);
    driver().tap("Proceed");
    loop().runPending();
    driver().tap("Dismiss");
    loop().runPending();
    // Set 2 (button 1) loses its photos: Proceed keeps the picker.
    for (auto& p : fs::directory_iterator(emptied)) fs::rename(p.path(), fs::path(p.path()).replace_extension(".txt"));
    // The photos vanish after the picker was built, so the button is still there and can be
    // chosen. Only Proceed, which collects the photos, finds none.
    tapButton(1);
    tapSegment(story().vsmActionsViewSeg, 2);
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->attributedTitle().text, "\nNO Photos !");
    EXPECT_EQ(alert->attributedMessage().text, "\nThe chosen sets hold no photos.\n");
    EXPECT_TRUE(story().multiBurstlingVideoView->superview());
    EXPECT_FALSE(story().videoAdMakerMakeDialogAC());
    ASSERT_TRUE(driver().tap("Dismiss"));
    loop().runPending();
    // Set 1 with the slideshow off at Proceed, switched on in the dialog.
    tapSegment(story().vsmActionsViewSeg, 1);
    // The order was reset just before, since the refused set 2 would otherwise remain in it.
    // Button 2 is set 1, the older one, with its two marked photos.
    tapButton(2);
    tapSegment(story().vsmActionsViewSeg, 2);
    ASSERT_TRUE(story().bvmSlideshowSwitch);
    // With the slideshow off at Proceed, the marked photos are not collected. Switching it on in
    // the dialog therefore has to collect them, which the twelve frames below confirm.
    EXPECT_TRUE(story().vsmPtrsToAllMipPhotos.empty());
    driver().tap(*story().bvmSlideshowSwitch);
    loop().runPending();
    EXPECT_TRUE(story().bvmSlideshowEn);
    ASSERT_TRUE(driver().tap("Make Video"));
    ASSERT_TRUE(runUntil([&] { return !video().videoMakerIsActive() && fs::exists(docs() / "Videos" / "DuVo_1.mp4"); },
                         60.0));
    loop().runPending();
    EXPECT_EQ(probeVideo(docs() / "Videos" / "DuVo_1.mp4").frames, 12);  // 10 + the two marked
    leavePlayer();
    // Switched off again: no slideshow.
    tapVM();
    tapSegment(story().vsmResolutionSeg, 0);
    driver().tap("Proceed");
    loop().runPending();
    driver().tap("Dismiss");
    loop().runPending();
    // Set 2 has no photos left and no longer matches, so button 1 is now set 1.
    tapButton(1);
    tapSegment(story().vsmActionsViewSeg, 2);
    // The switch turned on for the first story has been kept, so this time Proceed collects photos
    // 3 and 7 itself.
    EXPECT_EQ(story().vsmPtrsToAllMipPhotos.size(), 2u);
    driver().tap(*story().bvmSlideshowSwitch);
    loop().runPending();
    ASSERT_TRUE(driver().tap("Make Video"));
    // The name moves on to DuVo_2 because a video was made as DuVo_1. Merely opening the dialog
    // would have kept the name.
    ASSERT_TRUE(runUntil([&] { return !video().videoMakerIsActive() && fs::exists(docs() / "Videos" / "DuVo_2.mp4"); },
                         60.0));
    loop().runPending();
    // The marked photos had been collected before the switch went off, so ten frames show that the
    // switch decides and not the filled list.
    EXPECT_EQ(probeVideo(docs() / "Videos" / "DuVo_2.mp4").frames, 10);
}

TEST_F(VideoStoryFlowTest, SRgbSetsShowResolutionAndFormatOnly) {
    StorySet s;
    s.colorSpace = 1;
    // 2160 x 3840 fits the resolution the filters open with, so only the colour space has to be
    // tapped to get a match.
    s.width = 2160;
    s.height = 3840;
    s.photos = 2;
    makeStorySet(s);
    launchInWindowAsShipped();
    tapVM();
    tapSegment(story().vsmColorSpaceSeg, 0);
    // Segment 1 is the uncompressed format, which cannot be combined with sRGB in the filters.
    EXPECT_FALSE(story().vsmPhotoFormatSeg->isEnabledForSegment(1));
    EXPECT_EQ(story().vsmFilterMatchesLabel()->text(), "Matches: 1");
    driver().tap("Proceed");
    loop().runPending();
    driver().tap("Dismiss");  // by date: the picker with every match
    loop().runPending();
    tapButton(1);
    tapSegment(story().vsmActionsViewSeg, 2);
    auto make = story().videoAdMakerMakeDialogAC();
    ASSERT_TRUE(make);
    // Eleven line ends follow the name here and 28 in the Display P3 dialog, which shows more
    // controls below it.
    EXPECT_EQ(make->attributedMessage().text, "\nDuVo_1.mp4" + std::string(11, '\n'));
    EXPECT_EQ(story().videoAdMakerOutputResolutionSeg->titleForSegment(1), "2160 x 3840");
    // Segment 1 is HEVC, so an sRGB story cannot choose it.
    EXPECT_FALSE(story().vsmVideoFormatSeg->isEnabledForSegment(1));
    EXPECT_FALSE(story().bvmSlideshowSwitch);
    png("story_output_settings_srgb.png");
}

// Uses the same picker view for single photos instead of sets. The order of taps counts here too,
// the labels name photos, and the last step shares files instead of opening output settings.
TEST_F(VideoStoryFlowTest, AHomeRowsShareUsesThePickerOfItsPhotos) {
    StorySet s;
    s.number = 5;
    s.photos = 4;
    makeStorySet(s);
    launchInWindowAsShipped();
    // Records what would be shared, so the test can look at the items and no share sheet opens.
    auto recorder = std::make_shared<ui::RecordingActivityPresenter>();
    ui::setActivityPresenter(recorder);
    vc().services().share->configShareSupportv3(1);
    loop().runPending();
    ASSERT_TRUE(story().multiBurstlingVideoView);
    EXPECT_EQ(story().vsmActionsViewSeg->numberOfSegments(), 4);
    EXPECT_EQ(story().mblvLabel[2]->text(), "zlt_05_002");
    tapButton(3);
    tapButton(1);
    EXPECT_EQ(story().mblvSequenceLabel->text(), "003, 001\n# of Photos: 2");
    tapSegment(story().vsmActionsViewSeg, 3);  // Select ALL
    // Four and not six: selecting all replaces the two photos tapped before.
    EXPECT_EQ(story().mblvArray.size(), 4u);
    tapSegment(story().vsmActionsViewSeg, 2);  // share
    loop().runPending();
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].items.size(), 4u);
    // Sharing closes the picker by itself.
    EXPECT_FALSE(story().multiBurstlingVideoView);
}

TEST_F(VideoStoryFlowTest, ByDateModesHandTheChosenDayOn) {
    makeFourSets();
    launchInWindowAsShipped();
    // The audio files are named after the capture time, with a two-digit year and three further
    // digits: 2024:01:04 09:00:00 becomes 240104090000000. One byte is enough content, as the test
    // looks only at which file goes with which day.
    writeFile(docs() / "Audio" / "240104090000000.zlta", "x");
    writeFile(docs() / "Audio" / "240105100000000.zlta", "x");
    const auto names = vd::getSortedListOfFilesInVududadoroDir(docs() / "Vududadoro");
    // AirDrop by date: the chosen day's sets and that day's audio, not the first day's.
    auto recorder = std::make_shared<ui::RecordingActivityPresenter>();
    ui::setActivityPresenter(recorder);
    vc().userSettings().set(vd::settings::kUseZltxWithAirDropEn, true);
    // The first argument selects what happens to the chosen day: 2 shares its sets and 3 asks to
    // delete them. The list of sets is passed in, not read from the filters.
    story().presentVideoMakerFilterByDateDialog(2, names);
    loop().runPending();
    ASSERT_TRUE(story().selectAllVideoScenesAC());
    EXPECT_EQ(story().selectAllVideoScenesAC()->actions().size(), 3u);  // two days and Dismiss
    ASSERT_TRUE(driver().tap("Jan 4, 2024 (1 sets)"));
    ASSERT_TRUE(runUntil([&] { return !recorder->calls.empty(); }, 30.0));
    // Choosing the second day in the dialog tells a correct choice from a fixed first entry: an
    // index stuck at 0 would bring the audio of Jan 5.
    const auto& items = recorder->calls[0].items;
    EXPECT_NE(std::find(items.begin(), items.end(), docs() / "Audio" / "240104090000000.zlta"), items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), docs() / "Audio" / "240105100000000.zlta"), items.end());
    story().presentVideoMakerFilterByDateDialog(3, names);
    loop().runPending();
    ASSERT_TRUE(story().selectAllVideoScenesAC());
    EXPECT_EQ(story().selectAllVideoScenesAC()->attributedTitle().text, "Delete by Date\n\n(4 Total Vududadoro)");
    // The days are in the dialog's order, newest first, so index 1 is Jan 4 and holds that day's
    // one file.
    EXPECT_EQ(story().filterByDateAudioData[1],
              (std::vector<fs::path>{docs() / "Audio" / "240104090000000.zlta"}));
    ASSERT_TRUE(driver().tap("Jan 4, 2024 (1 sets)"));
    loop().runPending();
    const auto cd = confirmDeleteOnScreen();  // headed by the date, one set under it
    ASSERT_TRUE(cd.info && cd.info2);
    EXPECT_EQ(cd.info->text(), "Jan 4, 2024 (1 sets)");
    EXPECT_EQ(video().audioDataByDateArrayNum(), 1);
    EXPECT_FALSE(cd.info2->text().empty());
    // Several sets would be listed with commas, so a text without one means that only a single set
    // is up for deletion.
    EXPECT_EQ(cd.info2->text().find(','), std::string::npos);
    ASSERT_TRUE(driver().tap("Dismiss"));  // the delete confirmation's
    loop().runPending();
    // Dismiss in modes 2 and 3 gives the toolbar back, nothing shared or deleted.
    story().presentVideoMakerFilterByDateDialog(3, names);
    loop().runPending();
    ASSERT_TRUE(story().selectAllVideoScenesAC());
    // The toolbar is gone while the dialog is open. Without this check its return after Dismiss
    // would prove nothing.
    EXPECT_FALSE(vc().homeScreen()->views.mainToolbar && vc().homeScreen()->views.mainToolbar->superview());
    ASSERT_TRUE(driver().tap("Dismiss"));
    loop().runPending();
    EXPECT_TRUE(vc().homeScreen()->views.mainToolbar->superview());
    // Four sets are still there although the delete dialog was opened twice: both times it ended
    // in Dismiss.
    EXPECT_EQ(vd::getSortedListOfFilesInVududadoroDir(docs() / "Vududadoro").size(), 4u);
}

TEST_F(VideoStoryFlowTest, TheGuidedTourShowsTheChosenDaysSetsOneAfterAnotherThenGivesTheToolbarBack) {
    makeFourSets();
    launchInWindowAsShipped();
    // Tests the view for existence first, so it can be asked at any time, also while the toolbar
    // has been taken away.
    auto toolbarShown = [&] {
        auto t = vc().homeScreen()->views.mainToolbar;
        return t && t->superview();
    };
    auto openTour = [&] {
        // The menu opens on a long press, held here for 0.8 s. The toolbar must be visible for
        // this, so a tour has to be over before openTour can be used again.
        driver().longPress(*vc().homeScreen()->views.toolbarMenuButton, 0.8);
        loop().runPending();
        ASSERT_TRUE(presentedAlert());
        ASSERT_TRUE(driver().tap("Guided Tour by Date"));
        loop().runPending();
        ASSERT_TRUE(story().selectAllVideoScenesAC());
    };
    openTour();
    EXPECT_EQ(story().selectAllVideoScenesAC()->attributedTitle().text, "Guided Tour by Date\n\n(4 Total Vududadoro)");
    EXPECT_FALSE(toolbarShown());
    png("guided_tour_by_date.png");
    // Jan 5 holds bl_004, bl_003 and bl_002: offsets 0, 1 and 2 of the newest-first list.
    ASSERT_TRUE(driver().tap("Jan 5, 2024 (3 sets)"));
    loop().runPending();
    vd::HomeScreen& home = *vc().homeScreen();
    EXPECT_TRUE(home.guidedTourIsRunning());
    EXPECT_EQ(home.state.blPtrOffset, 0);
    EXPECT_FALSE(toolbarShown());
    // Time is moved on through the driver by exactly one step of the tour, so the test does not
    // wait and cannot miss a step.
    driver().advance(vd::HomeScreen::kGuidedTourStepSeconds);
    EXPECT_EQ(home.state.blPtrOffset, 1);
    EXPECT_FALSE(toolbarShown());
    png("guided_tour_second_set.png");
    driver().advance(vd::HomeScreen::kGuidedTourStepSeconds);
    EXPECT_EQ(home.state.blPtrOffset, 2);
    EXPECT_EQ(home.state.listOfFilesInDocsDir.at(2), "bl_002");
    EXPECT_FALSE(toolbarShown());
    // The third step finds no further set of that day, so the tour ends. The list stays at the
    // last set shown and does not go on to bl_001 of Jan 4.
    driver().advance(vd::HomeScreen::kGuidedTourStepSeconds);
    EXPECT_FALSE(home.guidedTourIsRunning());
    EXPECT_TRUE(toolbarShown());
    EXPECT_EQ(home.state.blPtrOffset, 2);

    // A key ends a tour early; so does resign-active. Either way the toolbar comes back.
    openTour();
    ASSERT_TRUE(driver().tap("Jan 5, 2024 (3 sets)"));
    loop().runPending();
    ASSERT_TRUE(home.guidedTourIsRunning());
    driver().pressKey(ui::keys::kDownArrow);
    EXPECT_FALSE(home.guidedTourIsRunning());
    EXPECT_TRUE(toolbarShown());
    // Two more steps of time must change nothing: a timer left running would move the offset away
    // from 0. The key that ended the tour has not moved the list either.
    driver().advance(vd::HomeScreen::kGuidedTourStepSeconds * 2);
    EXPECT_EQ(home.state.blPtrOffset, 0);
    openTour();
    ASSERT_TRUE(driver().tap("Jan 4, 2024 (1 sets)"));
    loop().runPending();
    // The day's only set is the fourth of the list, so the tour starts at offset 3 and not at the
    // top.
    EXPECT_EQ(home.state.blPtrOffset, 3);
    app->applicationWillResignActive();
    loop().runPending();
    EXPECT_FALSE(home.guidedTourIsRunning());
    EXPECT_TRUE(toolbarShown());
}

}  // namespace
}  // namespace vdtest

namespace vdtest {
namespace {

// Returns codec, width, height and the number of frames as one comma-separated line. The frames
// are counted by reading the stream, not taken from the header. Error output is merged in, so a
// failing probe shows its message in the comparison, and a command that cannot be started gives an
// empty string.
std::string ffprobeLine(const fs::path& file) {
    const std::string cmd = "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                            "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" + file.string() + "' 2>&1";
    std::string out;
    if (std::FILE* f = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) out += buf;
        pclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// A lossless set as older versions stored it in Documents/Rgb: RGB2 photos
// (LZ4 streams of packed RGB888) and the set header with its MakerNote.
void makeLosslessSet(const fs::path& rgbDir, int set, int photos, const std::string& orientation, bool damaged) {
    // Writes one stream under each photo's name and then the header, which shares the name stem of
    // photo 1. The frames are the same for every orientation: only the note in the header says how
    // they are to be turned.
    fs::create_directories(rgbDir);
    constexpr int W = 3840, H = 2160;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(W) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * W + x) * 3];
            const bool left = x < W / 2;  // red left, blue right as stored
            p[0] = left ? 200 : 40;
            p[1] = 40;
            p[2] = left ? 40 : 200;
        }
    // A damaged set holds a valid stream that unpacks to 1000 bytes, which is no whole frame. Its
    // fault is therefore the size and not the compression.
    const std::size_t n = damaged ? 1000 : rgb.size();
    const auto stream = platform::compression::encodeLz4Stream(rgb.data(), n, platform::compression::lz4StreamWorstCase(n));
    ASSERT_FALSE(stream.empty());
    for (int k = 1; k <= photos; ++k) {
        const fs::path p = rgbDir / platform::str::format("zlt_%02d_0%02d.rgb2", set, k);
        ASSERT_TRUE(platform::files::writeAtomically(p, stream.data(), stream.size()));
    }
    // The number after the orientation has to agree with the word: Right is 0, Up is 1 and
    // anything else is 2.
    const std::string note = "Vududadoro, 10.31, 3840, 2160, " + orientation + ", " +
                             (orientation == "Right" ? "0" : orientation == "Up" ? "1" : "2") + ", 0";
    const auto archive = platform::archive::archivedData(platform::Value(platform::Dict{{"MakerNote", platform::Value(note)}}));
    std::vector<std::uint8_t> header(16, 0);
    header[12] = 7 << 4;
    // The length of the archive goes high byte first into the last two bytes of the 16-byte head,
    // so the archive has to stay below 65536 bytes. The archive follows directly, then four zero
    // bytes.
    header[14] = static_cast<std::uint8_t>(archive.size() >> 8);
    header[15] = static_cast<std::uint8_t>(archive.size());
    header.insert(header.end(), archive.begin(), archive.end());
    header.resize(header.size() + 4, 0);
    const fs::path h = rgbDir / platform::str::format("zlt_%02d_001.zltx", set);
    ASSERT_TRUE(platform::files::writeAtomically(h, header.data(), header.size()));
}

// Two lossless sets are written and only one can be used, so the count of 1 covers both the
// reading of RGB2 frames and the passing over of a set whose frames make no picture.
TEST_F(VideoStoryFlowTest, ALosslessSetBecomesAVideo) {
    const fs::path rgbDir = docs() / "Rgb";
    makeLosslessSet(rgbDir, 7, 3, "Right", false);
    makeLosslessSet(rgbDir, 8, 2, "Right", true);  // a frame of no known size: no image, no match
    launchInWindowAsShipped();
    tapVM();
    ASSERT_TRUE(story().vsmConfigDialogAC());
    tapSegment(story().vsmColorSpaceSeg, 1);   // Display P3
    tapSegment(story().vsmPhotoFormatSeg, 1);  // UN-comp.
    ASSERT_EQ(story().filters.photoFormat, 1);
    // Turned Right, the 3840 x 2160 frames show as 4K portrait photos.
    EXPECT_EQ(story().vsmFilterMatchesLabel()->text(), "Matches: 1");
    ASSERT_TRUE(driver().tap("Proceed"));
    loop().runPending();
    ASSERT_TRUE(story().multiBurstlingVideoView);  // lossless matches go straight to the picker
    EXPECT_EQ(story().numOfPhotosOrSets, 1);
    ASSERT_TRUE(pickerImagesArrive(1));
    EXPECT_FALSE(story().mblvButton[1]->imageForState(ui::StateNormal).isNull());
    EXPECT_EQ(story().mblvLabel[1]->text(), "07");
    png("story_picker_lossless.png");
    tapButton(1);
    tapSegment(story().vsmActionsViewSeg, 2);  // Proceed
    ASSERT_TRUE(story().videoAdMakerMakeDialogAC());
    EXPECT_EQ(story().vsmPtrsToAllPhotos.size(), 3u);
    // The turned photos are 2160 x 3840, and segment 0 offers half of that in each direction.
    EXPECT_EQ(story().videoAdMakerOutputResolutionSeg->titleForSegment(0), "1080 x 1920");
    ASSERT_TRUE(driver().tap("Make Video"));
    const fs::path file = docs() / "Videos" / "DuVo_1.mp4";
    ASSERT_TRUE(runUntil([&] { return !video().videoMakerIsActive() && fs::exists(file); }, 60.0))
        << video().runner().lastResult().reason;
    loop().runPending();
    // The outside tool is optional: the shell's exit status is 0 only when it is found, and
    // without it the test relies on the built-in probe below.
    if (std::system("command -v ffprobe >/dev/null 2>&1") == 0) {
        EXPECT_EQ(ffprobeLine(file), "hevc,1080,1920,3");
    }
    // Upright as the header says: the stored left half is the top.
    const auto p = probeVideo(file, true);
    ASSERT_GT(p.rgbWidth, 0);
    // Both points lie on the middle line, a tenth of the height from the edges and far from the
    // border between the colours, where compression blends them.
    const auto top = p.rgbAt(0.5, 0.1), bottom = p.rgbAt(0.5, 0.9);
    // Red and blue were stored as 200 and 40, a difference of 160. Asking for half of that leaves
    // room for colour conversion and compression, while a wrong turn or swapped channels would
    // still fail.
    EXPECT_GT(top[0], top[2] + 80);
    EXPECT_GT(bottom[2], bottom[0] + 80);
    leavePlayer();
    expectHome();
}

}  // namespace
}  // namespace vdtest

namespace vdtest {
namespace {

// Pixels of the box (fractions of the frame) that `pred` accepts.
template <typename P>
int countPixels(const RgbFrame& f, double x0, double y0, double x1, double y1, P pred) {
    // The start is included and the end is not, so boxes that touch share no pixels and a fraction
    // of 1 stops at the last row or column. For a height of 1920, 0.75 to 1.0 covers rows 1440 to
    // 1919.
    int n = 0;
    for (int y = int(y0 * f.height); y < int(y1 * f.height); ++y)
        for (int x = int(x0 * f.width); x < int(x1 * f.width); ++x) {
            const std::uint8_t* p = &f.rgb[(static_cast<std::size_t>(y) * f.width + x) * 3];
            if (pred(p[0], p[1], p[2])) ++n;
        }
    return n;
}
// The limits keep away from pure colours because video compression shifts them. No pixel can pass
// two of the three tests: white needs every channel high, and red and blue each need the other's
// channel low.
bool whitePx(int r, int g, int b) { return r > 220 && g > 220 && b > 220; }
bool redPx(int r, int g, int b) { return r > 180 && g < 90 && b < 90; }
bool bluePx(int r, int g, int b) { return b > 180 && r < 90 && g < 90; }

// Shortens the way from photo sets to a finished file, for tests that are about the video and not
// the dialogs. The sets must exist before the launch; then come the choice of sets, any switches
// in the output settings and makeVideo, in that order.
class VideoStoryMadeFromTheWindowTest : public VideoStoryFlowTest {
  protected:
    // From VM to the output settings with the given sets chosen in order
    // (picker buttons, newest set first), then the output settings' switches.
    void chooseSetsAndOpenOutputSettings(const std::vector<int>& buttons) {
        tapVM();
        tapSegment(story().vsmResolutionSeg, 0);  // 8 Mpx
        ASSERT_TRUE(driver().tap("Proceed"));
        loop().runPending();
        ASSERT_TRUE(driver().tap("Dismiss"));  // no filter by date: every set
        loop().runPending();
        // The order of the buttons becomes the order of the scenes. With three sets, {3, 2, 1}
        // plays sets 1, 2, 3, because the newest set has button 1.
        for (int k : buttons) tapButton(k);
        tapSegment(story().vsmActionsViewSeg, 2);  // Proceed
        ASSERT_TRUE(story().videoAdMakerMakeDialogAC());
    }
    // Sets 1 to `count` of `photos` photos each.
    void makeStorySets(int count, int photos) {
        for (int n = 1; n <= count; ++n) {
            StorySet s;
            s.number = n;
            s.photos = photos;
            makeStorySet(s);
        }
    }
    fs::path makeVideo(const std::string& name) {
        // The name only says which file to wait for: the application chooses it, so a test has to
        // pass the one that comes next. EXPECT is used because ASSERT cannot stand in a function
        // that returns a value, so the path comes back even after a failure.
        EXPECT_TRUE(driver().tap("Make Video"));
        const fs::path file = docs() / "Videos" / (name + ".mp4");
        EXPECT_TRUE(runUntil([&] { return !video().videoMakerIsActive() && fs::exists(file); }, 120.0))
            << video().runner().lastResult().reason;
        loop().runPending();
        return file;
    }
};

}  // namespace

// "Add Captions" with a script in Misc/Captions: the story's frames carry the
// records as they say; a set the script does not name stays untouched.
TEST_F(VideoStoryMadeFromTheWindowTest, AddCaptionsDrawsTheNewestScriptOfTheCaptionsDirectory) {
    // Three sets of six photos give 18 frames: 0 to 5 are set 1, 6 to 11 set 2 and 12 to 17 set 3.
    makeStorySets(3, 6);
    // An older script is not used; the newest one names sets 1 and 2.
    writeFile(docs() / "Misc" / "Captions" / "old.txt", "03,Old");
    // The time is set back by an hour so that the other script is clearly the newer one, even if
    // both are written within one tick of the file system's clock.
    fs::last_write_time(docs() / "Misc" / "Captions" / "old.txt",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    // Two records separated by a semicolon: set 1 gets plain text with the default look, and set 2
    // gets a red T at half the width and a quarter of the height, on photos 3 to 5 only. It has to
    // be there before the launch to be used.
    writeFile(docs() / "Misc" / "Captions" / "story script", "01,Hello;\n02,T,0.5,0.25,60,#FF0000,,3-5");
    launchInWindowAsShipped();
    chooseSetsAndOpenOutputSettings({3, 2, 1});  // sets 1, 2, 3
    ASSERT_TRUE(story().addCaptionsSwitch);
    EXPECT_FALSE(story().addCaptionsSwitch->isOn());
    driver().tap(*story().addCaptionsSwitch);
    loop().runPending();
    ASSERT_TRUE(story().addCaptionsEn);
    const auto frames = decodeVideoFrames(makeVideo("DuVo_1"));
    ASSERT_EQ(frames.size(), 18u);
    if (const char* dir = std::getenv("VD_SCREENSHOT_DIR"); dir && *dir) {
        // Frame 0 shows the plain caption, and frame 9 is photo 4 of set 2, inside the range that
        // carries the red letter.
        for (int i : {0, 9}) {
            const auto& f = frames[static_cast<std::size_t>(i)];
            EXPECT_TRUE(ui::Image::fromRGB(f.rgb.data(), f.width, f.height)
                            .savePng(fs::path(dir) / ("video_captioned_frame_" + std::to_string(i + 1) + ".png")));
        }
    }
    for (int i = 0; i < 18; ++i) {
        const auto& f = frames[static_cast<std::size_t>(i)];
        // The first box covers the bottom quarter, where a caption with the default look is drawn,
        // and the second is a small area around the position given for the T. Text from the older
        // script would show up as white in the first box during set 3.
        const int near = countPixels(f, 0.2, 0.75, 0.8, 1.0, whitePx);
        const int redAt = countPixels(f, 0.4, 0.2, 0.6, 0.3, redPx);
        if (i < 6) {
            EXPECT_GT(near, 1000) << "set 1, photo " << i + 1;  // 100-point white letters near the bottom
        } else {
            EXPECT_EQ(near, 0) << "frame " << i + 1;
        }
        // Frames 8, 9 and 10. The range in the script counts from 1 within its set, so photo 3 is
        // frame 6 + 2.
        const bool red = i >= 6 + 2 && i <= 6 + 4;  // set 2, photos 3 to 5
        if (red)
            EXPECT_GT(redAt, 150) << "set 2, photo " << i - 5;
        else
            EXPECT_EQ(redAt, 0) << "frame " << i + 1;
        // Neither the photos nor the captions hold such a blue. A red letter drawn with its
        // channels swapped would be caught here.
        EXPECT_EQ(countPixels(f, 0, 0, 1, 1, bluePx), 0) << "frame " << i + 1;
    }
}

// A Captions directory empty at launch gives a story without captions, even
// with the switch on and a script added since.
TEST_F(VideoStoryMadeFromTheWindowTest, ACaptionsDirectoryEmptyAtLaunchGivesNoCaptions) {
    StorySet s;
    s.photos = 3;
    makeStorySet(s);
    launchInWindowAsShipped();
    // Written after the launch on purpose: the same file put there earlier would give captions.
    writeFile(docs() / "Misc" / "Captions" / "late.txt", "01,Hello");
    chooseSetsAndOpenOutputSettings({1});
    driver().tap(*story().addCaptionsSwitch);
    loop().runPending();
    const auto frames = decodeVideoFrames(makeVideo("DuVo_1"));
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& f : frames) EXPECT_EQ(countPixels(f, 0, 0, 1, 1, whitePx), 0);
}

// A set whose photos cover 2.7 s of capture (frames were lost) but play in
// 1/3 s: its sound ends with its frames, the track is as long as the video,
// and the concerns say how much sound was left out. An earlier scene with a
// full recording is cut at its end too.
TEST_F(VideoStoryMadeFromTheWindowTest, EverySceneSoundEndsWithItsFramesAndACutIsAConcern) {
    StorySet a;  // 10 photos 1/30 s apart, recorded for 0.5 s
    a.number = 1;
    a.date = "2024:01:05 10:00:00";
    a.firstTime = 100.0;
    // Nine gaps and the last frame's own time make 1/3 s, exactly as long as the scene plays. Only
    // the end of its 0.5 s recording is surplus.
    a.photoStep = 1 / 30.0;
    makeStorySet(a);
    StorySet b;  // 10 photos 0.3 s apart: 2.7 s of capture
    b.number = 2;
    b.date = "2024:01:05 10:05:00";
    b.firstTime = 400.0;
    b.photoStep = 0.3;
    makeStorySet(b);
    // The directory is created on each call, which does nothing when it exists. The stream is a
    // temporary, so the file is closed and complete when the lambda returns.
    auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        fs::create_directories(docs() / "Audio");
        std::ofstream(docs() / "Audio" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    // Each name is built from its set's capture date, and each recording starts at the set's
    // firstTime, so sound and photos can be matched by both. The two tones differ so that the
    // sound of one scene can be recognised inside the other.
    write("240105100000000.zlta", makeZlta(100.0, 0.5, 1000));
    write("240105100500000.zlta", makeZlta(400.0, 2.8, 2000));
    launchInWindowAsShipped();
    chooseSetsAndOpenOutputSettings({2, 1});  // set 1, then set 2 last
    // The switch is tapped only when the sound is off, so the test holds whatever state it opens
    // in.
    if (!story().videoMakerCapturedAudioEn) {
        driver().tap(*story().videoMakerCapturedAudioSwitch);
        loop().runPending();
    }
    ASSERT_TRUE(story().videoMakerCapturedAudioEn);
    const fs::path file = makeVideo("DuVo_1");
    const auto v = probeVideo(file);
    EXPECT_EQ(v.frames, 20);
    EXPECT_NEAR(v.durationSeconds, 20 / 30.0, 1e-3);
    const auto au = probeAudio(file);
    ASSERT_TRUE(au.present);
    const double audioSeconds = static_cast<double>(au.samples.size()) / au.sampleRate;
    // Sound comes in blocks of 1024 samples, so the track may differ from the video by one block,
    // about 21 ms.
    EXPECT_NEAR(audioSeconds, 20 / 30.0, 1024.0 / 48000) << "audio " << audioSeconds << " s";
    const double chunk = 1024 / 48000.0;
    // One block is left out at each side of the cut at 1/3 s, because a block across the border
    // may hold both tones.
    EXPECT_GT(au.toneShare(1000, chunk, 1 / 3.0 - chunk), 0.8);       // scene 1: its own sound
    EXPECT_LT(au.toneShare(1000, 1 / 3.0 + chunk, 2 / 3.0), 0.05);    // never into scene 2
    EXPECT_GT(au.toneShare(2000, 1 / 3.0 + chunk, 2 / 3.0 - chunk), 0.8);

    // The player's "A/V STATs", then "Concerns": scene 2 lost 2.4 s of its sound.
    tapSegment(video().playerScreen().videoPlayerSegment(), 2);
    auto& stats = video().stats();
    ASSERT_TRUE(stats.isPresented());
    ASSERT_TRUE(driver().tap("Concerns"));
    loop().runPending();
    const std::string text = stats.videoMakerStatsLabel()->text();
    // Only the first digits of the loss are compared, as the last ones depend on where the sound
    // is cut.
    EXPECT_NE(text.find("\n2 : 2  (239"), std::string::npos) << text;  // 2.73 s recorded, 1/3 s kept
    EXPECT_NE(text.find("ms of audio cut)"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n1 : 1  ("), std::string::npos) << text;  // scene 1 lost no more than its tail
    png("video_av_concerns_audio_cut.png");
}


// In the set picker the arrow keys scroll the picker only: the thumbwheel's
// hover under it moves no hidden home window. With the made video playing,
// "M" does nothing.
TEST_F(VideoStoryMadeFromTheWindowTest, ThePickerAndTheVideoPlayerKeepTheHomeKeysAway) {
    // Four sets give the list room to move, so a down key that reached the home screen would
    // change the offset.
    makeStorySets(4, 2);
    launchInWindowAsShipped();
    vd::HomeScreen& home = *vc().homeScreen();
    auto d = driver();
    d.hover(ui::UiDriver::centerOf(*home.views.customNavThumbwheelView));
    // The rest of the test depends on this hover being active: without it the key would have no
    // home view to reach.
    ASSERT_TRUE(home.state.homeViewHoverIsActive);
    tapVM();
    tapSegment(story().vsmResolutionSeg, 0);  // 8 Mpx
    ASSERT_TRUE(driver().tap("Proceed"));
    loop().runPending();
    ASSERT_TRUE(driver().tap("Dismiss"));  // every set: the picker
    loop().runPending();
    ASSERT_TRUE(video().videoMakerPicker());
    ASSERT_TRUE(home.state.homeViewHoverIsActive);  // the pointer still rests where the wheel lies, under the picker
    // The home scroll view's order of views: nothing of the home screen comes over the picker.
    auto order = [&] {
        std::vector<const ui::View*> out;
        // Only the addresses are kept, to compare the order of the views before and after the key.
        // They are never followed.
        for (const auto& v : vc().containerView2()->subviews()) out.push_back(v.get());
        return out;
    };
    const auto before = order();
    d.pressKey(ui::keys::kDownArrow);
    loop().runPending();
    EXPECT_EQ(home.state.blPtrOffset, 0);
    EXPECT_TRUE(story().multiBurstlingVideoView->superview());
    EXPECT_TRUE(order() == before);
    png("story_picker_after_down_key.png");

    tapButton(1);
    tapSegment(story().vsmActionsViewSeg, 2);
    makeVideo("DuVo_1");
    ASSERT_TRUE(video().playerScreen().videoPlayerIsActive());
    // The driver's answer is part of the check: false means that nothing took the key, and the
    // lines below show that nothing opened and the player stayed.
    EXPECT_FALSE(d.pressKey(0, "m"));
    loop().runPending();
    EXPECT_FALSE(presentedAlert());
    EXPECT_TRUE(video().playerScreen().videoPlayerIsActive());
    EXPECT_EQ(vc().currentViewIndex(), vd::ViewIndex::home);
}

// Quitting while a story is being made is no "EE": no video is left under
// its name, and no temporary either.
TEST_F(VideoStoryMadeFromTheWindowTest, QuittingDuringAStoryLeavesNoVideo) {
    // Ninety photos keep the job far from its end when it is held at the third frame.
    makeStorySets(3, 30);
    launchInWindowAsShipped();
    chooseSetsAndOpenOutputSettings({3, 2, 1});
    // The writer waits after its third frame until the application quits, so that
    // the quit comes while frames are still being written however loaded the machine.
    std::atomic<bool> atThirdFrame{false};
    // The hook set below runs while frames are written, away from the thread of the test, so the
    // flag it raises is atomic. It captures the flag and the runner by reference, so the job has
    // to end before this function does; resetting the application and draining the queue see to
    // that.
    vd::VideoJobRunner& runner = video().runner();
    vd::VideoJobRunner::Options o;
    o.afterFrame = [&](int i) {
        // Frames are counted from 0, so 2 is the third. The other frames pass without delay.
        if (i != 2) return;
        // Raised before the wait begins, since the test quits only after seeing it, and the quit
        // is what ends the wait.
        atThirdFrame = true;
        // The limit of 120000 rounds of at least 1 ms lets the writer go on in the end, so a quit
        // that never requests the stop makes the test fail and not hang.
        for (int ms = 0; ms < 120000 && !runner.stopRequested(); ++ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // Has to come before the tap that starts the job, so that the hook is in place for its first
    // frames.
    runner.setOptions(o);
    ASSERT_TRUE(driver().tap("Make Video"));
    // A few frames are written (the progress says so), then the application quits.
    ASSERT_TRUE(runUntil([&] {
        auto l = video().views().videoMakerProgressLabel2();
        // The label may not exist yet, so it is tested before its text is read. Together with the
        // flag it shows that progress has reached the window and the writer is being held.
        return atThirdFrame && l && l->text().find("(2 / ") != std::string::npos;
    }, 120.0));
    ASSERT_TRUE(video().videoMakerIsActive());
    // The same order as in the fixture's destructor, done here so that the files can be looked at
    // afterwards. From this point `runner` and the helpers that use the controller must not be
    // touched.
    app.reset();  // the window closes (Ctrl+C ends the application the same way)
    host.reset();
    // Work still in the queue could finish or remove files, so it has to be done before the
    // directory is examined.
    platform::dispatch::drainGlobalQueue();
    EXPECT_FALSE(fs::exists(docs() / "Videos" / "DuVo_1.mp4"));
    for (const auto& name : platform::files::listDirectory(docs() / "Videos"))
        EXPECT_FALSE(platform::files::isTemporarySiblingName(name)) << name;
}
}  // namespace vdtest
