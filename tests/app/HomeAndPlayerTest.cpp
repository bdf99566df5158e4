// The controller with its own home screen and set player, driven through a
// toolkit window: the home screen of a container with sets, the way into the
// player by the picture, the player's reports back to the controller, and the
// keys and the pointer on the home screen.
#include <algorithm>

#include "AppTestSupport.h"
#include "home/HomeScreen.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Controls.h"
#include "player/DisplayVC.h"
#include "player/PlayerHandOver.h"
#include "store/MipMarks.h"
#include "store/SetLists.h"
#include "platform/ui/ViewController.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;

const ui::Color kRed(0.8f, 0.1f, 0.1f), kGreen(0.1f, 0.7f, 0.2f), kBlue(0.1f, 0.2f, 0.8f);

std::vector<std::string> photoNames(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& p : vd::getPhotosOfSet(dir)) out.push_back(p.filename().string());
    return out;
}

class HomeAndPlayerTest : public AppTest {
  protected:
    // Three sets, bl_003 the newest, then the launch.
    void launchWithThreeSets(int photosEach) {
        makePhotoSet(1, photosEach, kRed);
        makePhotoSet(2, photosEach, kGreen);
        makePhotoSet(3, photosEach, kBlue);
        launchInWindowWithOwnScreens();
        vc().lifecycle.cameraUseIsAuthorized = true;
        ASSERT_TRUE(vc().homeScreen());
        ASSERT_TRUE(vc().playerHandOver());
    }
    vd::HomeScreen& home() { return *vc().homeScreen(); }
    vd::PlayerHandOver& player() { return *vc().playerHandOver(); }
    ui::UiDriver driver() { return ui::UiDriver(window()); }
    bool onHomeContainer(const ui::ViewPtr& v) {
        return v && vc().root.containerView2 && v->isDescendantOf(vc().root.containerView2.get());
    }
    std::string rowName(int n) {
        const auto& f = home().views.blbTextField[n];
        return f && onHomeContainer(f) ? f->text() : std::string();
    }
    std::string rowCount(int n) {
        const auto& f = home().views.bldTextField[n];
        return f && onHomeContainer(f) ? f->text() : std::string();
    }
    // The picture's colour where the picture's centre is.
    ui::Color pictureColour() {
        home().finishPictureDecodes();
        const ui::Image& img = home().views.imageButton1->image();
        return img.pixel(img.pixelWidth() / 2, img.pixelHeight() / 2);
    }
    std::vector<std::string> swipeActions() {
        std::vector<std::string> out;
        for (const auto& g : vc().root.containerView2->gestureRecognizers())
            if (dynamic_cast<ui::SwipeGestureRecognizer*>(g.get())) out.push_back(g->debugName);
        return out;
    }
    void tapThePicture() {
        ASSERT_TRUE(home().views.customNavThumbwheelView);
        auto d = driver();
        d.tap(*home().views.imageButton1);
        loop().runPending();
    }
    // Closes the player as the user does: a swipe right goes back to the
    // first view, a swipe right there closes the player.
    void leaveThePlayer() {
        ASSERT_TRUE(player().displayVC());
        auto d = driver();
        for (int k = 0; k < 2 && player().displayVC(); ++k) {
            d.advance(0.5);
            d.swipe(*player().displayVC()->displayView, ui::SwipeRight);
            loop().runPending();
        }
    }
    void choose(vd::DisplayVC& p, int item) {
        auto& seg = *p.displayView->usSegment;
        seg.setSelectedSegmentIndex(item);
        seg.sendActionsForControlEvents(ui::ValueChanged);
        driver().settle();
    }
    void goToPhoto(vd::DisplayVC& p, int k) {
        p.triggerDisplayVCWithPlaybackNum(vd::kGoToBeginning);
        for (int i = 1; i < k; ++i) p.triggerDisplayVCWithPlaybackNum(vd::kStepForward);
        driver().settle();
    }
};

TEST_F(HomeAndPlayerTest, LaunchShowsTheRowsAndThePictureOfTheNewestSet) {
    launchWithThreeSets(4);
    // A portrait scale-3 phone has room for four rows; three hold sets, newest first.
    EXPECT_EQ(rowName(1), "zlt_03_001.jpg");
    EXPECT_EQ(rowName(2), "zlt_02_001.jpg");
    EXPECT_EQ(rowName(3), "zlt_01_001.jpg");
    EXPECT_EQ(rowCount(1), "4");
    EXPECT_EQ(rowName(4), "");
    EXPECT_EQ(home().state.window.nameOfSubDirForSet1, "bl_003");

    // The picture over the thumbwheel is the newest set's first photo, with its number.
    ASSERT_TRUE(onHomeContainer(home().views.customNavThumbwheelView));
    ASSERT_TRUE(home().views.imageButton1);
    EXPECT_TRUE(home().views.imageButton1->isDescendantOf(home().views.customNavThumbwheelView.get()));
    const ui::Color c = pictureColour();
    EXPECT_GT(c.b, 0.6f);
    EXPECT_LT(c.r, 0.3f);
    EXPECT_EQ(home().views.imageButton_Label[1]->text(), "03");
    EXPECT_GT(home().views.imageButton1->frame().height(), 100);  // sized for the photo, not the placeholder

    // The toolbar and the home swipe are there; the application icon is not.
    EXPECT_TRUE(onHomeContainer(home().views.mainToolbar));
    EXPECT_TRUE(onHomeContainer(home().views.vizodCameraButton));
    EXPECT_FALSE(vc().root.homeViewIV);
    EXPECT_EQ(swipeActions(), std::vector<std::string>{"mainSwipeLeft"});

    auto d = driver();
    EXPECT_TRUE(d.savePng((screenshotDir() / "app_home_with_sets.png").string(), 1.0));
}

TEST_F(HomeAndPlayerTest, ThePictureOpensThePlayerAndLeavingRebuildsTheHomeScreen) {
    launchWithThreeSets(4);
    tapThePicture();
    ASSERT_TRUE(player().displayVC());
    EXPECT_TRUE(player().lockoutDueToDisplayVC());
    EXPECT_EQ(player().displayVC()->nameOfSubDir, "bl_003");
    EXPECT_EQ(player().displayVC()->pathToVududadorOubDir, docs() / "Vududadoro" / "bl_003");
    EXPECT_TRUE(onHomeContainer(player().displayVC()->view()));
    EXPECT_FALSE(home().views.mainToolbar->superview());
    EXPECT_EQ(home().state.ibAction, 1);
    auto d = driver();
    EXPECT_TRUE(d.savePng((screenshotDir() / "app_player.png").string(), 1.0));

    // A rebuild while the player is open (a set arrives) leaves the toolbar away.
    const auto oldContainer = vc().root.containerView2;
    leaveThePlayer();
    EXPECT_FALSE(player().displayVC());
    EXPECT_FALSE(player().lockoutDueToDisplayVC());
    EXPECT_NE(vc().root.containerView2, oldContainer);
    EXPECT_FALSE(oldContainer->superview());
    EXPECT_TRUE(onHomeContainer(home().views.mainToolbar));
    EXPECT_EQ(std::count_if(vc().root.containerView2->subviews().begin(),
                            vc().root.containerView2->subviews().end(),
                            [&](const ui::ViewPtr& v) { return v == home().views.mainToolbar; }),
              1);
    EXPECT_EQ(rowName(1), "zlt_03_001.jpg");
    EXPECT_TRUE(onHomeContainer(home().views.imageButton1));
    EXPECT_EQ(vc().lifecycle.currentViewIndex, vd::ViewIndex::home);
    EXPECT_EQ(swipeActions(), std::vector<std::string>{"mainSwipeLeft"});
    // The rebuilt container scrolls through the home screen.
    EXPECT_EQ(vc().root.containerView2->delegate(), static_cast<ui::ScrollViewDelegate*>(&home()));
}

TEST_F(HomeAndPlayerTest, SaveWithATrimOnAnOlderSetChangesOnlyThatSet) {
    launchWithThreeSets(10);
    const fs::path sets = docs() / "Vududadoro";
    const auto set1 = photoNames(sets / "bl_001");
    const auto set3 = photoNames(sets / "bl_003");

    // The pointer over the wheel and the down arrow move the home window to the next set.
    auto d = driver();
    d.hover(ui::UiDriver::centerOf(*home().views.customNavThumbwheelView));
    EXPECT_TRUE(home().state.homeViewHoverIsActive);
    EXPECT_TRUE(d.pressKey(ui::keys::kDownArrow));
    EXPECT_EQ(home().state.blPtrOffset, 1);
    EXPECT_EQ(vc().homeWindowOffset(), 1);
    EXPECT_EQ(rowName(1), "zlt_02_001.jpg");
    EXPECT_GT(pictureColour().g, 0.5f);

    tapThePicture();
    ASSERT_TRUE(player().displayVC());
    vd::DisplayVC& p = *player().displayVC();
    EXPECT_EQ(p.nameOfSubDir, "bl_002");
    EXPECT_TRUE(d.savePng((screenshotDir() / "app_player_older_set.png").string(), 1.0));
    d.tap(*p.displayView);  // plays
    d.advance(0.6);
    goToPhoto(p, 3);
    choose(p, 0);  // begin
    goToPhoto(p, 8);
    choose(p, 2);  // end
    choose(p, 5);  // save

    std::vector<std::string> kept;
    for (int k = 3; k <= 8; ++k) kept.push_back(platform::str::format("zlt_02_0%02d.jpg", k));
    EXPECT_EQ(photoNames(sets / "bl_002"), kept);
    EXPECT_EQ(photoNames(sets / "bl_001"), set1);
    EXPECT_EQ(photoNames(sets / "bl_003"), set3);

    // Back home the window keeps its offset; the trim made bl_002 the most
    // recently modified set, so it now heads the list.
    leaveThePlayer();
    ASSERT_FALSE(player().displayVC());
    EXPECT_EQ(home().state.blPtrOffset, 1);
    EXPECT_EQ(home().state.listOfFilesInDocsDir, (std::vector<std::string>{"bl_002", "bl_003", "bl_001"}));
    EXPECT_EQ(rowName(1), "zlt_03_001.jpg");
    EXPECT_EQ(rowName(2), "zlt_01_001.jpg");
    // The controller moves the window back to the newest sets.
    vc().setHomeWindowOffset(0);
    vc().updateUI(vd::UpdateUIMode::rebuild);
    EXPECT_EQ(rowName(1), "zlt_02_003.jpg");
    EXPECT_EQ(rowCount(1), "6");
    EXPECT_EQ(rowCount(2), "10");
}

// A Save whose trim would keep fewer than two photos says so in the player
// with a one-line alert; a mark chosen with it is saved on its own.
TEST_F(HomeAndPlayerTest, ARefusedSaveTellsWhyAndKeepsAValidMark) {
    launchWithThreeSets(10);
    const fs::path set3 = docs() / "Vududadoro" / "bl_003";
    const auto before = photoNames(set3);
    struct Case {
        bool mark;
        const char* line;
    } cases[] = {{false, "Not saved: a trim must keep at least 2 photos"},
                 {true, "Mark saved; a trim must keep at least 2 photos"}};
    for (const Case& c : cases) {
        tapThePicture();
        ASSERT_TRUE(player().displayVC());
        vd::DisplayVC& p = *player().displayVC();
        auto d = driver();
        d.tap(*p.displayView);  // plays
        d.advance(0.6);
        goToPhoto(p, 5);
        choose(p, 0);  // begin
        if (c.mark) choose(p, 1);
        choose(p, 2);  // end: one photo would stay
        choose(p, 5);  // save
        auto alert = std::dynamic_pointer_cast<ui::AlertController>(window().topPresentedViewController());
        ASSERT_TRUE(alert) << c.line;
        EXPECT_EQ(alert->title(), c.line);
        EXPECT_EQ(alert->message(), "");
        EXPECT_EQ(photoNames(set3), before);
        for (const auto& photo : vd::getPhotosOfSet(set3))
            EXPECT_EQ(vd::checkForMips(photo) != 0, c.mark && photo.filename() == "zlt_03_005.jpg")
                << photo << " " << c.line;
        EXPECT_EQ(p.engine.numOfPhotosToDisplayCT, 10);
        auto ok = alert->buttonForAction("OK");
        ASSERT_TRUE(ok);
        d.tap(*ok);
        loop().runPending();
        EXPECT_FALSE(window().topPresentedViewController());
        leaveThePlayer();
        ASSERT_FALSE(player().displayVC());
    }
}

TEST_F(HomeAndPlayerTest, RotationWithThePlayerOpenKeepsThePlayerOnItsSet) {
    launchWithThreeSets(4);
    tapThePicture();
    ASSERT_TRUE(player().displayVC());
    window().transitionToSize(ui::Size(852, 393));
    loop().runPending();
    ASSERT_TRUE(player().displayVC());
    EXPECT_EQ(player().displayVC()->nameOfSubDir, "bl_003");
    EXPECT_TRUE(onHomeContainer(player().displayVC()->view()));
    EXPECT_EQ(player().displayVC()->view()->frame(), ui::Rect(0, 0, 852, 393));
    EXPECT_FALSE(home().views.mainToolbar->superview());
    auto d = driver();
    EXPECT_TRUE(d.savePng((screenshotDir() / "app_player_landscape.png").string(), 1.0));
    leaveThePlayer();
    EXPECT_TRUE(onHomeContainer(home().views.mainToolbar));
    EXPECT_EQ(home().views.mainToolbar->frame().width(), 852);
    EXPECT_EQ(rowName(1), "zlt_03_001.jpg");  // one row in landscape
    EXPECT_EQ(rowName(2), "");
    EXPECT_TRUE(d.savePng((screenshotDir() / "app_home_landscape.png").string(), 1.0));
}

TEST_F(HomeAndPlayerTest, ThePlayersCameraCodeTakesTheWayIntoTheCamera) {
    launchWithThreeSets(4);
    tapThePicture();
    ASSERT_TRUE(player().displayVC());
    rec.capture->log.clear();
    player().triggerContainerVCWithNavBack(vd::kNavBackToCamera);
    EXPECT_FALSE(player().displayVC());
    EXPECT_FALSE(player().lockoutDueToDisplayVC());
    EXPECT_EQ(rec.capture->log.calls(), (std::vector<std::string>{"setupCamera 4", "stopCaptureSession",
                                                                  "clearPrimeThePumpAndEnableVizodCapture",
                                                                  "setupCameraForNextCaptureRun"}));
    EXPECT_EQ(rec.camera->log.count("configCameraUsingStickyVars"), 1u);
}

TEST_F(HomeAndPlayerTest, TheRowsTrashButtonDeletesThatSetAndStaysInTheDeleteMode) {
    launchWithThreeSets(4);
    auto d = driver();
    d.tap(*home().views.mainToolbarDeleteButton);
    ASSERT_TRUE(home().state.lockoutDueToEditRows);
    ASSERT_TRUE(onHomeContainer(home().views.editButtonForRow[2]));
    d.tap(*home().views.editButtonForRow[2]);  // row 2 holds bl_002
    ASSERT_TRUE(vc().confirmDelete.confirmDeleteView);
    EXPECT_EQ(vc().confirmDelete.confirmDeleteInfoLabel2->text(), "zlt_02_001.jpg");
    d.tap(*vc().confirmDelete.confirmDeleteButton);
    loop().runPending();
    EXPECT_EQ(entries(docs() / "Vududadoro"), (std::set<std::string>{"bl_001", "bl_003"}));
    EXPECT_TRUE(home().state.lockoutDueToEditRows);
    EXPECT_EQ(rowName(1), "zlt_03_001.jpg");
    EXPECT_EQ(rowName(2), "zlt_01_001.jpg");
    EXPECT_EQ(rowName(3), "");
}

TEST_F(HomeAndPlayerTest, ArrowKeysLeaveTheHomeWindowAloneWhileThePlayerIsOpen) {
    launchWithThreeSets(4);
    auto d = driver();
    d.hover(ui::UiDriver::centerOf(*home().views.customNavThumbwheelView));
    tapThePicture();
    ASSERT_TRUE(player().displayVC());
    d.pressKey(ui::keys::kDownArrow);
    EXPECT_EQ(home().state.blPtrOffset, 0);
    EXPECT_EQ(vc().root.containerView2->subviews().back(), player().displayVC()->view());
}

TEST_F(HomeAndPlayerTest, TheToolbarCameraButtonTakesTheWayIntoTheCamera) {
    launchWithThreeSets(4);
    rec.capture->log.clear();
    auto d = driver();
    d.tap(*home().views.vizodCameraButton);
    EXPECT_FALSE(home().views.mainToolbar->superview());
    // The camera screen takes the way in, once.
    EXPECT_EQ(rec.camera->log.count("takeTheWayIntoTheCamera"), 1u);
}

}  // namespace
}  // namespace vdtest
