// The video story maker through the controller as shipped, in a toolkit
// window: "VM", the input filters, the by-date dialog, the set picker, the
// output settings and the video; every way out returns to the home screen.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

struct StorySet {
    int number = 1;
    int photos = 10;
    int width = 2448, height = 3264;  // stored upright
    int colorSpace = 65535;           // Display P3
    std::string date = "2024:01:05 10:00:00";
    std::vector<int> marked;  // photo numbers with " pMIP"
};

class VideoStoryFlowTest : public AppTest {
  protected:
    ~VideoStoryFlowTest() override {
        ui::setActivityPresenter(nullptr);
        app.reset();
        host.reset();
        platform::dispatch::drainGlobalQueue();
    }
    ui::UiDriver driver() { return ui::UiDriver(window()); }
    vd::VideoStoryMaker& story() { return vc().videoMaker()->story(); }
    vd::ContainerVideoMaker& video() { return *vc().videoMaker(); }

    // A set of photos as the camera writes them: JPEGs with a record, a
    // ColorSpace and a capture date. One encoding per set, copied per photo.
    fs::path makeStorySet(const StorySet& s) {
        const fs::path dir = docs() / "Vududadoro" / platform::str::format("bl_%03d", s.number);
        fs::create_directories(dir);
        std::vector<std::uint8_t> px(static_cast<size_t>(s.width) * s.height * 3);
        for (size_t i = 0; i < px.size(); i += 3) {
            px[i] = static_cast<std::uint8_t>(40 * s.number);
            px[i + 1] = 120;
            px[i + 2] = 200;
        }
        io::ImageView v{px.data(), s.width, s.height, 0, io::PixelLayout::RGB};
        auto encode = [&](bool mark) {
            io::EncodeOptions o;
            o.exif["UserComment"] = std::string("Vududadoro, 10.31, 3, 8-bit P3 D65,") + (mark ? " pMIP" : " xxxx") +
                                    ", xxxx, 33.36, 1, 1, 0, 30, 0, 75, 000123456, 41.27";
            o.exif["ColorSpace"] = s.colorSpace;
            o.exif["DateTimeOriginal"] = s.date;
            return io::encodeJpeg(v, o).value_or(platform::Data{});
        };
        const platform::Data plain = encode(false);
        const platform::Data mark = s.marked.empty() ? platform::Data{} : encode(true);
        EXPECT_FALSE(plain.empty());
        for (int k = 1; k <= s.photos; ++k) {
            const bool m = std::find(s.marked.begin(), s.marked.end(), k) != s.marked.end();
            const auto& b = m ? mark : plain;
            const fs::path p = dir / vd::photoFileName(s.number, vd::PhotoKind::Burst, k, false);
            EXPECT_TRUE(platform::files::writeAtomically(p, b.data(), b.size()));
        }
        std::error_code ec;
        fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::hours(100) + std::chrono::seconds(s.number),
                            ec);
        return dir;
    }

    std::shared_ptr<ui::AlertController> presentedAlert() {
        return std::dynamic_pointer_cast<ui::AlertController>(window().topPresentedViewController());
    }
    void tapSegment(const std::shared_ptr<ui::SegmentedControl>& seg, int index) {
        ASSERT_TRUE(seg);
        const ui::Rect r = seg->segmentRect(index);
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
        ASSERT_TRUE(story().mblvButton[k]);
        auto c = vc().root.containerView2;
        const double y = story().mblvButton[k]->center().y - c->frame().height() / 2;
        c->setContentOffset(ui::Point(0, std::clamp(y, 0.0, c->maximumContentOffset().y)));
        loop().runPending();
        driver().tap(*story().mblvButton[k]);
        loop().runPending();
    }
    bool pickerImagesArrive(int n) {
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
        EXPECT_FALSE(story().isOpen());
        EXPECT_FALSE(story().multiBurstlingVideoView);
        EXPECT_FALSE(presentedAlert());
        EXPECT_EQ(vc().lifecycle.currentViewIndex, vd::ViewIndex::home);
        EXPECT_EQ(swipeCount(), 1u);
        auto toolbar = vc().homeScreen()->views.mainToolbar;
        ASSERT_TRUE(toolbar);
        EXPECT_TRUE(toolbar->superview());
        EXPECT_FALSE(video().videoMakerPicker());
    }
    void png(const std::string& name) { EXPECT_TRUE(driver().savePng((screenshotDir() / name).string(), 1.0)); }
    // Four 8 Mpx portrait Display P3 sets of 10 photos: three of Jan 5, one of Jan 4.
    void makeFourSets() {
        for (int n = 1; n <= 4; ++n) {
            StorySet s;
            s.number = n;
            s.date = n == 1 ? "2024:01:04 09:00:00" : "2024:01:05 10:00:00";
            makeStorySet(s);
        }
    }
};

TEST_F(VideoStoryFlowTest, FromVmToAVideoOfTheNewerDay) {
    makeFourSets();
    launchInWindowAsShipped();
    ASSERT_TRUE(vc().videoMaker());
    tapVM();
    auto ac = story().vsmConfigDialogAC();
    ASSERT_TRUE(ac);
    EXPECT_EQ(presentedAlert(), ac);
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
    EXPECT_EQ(titles, (std::vector<std::string>{"Jan 5, 2024 (3 sets)", "Jan 4, 2024 (1 sets)", "Dismiss"}));
    png("story_by_date_dialog.png");

    ASSERT_TRUE(driver().tap("Jan 5, 2024 (3 sets)"));
    loop().runPending();
    ASSERT_TRUE(story().multiBurstlingVideoView);
    EXPECT_EQ(story().numOfPhotosOrSets, 3);
    EXPECT_TRUE(video().videoMakerPicker());
    ASSERT_TRUE(pickerImagesArrive(3));
    EXPECT_FALSE(story().mblvButton[1]->imageForState(ui::StateNormal).isNull());
    tapButton(1);
    tapButton(3);
    tapButton(3);
    EXPECT_EQ(story().mblvTapToSelectLabel[1]->text(), "#1");
    EXPECT_EQ(story().mblvTapToSelectLabel[3]->text(), "#3");
    EXPECT_EQ(story().mblvSequenceLabel->text(), "04, 02, 02\n# of Video Scenes: 3");
    png("story_picker_three_taps.png");

    tapSegment(story().vsmActionsViewSeg, 4);  // ALL L-F: a new sequence from #1
    EXPECT_EQ(story().mblvSequenceLabel->text(), "04, 03, 02\n# of Video Scenes: 3");
    EXPECT_EQ(story().mblvTapToSelectLabel[1]->text(), "#1");
    tapSegment(story().vsmActionsViewSeg, 2);  // Proceed
    auto make = story().videoAdMakerMakeDialogAC();
    ASSERT_TRUE(make);
    EXPECT_EQ(make->attributedMessage().text, "\nDuVo_1.mp4" + std::string(28, '\n'));
    EXPECT_EQ(story().vsmPtrsToAllPhotos.size(), 30u);
    EXPECT_EQ(story().videoAdMakerOutputResolutionSeg->titleForSegment(0), "1440 x 1920");
    EXPECT_FALSE(story().videoAdMakerOutputResolutionSeg->isEnabledForSegment(1));
    EXPECT_EQ(story().vsmVideoFormatSeg->selectedSegmentIndex(), 1);  // HEVC
    EXPECT_EQ(story().videoMakerVideoPrimariesSeg->selectedSegmentIndex(), 0);  // 709
    EXPECT_FALSE(story().addCaptionsSwitch->isOn());
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("vsmCntr"), 1);
    png("story_output_settings_p3.png");

    ASSERT_TRUE(driver().tap("Make Video"));
    const fs::path file = docs() / "Videos" / "DuVo_1.mp4";
    ASSERT_TRUE(runUntil([&] { return !video().videoMakerIsActive() && fs::exists(file); }, 60.0))
        << video().runner().lastResult().reason;
    loop().runPending();
    const auto p = probeVideo(file);
    EXPECT_EQ(p.codec, "hevc");
    EXPECT_EQ(p.profile, 1);
    EXPECT_EQ(p.width, 1440);
    EXPECT_EQ(p.height, 1920);
    EXPECT_EQ(p.frames, 30);
    EXPECT_NEAR(p.durationSeconds, 1.0, 1e-3);
    EXPECT_EQ(p.title, "DuVo_1.mp4");
    EXPECT_EQ(vd::extractMovieHdrAtoms(file), (vd::MovieColour{1, 1, 1}));
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("bvmNameCntr"), 1);
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("videoMakerMakeVideoCntr"), 1);
    EXPECT_TRUE(video().playerScreen().videoPlayerIsActive());
    leavePlayer();
    expectHome();
}

TEST_F(VideoStoryFlowTest, EveryDismissReturnsToTheHomeScreen) {
    makeFourSets();
    launchInWindowAsShipped();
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
        ASSERT_TRUE(story().videoAdMakerMakeDialogAC());
    };
    auto tapDismiss = [&] {
        ASSERT_TRUE(driver().tap("Dismiss"));
        loop().runPending();
    };
    const Step steps[] = {
        {"input filters", toFilters, tapDismiss},
        {"no match", [&] { tapVM(); driver().tap("Proceed"); loop().runPending(); }, tapDismiss},
        {"picker's house", toPicker, [&] { tapSegment(story().vsmActionsViewSeg, 0); }},
        {"output settings", toOutput, tapDismiss},
        {"rotation over the by-date dialog", toByDate, [&] {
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
        EXPECT_TRUE(story().isOpen());
        s.leave();
        expectHome();
    }
    // The output settings opened twice show the same name.
    toOutput();
    const std::string first = story().nameOfVideo;
    tapDismiss();
    toOutput();
    EXPECT_EQ(story().nameOfVideo, first);
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("vsmCntr"), 3);  // also when dismissed
}

TEST_F(VideoStoryFlowTest, NoMatchRetryStartsTheFiltersAgain) {
    makeFourSets();
    launchInWindowAsShipped();
    tapVM();
    tapSegment(story().vsmOrientationSeg, 1);  // Landscape: none of these sets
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
    EXPECT_EQ(story().filters, vd::story::InputFilters{});
    EXPECT_EQ(story().vsmOrientationSeg->selectedSegmentIndex(), 0);
}

TEST_F(VideoStoryFlowTest, InLandscapeTheFormsAreCustomViews) {
    makeFourSets();
    launchInWindowAsShipped();
    window().transitionToSize(ui::Size(852, 393));
    loop().runPending();
    tapVM();
    auto scroll = story().videoMakerCustomInputFilterScrollView();
    ASSERT_TRUE(scroll);
    EXPECT_FALSE(story().vsmConfigDialogAC());
    EXPECT_EQ(scroll->frame().width(), 540);
    EXPECT_EQ(scroll->frame().height(), 393 - 100);  // shorter than its content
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
    tapButton(1);
    tapSegment(story().vsmActionsViewSeg, 2);
    auto out = story().videoMakerCustomOutputSettingsScrollView();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->frame().width(), 540);
    EXPECT_TRUE(out->window());
    png("story_output_settings_landscape.png");
    out->setContentOffset(out->maximumContentOffset());  // the buttons lie below the visible part
    loop().runPending();
    auto make = driver().find("Make\nVideo");
    ASSERT_TRUE(make);
    driver().tap(*make);
    ASSERT_TRUE(runUntil([&] { return !video().videoMakerIsActive() && fs::exists(docs() / "Videos" / "DuVo_1.mp4"); },
                         60.0));
    loop().runPending();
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
    for (int i = 0; i < 60; ++i) story().mblvButtonAction(1 + i % 4);
    EXPECT_EQ(story().mblvArray.size(), 60u);
    EXPECT_EQ(story().mblvSequenceLabel->font().pointSize, 10);
    tapButton(2);
    auto limit = story().mblvBurstlingLimitAC();
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->attributedTitle().text, "\nCan't Add to the List");
    EXPECT_EQ(limit->attributedMessage().text, "\nAlready @ the Limit !\n");
    EXPECT_EQ(story().mblvArray.size(), 60u);
    png("story_limit_alert.png");
    ASSERT_TRUE(driver().tap("Dismiss"));
    loop().runPending();
    tapSegment(story().vsmActionsViewSeg, 1);  // Reset
    EXPECT_TRUE(story().mblvArray.empty());
    for (int k = 1; k <= 60; ++k) EXPECT_FALSE(story().mblvTapToSelectLabel[k]->superview()) << k;
    EXPECT_EQ(story().mblvSequenceLabel->text(), "Tap the Order");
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
    vc().userSettings().set(vd::settings::kBvmSlideshowEn, false);
    tapVM();
    tapSegment(story().vsmResolutionSeg, 0);
    driver().tap("Proceed");
    loop().runPending();
    driver().tap("Dismiss");
    loop().runPending();
    // Set 2 (button 1) loses its photos: Proceed keeps the picker.
    for (auto& p : fs::directory_iterator(emptied)) fs::rename(p.path(), fs::path(p.path()).replace_extension(".txt"));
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
    tapButton(2);
    tapSegment(story().vsmActionsViewSeg, 2);
    ASSERT_TRUE(story().bvmSlideshowSwitch);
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
    tapButton(1);
    tapSegment(story().vsmActionsViewSeg, 2);
    EXPECT_EQ(story().vsmPtrsToAllMipPhotos.size(), 2u);
    driver().tap(*story().bvmSlideshowSwitch);
    loop().runPending();
    ASSERT_TRUE(driver().tap("Make Video"));
    ASSERT_TRUE(runUntil([&] { return !video().videoMakerIsActive() && fs::exists(docs() / "Videos" / "DuVo_2.mp4"); },
                         60.0));
    loop().runPending();
    EXPECT_EQ(probeVideo(docs() / "Videos" / "DuVo_2.mp4").frames, 10);
}

TEST_F(VideoStoryFlowTest, SRgbSetsShowResolutionAndFormatOnly) {
    StorySet s;
    s.colorSpace = 1;
    s.width = 2160;
    s.height = 3840;
    s.photos = 2;
    makeStorySet(s);
    launchInWindowAsShipped();
    tapVM();
    tapSegment(story().vsmColorSpaceSeg, 0);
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
    EXPECT_EQ(make->attributedMessage().text, "\nDuVo_1.mp4" + std::string(11, '\n'));
    EXPECT_EQ(story().videoAdMakerOutputResolutionSeg->titleForSegment(1), "2160 x 3840");
    EXPECT_FALSE(story().vsmVideoFormatSeg->isEnabledForSegment(1));
    EXPECT_FALSE(story().bvmSlideshowSwitch);
    png("story_output_settings_srgb.png");
}

TEST_F(VideoStoryFlowTest, AHomeRowsShareUsesThePickerOfItsPhotos) {
    StorySet s;
    s.number = 5;
    s.photos = 4;
    makeStorySet(s);
    launchInWindowAsShipped();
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
    EXPECT_EQ(story().mblvArray.size(), 4u);
    tapSegment(story().vsmActionsViewSeg, 2);  // share
    loop().runPending();
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].items.size(), 4u);
    EXPECT_FALSE(story().multiBurstlingVideoView);
}

TEST_F(VideoStoryFlowTest, ByDateModesHandTheChosenDayOn) {
    makeFourSets();
    launchInWindowAsShipped();
    writeFile(docs() / "Audio" / "240104090000000.zlta", "x");
    writeFile(docs() / "Audio" / "240105100000000.zlta", "x");
    const auto names = vd::getSortedListOfFilesInVududadoroDir(docs() / "Vududadoro");
    // AirDrop by date: the chosen day's sets and that day's audio, not the first day's.
    auto recorder = std::make_shared<ui::RecordingActivityPresenter>();
    ui::setActivityPresenter(recorder);
    vc().userSettings().set(vd::settings::kUseZltxWithAirDropEn, true);
    story().presentVideoMakerFilterByDateDialog(2, names);
    loop().runPending();
    ASSERT_TRUE(story().selectAllVideoScenesAC());
    EXPECT_EQ(story().selectAllVideoScenesAC()->actions().size(), 3u);  // two days and Dismiss
    ASSERT_TRUE(driver().tap("Jan 4, 2024 (1 sets)"));
    ASSERT_TRUE(runUntil([&] { return !recorder->calls.empty(); }, 30.0));
    const auto& items = recorder->calls[0].items;
    EXPECT_NE(std::find(items.begin(), items.end(), docs() / "Audio" / "240104090000000.zlta"), items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), docs() / "Audio" / "240105100000000.zlta"), items.end());
    story().presentVideoMakerFilterByDateDialog(3, names);
    loop().runPending();
    ASSERT_TRUE(story().selectAllVideoScenesAC());
    EXPECT_EQ(story().selectAllVideoScenesAC()->attributedTitle().text, "Delete by Date\n\n(4 Total Vududadoro)");
    EXPECT_EQ(story().filterByDateAudioData[1],
              (std::vector<fs::path>{docs() / "Audio" / "240104090000000.zlta"}));
    ASSERT_TRUE(driver().tap("Jan 4, 2024 (1 sets)"));
    loop().runPending();
    EXPECT_EQ(vc().confirmDelete.topStringForDeleteByDate, "Jan 4, 2024 (1 sets)");
    EXPECT_EQ(video().audioDataByDateArrayNum(), 1);
    EXPECT_EQ(vc().confirmDelete.sortedListOfPtrsToSubDirsForDeleteByDate.size(), 1u);
    ASSERT_TRUE(driver().tap("Dismiss"));  // the delete confirmation's
    loop().runPending();
    // Dismiss in modes 2 and 3 gives the toolbar back, nothing shared or deleted.
    story().presentVideoMakerFilterByDateDialog(3, names);
    loop().runPending();
    ASSERT_TRUE(story().selectAllVideoScenesAC());
    EXPECT_FALSE(vc().homeScreen()->views.mainToolbar && vc().homeScreen()->views.mainToolbar->superview());
    ASSERT_TRUE(driver().tap("Dismiss"));
    loop().runPending();
    EXPECT_TRUE(vc().homeScreen()->views.mainToolbar->superview());
    EXPECT_EQ(vd::getSortedListOfFilesInVududadoroDir(docs() / "Vududadoro").size(), 4u);
}

TEST_F(VideoStoryFlowTest, TheGuidedTourShowsTheChosenDaysSetsOneAfterAnotherThenGivesTheToolbarBack) {
    makeFourSets();
    launchInWindowAsShipped();
    auto toolbarShown = [&] {
        auto t = vc().homeScreen()->views.mainToolbar;
        return t && t->superview();
    };
    auto openTour = [&] {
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
    driver().advance(vd::HomeScreen::kGuidedTourStepSeconds);
    EXPECT_EQ(home.state.blPtrOffset, 1);
    EXPECT_FALSE(toolbarShown());
    png("guided_tour_second_set.png");
    driver().advance(vd::HomeScreen::kGuidedTourStepSeconds);
    EXPECT_EQ(home.state.blPtrOffset, 2);
    EXPECT_EQ(home.state.listOfFilesInDocsDir.at(2), "bl_002");
    EXPECT_FALSE(toolbarShown());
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
    driver().advance(vd::HomeScreen::kGuidedTourStepSeconds * 2);
    EXPECT_EQ(home.state.blPtrOffset, 0);
    openTour();
    ASSERT_TRUE(driver().tap("Jan 4, 2024 (1 sets)"));
    loop().runPending();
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
    const std::size_t n = damaged ? 1000 : rgb.size();
    const auto stream = platform::compression::encodeLz4Stream(rgb.data(), n, platform::compression::lz4StreamWorstCase(n));
    ASSERT_FALSE(stream.empty());
    for (int k = 1; k <= photos; ++k) {
        const fs::path p = rgbDir / platform::str::format("zlt_%02d_0%02d.rgb2", set, k);
        ASSERT_TRUE(platform::files::writeAtomically(p, stream.data(), stream.size()));
    }
    const std::string note = "Vududadoro, 10.31, 3840, 2160, " + orientation + ", " +
                             (orientation == "Right" ? "0" : orientation == "Up" ? "1" : "2") + ", 0";
    const auto archive = platform::archive::archivedData(platform::Value(platform::Dict{{"MakerNote", platform::Value(note)}}));
    std::vector<std::uint8_t> header(16, 0);
    header[12] = 7 << 4;
    header[14] = static_cast<std::uint8_t>(archive.size() >> 8);
    header[15] = static_cast<std::uint8_t>(archive.size());
    header.insert(header.end(), archive.begin(), archive.end());
    header.resize(header.size() + 4, 0);
    const fs::path h = rgbDir / platform::str::format("zlt_%02d_001.zltx", set);
    ASSERT_TRUE(platform::files::writeAtomically(h, header.data(), header.size()));
}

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
    EXPECT_EQ(story().videoAdMakerOutputResolutionSeg->titleForSegment(0), "1080 x 1920");
    ASSERT_TRUE(driver().tap("Make Video"));
    const fs::path file = docs() / "Videos" / "DuVo_1.mp4";
    ASSERT_TRUE(runUntil([&] { return !video().videoMakerIsActive() && fs::exists(file); }, 60.0))
        << video().runner().lastResult().reason;
    loop().runPending();
    if (std::system("command -v ffprobe >/dev/null 2>&1") == 0) {
        EXPECT_EQ(ffprobeLine(file), "hevc,1080,1920,3");
    }
    // Upright as the header says: the stored left half is the top.
    const auto p = probeVideo(file, true);
    ASSERT_GT(p.rgbWidth, 0);
    const auto top = p.rgbAt(0.5, 0.1), bottom = p.rgbAt(0.5, 0.9);
    EXPECT_GT(top[0], top[2] + 80);
    EXPECT_GT(bottom[2], bottom[0] + 80);
    leavePlayer();
    expectHome();
}

}  // namespace
}  // namespace vdtest
