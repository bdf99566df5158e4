// The home screen on the recording host: the set-index pass, rows, pictures,
// modes, thumbwheel, toolbar and keys.
#include <gtest/gtest.h>

#include <algorithm>

#include "HomeFixtures.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/Window.h"
#include "support/TestMain.h"

namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
using namespace vd;
using namespace hometest;

// Drives the home screen through a rig and checks the state, views, files and recorded host calls
// it leaves behind. Tests that need several sets write them to disk, fix their order with
// orderSetsByNumber and only then build a HomeRig, because its construction already runs the first
// pass over the folder. After that they act through control events, wheel offsets, key presses or
// direct calls, and read the results at once. Picture decoding is the exception:
// finishPictureDecodes has to run before an image or its label is checked.
class HomeScreenTest : public ::testing::Test {
  protected:
    // Fixture members outlive the test body, so a rig or window local to a test is destroyed while
    // the loop and the container still exist.
    vdtest::ManualLoopScope loop;
    vdtest::ContainerScope container;
    fs::path docs() const { return container.documents(); }
    fs::path sets() const { return container.documents() / "Vududadoro"; }
    // Creates the sets folder before the test body runs, so a test that makes no sets still has an
    // empty folder to list.
    void SetUp() override { fs::create_directories(sets()); }
};

ui::KeyPress key(int code) {
    ui::KeyPress k;
    k.keyCode = code;
    return k;
}

// Counts direct subviews only. A rebuild that added a new toolbar without taking the old one away
// would give 2 here.
int toolbarsIn(const ui::View& v) {
    int n = 0;
    for (auto& s : v.subviews()) n += s->accessibilityIdentifier() == "mainToolbar" ? 1 : 0;
    return n;
}

TEST_F(HomeScreenTest, OnePassPrunesEmptySetsStrayFilesAndTrashAndKeepsOnePhotoSets) {
    makeSet(docs(), 1, 3);
    makeSet(docs(), 2, 1);  // a set of one photo someone made: it stays
    // A folder with no photo in it, the counterpart of bl_002: one photo is enough to keep a set,
    // none is not.
    fs::create_directories(sets() / "bl_003");
    platform::files::writeAtomically(sets() / "stray.txt", "x", 1);
    fs::create_directories(docs() / ".Trash" / "inner");
    orderSetsByNumber(docs());

    HomeRig rig(docs(), proPhone(), {393, 852});
    auto left = platform::files::listDirectory(sets());
    // Sorted because the test compares the set of names, not the order in which the directory
    // lists them.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"bl_001", "bl_002"}));
    EXPECT_FALSE(fs::exists(docs() / ".Trash"));
    EXPECT_TRUE(rig.home.state.subDirWasRemovedInProcessDocsDir);
    // The home screen's own list runs from the newest set to the oldest, so bl_002 comes first
    // although the sorted listing above starts with bl_001.
    EXPECT_EQ(rig.home.state.listOfFilesInDocsDir, (std::vector<std::string>{"bl_002", "bl_001"}));
    EXPECT_EQ(rig.home.state.window.nameOfSubDirForSet1, "bl_002");
    EXPECT_EQ(rig.rowNames(), (std::vector<std::string>{"zlt_02_001.jpg", "zlt_01_001.jpg"}));

    // A second pass finds nothing more to remove.
    rig.home.processDocsDir(0, 0);
    // The flag was true after the first pass, so each pass has to reset it. If it only ever got
    // set, it would still be true here.
    EXPECT_FALSE(rig.home.state.subDirWasRemovedInProcessDocsDir);
}

TEST_F(HomeScreenTest, RowsShowNameCountAndTags) {
    makeSet(docs(), 1, 12, {3024, 4032, 1, record(" 8-bit P3 D65")});
    makeSet(docs(), 2, 4, {3840, 2160, 1, record(" 8-bit sRGB")});
    makeSet(docs(), 3, 7, {3088, 2316, 1, std::nullopt});
    makeSet(docs(), 4, 2, {4032, 3024, 6, record(" 8-bit P3 D65")});  // stored landscape, upright portrait
    orderSetsByNumber(docs());

    // Rows count from the newest set, so row 1 shows set 4 and row 4 shows set 1. The expected
    // arrays below are in row order.
    HomeRig rig(docs(), proPhone(), {393, 852});
    auto& v = rig.home.views;
    EXPECT_EQ(rig.rowNames(), (std::vector<std::string>{"zlt_04_001.jpg", "zlt_03_001.jpg", "zlt_02_001.jpg",
                                                        "zlt_01_001.jpg"}));
    // Rows are numbered from 1, so index 0 of this array and the next two is a filler that the
    // loop never reads.
    const char* counts[] = {"", "2", "7", "4", "12"};
    // The letter is the upright orientation and the number the megapixels: 3088 x 2316 is about
    // 7.15 million pixels, hence L 7. Row 1 is stored as 4032 x 3024 with orientation 6, so it
    // reads P 12. A 3840 x 2160 photo reads 4K instead of 8.
    const char* tags[] = {"", "P 12", "L 7", "L 4K", "P 12"};
    // Rows 2 and 3 show no P3 label for different reasons: set 3 has no record at all, and the
    // record of set 2 names sRGB.
    const bool p3[] = {false, true, false, false, true};
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(v.bldTextField[n]->text(), counts[n]) << n;
        EXPECT_TRUE(rig.onScreen(v.orientationLabel[n])) << n;
        EXPECT_EQ(v.orientationLabel[n]->text(), tags[n]) << n;
        EXPECT_EQ(rig.onScreen(v.p3Label[n]), p3[n]) << n;
        EXPECT_TRUE(rig.onScreen(v.blSegment[n])) << n;
    }
    // Slot 4 holds set 1 with its 12 photos. The list inside a slot counts from 0, so index 11 is
    // photo 012.
    EXPECT_EQ(rig.home.state.window.ptrsToPhotosInSubDir[4].size(), 12u);
    EXPECT_EQ(rig.home.state.window.ptrsToPhotosInSubDir[4][11],
              (sets() / "bl_001" / "zlt_01_012.jpg").string());

    // The segment opens the thumbnail maker for its row.
    v.blSegment[2]->sendActionsForControlEvents(ui::ValueChanged);
    // blAction holds the row that was used and ibAction is 0. Opening a set from the picture gives
    // the reverse, ibAction 1 and blAction 0.
    EXPECT_EQ(rig.home.state.blAction, 2);
    EXPECT_EQ(rig.home.state.ibAction, 0);
    EXPECT_EQ(rig.host.calls.back(), "presentThumbnailMakerAC:2");

    // Row fields are display-only.
    EXPECT_FALSE(rig.home.textFieldShouldBeginEditing(*v.blbTextField[1]));
}

// Five sets are more than any layout here shows, so the row counts are set by the layout and not
// by a shortage of sets.
TEST_F(HomeScreenTest, RowsPerLayoutClass) {
    for (int s = 1; s <= 5; ++s) makeSet(docs(), s, 2);
    orderSetsByNumber(docs());
    struct Case {
        const char* name;
        HomeDeviceClass d;
        ui::Size screen;
        int orientation;
        int rows;
        bool segments, tags;
    } cases[] = {
        {"pad", pad(), {1024, 1366}, 1, 4, true, true},
        {"667 portrait", phone667(), {375, 667}, 1, 4, false, false},
        {"667 landscape", phone667(), {667, 375}, 3, 1, true, true},
        {"plain portrait", smallPhone(), {375, 812}, 1, 2, true, true},
        {"large landscape", proPhone(), {852, 393}, 3, 1, true, true},
    };
    // Every case builds a new rig over the same folder, so no view or mode carries over from one
    // layout to the next.
    for (const auto& c : cases) {
        HomeRig rig(docs(), c.d, c.screen, c.orientation);
        EXPECT_EQ(rig.rowNames().size(), static_cast<size_t>(c.rows)) << c.name;
        EXPECT_EQ(rig.onScreen(rig.home.views.blSegment[1]), c.segments) << c.name;
        EXPECT_EQ(rig.onScreen(rig.home.views.orientationLabel[1]), c.tags) << c.name;
        // The window holds six slots whatever the layout shows.
        EXPECT_TRUE(rig.home.state.window.slotFilled[5]) << c.name;
        // Slot 6 is empty because there are only five sets, while slot 5 is filled even where a
        // single row is on screen.
        EXPECT_FALSE(rig.home.state.window.slotFilled[6]) << c.name;
    }
}

// Set 7 is the newest and therefore the main picture. Its 1600 x 1200 size gives the 4:3 ratio
// used below, and set 1 becomes the second picture.
TEST_F(HomeScreenTest, PictureShowsTheFirstSetAtDisplaySize) {
    makeSet(docs(), 1, 2, {3024, 4032, 1, std::nullopt});
    makeSet(docs(), 7, 3, {1600, 1200, 1, std::nullopt});
    orderSetsByNumber(docs());
    HomeRig rig(docs(), phone667(), {375, 667});
    auto& v = rig.home.views;
    ASSERT_TRUE(rig.onScreen(v.imageButton1));
    // Decoded off the main thread: nothing was decoded there.
    rig.home.finishPictureDecodes();
    // Read after the decodes have finished, so the zero covers the whole decoding work and not
    // just the part done so far.
    EXPECT_EQ(rig.home.pictureDecodesOnMainThread(), 0);
    const ui::Image& img = v.imageButton1->image();
    ASSERT_FALSE(img.isNull());
    // Decoded to cover the wheel view in pixels, not the photo's 1600 x 1200.
    const ui::Rect wheel = v.customNavThumbwheelView->frame();
    EXPECT_LT(img.pixelWidth(), 1600);
    // A loose lower bound. With a wheel view 375 points wide, the right side is 750 / 2 = 375, so
    // an image of 188 pixels or more passes.
    EXPECT_GE(img.pixelWidth() * 2, static_cast<int>(std::min(wheel.width() * 2, 1600.0)) / 2);
    EXPECT_EQ(v.imageButton_Label[1]->text(), "07");
    EXPECT_TRUE(rig.onScreen(v.imageButton_Label[1]));
    // Landscape picture in the view: width less the margin, height by the aspect ratio.
    // Landscape picture limited by the view's height: height less the margin, width by the aspect ratio.
    EXPECT_DOUBLE_EQ(v.imageButton1->frame().height(), wheel.height() - 15);
    // The width follows from the height: in a wheel view 215 points high the picture is 200 high
    // and 200 * 4 / 3, about 266.67, wide.
    EXPECT_NEAR(v.imageButton1->frame().width(), (wheel.height() - 15) * 4 / 3, 1e-3);
    // This is the photo's own width of 3024, not the width of a decoded image, and index 2 belongs
    // to the second newest set.
    EXPECT_EQ(rig.home.state.imageButtonPictureWidth[2], 3024);
}

TEST_F(HomeScreenTest, ABrokenOrOddFirstPhotoShowsNoPicture) {
    const fs::path dir = sets() / "bl_009";
    fs::create_directories(dir);
    // The first file is odd in two ways: its name has no underscore and its bytes are not an
    // image. The 10 is the length of the text without its terminating zero.
    platform::files::writeAtomically(dir / "nounderscore.jpg", "not a jpeg", 10);
    platform::files::writeAtomically(dir / "second.jpg", "not a jpeg", 10);
    HomeRig rig(docs(), proPhone(), {393, 852});
    auto& v = rig.home.views;
    // The button has to exist even though its photo cannot be decoded. The check stops the test
    // before the pointer is used.
    ASSERT_TRUE(v.imageButton1);
    rig.home.finishPictureDecodes();
    // The 1 x 1 placeholder stays; the label stays empty.
    EXPECT_EQ(v.imageButton1->image().pixelWidth(), 1);
    EXPECT_EQ(v.imageButton_Label[1]->text(), "");
    // The row still shows the file name, so a set whose first photo cannot be decoded does not
    // vanish from the list.
    EXPECT_EQ(rig.rowNames(), std::vector<std::string>{"nounderscore.jpg"});
}

TEST_F(HomeScreenTest, TapOpensTheFirstSetUnlessAModeIsOn) {
    makeSet(docs(), 1, 2);
    makeSet(docs(), 2, 2);
    orderSetsByNumber(docs());
    HomeRig rig(docs(), proPhone(), {393, 852});
    rig.home.singleTapDetectedForImageButton1();
    EXPECT_EQ(rig.host.calls.back(), "startDisplayVC:1:bl_002");
    EXPECT_EQ(rig.home.state.ibAction, 1);
    EXPECT_EQ(rig.home.state.blAction, 0);
    rig.home.enEditButtonAction();
    // Counted after delete mode has been switched on, so calls made by entering the mode cannot
    // blur the comparison with the count after the tap.
    const size_t before = rig.host.count("startDisplayVC");
    rig.home.singleTapDetectedForImageButton1();
    EXPECT_EQ(rig.host.count("startDisplayVC"), static_cast<int>(before));
}

TEST_F(HomeScreenTest, WheelBandMovesTheWindowAndRefreshesOnce) {
    for (int s = 1; s <= 6; ++s) makeSet(docs(), s, 2);
    orderSetsByNumber(docs());
    HomeRig rig(docs(), proPhone(), {393, 852});
    auto& h = rig.home;
    const float s = h.state.customNavThumbwheelContentOffsetY_demarc;
    // A band height of zero would turn all the offsets below into 0 and make the wheel moves
    // meaningless, so the test stops here.
    ASSERT_GT(s, 0);
    // Building the rig has already run passes and refreshes, so the checks compare against these
    // starting values instead of fixed numbers.
    const int passes = h.passCount(), refreshes = h.imageRefreshCount(), builds = h.thumbwheelBuildCount();
    // Halfway into a band is the clearest position: 3.5 bands down lies in band 3. With six sets,
    // offset 3 puts set 6 - 3 = 3 in the first row.
    h.views.customNavThumbwheel->setContentOffset(ui::Point(0, 3.5 * s));
    EXPECT_EQ(h.state.blPtrOffset, 3);
    EXPECT_EQ(h.passCount() - passes, 1);
    EXPECT_EQ(h.imageRefreshCount() - refreshes, 1);
    EXPECT_EQ(h.thumbwheelBuildCount(), builds);  // the turning wheel is not rebuilt
    EXPECT_EQ(rig.rowNames().front(), "zlt_03_001.jpg");
    h.finishPictureDecodes();
    EXPECT_EQ(h.views.imageButton_Label[1]->text(), "03");
    // Within the same band nothing more happens.
    h.views.customNavThumbwheel->setContentOffset(ui::Point(0, 3.7 * s));
    // Still compared with the counts from before the first move, so a difference of 1 means the
    // shift from 3.5 to 3.7 bands added no pass.
    EXPECT_EQ(h.passCount() - passes, 1);
    EXPECT_EQ(h.imageRefreshCount() - refreshes, 1);
    // A fling past the last set stops at it.
    h.views.customNavThumbwheel->setContentOffset(ui::Point(0, 11.9 * s));
    // Position 11.9 would be band 11, but six sets allow offsets 0 to 5 only. The offset is held
    // at 5, which puts set 1 in the first row.
    EXPECT_EQ(h.state.blPtrOffset, 5);
    EXPECT_EQ(rig.rowNames().front(), "zlt_01_001.jpg");
    // The wheel must also come to rest, or it would go on turning past the last set while the rows
    // stand still.
    EXPECT_FALSE(h.views.customNavThumbwheel->isDecelerating());
}

TEST_F(HomeScreenTest, ArrowKeysStepOneSetWhileThePointerIsOnTheWheel) {
    for (int s = 1; s <= 3; ++s) makeSet(docs(), s, 2);
    orderSetsByNumber(docs());
    HomeRig rig(docs(), proPhone(), {393, 852});
    auto& h = rig.home;
    ui::Window window(ui::Size(393, 852));
    // The driver sends its hover through a window, so the rig's root view has to be placed in one
    // first.
    window.setRootView(rig.host.rootView());
    ui::UiDriver driver(window);
    const ui::KeyPress down = key(ui::keys::kDownArrow), up = key(ui::keys::kUpArrow);

    // The return value tells whether the home screen consumed the key. False leaves it to others.
    EXPECT_FALSE(h.pressesBegan(down));  // pointer elsewhere: handed on
    driver.hover(ui::UiDriver::centerOf(*h.views.customNavThumbwheelView));
    ASSERT_TRUE(h.state.homeViewHoverIsActive);
    const float s = h.state.customNavThumbwheelContentOffsetY_demarc;

    EXPECT_TRUE(h.pressesBegan(down));
    EXPECT_EQ(h.state.blPtrOffset, 1);
    // A step puts the wheel in the middle of the new band, 1.5 bands for offset 1, so rounding
    // cannot tip it into a neighbouring band.
    EXPECT_FLOAT_EQ(static_cast<float>(h.views.customNavThumbwheel->contentOffset().y), 1.5f * s);
    EXPECT_FALSE(h.state.customNavThumbwheelUpdate);
    EXPECT_EQ(rig.rowNames().front(), "zlt_02_001.jpg");
    EXPECT_TRUE(h.pressesBegan(down));
    EXPECT_EQ(h.state.blPtrOffset, 2);
    EXPECT_TRUE(h.pressesBegan(down));  // the oldest set: nothing more
    // Three sets give offsets 0 to 2. At the end the key is still consumed, but the offset does
    // not grow to 3.
    EXPECT_EQ(h.state.blPtrOffset, 2);
    EXPECT_TRUE(h.pressesBegan(up));
    EXPECT_EQ(h.state.blPtrOffset, 1);
    EXPECT_EQ(rig.rowNames().front(), "zlt_02_001.jpg");
    EXPECT_TRUE(h.pressesBegan(key(ui::keys::kSpace)));  // consumed, nothing happens
    EXPECT_EQ(h.state.blPtrOffset, 1);
    EXPECT_TRUE(h.pressesEnded(up));

    driver.hover(ui::Point(5, 5));
    // The flag follows the pointer in both directions. If it stayed set after leaving the wheel,
    // the arrow keys would go on being consumed.
    EXPECT_FALSE(h.state.homeViewHoverIsActive);
    EXPECT_FALSE(h.pressesBegan(down));
}

TEST_F(HomeScreenTest, ThreeHundredSetsAreAllReachable) {
    const fs::path first = makeSet(docs(), 1, 2);
    // The bytes of this one photo serve for the 598 files of the other 299 sets.
    const auto bytes = platform::files::readAll(first / "zlt_01_001.jpg").value();
    for (int s = 2; s <= 300; ++s) {
        const fs::path dir = sets() / platform::str::format("bl_%03d", s);
        fs::create_directories(dir);
        for (int n = 1; n <= 2; ++n) {
            // The set number is padded to two digits but grows beyond that: set 7 gives
            // zlt_07_001.jpg and set 100 gives zlt_100_001.jpg. As plain text zlt_100 sorts before
            // zlt_99, so names alone do not give the numeric order.
            const fs::path p = dir / platform::str::format("zlt_%02d_0%02d.jpg", s, n);
            platform::files::writeAtomically(p, bytes.data(), bytes.size());
        }
    }
    orderSetsByNumber(docs());
    HomeRig rig(docs(), proPhone(), {393, 852});
    auto& h = rig.home;
    const float s = h.state.customNavThumbwheelContentOffsetY_demarc;
    h.views.customNavThumbwheel->setContentOffset(ui::Point(0, 299.5 * s));
    // Offset 299 is the last of 300 sets. No older set follows it, which is why only one row is
    // left.
    EXPECT_EQ(h.state.blPtrOffset, 299);
    EXPECT_EQ(rig.rowNames(), std::vector<std::string>{"zlt_01_001.jpg"});
    h.views.customNavThumbwheel->setContentOffset(ui::Point(0, 200.5 * s));
    EXPECT_EQ(h.state.blPtrOffset, 200);
    // The first row shows set 300 minus the offset: 200 gives set 100, and the arrow step to 201
    // below gives set 99.
    EXPECT_EQ(rig.rowNames().front(), "zlt_100_001.jpg");
    // An arrow step beyond the 150th set lands where the rows say.
    h.state.homeViewHoverIsActive = true;
    h.pressesBegan(key(ui::keys::kDownArrow));
    EXPECT_EQ(h.state.blPtrOffset, 201);
    // Computes the band again from the wheel's real position. Wheel and rows must agree, or the
    // next scroll event would make the rows jump.
    EXPECT_EQ(thumbwheelBand(h.views.customNavThumbwheel->contentOffset().y, s), 201);
    EXPECT_EQ(rig.rowNames().front(), "zlt_99_001.jpg");
}

TEST_F(HomeScreenTest, ToolbarIsBuiltOnceAndFollowsTheModes) {
    makeSet(docs(), 1, 2);
    makeSet(docs(), 2, 2);
    orderSetsByNumber(docs());
    HomeRig rig(docs(), proPhone(), {393, 852});
    auto& h = rig.home;
    auto c = rig.host.containerView2();
    // Two more calls on top of the toolbar the rig already has. The count of 1 shows that a
    // repeated call replaces or keeps it and does not add another.
    h.configMainToolbar();
    h.configMainToolbar();
    EXPECT_EQ(toolbarsIn(*c), 1);
    for (auto& b : {h.views.mainToolbarDeleteButton, h.views.mainToolbarShareButton,
                    h.views.toolbarMenuButton, h.views.vizodVideoMakerButton, h.views.vizodCameraButton}) {
        ASSERT_TRUE(rig.onScreen(b));
    }
    // The middle of the right third of the width: 393 * 5 / 6 = 327.5.
    EXPECT_DOUBLE_EQ(h.views.vizodCameraButton->center().x, 393 * 5 / 6.0);
    EXPECT_EQ(h.views.mainToolbar->center(), ui::Point(196.5, 810));
    h.views.vizodCameraButton->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_EQ(rig.host.calls.back(), "vizodCameraButtonAction");

    // The toolbar stays at the bottom of the visible area when the home container scrolls.
    c->setContentSize(ui::Size(393, 1200));
    c->setContentOffset(ui::Point(0, 100));
    // The toolbar lies inside the scrolling container, so its centre has to move by the scroll
    // offset to look fixed: 810 + 100 = 910.
    EXPECT_DOUBLE_EQ(h.views.mainToolbar->center().y, 910);
    c->setContentOffset(ui::Point(0, 0));

    // Delete mode from the toolbar: trash buttons on the rows with sets, "Done" in slot 1.
    h.views.mainToolbarDeleteButton->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_TRUE(h.state.lockoutDueToEditRows);
    EXPECT_EQ(h.views.mainToolbarDeleteButton->titleForState(ui::StateNormal), "Done");
    EXPECT_TRUE(rig.onScreen(h.views.editButtonForRow[1]));
    EXPECT_TRUE(rig.onScreen(h.views.editButtonForRow[2]));
    EXPECT_FALSE(rig.onScreen(h.views.editButtonForRow[3]));
    EXPECT_FALSE(h.views.blSegment[1]->isEnabledForSegment(0));
    // Asks the host for the container again instead of using c, so the count is taken on the
    // container that is in use after the rows changed.
    EXPECT_EQ(toolbarsIn(*rig.host.containerView2()), 1);

    // The share slot is refused while deleting: only the toolbar is rebuilt.
    h.enPublishButtonAction();
    // The two modes exclude each other and the first one wins. The share test checks the same rule
    // the other way round.
    EXPECT_FALSE(h.state.lockoutDueToPublish);
    EXPECT_FALSE(rig.onScreen(h.views.shareButtonForRow[1]));

    // Done: back to the newest set, rows rebuilt, trash symbol again.
    h.state.blPtrOffset = 1;
    h.views.mainToolbarDeleteButton->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_FALSE(h.state.lockoutDueToEditRows);
    // The offset was set to 1 just before so that the return to 0 shows. Leaving share mode, in
    // contrast, keeps the offset.
    EXPECT_EQ(h.state.blPtrOffset, 0);
    EXPECT_EQ(h.views.mainToolbarDeleteButton->titleForState(ui::StateNormal), "");
    EXPECT_FALSE(rig.onScreen(h.views.editButtonForRow[1]));
    EXPECT_EQ(rig.host.calls.back(), "configSwipeGestureRecognizers:1");
    EXPECT_EQ(toolbarsIn(*rig.host.containerView2()), 1);
}

TEST_F(HomeScreenTest, ConfirmedDeleteRemovesOnlyThatSet) {
    for (int s = 1; s <= 3; ++s) makeSet(docs(), s, 2);
    orderSetsByNumber(docs());
    HomeRig rig(docs(), proPhone(), {393, 852});
    auto& h = rig.home;
    h.enEditButtonAction();
    h.views.editButtonForRow[2]->sendActionsForControlEvents(ui::TouchUpInside);
    // The tap only asks the host and leaves the row number pending. The set is removed by the
    // confirmation that follows.
    EXPECT_EQ(rig.host.pendingDeleteRow, 2);
    rig.host.confirmDelete();
    auto left = platform::files::listDirectory(sets());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"bl_001", "bl_003"}));
    // The older set moves up to fill the gap, so row 2 now stands for set 1. Row numbers are valid
    // only until the next delete.
    EXPECT_EQ(rig.rowNames(), (std::vector<std::string>{"zlt_03_001.jpg", "zlt_01_001.jpg"}));
    // Delete mode outlasts a single delete, so further sets can be removed without switching it on
    // again.
    EXPECT_TRUE(h.state.lockoutDueToEditRows);
    EXPECT_TRUE(rig.onScreen(h.views.editButtonForRow[1]));
    EXPECT_TRUE(rig.onScreen(h.views.editButtonForRow[2]));
    EXPECT_FALSE(rig.onScreen(h.views.editButtonForRow[3]));

    // Scrolling anything leaves the delete mode at the newest set.
    h.views.customNavThumbwheel->setContentOffset(ui::Point(0, 10));
    EXPECT_FALSE(h.state.lockoutDueToEditRows);
    EXPECT_FALSE(rig.onScreen(h.views.editButtonForRow[1]));

    // Deleting the last sets ends the mode and drops the delete and share slots.
    h.enEditButtonAction();
    h.editForRowAction(1);
    rig.host.confirmDelete();
    // Row 1 again, because the remaining set has moved up into it.
    h.editForRowAction(1);
    rig.host.confirmDelete();
    EXPECT_TRUE(platform::files::listDirectory(sets()).empty());
    // No Done was pressed: with no set left to delete, the mode ends by itself.
    EXPECT_FALSE(h.state.lockoutDueToEditRows);
    EXPECT_FALSE(rig.onScreen(h.views.mainToolbarDeleteButton));
    EXPECT_FALSE(rig.onScreen(h.views.mainToolbarShareButton));
    EXPECT_TRUE(rig.onScreen(h.views.vizodCameraButton));
}

TEST_F(HomeScreenTest, ShareModeDecoratesRowsAndEmptiesTmpWhenDone) {
    makeSet(docs(), 1, 2);
    makeSet(docs(), 2, 2);
    orderSetsByNumber(docs());
    fs::create_directories(docs() / "Tmp" / "pkg");
    // Together with the folder pkg this gives Tmp both a file and a directory, so emptying it has
    // to handle either kind.
    platform::files::writeAtomically(docs() / "Tmp" / "a.zltx", "x", 1);
    HomeRig rig(docs(), proPhone(), {393, 852});
    auto& h = rig.home;
    h.views.mainToolbarShareButton->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_TRUE(h.state.lockoutDueToPublish);
    EXPECT_TRUE(rig.onScreen(h.views.shareButtonForRow[1]));
    EXPECT_TRUE(rig.onScreen(h.views.shareButtonForRow[2]));
    EXPECT_FALSE(rig.onScreen(h.views.shareButtonForRow[3]));
    EXPECT_EQ(h.views.mainToolbarShareButton->titleForState(ui::StateNormal), "Done");
    h.views.shareButtonForRow[2]->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_EQ(rig.host.calls.back(), "configShareSupportv3:2");

    // Deleting is refused while sharing; scrolling does not end the mode.
    h.enEditButtonAction();
    EXPECT_FALSE(h.state.lockoutDueToEditRows);
    h.views.customNavThumbwheel->setContentOffset(
        ui::Point(0, 1.5 * h.state.customNavThumbwheelContentOffsetY_demarc));
    // The same kind of wheel move ends delete mode, so the scroll handling has to tell the two
    // modes apart.
    EXPECT_TRUE(h.state.lockoutDueToPublish);

    // Taken after the scroll, so the one extra build expected below belongs to leaving the mode
    // alone.
    const int builds = h.thumbwheelBuildCount();
    h.views.mainToolbarShareButton->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_FALSE(h.state.lockoutDueToPublish);
    EXPECT_FALSE(rig.onScreen(h.views.shareButtonForRow[1]));
    EXPECT_TRUE(h.views.blSegment[1]->isEnabledForSegment(0));
    EXPECT_EQ(h.thumbwheelBuildCount(), builds + 1);
    EXPECT_TRUE(platform::files::listDirectory(docs() / "Tmp").empty());
    // Only the contents go. The folder itself must stay.
    EXPECT_TRUE(fs::exists(docs() / "Tmp"));
    // Offset 1 comes from the scroll to 1.5 bands while sharing.
    EXPECT_EQ(h.state.blPtrOffset, 1);  // the window keeps its offset
}

TEST_F(HomeScreenTest, EmptyHomeHasToolbarButNoWheel) {
    HomeRig rig(docs(), proPhone(), {393, 852});
    auto& h = rig.home;
    EXPECT_FALSE(h.views.customNavThumbwheelView);
    EXPECT_EQ(h.thumbwheelBuildCount(), 0);
    EXPECT_TRUE(rig.onScreen(h.views.toolbarMenuButton));
    EXPECT_TRUE(rig.onScreen(h.views.vizodCameraButton));
    EXPECT_FALSE(rig.onScreen(h.views.mainToolbarDeleteButton));
    EXPECT_FALSE(rig.onScreen(h.views.vizodVideoMakerButton));
    EXPECT_TRUE(rig.rowNames().empty());
    // Arrow keys are not swallowed on a home screen without a wheel.
    h.state.homeViewHoverIsActive = true;
    // The hover flag is set by hand since there is no wheel to point at. The extra pass also shows
    // that an empty home can be processed again.
    h.processDocsDir(0, 0);
    EXPECT_FALSE(h.pressesBegan(ui::KeyPress{ui::keys::kDownArrow, {}}));
}

TEST_F(HomeScreenTest, DigitFieldsStoreOneDigitAndCancelRestores) {
    HomeRig rig(docs(), proPhone(), {393, 852});
    auto& h = rig.home;
    auto& d = rig.store;
    // The stored key and the field's tag share the digit's position: tag 103 belongs to
    // mvcSecretCodeTF_3 and tag 105 to mvcSecretCodeTF_5.
    d.setInteger("mvcSecretCodeTF_3", 4);
    d.setInteger("mvcSecretCodeTF_5", 6);
    auto f3 = std::make_shared<ui::TextField>(ui::Rect(0, 0, 40, 40));
    f3->setTag(103);
    f3->keyboardType = ui::KeyboardType::NumberPad;
    // As the delegate, the home screen learns when editing begins and ends, and that is where a
    // digit is stored or left alone.
    f3->setDelegate(&h);
    auto f5 = std::make_shared<ui::TextField>(ui::Rect(0, 50, 40, 40));
    f5->setTag(105);
    f5->setDelegate(&h);
    rig.host.rootView()->addSubview(f3);
    rig.host.rootView()->addSubview(f5);
    ui::Window window(ui::Size(393, 852));
    window.setRootView(rig.host.rootView());

    // Code fields may be edited, while the row fields, which use the same delegate method, refuse
    // it.
    EXPECT_TRUE(h.textFieldShouldBeginEditing(*f3));
    ASSERT_TRUE(f3->becomeFirstResponder());
    f3->insertText("7");
    h.mvcNumberPadDoneAction();
    EXPECT_EQ(d.integerForKey("mvcSecretCodeTF_3"), 7);

    // Leaving without typing keeps the stored digit.
    ASSERT_TRUE(f5->becomeFirstResponder());
    f5->resignFirstResponder();
    // The field was empty when it lost focus. An empty field must not be read as 0 and overwrite
    // the stored 6.
    EXPECT_EQ(d.integerForKey("mvcSecretCodeTF_5"), 6);

    // Cancel puts the text back and stores nothing.
    f3->setText("");
    ASSERT_TRUE(f3->becomeFirstResponder());
    f3->insertText("9");
    h.mvcNumberPadCancelAction();
    EXPECT_FALSE(f3->isFirstResponder());
    // The text returns to what it was when editing began, which is the empty text set above, and
    // not to the stored 7.
    EXPECT_EQ(f3->text(), "");
    EXPECT_EQ(d.integerForKey("mvcSecretCodeTF_3"), 7);

    // Several digits are not a digit.
    ASSERT_TRUE(f5->becomeFirstResponder());
    f5->insertText("12");
    f5->resignFirstResponder();
    EXPECT_EQ(d.integerForKey("mvcSecretCodeTF_5"), 6);
}

}  // namespace
