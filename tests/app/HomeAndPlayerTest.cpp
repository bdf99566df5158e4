// The controller with its own home screen and set player, driven through a
// toolkit window: the home screen of a container with sets, the way into the
// player by the picture, the player's reports back to the controller, and the
// keys and the pointer on the home screen.
#include <algorithm>

#include "AppTestSupport.h"
#include "home/HomeScreen.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Encode.h"
#include "platform/ui/Controls.h"
#include "player/DisplayVC.h"
#include "player/PlayerHandOver.h"
#include "player/PlayerLogic.h"
#include "store/MipMarks.h"
#include "store/PhotoNames.h"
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
        ASSERT_TRUE(vc().cameraUseIsAuthorized());  // the camera answered at launch
        ASSERT_TRUE(vc().homeScreen());
        ASSERT_TRUE(vc().playerHandOver());
    }
    vd::HomeScreen& home() { return *vc().homeScreen(); }
    vd::PlayerHandOver& player() { return *vc().playerHandOver(); }
    ui::UiDriver driver() { return ui::UiDriver(window()); }
    bool onHomeContainer(const ui::ViewPtr& v) {
        return v && vc().containerView2() && v->isDescendantOf(vc().containerView2().get());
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
        for (const auto& g : vc().containerView2()->gestureRecognizers())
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
    EXPECT_FALSE(vc().homeLayout().homeViewIV);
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
    const auto oldContainer = vc().containerView2();
    leaveThePlayer();
    EXPECT_FALSE(player().displayVC());
    EXPECT_FALSE(player().lockoutDueToDisplayVC());
    EXPECT_NE(vc().containerView2(), oldContainer);
    EXPECT_FALSE(oldContainer->superview());
    EXPECT_TRUE(onHomeContainer(home().views.mainToolbar));
    EXPECT_EQ(std::count_if(vc().containerView2()->subviews().begin(),
                            vc().containerView2()->subviews().end(),
                            [&](const ui::ViewPtr& v) { return v == home().views.mainToolbar; }),
              1);
    EXPECT_EQ(rowName(1), "zlt_03_001.jpg");
    EXPECT_TRUE(onHomeContainer(home().views.imageButton1));
    EXPECT_EQ(vc().currentViewIndex(), vd::ViewIndex::home);
    EXPECT_EQ(swipeActions(), std::vector<std::string>{"mainSwipeLeft"});
    // The rebuilt container scrolls through the home screen.
    EXPECT_EQ(vc().containerView2()->delegate(), static_cast<ui::ScrollViewDelegate*>(&home()));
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
    const auto cd = confirmDeleteOnScreen();
    ASSERT_TRUE(cd.view && cd.info2 && cd.deleteButton);
    EXPECT_EQ(cd.info2->text(), "zlt_02_001.jpg");
    d.tap(*cd.deleteButton);
    loop().runPending();
    EXPECT_EQ(entries(docs() / "Vududadoro"), (std::set<std::string>{"bl_001", "bl_003"}));
    EXPECT_TRUE(home().state.lockoutDueToEditRows);
    EXPECT_EQ(rowName(1), "zlt_03_001.jpg");
    EXPECT_EQ(rowName(2), "zlt_01_001.jpg");
    EXPECT_EQ(rowName(3), "");
}

// The delete confirmation shows a portrait photo upright (a 12 Mpx photo
// stored landscape with orientation 6), decoded at the picture's size and
// not whole; in portrait and in landscape.
TEST_F(HomeAndPlayerTest, TheDeleteConfirmationShowsThePhotoUprightAtThePicturesSize) {
    makePhotoSet(1, 2, kRed);
    makePhotoSet(2, 2, kGreen);
    {
        // Stored 4032 x 3024: the top half red, the bottom half blue; shown turned a quarter clockwise.
        constexpr int W = 4032, H = 3024;
        std::vector<std::uint8_t> px(static_cast<size_t>(W) * H * 3);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                std::uint8_t* p = &px[(static_cast<size_t>(y) * W + x) * 3];
                p[0] = y < H / 2 ? 220 : 20, p[1] = 20, p[2] = y < H / 2 ? 20 : 220;
            }
        platform::imageio::EncodeOptions o;
        o.orientation = 6;
        platform::imageio::ImageView v{px.data(), W, H, 0, platform::imageio::PixelLayout::RGB};
        auto bytes = platform::imageio::encodeJpeg(v, o);
        ASSERT_TRUE(bytes);
        const fs::path dir = docs() / "Vududadoro" / "bl_002";
        ASSERT_TRUE(platform::files::writeAtomically(dir / "zlt_02_001.jpg", bytes->data(), bytes->size()));
        fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::hours(50));
    }
    launchInWindowWithOwnScreens();
    auto d = driver();
    for (bool landscape : {false, true}) {
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        if (landscape) {
            window().transitionToSize({852, 393});
            loop().runPending();
        }
        ASSERT_TRUE(home().views.mainToolbarDeleteButton);
        d.tap(*home().views.mainToolbarDeleteButton);
        ASSERT_TRUE(home().views.editButtonForRow[1]);
        d.tap(*home().views.editButtonForRow[1]);  // row 1 holds bl_002
        const auto cd = confirmDeleteOnScreen();
        ASSERT_TRUE(cd.picture && cd.dismissButton);
        const ui::Image& img = cd.picture->image();
        ASSERT_FALSE(img.isNull());
        EXPECT_GT(img.pixelHeight(), img.pixelWidth());  // upright
        EXPECT_LE(img.pixelWidth(), 2016);               // not the whole 3024 x 4032
        const ui::Color right = img.pixel(img.pixelWidth() * 3 / 4, img.pixelHeight() / 2);
        const ui::Color left = img.pixel(img.pixelWidth() / 4, img.pixelHeight() / 2);
        EXPECT_GT(right.r, 0.6f);  // the stored top is on the right
        EXPECT_GT(left.b, 0.6f);
        EXPECT_TRUE(d.savePng((screenshotDir() / (landscape ? "delete_confirmation_landscape.png"
                                                             : "delete_confirmation_portrait.png")).string(), 1.0));
        d.tap(*cd.dismissButton);
        loop().runPending();
        if (home().state.lockoutDueToEditRows) home().editDoneButtonAction();  // the delete mode's Done
        loop().runPending();
    }
}

// "Confirm Delete" of every set: the empty home screen offers no trash and
// no share button.
TEST_F(HomeAndPlayerTest, AfterDeletingEverySetTheToolbarOffersNoTrashOrShare) {
    launchWithThreeSets(2);
    ASSERT_TRUE(home().views.mainToolbarDeleteButton);
    EXPECT_TRUE(home().views.mainToolbarDeleteButton->superview());
    vc().userSettings().set(vd::settings::kDeleteAllVududadoroAtNextLaunch, true);
    vc().checkForDeleteAllSettingsChangeFromTheAppDelegate();
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(window().topPresentedViewController());
    ASSERT_TRUE(alert);
    ASSERT_TRUE(driver().tap("Confirm Delete"));
    loop().runPending();
    EXPECT_TRUE(entries(docs() / "Vududadoro").empty());
    auto shown = [](const std::shared_ptr<ui::Button>& b) { return b && b->superview() && !b->isHidden(); };
    EXPECT_FALSE(shown(home().views.mainToolbarDeleteButton));
    EXPECT_FALSE(shown(home().views.mainToolbarShareButton));
    EXPECT_TRUE(home().views.mainToolbar && home().views.mainToolbar->superview());
    EXPECT_TRUE(driver().savePng((screenshotDir() / "home_empty_after_delete_all.png").string(), 1.0));
}

// A Save with a trim: the counter reads 1 of the new count and the picture is
// that photo; the MIP marker stands at its photo while playback runs on, and
// after the trim where the trimmed set puts it, once.
TEST_F(HomeAndPlayerTest, AfterATrimSaveTheCounterThePictureAndTheMarkAgree) {
    // Set 1, 15 photos, photo k red at 15 x k.
    const fs::path dir = docs() / "Vududadoro" / "bl_001";
    fs::create_directories(dir);
    constexpr int kW = 64, kH = 48;
    for (int k = 1; k <= 15; ++k) {
        std::vector<std::uint8_t> px(kW * kH * 3);
        for (size_t i = 0; i < px.size(); i += 3) px[i] = static_cast<std::uint8_t>(15 * k), px[i + 1] = 0, px[i + 2] = 0;
        platform::imageio::EncodeOptions o;
        o.exif["UserComment"] = platform::str::format(
            "Vududadoro, 10.31, 3, 8-bit sRGB, xxxx, xxxx, 33.36, 1, %d, 0, 30, 0, 75, 000123456, 41.27", k);
        platform::imageio::ImageView v{px.data(), kW, kH, 0, platform::imageio::PixelLayout::RGB};
        auto bytes = platform::imageio::encodeJpeg(v, o);
        ASSERT_TRUE(bytes);
        ASSERT_TRUE(platform::files::writeAtomically(dir / vd::photoFileName(1, vd::PhotoKind::Burst, k, false),
                                                     bytes->data(), bytes->size()));
    }
    launchInWindowWithOwnScreens();
    tapThePicture();
    ASSERT_TRUE(player().displayVC());
    vd::DisplayVC& p = *player().displayVC();
    vd::DisplayView& v = *p.displayView;
    auto d = driver();
    auto redOnScreen = [&] {
        const ui::Image& img = v.image_0;
        return img.isNull() ? -1.0f : img.pixel(img.pixelWidth() / 2, img.pixelHeight() / 2).r * 255;
    };
    const double m = v.timelineFrame.height() > 0 ? (v.iPhone6P ? 6.67 : 10) : 10;
    auto xOf = [&](int photo) { return vd::player::timelineX(photo - 1, v.numOfPhotosToDisplay, v.timelineFrame.width(), m); };

    d.tap(*p.displayView);  // plays
    d.advance(0.3);
    const int mip = v.photoCntrFromVC;
    ASSERT_GE(mip, 3);
    ASSERT_LE(mip, 13);
    choose(p, 1);    // MIP at the photo on screen, playback running on
    d.advance(0.1);  // the playhead moves on; the marker stays at its photo
    v.timelineImageView->setImage(v.getUpdatedTimelineImage());
    EXPECT_DOUBLE_EQ(v.mipPoint_1.x, xOf(mip));

    goToPhoto(p, 2);
    choose(p, 0);  // begin at 2
    goToPhoto(p, 14);
    choose(p, 2);  // end at 14
    goToPhoto(p, 15);  // photo 15 on screen, as the user had it
    EXPECT_NEAR(redOnScreen(), 225, 8);
    choose(p, 5);  // save
    loop().runPending();
    driver().settle();
    EXPECT_EQ(photoNames(dir).size(), 13u);
    EXPECT_EQ(v.photoCntrLabel->text(), "1/13");
    EXPECT_EQ(v.photoCntrFromVC, 1);
    EXPECT_NEAR(redOnScreen(), 30, 8);  // photo 1 of the trimmed set: the old photo 2
    // The mark follows its photo: one marker, where the stored mark is.
    ASSERT_NE(v.indexOfMip[0], vd::kNotChosen);
    EXPECT_EQ(v.indexOfMip[0], mip - 2);  // 0-based in the new numbering
    v.timelineImageView->setImage(v.getUpdatedTimelineImage());
    EXPECT_DOUBLE_EQ(v.mipPoint_1.x, xOf(mip - 1));
    EXPECT_DOUBLE_EQ(v.mipPoint_1.x, vd::player::timelineX(v.indexOfMip[0], 13, v.timelineFrame.width(), m));
    EXPECT_TRUE(d.savePng((screenshotDir() / "player_after_trim_save.png").string(), 1.0));
}

TEST_F(HomeAndPlayerTest, ArrowKeysLeaveTheHomeWindowAloneWhileThePlayerIsOpen) {
    launchWithThreeSets(4);
    auto d = driver();
    d.hover(ui::UiDriver::centerOf(*home().views.customNavThumbwheelView));
    tapThePicture();
    ASSERT_TRUE(player().displayVC());
    d.pressKey(ui::keys::kDownArrow);
    EXPECT_EQ(home().state.blPtrOffset, 0);
    EXPECT_EQ(vc().containerView2()->subviews().back(), player().displayVC()->view());
}

// "M" opens the multi-view settings from the home screen only: with the
// player open over it the key does nothing, and Dismiss of a dialog that
// never opened cannot put the toolbar over the player.
TEST_F(HomeAndPlayerTest, TheMKeyActsOnlyOnTheHomeScreenItself) {
    launchWithThreeSets(4);
    auto d = driver();
    tapThePicture();
    ASSERT_TRUE(player().displayVC());
    EXPECT_EQ(vc().currentViewIndex(), vd::ViewIndex::home);  // the player leaves the index as it is
    const char* kOpen = "presentMultiViewCaptureSettingsDialog";
    EXPECT_FALSE(d.pressKey(0, "m"));
    loop().runPending();
    EXPECT_EQ(rec.multiview->log.count(kOpen), 0u);
    EXPECT_EQ(vc().containerView2()->subviews().back(), player().displayVC()->view());
    leaveThePlayer();
    ASSERT_FALSE(player().displayVC());
    EXPECT_TRUE(d.pressKey(0, "m"));
    loop().runPending();
    EXPECT_EQ(rec.multiview->log.count(kOpen), 1u);
    // Over an open dialog the key does nothing.
    vc().checkForDeleteAllSettingsChangeFromTheAppDelegate();  // no dialog: the setting is off
    vc().userSettings().set(vd::settings::kDeleteAllVududadoroAtNextLaunch, true);
    vc().checkForDeleteAllSettingsChangeFromTheAppDelegate();
    ASSERT_TRUE(window().topPresentedViewController());
    EXPECT_FALSE(d.pressKey(0, "M"));
    EXPECT_EQ(rec.multiview->log.count(kOpen), 1u);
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
