// The thumbnail map through the controller with its own home screen, video
// maker and sharing, in a toolkit window: a row's segment opens the maker,
// whose map lands in the Thumbnails directory and, on request, in the share sheet.
#include "AppTestSupport.h"
#include "app/ContainerVideoMaker.h"
#include "home/HomeScreen.h"
#include "platform/foundation/Files.h"
#include "platform/imageio/Properties.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/ViewController.h"
#include "support/platform/ui/RecordingActivityPresenter.h"
#include "video/ThumbnailMap.h"

namespace vdtest {
namespace {
namespace fs = std::filesystem;
namespace ui = platform::ui;

// Drives the thumbnail maker from a tap on a home row to the files and share calls that result.
// The launch helper builds the host and app and installs a recording presenter, so a share ends up
// as an entry in the recorder instead of a sheet on screen. The remaining helpers reach through
// the controller that launch creates, so they work only after it. A tap on a row's segment
// presents an alert, a tap on one of its buttons starts or drops the work, and the test waits on
// the maker's busy state before it looks at the Thumbnails directory.
class ThumbnailMapFlowTest : public AppTest {
  protected:
    // The presenter is set globally and outlives the fixture, so it is cleared here or the next
    // test would share into this one's recorder.
    ~ThumbnailMapFlowTest() override { ui::setActivityPresenter(nullptr); }
    ui::UiDriver driver() { return ui::UiDriver(window()); }
    void launchWithOwnVideoMaker() {
        platform::DeviceProfile p = platform::Device::current();
        host = std::make_shared<vd::ToolkitWindowHost>(ui::Size(p.screenWidth, p.screenHeight));
        vd::ContainerServices s = rec.servicesWithOwnScreens();
        // With no video service handed in, the controller has to come up with its own maker, which
        // the check on videoMaker() below confirms.
        s.video = nullptr;
        app = std::make_unique<vd::AppDelegate>(s, nullptr, host);
        ASSERT_TRUE(app->applicationDidFinishLaunchingWithOptions());
        app->applicationDidBecomeActive();
        app->viewDidAppear();
        loop().runPending();
        ASSERT_TRUE(vc().videoMaker());
        recorder = std::make_shared<ui::RecordingActivityPresenter>();
        ui::setActivityPresenter(recorder);
    }
    vd::ThumbnailMapMaker& maker() { return vc().videoMaker()->thumbnailMap(); }
    std::shared_ptr<ui::AlertController> presentedAlert() {
        return std::dynamic_pointer_cast<ui::AlertController>(vc().viewController()->presentedViewController());
    }
    std::shared_ptr<ui::SegmentedControl> rowSegment(int row) {
        return vc().homeScreen()->views.blSegment[static_cast<std::size_t>(row)];
    }
    void tapRowSegment(int row) {
        auto s = rowSegment(row);
        ASSERT_TRUE(s && s->superview());
        driver().tap(*s);
    }
    void choose(const std::string& title) {
        // No alert and an alert without this button both give null, so either one fails with the
        // title in the message.
        auto b = presentedAlert() ? presentedAlert()->buttonForAction(title) : nullptr;
        ASSERT_TRUE(b) << title;
        driver().tap(*b);
    }
    fs::path thumbs() { return docs() / "Misc" / "Thumbnails"; }
    std::set<std::string> maps() { return entries(thumbs()); }
    std::shared_ptr<ui::RecordingActivityPresenter> recorder;
};

// The three choices run in one launch because each builds on the files and the counter the
// previous one left.
TEST_F(ThumbnailMapFlowTest, RowSegmentMakesTheMapSharesItAndDismissWritesNothing) {
    makePhotoSet(1, 12, ui::Color(0.2f, 0.6f, 0.9f));
    makePhotoSet(2, 5, ui::Color(0.9f, 0.6f, 0.2f));
    launchWithOwnVideoMaker();
    tapRowSegment(2);
    auto ac = presentedAlert();
    ASSERT_TRUE(ac);
    EXPECT_EQ(ac->attributedTitle().text, "\nThumbnail Maker\n&\nVizod Burstling Analyzer");
    EXPECT_TRUE(driver().savePng((screenshotDir() / "thumbnail_maker.png").string(), 1.0));

    // Dismiss: no file, the backing view gone, the segment deselected.
    choose("Dismiss");
    EXPECT_TRUE(maps().empty());
    EXPECT_FALSE(maker().thumbnailMapBackingIV());
    EXPECT_EQ(rowSegment(2)->selectedSegmentIndex(), -1);

    // Make ONLY: a map, no sheet; while it is made another row's segment only deselects.
    tapRowSegment(1);
    choose("Make ONLY");
    // The tap on row 2 must fall while the map is still being made; once it is done, that tap
    // would open a new alert.
    EXPECT_TRUE(maker().busy());
    tapRowSegment(2);
    EXPECT_FALSE(presentedAlert()) << "a second maker opened while a map was made";
    EXPECT_EQ(rowSegment(2)->selectedSegmentIndex(), -1);
    EXPECT_EQ(rowSegment(1)->selectedSegmentIndex(), 0);  // the row being mapped stays selected
    ASSERT_TRUE(runUntil([&] { return !maker().busy(); }, 120));
    ASSERT_TRUE(maker().lastResult());
    EXPECT_EQ(maker().lastResult()->reason, "");
    EXPECT_EQ(vc().directoryPaths().pathToThumbnailsDir, thumbs());
    ASSERT_EQ(maps(), (std::set<std::string>{"thumb_1.jpg"}));
    EXPECT_TRUE(recorder->calls.empty());
    const auto props = platform::imageio::copyProperties(thumbs() / "thumb_1.jpg");
    ASSERT_TRUE(props);
    EXPECT_EQ(props->pixelWidth, 7680);
    // The dismissed alert used up no number: the first map is thumb_1 with the counter at 1, and
    // the next is thumb_2.
    EXPECT_EQ(vc().userSettings().get(vd::settings::kThumbnailsCntr), 1);
    std::error_code ec;
    // The error code overload keeps a failed copy from throwing, as this picture is only for
    // viewing.
    fs::copy_file(thumbs() / "thumb_1.jpg", screenshotDir() / "thumbnail_map.jpg", fs::copy_options::overwrite_existing, ec);

    // Make & Share: the sheet gets exactly the new map.
    tapRowSegment(2);
    choose("Make & Share");
    ASSERT_TRUE(runUntil([&] { return !maker().busy(); }, 120));
    loop().runPending();
    ASSERT_EQ(recorder->calls.size(), 1u);
    // thumb_1.jpg is still in the directory, so this also shows that older maps are not shared
    // along.
    EXPECT_EQ(recorder->calls[0].items, (std::vector<fs::path>{thumbs() / "thumb_2.jpg"}));
    EXPECT_FALSE(maker().thumbnailMapBackingIV());
}

}  // namespace
}  // namespace vdtest
