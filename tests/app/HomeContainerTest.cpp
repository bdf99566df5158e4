// The root view and the home container: the geometry of each layout class,
// the rebuild modes, the empty home screen's icon and the managers offered
// after a camera visit.
#include <cstdlib>

#include "AppTestSupport.h"
#include "CameraTestSupport.h"
#include "app/HomeContainerGeometry.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Controls.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::UserDefaults;

// A name that matches none of the four, such as "other", leaves each class flag as the struct sets
// it, at scale 2. Only "iPhone6P" moves the scale to 3.
vd::HomeLayoutClass layoutClass(const std::string& name, int maxLength) {
    vd::HomeLayoutClass c;
    c.screenMaxLength = maxLength;
    c.screenScale = 2.0;
    if (name == "iPad") c.iPad = true;
    if (name == "iPhone6P") c.iPhone6P = true, c.screenScale = 3.0;
    if (name == "iPhone6") c.iPhone6 = true;
    if (name == "iPhone5s") c.iPhone5s = true;
    return c;
}

// One table row: the first five fields are the inputs, the rest the expected geometry. Row 2 has
// no field because it is checked as row1 + 50.
struct GeometryCase {
    const char* cls;
    float w, h;
    int orientation;
    size_t sets;
    int row1, row4, web, shiftUp, yPos, navCtl;
    ui::Size field;
    int rows;
    float rightShift;
    double hdr2Y;  // -1: not moved
};

// Previous navigation row position, kept when no class applies.
constexpr int kPreviousNav = 777;

// Calls the geometry function directly, with no app running, and compares it with literal numbers.
TEST(HomeContainerGeometry, EachLayoutClassAndOrientation) {
    const GeometryCase cases[] = {
        // iPad: four rows, the portrait block always below row 4.
        {"iPad", 1024, 1366, 1, 1, 100, 250, 50, 0, 552, 692, {600, 30}, 4, 60, 477},
        {"iPad", 1366, 1024, 3, 1, 50, 200, 0, 0, 295, 425, {600, 30}, 4, 60, 220},
        // Scale 3: five sets in portrait put the block at inHeight / 6 + 300.
        {"iPhone6P", 393, 852, 1, 5, 100, 250, 50, 0, 442, 535, {360, 20}, 4, 40, 392},
        {"iPhone6P", 852, 393, 4, 5, 50, 200, 0, 0, 315, 401, {400, 20}, 1, 40, 265},
        {"iPhone6P", 393, 852, 0, 2, 50, 200, 0, 0, 292, kPreviousNav, {400, 20}, 2, 40, 242},
        {"iPhone6P", 393, 852, 2, 0, 100, 250, 50, 0, 426, 519, {360, 20}, 4, 40, 376},
        // 667 points at scale 2.
        {"iPhone6", 375, 667, 1, 3, 100, 250, 50, 0, 386, 526, {335, 30}, 4, 60, 311},
        {"iPhone6", 667, 375, 3, 3, 50, 200, 0, 0, 287, 417, {600, 30}, 1, 60, 212},
        // 568 points: the segments shift up in portrait.
        {"iPhone5s", 320, 568, 1, 2, 100, 250, 50, 20, 319, 439, {300, 30}, 2, 60, 244},
        {"iPhone5s", 568, 320, 3, 2, 50, 200, 0, 0, 228, 338, {538, 30}, 1, 60, 153},
        // Any other screen.
        {"other", 390, 812, 1, 0, 100, 250, 50, 0, 406, kPreviousNav, {357, 20}, 2, 60, -1},
        {"other", 812, 390, 3, 4, 50, 200, 0, 0, 340, kPreviousNav, {400, 20}, 1, 60, -1},
    };
    for (const auto& c : cases) {
        // Names the failing table row, since the checks below share the same lines for all cases.
        SCOPED_TRACE(testing::Message()
                     << c.cls << " " << c.w << "x" << c.h << " o" << c.orientation << " n" << c.sets);
        // The longer side goes in as screenMaxLength whichever way the screen is turned.
        // kPreviousNav is the fallback, so a row expecting 777 proves that the old navigation
        // position came back untouched.
        vd::HomeContainerGeometry g = vd::getHomeContainerGeometry(
            layoutClass(c.cls, int(std::max(c.w, c.h))), c.orientation, c.w, c.h, c.sets, kPreviousNav);
        EXPECT_EQ(g.heightOfRow[1], c.row1);
        EXPECT_EQ(g.heightOfRow[2], c.row1 + 50);
        EXPECT_EQ(g.heightOfRow[4], c.row4);
        EXPECT_EQ(g.heightOfWebRow, c.web);
        EXPECT_FLOAT_EQ(g.vSpace, 50.0f);
        EXPECT_EQ(g.iPhoneSegmentShiftUp, c.shiftUp);
        // With sets on disk the expected value is a sixth of the height, plus the row of the last
        // set (row 4 at most), plus 50 for iPhone6P or 75 otherwise, cut to an integer. iPhone6 in
        // portrait with three sets: 667 / 6 + 200 + 75 = 386.17, so 386. With no sets it is half
        // the height: 852 / 2 = 426.
        EXPECT_EQ(g.yPos, c.yPos);
        EXPECT_EQ(g.heightOfNavCtlRow, c.navCtl);
        EXPECT_EQ(g.ptrToDirTextFieldSize, c.field);
        EXPECT_EQ(g.numOfRows, c.rows);
        EXPECT_FLOAT_EQ(g.deleteShareRightShift, c.rightShift);
        if (c.hdr2Y < 0) {
            EXPECT_FALSE(g.hdr2ForTheImageButtonsLabelCenterY);
        } else {
            // Must stop the test when the optional is empty, because the next line dereferences
            // it. In the table the label sits above yPos by 50 for iPhone6P (442 - 50 = 392) and
            // by 75 for the other classes that move it.
            ASSERT_TRUE(g.hdr2ForTheImageButtonsLabelCenterY);
            EXPECT_DOUBLE_EQ(*g.hdr2ForTheImageButtonsLabelCenterY, c.hdr2Y);
        }
        // The shorter side decides, so turning the screen keeps the icon's size: 393 x 852 and 852
        // x 393 both give 235.8.
        EXPECT_DOUBLE_EQ(g.homeViewIVSide, 0.6 * std::min(c.w, c.h));
    }
}

// Adds two screenshot helpers to the app fixture. Both expect a launched app or its documents
// folder to exist already.
class HomeContainerTest : public AppTest {
  protected:
    // Draws the geometry the home builders read onto the home container, so
    // a screenshot shows where the rows, the reference field, the image-button
    // block and the navigation row go.
    void drawGeometryGuides() {
        const vd::HomeContainerLayout& r = vc().homeLayout();
        const float inWidth = vc().rootFrame().inWidth;
        const auto container = vc().containerView2();
        auto line = [&](double y, ui::Color c) {
            // Starts one point above y so that the two-point strip is centred on it: y = 442
            // covers 441 to 443.
            auto v = std::make_shared<ui::View>(ui::Rect(0, y - 1, inWidth, 2));
            v->setBackgroundColor(c);
            container->addSubview(v);
        };
        // Row numbers start at 1, as in heightOfRow, and stop at the number of rows this layout
        // shows.
        for (int k = 1; k <= r.numOfRows; ++k) {
            // The reference field's frame supplies the size; its origin is overwritten by
            // setCenter on the next line.
            auto row = std::make_shared<ui::View>(r.ptrToDirTextField->frame());
            row->setCenter(ui::Point(inWidth / 2, r.heightOfRow[k]));
            row->setBackgroundColor(vd::CustomColors::customColorDarkModeLight());
            row->setCornerRadius(5);
            container->addSubview(row);
        }
        r.ptrToDirTextField->setText("reference");
        // Gives the field a superview, so a check that it is still unattached has to run before
        // this helper.
        container->addSubview(r.ptrToDirTextField);
        line(r.yPos, ui::Color::systemBlue());
        line(r.heightOfNavCtlRow, ui::Color::systemGreen());
    }
    // Uses VD_SCREENSHOT_DIR when it is set and not empty, otherwise the folder above the
    // documents. A failed directory creation is not reported here; it surfaces when the caller
    // saves the image.
    std::string screenshotPath(const std::string& name) {
        const char* dir = std::getenv("VD_SCREENSHOT_DIR");
        fs::path base = dir && *dir ? fs::path(dir) : docs().parent_path();
        std::error_code ec;
        fs::create_directories(base, ec);
        return (base / ("home_" + name + ".png")).string();
    }
};

// A device to imitate and the number of sets to put on disk before launch. The name serves the
// trace and the file name; the app works out the layout class from the device profile.
struct ClassCase {
    const char* name;
    const char* platform;
    platform::Idiom idiom;
    double w, h, scale;
    int sets;
};

// Launches the app once per device and checks that the built container agrees with the geometry
// function, whose own numbers are covered by the table test above.
TEST_F(HomeContainerTest, EveryLayoutClassBuildsItsContainerAndScreenshot) {
    const ClassCase cases[] = {
        {"iPad", "iPad14,3", platform::Idiom::Pad, 834, 1194, 2.0, 1},
        {"iPhone6P", "iPhone16,1", platform::Idiom::Phone, 393, 852, 3.0, 5},
        {"iPhone6", "iPhone10,1", platform::Idiom::Phone, 375, 667, 2.0, 3},
        {"iPhone5s", "iPhone8,4", platform::Idiom::Phone, 320, 568, 2.0, 0},
        {"other", "iPhone11,8", platform::Idiom::Phone, 414, 812, 2.0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's app and host are dropped before the store and the device profile
        // they ran with are replaced.
        app.reset();
        host.reset();
        std::error_code ec;
        // Without this the five sets of the iPhone6P case would still be there when iPhone6
        // expects three. A missing folder is no error.
        fs::remove_all(docs() / "Vududadoro", ec);
        platform::DeviceProfile p = testProfile();
        p.platform = c.platform;
        p.idiom = c.idiom;
        p.screenWidth = c.w;
        p.screenHeight = c.h;
        p.screenScale = c.scale;
        // Has to precede the launch, because the layout class is derived from the current device.
        platform::Device::setCurrent(p);
        for (int k = 1; k <= c.sets; ++k) makeSet(k, 2);
        // The counts of 2 further down hold for one launch plus one rebuild, so entries from
        // earlier cases must go.
        rec.home->log.clear();
        launchInWindow();
        vc().updateUI(vd::UpdateUIMode::rebuild);  // a rebuild, as every return to the home screen makes

        const vd::HomeContainerLayout& r = vc().homeLayout();
        const auto container = vc().containerView2();
        // Recomputed from the controller's own layout class. The built navigation position is
        // passed as the previous one, so it is not itself under test here.
        vd::HomeContainerGeometry g = vd::getHomeContainerGeometry(
            vc().homeLayoutClass(), 1, float(c.w), float(c.h), size_t(c.sets), r.heightOfNavCtlRow);
        EXPECT_EQ(container->frame(), ui::Rect(0, 0, c.w, c.h));
        EXPECT_EQ(container->superview(), vc().view());
        EXPECT_EQ(vc().homeLayoutClass().screenMaxLength, int(c.h));
        EXPECT_EQ(r.listOfFilesInDocsDir.size(), size_t(c.sets));
        EXPECT_EQ(r.yPos, g.yPos);
        EXPECT_EQ(r.heightOfRow[1], 100);
        EXPECT_EQ(r.heightOfRow[4], 250);
        EXPECT_EQ(r.numOfRows, g.numOfRows);
        EXPECT_EQ(r.ptrToDirTextField->frame().size, g.ptrToDirTextFieldSize);
        EXPECT_EQ(r.ptrToDirTextField->center(), ui::Point(c.w / 2, 50));
        EXPECT_EQ(r.ptrToDirTextField->superview(), nullptr);
        // Rows 1 to 4 are each configured twice, at load and at the rebuild, even where the layout
        // shows fewer rows.
        for (int k = 1; k <= 4; ++k)
            EXPECT_EQ(rec.home->log.count(platform::str::format("configRow %d", k)), 2u);
        EXPECT_EQ(rec.home->log.count("processDocsDir 0 0"), 2u);  // viewDidLoad's and the rebuild's
        if (c.sets == 0) {
            ASSERT_TRUE(r.homeViewIV);
            // The iPhone5s case is the one without sets: 0.6 * 320 gives a side of 192, centred at
            // (160, 284).
            const double side = 0.6 * std::min(c.w, c.h);
            EXPECT_EQ(r.homeViewIV->frame().size, ui::Size(side, side));
            EXPECT_EQ(r.homeViewIV->center(), ui::Point(c.w / 2, c.h / 2));
            EXPECT_EQ(r.homeViewIV->superview(), container);
            EXPECT_EQ(r.homeViewIV->image().pixelWidth(), 300);
        } else {
            EXPECT_FALSE(r.homeViewIV);
        }
        // Comes after the checks because it adds views to the container and attaches the reference
        // field.
        drawGeometryGuides();
        platform::ui::UiDriver driver(window());
        const std::string png = screenshotPath(c.name);
        // A failed save ends the test here, since file_size would throw on a missing file.
        ASSERT_TRUE(driver.savePng(png, 1.0));
        EXPECT_TRUE(fs::file_size(png) > 0);
    }
}

TEST_F(HomeContainerTest, TheFirstSetRemovesTheIconAtTheNextRebuild) {
    launchInWindow();
    ASSERT_TRUE(vc().homeLayout().homeViewIV);
    EXPECT_EQ(vc().homeLayout().yPos, 852 / 2);
    makeSet(1, 2);
    vc().updateUI(vd::UpdateUIMode::rebuild);
    EXPECT_FALSE(vc().homeLayout().homeViewIV);
    // 852 / 6 = 142, plus row 1 at 100, plus 50, gives 292; before the set existed the block sat
    // at half the height, 426.
    EXPECT_EQ(vc().homeLayout().yPos, 142 + 100 + 50);
    EXPECT_EQ(rec.capture->log.count("removeVizodCameraStartButton"), 1u);
    EXPECT_FALSE(vc().appLaunchedFromLoadView());
}

TEST_F(HomeContainerTest, ModeTwoCarriesOutAPendingDeleteAll) {
    makeSet(1, 3);
    makeSet(2, 3);
    launchInWindow();
    ASSERT_EQ(vc().homeLayout().listOfFilesInDocsDir.size(), 2u);
    auto& d = UserDefaults::standard();
    // Set after the launch, so the request is still pending when the two rebuilds below run.
    d.setBool("deleteAllVududadoroAtNextLaunch", true);
    vc().updateUI(vd::UpdateUIMode::rebuild);  // only mode 2 deletes
    EXPECT_EQ(entries(docs() / "Vududadoro").size(), 2u);
    vc().updateUI(vd::UpdateUIMode::settingsRebuild);
    // The folder itself survives; its entries go.
    EXPECT_TRUE(fs::is_directory(docs() / "Vududadoro"));
    EXPECT_TRUE(entries(docs() / "Vududadoro").empty());
    // The flag is used up by the pass, so a later settings rebuild does not delete new sets.
    EXPECT_FALSE(d.boolForKey("deleteAllVududadoroAtNextLaunch"));
    // The icon is back within the same pass, which shows that the deletion happens before the
    // layout decides whether the home is empty.
    EXPECT_TRUE(vc().homeLayout().homeViewIV);
    EXPECT_EQ(rec.home->log.count("setCustomNavThumbwheelUpdate"), 1u);
}

TEST_F(HomeContainerTest, SettingsPassReadsTheSeriesSettingsAndCustomSeriesOverridesThem) {
    launchInWindow();
    auto& d = UserDefaults::standard();
    // Written after launch, so the controller can pick these values up only through a later pass.
    d.setInteger("cameraShutterCaptureDelay", 5);
    d.setBool("cameraDelayIndicatorEn", true);
    d.setInteger("numOfCameraBackToBackCaptureRuns", 2);
    d.setBool("enDarkModeUI", true);
    vc().updateUI(vd::UpdateUIMode::rebuild);  // not a settings pass
    EXPECT_EQ(vc().cameraSeries().cameraShutterCaptureDelay, 0);
    EXPECT_FALSE(vc().rootFrame().enDarkModeUI);
    vc().updateUI(vd::UpdateUIMode::settingsRebuild);
    EXPECT_EQ(vc().cameraSeries().cameraShutterCaptureDelay, 5);
    EXPECT_TRUE(vc().cameraSeries().cameraDelayIndicatorEn);
    EXPECT_EQ(vc().cameraSeries().numOfCameraBackToBackCaptureRuns, 2);
    EXPECT_EQ(vc().containerView2()->backgroundColor(), vd::CustomColors::customColorDarkModeDark());
    // The stored 5, true and 2 stay in the defaults, yet the next pass yields 1, false and 3: the
    // custom series wins over the individual keys.
    d.setBool("customB2BEn", true);
    vc().updateUI(vd::UpdateUIMode::settingsRebuild);
    EXPECT_EQ(vc().cameraSeries().numOfCameraBackToBackCaptureRuns, 3);
    EXPECT_EQ(vc().cameraSeries().cameraShutterCaptureDelay, 1);
    EXPECT_FALSE(vc().cameraSeries().cameraDelayIndicatorEn);
}

// The managers after real camera visits: the home rebuild that follows a
// 10-bit 4K visit offers the lossless manager when lossless photos are on
// disk, once per visit; a plain visit offers no manager, whatever is on disk.
class HomeAfterCameraTest : public CameraAppTest {
  protected:
    HomeAfterCameraTest() : CameraAppTest("iPhone16,1") {}  // a back camera with 10-bit 4:2:2 4K
    // The toolbar's camera button, the camera's dialog (10-bit 4K chosen
    // there, or what it holds), Proceed, the running camera, and a swipe home.
    void visitCamera(bool tenBit4K) {
        // The assertions in this helper end the helper alone, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop their test as well. Pending work is run after the button
        // so that the dialog is up before a format is chosen.
        vc().vizodCameraButtonAction();
        loop().runPending();
        ASSERT_TRUE(chooseDialogFormat(tenBit4K ? 2 : 0));
        ASSERT_TRUE(driver().tap("Proceed"));
        loop().runPending();
        ASSERT_TRUE(run().inTheCamera);
        ASSERT_TRUE(sessionRunsWithin(20));
        ASSERT_TRUE(swipeHome());
    }
};

TEST_F(HomeAfterCameraTest, ManagersAreOfferedOnceAfterACameraVisitThatLeftFiles) {
    launchInWindowWithOwnCamera();
    // One file in each store, so the absence of a manager after the plain visit cannot be put down
    // to empty folders.
    writeFile(docs() / "RAW" / "bl_001" / "zlt_01_101.dng", "dng");
    writeFile(docs() / "Rgb" / "bl_002" / "zlt_02_001.rgb2", "rgb");
    // A plain visit: neither manager, though both stores hold files.
    ASSERT_NO_FATAL_FAILURE(visitCamera(false));
    EXPECT_EQ(rec.managers->log.count("presentManageRawDngAC"), 0u);
    EXPECT_EQ(rec.managers->log.count("presentManageRgbPhotosAC"), 0u);

    fs::remove_all(docs() / "Rgb" / "bl_002");  // nothing lossless on disk: no manager
    ASSERT_NO_FATAL_FAILURE(visitCamera(true));
    EXPECT_EQ(rec.managers->log.count("presentManageRgbPhotosAC"), 0u);

    writeFile(docs() / "Rgb" / "bl_002" / "zlt_02_001.rgb2", "rgb");
    ASSERT_NO_FATAL_FAILURE(visitCamera(true));
    // The log is not cleared between visits, so 1 is the total over all three and belongs to the
    // last.
    EXPECT_EQ(rec.managers->log.count("presentManageRgbPhotosAC"), 1u);
    // The DNG file has been on disk throughout, and the 10-bit visits still do not bring up its
    // manager.
    EXPECT_EQ(rec.managers->log.count("presentManageRawDngAC"), 0u);
    // Once per visit: a later rebuild offers nothing.
    vc().updateUI(vd::UpdateUIMode::rebuild);
    // Lets a presentation queued by the rebuild reach the log before the count is read.
    loop().runPending();
    EXPECT_EQ(rec.managers->log.count("presentManageRgbPhotosAC"), 1u);
}

}  // namespace
}  // namespace vdtest
