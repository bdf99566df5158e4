/*
 * Drives the video maker's progress boxes, preview, stop button and failure dialog through a host
 * that owns a real window and counts what is asked of it. Apart from the geometry test, which lays
 * out the boxes directly, the tests play a job's events in order: started, title, preview or
 * progress, ended. They then check label texts, whether views still have a superview, the host's
 * counters and pixels of a window snapshot. The host's layout is handed out by value, so a test
 * sets it before it makes the views.
 */
#include "video/VideoMakerViews.h"

#include <gtest/gtest.h>

#include "common/Palette.h"
#include "platform/ui/Window.h"
#include "support/TestMain.h"

using namespace vd;
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

// Stands in for the screen behind the views. Calls that end or stop a job only raise a counter or
// keep the path, so a test can tell which way a job ended.
class ViewsHost : public VideoMakerViewsHost {
  public:
    explicit ViewsHost(ui::Size size) : window(size) {
        layout.inWidth = size.width;
        layout.inHeight = size.height;
        root = std::make_shared<ui::ViewController>();
        window.setRootViewController(root);
        container = std::make_shared<ui::View>(ui::Rect{0, 0, size.width, size.height});
        container->setBackgroundColor(CustomColors::customColorBorders());
        root->view()->addSubview(container);
    }
    ui::ViewPtr containerView2() override { return container; }
    VideoMakerLayout videoMakerLayout() override { return layout; }
    ui::ViewController& presenter() override { return *root; }
    void videoMakerExitEarly() override { ++stops; }
    void playVideo(const fs::path& f) override { played = f; }
    void returnHomeFromVideoMaker() override { ++homes; }
    void onTheFlyVideoEnded(const VideoJobResult&) override { ++onTheFlyEnds; }

    // Takes the window at scale 1, so one point is one pixel and view coordinates can index the
    // picture. It is kept in last; a PNG is also written when VD_VIDEO_PNG_DIR is set. A null
    // snapshot ends only this function, and last keeps its former picture.
    void shoot(const char* name) {
        ui::Image shot = window.snapshot(1.0);
        ASSERT_FALSE(shot.isNull());
        if (const char* dir = std::getenv("VD_VIDEO_PNG_DIR")) shot.savePng(fs::path(dir) / name);
        last = shot;
    }

    ui::Window window;
    std::shared_ptr<ui::ViewController> root;
    ui::ViewPtr container;
    VideoMakerLayout layout;
    int stops = 0, homes = 0, onTheFlyEnds = 0;
    fs::path played;
    ui::Image last;
};

// A frame of a photo: red top-left quadrant, blue bottom-right, grey around.
std::shared_ptr<platform::pixels::BgrxImage> photoFrame(int w, int h) {
    auto f = std::make_shared<platform::pixels::BgrxImage>();
    f->width = w;
    f->height = h;
    f->pixels.resize(f->bytesPerRow() * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Four bytes to a pixel and no padding between rows: the index relies on rows of
            // exactly w * 4 bytes.
            std::uint8_t* p = &f->pixels[(static_cast<std::size_t>(y) * w + x) * 4];
            const bool tl = x < w / 2 && y < h / 2, br = x >= w / 2 && y >= h / 2;
            // The bytes run blue, green, red, unused. For a 192 x 108 frame, red fills x < 96, y <
            // 54 and blue fills x >= 96, y >= 54.
            p[0] = br ? 255 : tl ? 0 : 128;
            p[1] = tl || br ? 0 : 128;
            p[2] = tl ? 255 : br ? 0 : 128;
            p[3] = 255;
        }
    return f;
}

}  // namespace

TEST(VideoMakerViews, BoxGeometryByDevice) {
    struct Case {
        double inWidth, inHeight;
        bool iPad, iPhone6P;
        int orientation, mode;
        double w, h, labelW, box1Y, box2Y;
    };
    // In mode 3 the boxes are centred at 5/8 and 3/8 of the height, for 844 at 527.5 and 316.5. In
    // mode 2 they move out to 7/8 and 1/8.
    const Case cases[] = {
        {390, 844, false, false, 1, 3, 351, 99, 350, 0.625 * 844, 0.375 * 844},
        {844, 390, false, false, 3, 3, 568, 99, 724, 0.625 * 390, 0.375 * 390},
        {430, 932, false, true, 1, 2, 362, 66, 390, 0.875 * 932, 0.125 * 932},
        {1024, 1366, true, false, 1, 2, 500, 60, 480, 0.875 * 1366, 0.125 * 1366},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inWidth);
        ViewsHost host({c.inWidth, c.inHeight});
        host.layout.iPad = c.iPad;
        host.layout.iPhone = !c.iPad;
        host.layout.iPhone6P = c.iPhone6P;
        host.layout.deviceOrientation = c.orientation;
        VideoMakerViews views(host);
        views.configVideoMakerProgressView(c.mode);
        EXPECT_NEAR(views.videoMakerView()->bounds().size.width, c.w, 0.01);
        EXPECT_NEAR(views.videoMakerView()->bounds().size.height, c.h, 0.01);
        EXPECT_NEAR(views.videoMakerProgressLabel()->bounds().size.width, c.labelW, 0.01);
        EXPECT_NEAR(views.videoMakerView()->center().y, c.box1Y, 0.01);
        EXPECT_NEAR(views.videoMakerView2()->center().y, c.box2Y, 0.01);
        EXPECT_NEAR(views.videoMakerView()->center().x, c.inWidth / 2, 0.01);
        // The bar is 30 narrower than its box, but only 20 on an iPhone6P layout: 362 gives 342
        // there, 351 gives 321 otherwise.
        EXPECT_NEAR(views.videoMakerPV()->bounds().size.width, c.iPhone6P ? c.w - 20 : c.w - 30, 0.01);
    }
}

TEST(VideoMakerViews, OnTheFlyBoxesOverTheCamera) {
    // Declared first, so the loop is still there while the views and the host are taken down.
    vdtest::ManualLoopScope loop;
    ViewsHost host({390, 844});
    host.container->setBackgroundColor(ui::Color::black());  // the camera's preview stands behind
    VideoMakerViews views(host);
    views.videoJobStarted(VideoStoryKind::onTheFly);
    views.videoJobTitle("DuVo_1.mp4");
    // The frame index counts from 0 and the text from 1, so index 0 of 40 reads 1 / 40.
    views.videoJobFrameProgress(0, 40, 1, VideoStoryKind::onTheFly, 40);
    EXPECT_EQ(views.videoMakerProgressLabel2()->text(), "Making Video: 1 / 40");
    EXPECT_EQ(views.videoMakerProgressLabel()->text(), "DuVo_1.mp4");
    // On the fly there is neither a preview picture nor a stop button; a story has both.
    EXPECT_FALSE(views.vizodVideoMakerIV());
    EXPECT_FALSE(views.videoMakerKillButton());
    host.shoot("video_onthefly_boxes.png");
    // The point is x = 195, the middle, and y = 316 + 30 = 346, a little below the centre line at
    // 3/8 of the height. The container was made black, so a red of 44 / 255 can only come from a
    // box drawn there.
    const ui::Color boxColour = host.last.pixel(195, static_cast<int>(0.375 * 844) + 30);
    EXPECT_NEAR(boxColour.r, 44 / 255.0, 0.03);
    VideoJobResult r;
    r.kind = VideoStoryKind::onTheFly;
    r.made = true;
    views.videoJobEnded(r);
    // Having no superview means the box has left the screen. The end is reported as an on-the-fly
    // end, and the host is not sent home.
    EXPECT_FALSE(views.videoMakerView()->superview());
    EXPECT_EQ(host.onTheFlyEnds, 1);
    EXPECT_EQ(host.homes, 0);
}

TEST(VideoMakerViews, StoryPreviewWithEEAndTheFailureDialog) {
    vdtest::ManualLoopScope loop;
    ViewsHost host({390, 844});
    VideoMakerViews views(host);
    views.videoJobStarted(VideoStoryKind::story);
    views.videoJobTitle("DuVo_7.mp4");
    views.videoJobPreview(photoFrame(192, 108));
    views.videoJobFrameProgress(11, 100, 3, VideoStoryKind::story, 80);
    EXPECT_EQ(views.videoMakerProgressLabel2()->text(), "Video Scene: 3  (12 / 100)");
    // Text and bar use different totals: index 11 reads 12 / 100, while the bar stands at 12 / 80
    // = 0.15.
    EXPECT_NEAR(views.videoMakerPV()->progress(), 12.0 / 80, 1e-6);
    ASSERT_TRUE(views.videoMakerKillButton());
    EXPECT_EQ(views.videoMakerKillButton()->currentTitle(), "EE");
    host.shoot("video_story_preview_ee.png");
    // The preview shows the photo: red in its top-left part.
    const ui::Rect iv = views.vizodVideoMakerIV()->frame();
    // Aims at the middle of the red quadrant: a quarter of the width to the left of the centre and
    // a quarter of the drawn height above it. The height comes from the photo's 192:108 shape, not
    // from the view's own: a width of 320 gives 180, so 80 left and 45 up.
    const ui::Color tl = host.last.pixel(static_cast<int>(iv.midX() - iv.size.width / 4),
                                         static_cast<int>(iv.midY() - iv.size.width * 108 / 192 / 4));
    EXPECT_GT(tl.r, 0.8f);
    EXPECT_LT(tl.b, 0.2f);
    // "EE" goes at once and asks the job to stop.
    views.videoMakerKillButton()->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_EQ(host.stops, 1);
    EXPECT_FALSE(views.videoMakerKillButton()->superview());

    VideoJobResult failed;
    failed.kind = VideoStoryKind::story;
    failed.title = "DuVo_7.mp4";
    failed.reason = "photo 17 (zlt_07_017.jpg) could not be read";
    views.videoJobEnded(failed);
    EXPECT_FALSE(views.videoMakerView()->superview());
    EXPECT_FALSE(views.vizodVideoMakerIV());
    EXPECT_EQ(host.homes, 1);
    ASSERT_TRUE(views.videoNotMadeAC());
    EXPECT_EQ(views.videoNotMadeAC()->attributedTitle().text, "\nVideo NOT Made !");
    EXPECT_EQ(views.videoNotMadeAC()->attributedMessage().text,
              "\nDuVo_7.mp4\n\nphoto 17 (zlt_07_017.jpg) could not be read\n");
    host.shoot("video_not_made_dialog.png");
    // Choosing the dialog's first action must also clear the views' hold on it, otherwise the last
    // check of this test would find the old dialog.
    views.videoNotMadeAC()->triggerAction(views.videoNotMadeAC()->actions().at(0));
    EXPECT_FALSE(views.videoNotMadeAC());

    // A made story plays; a stop before the first frame says nothing.
    views.videoJobStarted(VideoStoryKind::story);
    VideoJobResult made;
    made.kind = VideoStoryKind::story;
    made.made = true;
    made.file = "/v/DuVo_8.mp4";
    views.videoJobEnded(made);
    EXPECT_EQ(host.played, fs::path("/v/DuVo_8.mp4"));
    views.videoJobStarted(VideoStoryKind::story);
    VideoJobResult silent;
    silent.kind = VideoStoryKind::story;
    silent.silent = true;
    views.videoJobEnded(silent);
    // The failure brought the count to 1; the made story and the silent stop together add just one
    // more.
    EXPECT_EQ(host.homes, 2);
    EXPECT_FALSE(views.videoNotMadeAC());
}
