// The lossless and RAW DNG managers through the controller with its own
// camera, home screen, sharing and managers, in a toolkit window: opened by
// the home rebuild after a camera visit (a 10-bit 4K visit for the lossless
// manager, a RAW visit for the RAW one), counted, shared and deleted; the RAW
// set view develops DNGs of our writer into thumbnails.
#include <fstream>

#include "CameraTestSupport.h"
#include "app/ContainerManagers.h"
#include "camera/screen/CameraScreen.h"
#include "formats/LosslessManagers.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imageio/Dng.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/ViewController.h"
#include "support/platform/ui/RecordingActivityPresenter.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace io = platform::imageio;
namespace str = platform::str;

// Builds one small raw picture: tiles of 130 pixels, 6 across and 8 down, whose tint cycles
// through three bands, under a brightness ramp from top to bottom. `shade` shifts the cycle, so
// files numbered one after another look different, while shades 1 and 4 give the same picture.
std::vector<std::uint8_t> testDng(int shade) {
    io::DngRaw r;
    // Half of it fills the portrait 3:4 thumbnail frame.
    r.width = 780;
    r.height = 1040;
    r.blackLevel = 64;
    r.whiteLevel = 4095;
    r.colorMatrix1 = {0.7f, -0.2f, -0.05f, -0.45f, 1.25f, 0.2f, -0.1f, 0.2f, 0.6f};
    r.asShotNeutral = {0.5f, 1.0f, 0.6f};
    r.make = "Vududadoro Phone";
    r.model = "Pro";
    // One sample per pixel, 780 * 1040 = 811200; the cast makes the product a size_t before the
    // multiplication.
    r.cfa.resize(static_cast<std::size_t>(r.width) * r.height);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            // Red sits on even rows and columns, blue on odd ones, and the remaining half of the
            // samples is green.
            const bool red = y % 2 == 0 && x % 2 == 0, blue = y % 2 == 1 && x % 2 == 1;
            // Example: x = 260, y = 130, shade = 1 gives (2 + 1 + 1) % 3 = 1. Band 0 raises red,
            // band 2 raises blue, and band 1 leaves both at 500 with green at 750.
            const int band = ((x / 130 + y / 130 + shade) % 3);
            const int v = red ? (band == 0 ? 3200 : 500) : blue ? (band == 2 ? 3200 : 500) : 600 + 150 * band;
            // The ramp multiplies before it divides, so integer division keeps its steps. A bright
            // red sample is 64 + 3200 * 200 / 1240 = 580 in the top row and 3261 in the last red
            // row or just below it, under the white level of 4095.
            r.cfa[static_cast<std::size_t>(y) * r.width + x] = static_cast<std::uint16_t>(64 + v * (y + 200) / 1240);
        }
    return *io::encodeDng(r);
}

// The camera modes a visit leaves for the home rebuild.
enum class Visit { tenBit4K, raw };

// Each test writes its files, launches for one kind of visit, makes that visit, and then works on
// the alert the home screen presents. The store has to be filled before the visit, because the
// counts are read from that alert.
class ManagersFlowTest : public CameraAppTest {
  protected:
    ManagersFlowTest() : CameraAppTest("iPhone16,1") {  // a back camera with 10-bit 4:2:2 4K and RAW
        platform::UserDefaults::standard().setBool("proCaptureEn", true);  // single-tap shutter
    }
    // The activity presenter is global to the toolkit, so it is taken out again before another
    // test runs.
    ~ManagersFlowTest() override { ui::setActivityPresenter(nullptr); }
    // The launch with the controller's own camera and managers; `visit` is the
    // camera the toolbar's camera button will open (the RAW camera is the photo
    // output's, a launch setting).
    void launchWithOwnManagers(Visit visit) {
        // Remembered because returnFromCamera() has to expect the dialog that belongs to this
        // launch.
        visit_ = visit;
        platform::UserDefaults::standard().setBool("avCapturePhotoOutputEn", visit == Visit::raw);
        platform::DeviceProfile p = platform::Device::current();
        // The window takes the screen size of the profile chosen in the constructor; taps and
        // rotations are in its coordinates.
        host = std::make_shared<vd::ToolkitWindowHost>(ui::Size(p.screenWidth, p.screenHeight));
        vd::ContainerServices s = rec.servicesWithOwnCamera();
        // With no managers passed in, the controller has to come up with its own, which the check
        // on vc().managers() confirms after the launch.
        s.managers = nullptr;
        app = std::make_unique<vd::AppDelegate>(s, nullptr, host);
        ASSERT_TRUE(app->applicationDidFinishLaunchingWithOptions());
        app->applicationDidBecomeActive();
        app->viewDidAppear();
        loop().runPending();
        ASSERT_TRUE(vc().managers());
        // The test keeps a reference to the presenter, so it can read the recorded share calls and
        // set the answer for the next one.
        recorder = std::make_shared<ui::RecordingActivityPresenter>();
        ui::setActivityPresenter(recorder);
    }
    vd::lossless::LosslessManagers& managers() { return vc().managers()->managers(); }
    // A camera visit as a person makes it: the toolbar's camera button, the
    // camera's dialog (10-bit 4K chosen there, or the RAW camera's Proceed),
    // the running camera, then a swipe back to the home screen, whose rebuild
    // offers the manager.
    void returnFromCamera() {
        // A failed ASSERT in here leaves only this helper and the test body goes on, which is why
        // callers check for the alert themselves or go through choose().
        vc().vizodCameraButtonAction();
        loop().runPending();
        if (visit_ == Visit::tenBit4K) {
            ASSERT_TRUE(chooseDialogFormat(2));
        } else {
            // Shows that the preference written before the launch took effect: the same toolbar
            // button now leads to the RAW dialog.
            ASSERT_TRUE(camera().cameraScreenFlags().rawCameraSettingsDialogIsActive);
        }
        ASSERT_TRUE(driver().tap("Proceed"));
        loop().runPending();
        ASSERT_TRUE(run().inTheCamera);
        // The session has to be running before the swipe, so that the visit is a real one and not
        // a dialog closed early.
        ASSERT_TRUE(sessionRunsWithin(20));
        ASSERT_TRUE(swipeHome());
    }
    std::shared_ptr<ui::AlertController> presentedAlert() {
        // Null both when nothing is presented and when the presented controller is no alert, so a
        // false result covers either case.
        return std::dynamic_pointer_cast<ui::AlertController>(vc().viewController()->presentedViewController());
    }
    // Keeps the order of the actions, so comparing the result also checks their order in the
    // alert.
    static std::vector<std::string> titles(const ui::AlertController& a) {
        std::vector<std::string> t;
        for (const auto& x : a.actions()) t.push_back(x->title());
        return t;
    }
    void choose(const std::string& title) {
        // No alert and no such action both end in a null button, and the failure then prints the
        // title that was looked for.
        auto b = presentedAlert() ? presentedAlert()->buttonForAction(title) : nullptr;
        ASSERT_TRUE(b) << title;
        driver().tap(*b);
    }
    // Taps item `i` of the set view's segment.
    void tapSegment(int i) {
        // The control has five items of equal width, so its centre is the middle of item 2. Item 0
        // lies two widths to the left; the tests use 0 to delete, 1 to reset the picks and 2 to
        // share.
        auto seg = managers().rawDngSeg();
        ASSERT_TRUE(seg && seg->superview());
        const ui::Point c = ui::UiDriver::centerOf(*seg);
        const double w = seg->frame().size.width / 5;
        driver().tapAt(ui::Point(c.x + (i - 2) * w, c.y));
    }
    void tapThumbnail(int k) {
        auto b = managers().manageRawDngButton(k);
        ASSERT_TRUE(b && b->superview());
        // Scrolls without animation so the button is 40 points below the top of the scroll view at
        // once; a tap goes to a place on the window, and a lower row could be out of sight. `k`
        // counts from 1.
        managers().rawDngScrollView()->setContentOffset(ui::Point(0, b->frame().origin.y - 40), false);
        driver().tap(*b);
    }
    // A RAW set bl_NNN with `files` DNGs of our writer.
    fs::path makeRawSet(int set, int files) {
        const fs::path dir = docs() / "RAW" / str::format("bl_%03d", set);
        fs::create_directories(dir);
        for (int k = 1; k <= files; ++k) {
            // The file number doubles as the shade. Set 3, file 5 becomes
            // RAW/bl_003/zlt_03_305.dng. The unnamed stream closes at the end of its statement, so
            // the file is complete before the next one starts.
            const auto bytes = testDng(k);
            std::ofstream(dir / str::format("zlt_%02d_3%02d.dng", set, k), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        return dir;
    }
    bool thumbnailsDone() {
        // Runs the loop while it waits and returns false if the thumbnails don't finish within the
        // limit, so callers assert on it.
        return runUntil([&] { return managers().thumbnailsComplete(); }, 60);
    }
    std::shared_ptr<ui::RecordingActivityPresenter> recorder;
    Visit visit_ = Visit::tenBit4K;
};

TEST(ManagersRulesTest, CountsSlotsAndLabels) {
    // The expected numbers follow the text before the first underscore: "05" and "06" are two
    // sets, but both "zlt_" names share one. A name without an underscore is a photo of no set.
    // Containers are counted by the .zltx ending, also in a subfolder, so c.txt is left out.
    struct Case {
        std::vector<std::string> rgb3, tmp;
        int sets, photos, containers;
    } cases[] = {
        {{"05_01.rgb3x", "05_02.rgb3x", "06_01.rgb3x"}, {}, 2, 3, 0},
        {{"zlt_01_001.rgb3", "zlt_05_001.rgb3"}, {}, 1, 2, 0},
        {{"nounderscore"}, {"a.zltx", "b.zltx", "c.txt", "sub/d.zltx"}, 0, 1, 3},
        {{}, {}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto r = vd::lossless::countRgb3(c.rgb3, c.tmp);
        EXPECT_EQ(r.sets, c.sets);
        EXPECT_EQ(r.photos, c.photos);
        EXPECT_EQ(r.containers, c.containers);
    }
    std::vector<std::string> names;
    for (int n = 1; n <= 12; ++n) names.push_back(str::format("bl_%03d", n));
    // Of twelve names the last nine remain, bl_004 to bl_012, oldest first; a shorter list comes
    // back whole.
    EXPECT_EQ(vd::lossless::rawDngSlots(names), std::vector<std::string>(names.begin() + 3, names.end()));
    EXPECT_EQ(vd::lossless::rawDngSlots({"bl_001", "bl_002"}).size(), 2u);
    // The label is the number after the second underscore without the extension; a name not built
    // that way gives an empty label.
    EXPECT_EQ(vd::lossless::rawDngPhotoLabel("zlt_07_301.dng"), "301");
    EXPECT_EQ(vd::lossless::rawDngPhotoLabel("odd.dng"), "");
}

TEST_F(ManagersFlowTest, ManageRgb3xCountsSharesAndEmptiesTheLosslessStore) {
    // The two folders play different parts: the names in RGB3 feed the counts of the alert, while
    // sharing and deleting work on Rgb.
    for (const char* n : {"05_01.rgb3x", "05_02.rgb3x", "06_01.rgb3x"}) writeFile(docs() / "RGB3" / n, "x");
    writeFile(docs() / "Rgb" / "set1" / "zlt_01_001.rgb2", "1");
    writeFile(docs() / "Rgb" / "set1" / "zlt_01_002.rgb2", "2");
    writeFile(docs() / "Rgb" / "zlt_01_001.zltx", "h");
    launchWithOwnManagers(Visit::tenBit4K);
    // Containers waiting in Tmp (the launch empties it).
    writeFile(docs() / "Tmp" / "a.zltx", "x");
    writeFile(docs() / "Tmp" / "b.zltx", "x");
    writeFile(docs() / "Tmp" / "c.txt", "x");
    returnFromCamera();
    auto ac = presentedAlert();
    ASSERT_TRUE(ac);
    EXPECT_EQ(ac->attributedTitle().text, "\nManage RGB3x");
    // Two sets and three photos come from RGB3, and the two ZLTX files are those in Tmp; the .zltx
    // file in Rgb and c.txt are not counted.
    EXPECT_EQ(ac->attributedMessage().text,
              "\n\nRGB3x Sets:  2\n\nRGB3x Photos:  3\n\nZLTX files:  2\n\nReminder:\n ALL photos are (also) "
              "accessible via the Vududadoro folder in your Files app.\n");
    EXPECT_EQ(titles(*ac), (std::vector<std::string>{"AirDrop ALL RGB3x", "Delete ALL RGB3x", "Dismiss"}));
    EXPECT_TRUE(driver().savePng((screenshotDir() / "manage_rgb3x.png").string(), 1.0));

    choose("AirDrop ALL RGB3x");
    ASSERT_EQ(recorder->calls.size(), 1u);
    // Only the .rgb2 photos are shared, in name order; the .zltx file beside their folder is left
    // out.
    EXPECT_EQ(recorder->calls[0].items, (std::vector<fs::path>{docs() / "Rgb" / "set1" / "zlt_01_001.rgb2",
                                                               docs() / "Rgb" / "set1" / "zlt_01_002.rgb2"}));

    // Opened by hand, since the visit has already used up its one automatic opening.
    managers().presentManageRgbPhotosAC();
    choose("Delete ALL RGB3x");
    ac = presentedAlert();
    ASSERT_TRUE(ac);
    EXPECT_EQ(ac->attributedMessage().text, "\n# of RGB2 burstlings: 1\n\n# of RGB2 photos: 2");
    choose("Confirm Delete");
    // Emptying removes the contents, the .zltx file included, but keeps the folder itself.
    EXPECT_TRUE(fs::is_directory(docs() / "Rgb"));
    EXPECT_TRUE(entries(docs() / "Rgb").empty());
    EXPECT_EQ(entries(docs() / "RGB3").size(), 3u);  // RGB3 is only counted
    // The automatic opening happens once per camera visit.
    vc().updateUI(vd::UpdateUIMode::rebuild);
    loop().runPending();
    EXPECT_FALSE(presentedAlert());
}

TEST_F(ManagersFlowTest, EmptyingTheLastLosslessPhotosResetsTheSetCounter) {
    writeFile(docs() / "Rgb" / "set1" / "zlt_05_001.rgb2", "1");
    writeFile(docs() / "Rgb" / "zlt_05_001.zltx", "h");
    auto& d = platform::UserDefaults::standard();
    // Set before the launch and above zero, so the 0 expected at the end can only come from the
    // emptying.
    d.setInteger("burstlingCntr", 5);
    launchWithOwnManagers(Visit::tenBit4K);
    // Asked for in this run ("Delete All UN-comp."); an emptying before the next launch clears it.
    vc().userSettings().set(vd::settings::kDeleteAllRgbPhotos, true);
    vc().userSettings().synchronize();
    returnFromCamera();
    ASSERT_TRUE(presentedAlert());
    // Rgb does hold a photo here, but the actions depend on the RGB3 count, which is zero.
    EXPECT_EQ(titles(*presentedAlert()), std::vector<std::string>{"Dismiss"});  // no RGB3 photo to act on
    choose("Dismiss");
    // The alert offered no delete action, so the confirmation is opened directly.
    managers().presentConfirmDeleteAllRgbPhotosAC();
    choose("Confirm Delete");
    EXPECT_TRUE(entries(docs() / "Rgb").empty());
    EXPECT_EQ(vc().userSettings().get(vd::settings::kBurstlingCntr), 0);
    EXPECT_FALSE(vc().userSettings().get(vd::settings::kDeleteAllRgbPhotos));
}

TEST_F(ManagersFlowTest, ManageRawListsTheNewestNineSetsWithFiles) {
    for (int n = 1; n <= 12; ++n)
        if (n != 10) makeRawSet(n, n == 12 ? 2 : 1);
    // The empty set still counts among the 12 sets of the message. The photos are ten sets with
    // one file plus two in set 12, also 12.
    fs::create_directories(docs() / "RAW" / "bl_010");  // no files: no button
    launchWithOwnManagers(Visit::raw);
    returnFromCamera();
    auto ac = presentedAlert();
    ASSERT_TRUE(ac);
    EXPECT_EQ(ac->attributedTitle().text, "\nManage RAW");
    EXPECT_EQ(ac->attributedMessage().text,
              "\n# of Sets: 12\n\n# of Photos: 12\n\n\nNote: ALL photos are also accessible via the Vududadoro "
              "folder in your Files app.\n");
    // The newest nine sets are 4 to 12. Set 10 loses its button for want of files and set 3 does
    // not move up, so eight remain, newest first, each named after the first file of its set.
    EXPECT_EQ(titles(*ac), (std::vector<std::string>{"zlt_12_301.dng", "zlt_11_301.dng", "zlt_09_301.dng",
                                                     "zlt_08_301.dng", "zlt_07_301.dng", "zlt_06_301.dng",
                                                     "zlt_05_301.dng", "zlt_04_301.dng", "Dismiss"}));
    EXPECT_TRUE(driver().savePng((screenshotDir() / "manage_raw.png").string(), 1.0));
    choose("Dismiss");
    EXPECT_FALSE(presentedAlert());
    EXPECT_FALSE(managers().rawDngManagerIsOpen());
}

TEST_F(ManagersFlowTest, RawSetViewShowsThumbnailsSelectsSharesAndDeletesOnlyTheSet) {
    const fs::path set = makeRawSet(3, 12);
    // The fifth file is cut short: no thumbnail, its name stays.
    const fs::path cut = set / "zlt_03_305.dng";
    fs::resize_file(cut, fs::file_size(cut) / 4);
    launchWithOwnManagers(Visit::raw);
    returnFromCamera();
    choose("zlt_03_301.dng");
    ASSERT_TRUE(managers().rawDngManagerIsOpen());
    ASSERT_TRUE(thumbnailsDone());
    for (int k = 1; k <= 12; ++k) {
        SCOPED_TRACE(k);
        auto b = managers().manageRawDngButton(k);
        ASSERT_TRUE(b && b->superview());
        EXPECT_EQ(managers().rawDngLabel(k)->text(), str::format("zlt_03_3%02d.dng", k));
        // Only the shortened fifth file lacks an image; its failure must not stop the files after
        // it.
        EXPECT_EQ(b->imageForState(ui::StateNormal).isNull(), k == 5);
    }
    // Button 13 exists as an object but is in no view, so the superview tells whether a slot is in
    // use.
    EXPECT_FALSE(managers().manageRawDngButton(13)->superview());
    EXPECT_FALSE(managers().rawDngPV());
    ASSERT_TRUE(managers().rawDngSelectLabel());
    EXPECT_EQ(managers().rawDngSelectLabel()->text(), "Tap to Select & Add");

    tapThumbnail(3);
    tapThumbnail(1);
    // A second tap on a thumbnail adds it again and does not deselect it: taps on 3, 1, 3 give
    // three entries in tap order.
    tapThumbnail(3);
    EXPECT_EQ(managers().rawDngSelectLabel()->text(), "303, 301, 303\n# of Photos: 3");
    managers().rawDngScrollView()->setContentOffset(ui::Point(0, 0), false);
    EXPECT_TRUE(driver().savePng((screenshotDir() / "manage_raw_set_view.png").string(), 1.0));

    // Reset, two picks, share: AirDrop gets both, "Save to Files" the first.
    tapSegment(1);
    // After a reset the count line stays with an empty list above it; the opening prompt does not
    // return.
    EXPECT_EQ(managers().rawDngSelectLabel()->text(), "\n# of Photos: 0");
    tapThumbnail(2);
    tapThumbnail(7);
    tapSegment(2);
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].items, (std::vector<fs::path>{set / "zlt_03_302.dng", set / "zlt_03_307.dng"}));
    // The answer has to be set before the share starts. The reset that follows clears the earlier
    // picks, so the second call is judged on its own two.
    recorder->answer = ui::kActivitySaveToFiles;
    tapSegment(1);
    tapThumbnail(2);
    tapThumbnail(7);
    tapSegment(2);
    ASSERT_EQ(recorder->calls.size(), 2u);
    EXPECT_EQ(recorder->calls[1].items, (std::vector<fs::path>{set / "zlt_03_302.dng"}));

    // Delete, then Dismiss: nothing removed, the trash item deselected.
    tapSegment(0);
    ASSERT_TRUE(presentedAlert());
    // The confirmation speaks of the whole set, not of the picks, and counts the shortened file
    // too.
    EXPECT_EQ(presentedAlert()->attributedMessage().text, "\nFirst Photo:\nzlt_03_301.dng\n\nNum of Photos:\n12\n");
    choose("Dismiss");
    // -1 means no item is selected, so the next tap on item 0 is a fresh selection and opens the
    // confirmation again.
    EXPECT_EQ(managers().rawDngSeg()->selectedSegmentIndex(), -1);
    EXPECT_EQ(entries(set).size(), 12u);
    // Delete for real: the set goes, the home screen returns.
    tapSegment(0);
    choose("Delete");
    EXPECT_FALSE(fs::exists(set));
    EXPECT_FALSE(managers().rawDngManagerIsOpen());
    EXPECT_FALSE(managers().rawDngView());
}

TEST_F(ManagersFlowTest, DeleteNeverFollowsALinkInPlaceOfTheSet) {
    const fs::path set = makeRawSet(9, 2);
    launchWithOwnManagers(Visit::raw);
    returnFromCamera();
    choose("zlt_09_301.dng");
    // Loading has to finish first, so that nothing is still reading the set when its folder is
    // swapped.
    ASSERT_TRUE(thumbnailsDone());
    // The set directory is replaced by a link to a directory elsewhere.
    const fs::path elsewhere = docs() / "Elsewhere";
    fs::create_directories(elsewhere);
    writeFile(elsewhere / "keep.txt", "keep");
    // The folder must be gone before the link is made, because creating a link fails where
    // something already exists.
    fs::remove_all(set);
    fs::create_directory_symlink(elsewhere, set);
    tapSegment(0);
    choose("Delete");
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
    // is_symlink looks at the link itself, so this shows the link was left in place, while
    // keep.txt shows its target was not emptied.
    EXPECT_TRUE(fs::is_symlink(set));
    EXPECT_FALSE(managers().rawDngManagerIsOpen());
}

TEST_F(ManagersFlowTest, ARotationWhileLoadingClosesTheViewAndDropsLateThumbnails) {
    makeRawSet(4, 6);
    launchWithOwnManagers(Visit::raw);
    returnFromCamera();
    choose("zlt_04_301.dng");
    ASSERT_TRUE(managers().rawDngManagerIsOpen());
    // Rotates without waiting for the thumbnails, so that loading can still be under way when the
    // view closes.
    window().transitionToSize(ui::Size(852, 393));
    // The order matters: the background work ends first, then the loop runs whatever it posted, so
    // late results arrive at a view that is already closed.
    platform::dispatch::drainGlobalQueue();
    loop().runPending();
    EXPECT_FALSE(managers().rawDngManagerIsOpen());
    EXPECT_FALSE(managers().rawDngView());
    // Late results must not mark the closed view as complete or fill its file list again.
    EXPECT_FALSE(managers().thumbnailsComplete());
    EXPECT_TRUE(managers().rawDngFullList().empty());
}

TEST_F(ManagersFlowTest, ARotationDuringTheDeleteConfirmationClosesItAndRemovesNothing) {
    const fs::path set = makeRawSet(6, 3);
    launchWithOwnManagers(Visit::raw);
    returnFromCamera();
    choose("zlt_06_301.dng");
    ASSERT_TRUE(thumbnailsDone());
    tapSegment(0);
    ASSERT_TRUE(managers().confirmDeleteRawDngAC());
    // The rotation comes while the confirmation is up, so both the alert and the set view beneath
    // it have to go.
    window().transitionToSize(ui::Size(852, 393));
    loop().runPending();
    EXPECT_FALSE(managers().confirmDeleteRawDngAC());
    EXPECT_FALSE(managers().rawDngManagerIsOpen());
    EXPECT_TRUE(window().presentedViewControllers().empty());
    // Closing by rotation counts as no answer: all three files are still there.
    EXPECT_EQ(entries(set).size(), 3u);
}

}  // namespace
}  // namespace vdtest
