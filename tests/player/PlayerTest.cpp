// The player opened through the hand-over, driven headless: the first
// view, playback, the transport bar, and Save/Reset acting on the set's photos.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "PlayerFixtures.h"
#include "platform/foundation/Files.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Encode.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/Window.h"
#include "player/DisplayVC.h"
#include "player/PlayerHandOver.h"
#include "player/RecordingHandOverHost.h"
#include "store/MipMarks.h"
#include "store/SetLists.h"
#include "support/TestMain.h"

using namespace vd;
namespace fs = std::filesystem;
namespace ui = platform::ui;

namespace {

// Keeps the order of getPhotosOfSet, so comparisons check both which files are there and how they
// are listed.
std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& p : getPhotosOfSet(dir)) out.push_back(p.filename().string());
    return out;
}

// Compares photos by their decoded pixels, so a changed metadata record alone makes no difference.
std::vector<std::uint8_t> pixelsOf(const fs::path& p) {
    auto img = platform::imageio::decodeImage(p);
    return img ? img->pixels : std::vector<std::uint8_t>{};
}

// Opens the player through a PlayerHandOver with a recording host, a temporary directory and an
// offscreen window. Time passes only when a test advances the loop, directly or through the
// driver. The loop is declared first and thus destroyed last, after the objects that may schedule
// work on it.
class PlayerTest : public ::testing::Test {
  protected:
    vdtest::ManualLoopScope loop;
    vdtest::TempDir tmp;
    fs::path vududadoro = tmp.path() / "Documents" / "Vududadoro";
    RecordingHandOverHost host{vududadoro};
    ui::Window window{ui::Size(390, 844)};
    ui::UiDriver driver{window};
    std::shared_ptr<PlayerHandOver> handOver = std::make_shared<PlayerHandOver>(host);

    // The player's views go into the host's container, so it must be in the window for the
    // driver's taps to reach them.
    PlayerTest() { window.setRootView(host.container()); }
    // The hand-over is released first, then work still queued runs while the loop, host and window
    // exist. Members are destroyed only after this body.
    ~PlayerTest() override {
        handOver.reset();
        loop.loop().runPending();
    }

    // Gives null when the hand-over refused to open the directory.
    std::shared_ptr<DisplayVC> open(const std::string& subDir) {
        handOver->startDisplayVC(1, subDir);
        driver.settle();
        return handOver->displayVC();
    }
    // Plays from the first view, then pauses on photo k with the transport commands.
    void goToPhoto(DisplayVC& vc, int k) {
        // The jump to the beginning also pauses, so the k - 1 steps start from a known photo: k =
        // 3 takes two steps.
        vc.triggerDisplayVCWithPlaybackNum(kGoToBeginning);
        for (int i = 1; i < k; ++i) vc.triggerDisplayVCWithPlaybackNum(kStepForward);
        driver.settle();
    }
    // Setting the index does not stand for a user's touch by itself, so the event is sent
    // explicitly. Items 0, 1 and 2 set begin, MIP and end at the shown photo, 3 is Reset and 5 is
    // Save.
    void choose(DisplayVC& vc, int item) {
        auto& seg = *vc.displayView->usSegment;
        seg.setSelectedSegmentIndex(item);
        seg.sendActionsForControlEvents(ui::ValueChanged);
        driver.settle();
    }
    // The slowest starting speed is 2 photos a second, so 0.6 s is enough for at least one photo
    // to be shown.
    void startPlaying(DisplayVC& vc) {
        driver.tap(*vc.displayView);
        driver.advance(0.6);
    }
};

}  // namespace

// The counts lie around the limits of the starting speed: 14 and 15 photos differ by one yet start
// at 5 and 30. Five photos are too few for a slider.
TEST_F(PlayerTest, OpeningRemovesTheToolbarAndShowsTheFirstPhotoAtTheStartingSpeed) {
    struct Case {
        int count;
        const char* prefix;
        int fps;
        const char* label;  // nullptr: no slider
    } cases[] = {
        {5, "zlt_", 2, nullptr}, {14, "zlt_", 5, "5"}, {15, "zlt_", 30, "30"}, {20, "zltx_", 15, "15"}};
    int setNumber = 1;
    for (const Case& c : cases) {
        const std::string dir = "bl_00" + std::to_string(setNumber);
        playertest::makeSet(vududadoro / dir, setNumber, c.count, false, c.prefix);
        // Cleared for each set, so that front() below is the first call made by this opening.
        host.calls.clear();
        auto vc = open(dir);
        ASSERT_TRUE(vc);
        EXPECT_EQ(host.calls.front(), "removeMainToolbar");
        EXPECT_TRUE(handOver->lockoutDueToDisplayVC());
        ASSERT_TRUE(vc->initPhotoIV);
        EXPECT_FALSE(vc->initPhotoIV->image().isNull());
        EXPECT_EQ(vc->initPhotoIV->image().size(), ui::Size(64, 48));  // the photo's own size
        EXPECT_EQ(vc->initSpeedSel, c.fps) << c.count;
        if (c.label) {
            ASSERT_TRUE(vc->initSpeedSelLabel);
            EXPECT_EQ(vc->initSpeedSelLabel->text(), c.label);
            EXPECT_TRUE(vc->initSpeedSelSlider->isDescendantOf(vc->displayView.get()));
        } else {
            EXPECT_FALSE(vc->initSpeedSelSlider);
        }
        ++setNumber;
    }
}

// A finger leaving the slider can look like a swipe to the right, which would close the player.
// The first swipe must therefore change nothing, and the second, after the quarter second, must
// close it.
TEST_F(PlayerTest, SwipeRightIsIgnoredUntilAQuarterSecondAfterTheSlider) {
    playertest::makeSet(vududadoro / "bl_001", 1, 10);
    auto vc = open("bl_001");
    vc->initSpeedSelSlider->setValue(0.119f);
    vc->initSpeedSelSlider->sendActionsForControlEvents(ui::ValueChanged);
    EXPECT_EQ(vc->initSpeedSel, 10);
    EXPECT_EQ(vc->initSpeedSelLabel->text(), "10");
    host.calls.clear();
    driver.advance(0.1);
    driver.swipe(*vc->displayView, ui::SwipeRight);  // 0.22 s after the change
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(handOver->displayVC());
    // About 0.42 s have now passed since the slider change, well beyond the limit.
    driver.advance(0.2);
    driver.swipe(*vc->displayView, ui::SwipeRight);
    // The whole list is compared, so both the calls and their order on closing are fixed.
    const std::vector<std::string> closing = {"removeHomeScrollView", "switchLayoutFlagsAfterPlayer",
                                              "updateUI:3", "configMainToolbar",
                                              "configSwipeGestureRecognizers:1"};
    EXPECT_EQ(host.calls, closing);
    EXPECT_FALSE(handOver->displayVC());
    EXPECT_FALSE(handOver->lockoutDueToDisplayVC());
}

TEST_F(PlayerTest, ATapPlaysTheSetAndTheBarShowsPausedAtTheEnd) {
    playertest::makeSet(vududadoro / "bl_001", 1, 10);
    auto vc = open("bl_001");
    vc->initSpeedSelSlider->setValue(0.119f);  // 10 fps: frame interval 6
    vc->initSpeedSelSlider->sendActionsForControlEvents(ui::ValueChanged);
    driver.advance(0.3);
    driver.tap(*vc->displayView);
    EXPECT_TRUE(vc->inViewTwo);
    // 60 refreshes a second divided by 10 photos a second.
    EXPECT_EQ(vc->engine.ctAction, 6);
    driver.advance(0.1);
    driver.settle();
    EXPECT_EQ(vc->displayView->photoCntrLabel->text(), "1/10");
    EXPECT_EQ(vc->displayView->fpsRateLabel->text(), "10");
    EXPECT_FALSE(vc->displayView->imageView->image().isNull());
    // The pause icon is shown while photos play, so true means playing.
    EXPECT_TRUE(vc->displayView->pbCtlrView->iconIsAtPause);
    // 1.1 s in total is past the tenth photo at 1.0 s, so playback has ended by itself.
    driver.advance(1.0);
    EXPECT_EQ(vc->displayView->photoCntrLabel->text(), "10/10");
    EXPECT_FALSE(vc->displayView->pbCtlrView->iconIsAtPause);
    EXPECT_TRUE(vc->engine.timerInvalidated);

    // Play again: one photo view only, however often playback starts.
    driver.tap(*vc->displayView->pbCtlrView->playButton());
    driver.advance(1.2);
    // Counted by identifier, because a second photo view on top of the first would look the same
    // on screen.
    const auto& subs = vc->displayView->subviews();
    EXPECT_EQ(std::count_if(subs.begin(), subs.end(),
                            [](const ui::ViewPtr& v) { return v->accessibilityIdentifier() == "photoView"; }),
              1);
    // The recognizers must not pile up with each start either.
    EXPECT_EQ(vc->displayView->imageView->gestureRecognizers().size(), 2u);
}

// On the iPhone X style layout photo 1 is shown with a new transport bar; the
// bar is replaced after the tap on the old bar's own button has run its
// course (AddressSanitizer reports the old bar's use after free otherwise).
TEST_F(PlayerTest, GoingBackToPhotoOneFromTheBarOnAnIPhoneXStyleLayout) {
    // Set before opening, since the layout flag is checked on the view right after it.
    host.iPhoneXFlag = true;
    playertest::makeSet(vududadoro / "bl_001", 1, 10);
    auto vc = open("bl_001");
    ASSERT_TRUE(vc->displayView->iPhoneXstyle);
    startPlaying(*vc);
    // Ten photos at 5 a second need 2 s. The loop ends as soon as the timer stops, and the bound
    // of 20 rounds keeps a playback that never ends from hanging the test.
    for (int i = 0; i < 20 && !vc->engine.timerInvalidated; ++i) driver.advance(0.5);
    driver.settle();
    ASSERT_EQ(vc->displayView->photoCntrLabel->text(), "10/10");
    // The last step goes back from photo 1. The label stays, but the bar must still be replaced.
    struct Step {
        const char* button;
        const char* label;
    } steps[] = {{"goToBeginning", "1/10"}, {"fwdOne", "2/10"}, {"backOne", "1/10"}, {"backOne", "1/10"}};
    for (const Step& st : steps) {
        // A weak pointer, since a strong one held here would keep the old bar alive and hide
        // whether it was released.
        std::weak_ptr<PbCtlrView> oldBar = vc->displayView->pbCtlrView;
        ui::ViewPtr b = driver.find(st.button);
        ASSERT_TRUE(b) << st.button;
        ASSERT_TRUE(b->isDescendantOf(oldBar.lock().get()));
        // Drops the test's own hold on the button before the tap and looks it up again, so only
        // the player decides how long it lives.
        b.reset();
        driver.tap(*driver.find(st.button));
        driver.settle();
        EXPECT_EQ(vc->displayView->photoCntrLabel->text(), st.label) << st.button;
        // Read again after the step, since the view may now hold a different bar.
        auto bar = vc->displayView->pbCtlrView;
        EXPECT_FALSE(bar->iconIsAtPause) << "the bar shows paused after a step";
        EXPECT_TRUE(bar->playButton()->isDescendantOf(bar.get()));
        EXPECT_TRUE(bar->isDescendantOf(vc->displayView.get()));
        if (std::string(st.label) == "1/10") {
            EXPECT_TRUE(oldBar.expired()) << "photo 1 brings a new bar";
        }
        // Exactly one bar may remain: a replaced bar left in the view would still take taps.
        const auto& subs = vc->displayView->subviews();
        EXPECT_EQ(std::count_if(subs.begin(), subs.end(),
                                [](const ui::ViewPtr& v) { return v->accessibilityIdentifier() == "pbCtlrView"; }),
                  1);
    }
    // Play from the new bar to the end again.
    driver.tap(*vc->displayView->pbCtlrView->playButton());
    // The new bar must be wired to the engine like the first one.
    EXPECT_TRUE(vc->engine.isRunning());
    for (int i = 0; i < 20 && vc->displayView->photoCntrLabel->text() != "10/10"; ++i) driver.advance(0.5);
    EXPECT_EQ(vc->displayView->photoCntrLabel->text(), "10/10");
}

namespace {

// Keeps the commands in the order in which the bar sends them.
class RecordingBarDelegate : public PbCtlrViewPlaybackDelegate {
  public:
    std::vector<int> commands;
    void toDisplayViewFromPbCtlrView(PbCtlrView&, std::int32_t c) override { commands.push_back(c); }
};

}  // namespace

// Tests the bar by itself in a plain root view, without a player behind it.
TEST_F(PlayerTest, TransportBarButtonsSendTheirCommands) {
    auto bar = ui::make<PbCtlrView>(ui::Rect(0, 0, 362, 50));
    auto d = std::make_shared<RecordingBarDelegate>();
    bar->delegate = d;
    // Set before configTheCtlr, which places the buttons. The centres are 69.4 apart around the
    // middle at 362 / 2 = 181, for example 181 - 69.4 = 111.6.
    bar->shiftAdjust = 69.4f;
    bar->configTheCtlr(428, 1.0);
    EXPECT_TRUE(bar->iconIsAtPause);
    auto root = ui::make<ui::View>(ui::Rect(0, 0, 390, 844));
    root->addSubview(bar);
    window.setRootView(root);
    const double centres[] = {42.2, 111.6, 181, 250.4, 319.8};
    const int sent[] = {kGoToBeginning, kStepBack, kPlayPause, kStepForward, kGoToEnd};
    // A sorted copy: the order of the subviews need not be the order from left to right.
    std::vector<ui::ViewPtr> buttons = bar->subviews();
    std::sort(buttons.begin(), buttons.end(), [](auto& a, auto& b) { return a->center().x < b->center().x; });
    ASSERT_EQ(buttons.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(buttons[static_cast<size_t>(i)]->center().x, centres[i], 1e-3);
        EXPECT_EQ(buttons[static_cast<size_t>(i)]->frame().width(), 60);
    }
    // The bar starts with the pause button, but the two steps before i = 2 leave it paused with
    // the play button installed. The entry in the sorted copy is out of date by then, so the
    // button is picked at the time of the tap.
    for (int i = 0; i < 5; ++i) {
        // The middle place holds whichever play/pause button is installed.
        if (i == 2)
            driver.tap(bar->iconIsAtPause ? *bar->pauseButton() : *bar->playButton());
        else
            driver.tap(*buttons[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(d->commands, std::vector<int>(sent, sent + 5));
    EXPECT_FALSE(bar->iconIsAtPause);  // a step leaves the bar paused
    driver.tap(*bar->playButton());
    EXPECT_TRUE(bar->iconIsAtPause);
    EXPECT_EQ(d->commands.back(), kPlayPause);
    // Without a delegate a tap still toggles and sends nothing.
    bar->delegate.reset();
    driver.tap(*bar->pauseButton());
    EXPECT_FALSE(bar->iconIsAtPause);
    // Five commands from the row and one from the play button; the tap without a delegate added
    // none.
    EXPECT_EQ(d->commands.size(), 6u);
}

// The parameter chooses the file format: true for HEIC, false for JPEG.
class PlayerSaveTest : public PlayerTest, public ::testing::WithParamInterface<bool> {};

// Begin 3, MIP 5 and end 8 on ten photos keep six, and the mark moves to number 5 - 3 + 1 = 3.
// photos[4] is photo 5, and its path stays valid because kept files are not renamed.
TEST_P(PlayerSaveTest, SaveTrimsTheSetAndMarksThePhotoThatStaysMarked) {
    const bool heic = GetParam();
    auto photos = playertest::makeSet(vududadoro / "bl_001", 1, 10, heic);
    // Read before saving, so the record afterwards can be compared field by field.
    const auto before5 = readUserCommentRecord(photos[4]);
    const auto pixels5 = pixelsOf(photos[4]);
    ASSERT_TRUE(before5);
    auto vc = open("bl_001");
    startPlaying(*vc);
    goToPhoto(*vc, 3);
    choose(*vc, 0);
    goToPhoto(*vc, 5);
    choose(*vc, 1);
    goToPhoto(*vc, 8);
    choose(*vc, 2);
    choose(*vc, 5);

    const std::string ext = heic ? ".heic" : ".jpg";
    // The files keep their old numbers, 003 to 008. Only the numbers shown in the player start
    // again from 1.
    std::vector<std::string> kept;
    for (int i = 3; i <= 8; ++i) kept.push_back("zlt_01_00" + std::to_string(i) + ext);
    EXPECT_EQ(names(vududadoro / "bl_001"), kept);
    auto after5 = readUserCommentRecord(photos[4]);
    ASSERT_TRUE(after5);
    // Field 4 counted from 0 carries the mark. Saving must leave all other fields as they were.
    for (std::size_t f = 0; f < before5->fieldCount(); ++f) {
        if (f == 4)
            EXPECT_EQ(after5->field(f), " pMIP");
        else
            EXPECT_EQ(after5->field(f), before5->field(f)) << f;
    }
    // Saving the mark must not recompress the picture, which would change the pixels of a JPEG.
    EXPECT_EQ(pixelsOf(photos[4]), pixels5);
    EXPECT_EQ(vc->displayView->photoCntrLabel->text(), "1/6");
    EXPECT_EQ(vc->engine.numOfPhotosToDisplayCT, 6);
    EXPECT_EQ(vc->engine.applied.usMIP, 3);
    EXPECT_EQ(vc->displayView->usMIP, 3);
    // The player's own list must shrink with the directory, or it would point at removed files.
    EXPECT_EQ(vc->listOfFilesInDocsDir.size(), 6u);

    // A second Save marks the same photo again, none of the others.
    choose(*vc, 4);
    choose(*vc, 5);
    // Each kept photo is checked: the mark is on photo 5 and on no other.
    for (const auto& p : getPhotosOfSet(vududadoro / "bl_001"))
        EXPECT_EQ(checkForMips(p) != 0, p == photos[4]) << p;
}

INSTANTIATE_TEST_SUITE_P(JpegAndHeic, PlayerSaveTest, ::testing::Values(false, true));

// Begin and end at photo 5 keep 5 - 5 + 1 = 1 photo, below the minimum of two, so no file may be
// removed.
TEST_F(PlayerTest, SaveThatWouldKeepOnePhotoIsRefused) {
    playertest::makeSet(vududadoro / "bl_001", 1, 10);
    auto vc = open("bl_001");
    startPlaying(*vc);
    goToPhoto(*vc, 5);
    choose(*vc, 0);
    choose(*vc, 2);  // begin = end = 5
    choose(*vc, 5);
    EXPECT_EQ(names(vududadoro / "bl_001").size(), 10u);
    EXPECT_EQ(vc->engine.numOfPhotosToDisplayCT, 10);
    // The hand-over refuses such a trim on its own too.
    vc->engine.applied.usBegin = 10;
    // Begin 10 without an end keeps only the last of ten photos.
    vc->engine.applied.usEnd = kNone;
    // Goes straight to the hand-over, past the check that the trim control's Save runs into.
    handOver->triggerContainerVCWithNavBack(kNavBackSave);
    EXPECT_EQ(names(vududadoro / "bl_001").size(), 10u);
}

// The played set is deliberately not the newest. Finding the set again by home slot after the
// rotation would trim bl_002 instead of bl_001.
TEST_F(PlayerTest, AfterARotationSaveActsOnlyOnThePlayedSet) {
    playertest::makeSet(vududadoro / "bl_001", 1, 10);
    playertest::makeSet(vududadoro / "bl_002", 2, 10);  // the newest set, home slot 1
    const auto newest = names(vududadoro / "bl_002");
    // The central controller is the window's root: the size change reaches the player as its child.
    auto root = host.parentController().shared_from_this();
    // Replaces the root view set by the fixture, so the host's container has to be added below the
    // new root.
    window.setRootViewController(root);
    root->view()->addSubview(host.container());
    auto vc = open("bl_001");
    startPlaying(*vc);
    // The size change alone must stop playback and go back to the first view.
    window.transitionToSize(ui::Size(844, 390));
    EXPECT_TRUE(vc->engine.timerInvalidated);
    EXPECT_TRUE(vc->inViewOne);
    // The new size is given to the host before the hand-over is told, and the player must then
    // have a width of 844.
    host.setOutSize(ui::Size(844, 390));
    handOver->playerViewDidChangeSize();
    driver.settle();
    // Fetched again, since the hand-over may hold a different controller after the size change.
    vc = handOver->displayVC();
    EXPECT_EQ(vc->nameOfSubDir, "bl_001");
    EXPECT_EQ(vc->inWidth, 844);
    startPlaying(*vc);
    goToPhoto(*vc, 2);
    choose(*vc, 0);
    goToPhoto(*vc, 9);
    choose(*vc, 2);
    choose(*vc, 5);
    // Photos 2 to 9 are kept, which is 9 - 2 + 1 = 8.
    EXPECT_EQ(names(vududadoro / "bl_001").size(), 8u);
    EXPECT_EQ(names(vududadoro / "bl_002"), newest);
}

// During playback a swipe to the right leads back one view and keeps the player open. Only on the
// first view does it close the player.
TEST_F(PlayerTest, SwipeRightDuringPlaybackShowsTheFirstViewAgain) {
    playertest::makeSet(vududadoro / "bl_001", 1, 10);
    auto vc = open("bl_001");
    startPlaying(*vc);
    driver.advance(0.3);
    // After 0.9 s at 5 photos a second playback is past photo 1, so a restart can be told from a
    // continuation.
    ASSERT_GT(vc->engine.photoCntr, 1);
    // Holding the old view keeps it alive, so it can be compared with the new one and its removal
    // from the container checked.
    auto playbackView = vc->displayView;
    driver.swipe(*vc->displayView, ui::SwipeRight);
    EXPECT_TRUE(vc->inViewOne);
    EXPECT_TRUE(vc->engine.timerInvalidated);
    EXPECT_NE(vc->displayView, playbackView);
    EXPECT_TRUE(vc->displayView->isDescendantOf(host.container().get()));
    EXPECT_FALSE(playbackView->superview());
    EXPECT_FALSE(vc->initPhotoIV->image().isNull());
    EXPECT_TRUE(handOver->displayVC());
    driver.tap(*vc->displayView);
    driver.advance(0.21);  // 5 photos a second: the first one after 0.2 s
    // Playback begins again at photo 1 and does not resume where the swipe stopped it.
    EXPECT_EQ(vc->engine.photoCntr, 1);
}

TEST_F(PlayerTest, ResetClearsTheMarksOfThePlayedSet) {
    auto photos = playertest::makeSet(vududadoro / "bl_001", 1, 6);
    auto vc = open("bl_001");
    startPlaying(*vc);
    goToPhoto(*vc, 4);
    // Only a MIP is chosen here, so Save marks photo 4 and removes no file.
    choose(*vc, 1);
    choose(*vc, 5);
    EXPECT_EQ(checkForMips(photos[3]), 1);
    EXPECT_EQ(vc->displayView->listOfFavoritesLabel->text(), "#4");
    EXPECT_EQ(vc->displayView->indexNumOfMIPFromDisplayVC, 4);
    // Reset clears the marks in the files as well as the applied values, and keeps all six photos.
    choose(*vc, 3);
    for (const auto& p : photos) EXPECT_EQ(checkForMips(p), 0);
    EXPECT_EQ(names(vududadoro / "bl_001").size(), 6u);
    EXPECT_EQ(vc->engine.applied.usMIP, kNone);
    EXPECT_TRUE(vc->engine.timerInvalidated);
}

TEST_F(PlayerTest, AnEntryThatIsNoPhotoShowsNoPicture) {
    playertest::makeSet(vududadoro / "bl_001", 1, 3);
    const char junk[] = "not a photo";
    // Overwrites photo 2 with text.
    platform::files::writeAtomically(vududadoro / "bl_001" / "zlt_01_002.jpg", junk, sizeof junk);
    // 000 sorts first, so the set now has four entries: junk, photo 1, junk, photo 3. Positions 1
    // and 3 show no picture, while position 2 shows photo 1.
    platform::files::writeAtomically(vududadoro / "bl_001" / "zlt_01_000.jpg", junk, sizeof junk);
    auto vc = open("bl_001");
    EXPECT_TRUE(vc->initPhotoIV->image().isNull());
    startPlaying(*vc);
    goToPhoto(*vc, 3);
    EXPECT_TRUE(vc->displayView->imageView->image().isNull());
    // An entry that cannot be decoded still counts and can be stepped to.
    EXPECT_EQ(vc->displayView->photoCntrLabel->text(), "3/4");
    goToPhoto(*vc, 2);
    EXPECT_FALSE(vc->displayView->imageView->image().isNull());
}

TEST_F(PlayerTest, AnEmptySetOpensAndPlaysNothing) {
    fs::create_directories(vududadoro / "bl_001");
    auto vc = open("bl_001");
    EXPECT_TRUE(vc->initPhotoIV->image().isNull());
    startPlaying(*vc);
    EXPECT_TRUE(vc->engine.timerInvalidated);
    // Goes through the command values from kPlayPause to kGoToBeginning. None of them may move the
    // counter off 0 or index into the empty list.
    for (int c = kPlayPause; c <= kGoToBeginning; ++c) vc->triggerDisplayVCWithPlaybackNum(c);
    driver.advance(1.0);
    EXPECT_EQ(vc->engine.photoCntr, 0);
    EXPECT_TRUE(vc->displayView->imageView->image().isNull());
}

TEST_F(PlayerTest, NamesThatLeadOutOfTheSetsDirectoryOpenNothing) {
    // These names are empty, climb to a parent, or resolve to the directory that holds the sets,
    // as "bl_001/.." does.
    for (const char* bad : {"", "..", "../Documents", "bl_001/.."}) {
        handOver->startDisplayVC(1, bad);
        EXPECT_FALSE(handOver->displayVC()) << bad;
    }
    // The refusal comes before the host is called, so the main toolbar is still in place.
    EXPECT_TRUE(host.calls.empty());
}

// A set directory that is a link (to a directory outside the container) is
// listed on the home screen but does not open: nothing the player could save
// would stay inside the container.
TEST_F(PlayerTest, ALinkedSetDoesNotOpen) {
    vdtest::TempDir outside;
    playertest::makeSet(outside.path() / "bl_009", 9, 3);
    // No set is made inside the container here, so the link's parent directory has to be created
    // first.
    fs::create_directories(vududadoro);
    fs::create_directory_symlink(outside.path() / "bl_009", vududadoro / "bl_009");
    handOver->startDisplayVC(1, "bl_009");
    EXPECT_FALSE(handOver->displayVC());
    EXPECT_TRUE(host.calls.empty());
    // The photos behind the link are still there after the refusal.
    EXPECT_EQ(vd::getPhotosOfSet(outside.path() / "bl_009").size(), 3u);
}

// A FIFO among a set's photos is no photo: the set opens and plays its photos.
TEST_F(PlayerTest, AFifoInASetIsPassedOver) {
    playertest::makeSet(vududadoro / "bl_001", 1, 3);
    // Reading a FIFO that has no writer would block, so it has to be recognized by its file type
    // and never opened as a photo. Its name sorts first, which would make it the photo of the
    // first view.
    ASSERT_EQ(::mkfifo((vududadoro / "bl_001" / "zlt_01_000.jpg").c_str(), 0644), 0);
    auto vc = open("bl_001");
    ASSERT_TRUE(vc);
    EXPECT_EQ(vc->listOfFilesInDocsDir.size(), 3u);
    EXPECT_FALSE(vc->initPhotoIV->image().isNull());
}

// The lockout must be lifted as well as the player released, and starting the camera must be the
// host's last call.
TEST_F(PlayerTest, GoToCameraLeavesThePlayer) {
    playertest::makeSet(vududadoro / "bl_001", 1, 3);
    open("bl_001");
    host.calls.clear();
    handOver->triggerContainerVCWithNavBack(kNavBackToCamera);
    EXPECT_FALSE(handOver->displayVC());
    EXPECT_FALSE(handOver->lockoutDueToDisplayVC());
    EXPECT_EQ(host.calls.back(), "startCameraFromPlayer");
}

// Writes pictures of both views, the trim control and the timeline to the test's temporary
// directory. Apart from the set number, only the writing is checked, not the pixels.
TEST_F(PlayerTest, Screenshots) {
    playertest::makeSet(vududadoro / "bl_007", 7, 10);
    auto vc = open("bl_007");
    const fs::path out = fs::path(::testing::TempDir());
    EXPECT_TRUE(driver.savePng((out / "player_first_view.png").string(), 1.0));
    startPlaying(*vc);
    goToPhoto(*vc, 3);
    choose(*vc, 0);
    goToPhoto(*vc, 6);
    driver.settle();
    EXPECT_EQ(vc->displayView->setNumLabel->text(), "7");
    EXPECT_TRUE(driver.savePng((out / "player_view.png").string(), 1.0));
    // The small parts are rendered by themselves at 2 and 3 times their size, so details can be
    // made out.
    EXPECT_TRUE(
        ui::renderToPng(*vc->displayView->usSegment, (out / "player_trim_control.png").string(), 2.0));
    EXPECT_TRUE(
        ui::renderToPng(*vc->displayView->timelineImageView, (out / "player_timeline.png").string(), 3.0));
}

// Calls the static decoder directly, so it needs no player. The bitmap may be smaller than the
// file's picture but not narrower than the 390 points it is shown in.
TEST(PlayerDecode, PhotosAreDecodedAtTheSizeTheyAreShownAt) {
    vdtest::TempDir tmp;
    std::vector<std::uint8_t> rgb(2000 * 1500 * 3, 128);
    auto jpeg = platform::imageio::encodeJpeg(
        platform::imageio::ImageView{rgb.data(), 2000, 1500, 0, platform::imageio::PixelLayout::RGB}, {});
    ASSERT_TRUE(jpeg);
    const fs::path p = tmp.path() / "zlt_01_001.jpg";
    platform::files::writeAtomically(p, jpeg->data(), jpeg->size());
    ui::Image img = DisplayVC::decodeForDisplay(p, ui::Size(390, 844));
    ASSERT_FALSE(img.isNull());
    EXPECT_LT(img.pixelWidth(), 2000);
    EXPECT_GE(img.pixelWidth(), 390);
    EXPECT_NEAR(img.size().width, 2000, 1e-6);  // the photo's own size in points
    // A reduced decode rounds whole pixels, so the height worked out from it may be slightly off
    // 1500.
    EXPECT_NEAR(img.size().height, 1500, 2);
    // A file that cannot be read gives a null image.
    EXPECT_TRUE(DisplayVC::decodeForDisplay(tmp.path() / "missing.jpg", ui::Size(390, 844)).isNull());
}
