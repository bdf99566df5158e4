/*
 * Plays one finished video over the home scroll view, with a progress bar and a four-item segment.
 * playVideo opens the player, builds the views and starts two callbacks: a repeating timer that
 * moves the bar and a display link that shows the frame due. Both callbacks read the same player
 * on the main clock, as do replay and pause. Leaving through the home item, close() or the
 * destructor ends in teardown(), which stops the callbacks before it drops the views and the
 * player. The audio session is released outside teardown(), and only when the video had taken it.
 */
#include "video/VideoPlayerScreen.h"

#include <cmath>

#include "common/Palette.h"
#include "platform/av/AudioSession.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PageMemory.h"

namespace vd {

namespace ui = platform::ui;
namespace av = platform::av;

namespace {

// The decoder's frames and pools, and what the story and the home screen
// freed before, go back to the system once the player is gone.
void giveBackAfterPlaying() {
    // Runs on a global queue so the main thread does not wait for it; the lambda captures nothing,
    // so it may outlive the screen.
    platform::dispatch::globalHighAsync([] { platform::memory::giveBackFreedMemory(); });
}

}  // namespace

// The cap meets the quarter at a base of 362 (362 / 4 = 90.5), and truncation then makes whole
// points. A portrait width of 390 gives a base of 330, 82.5, so 82; a width of 430 gives 370, so
// 90.
double videoPlayerSegmentItemWidth(double inWidth, double inHeight, int deviceOrientation) {
    const bool landscape = deviceOrientation == 3 || deviceOrientation == 4;
    const double base = (landscape ? inHeight : inWidth) - 60;
    return std::trunc(base > 362 ? 90.5 : base * 0.25);
}

// The timer and display link hold `this`, so they must be stopped before the members go.
VideoPlayerScreen::~VideoPlayerScreen() { teardown(); }

void VideoPlayerScreen::playVideo(const std::filesystem::path& file) {
    // A video still open is taken down first; otherwise its views would stay in the scroll view
    // under the new ones.
    teardown();
    videoURL_ = file;
    videoPlayerIsActive_ = true;
    player_ = platform::media::MoviePlayer::open(file, host_.makeAudioSink());
    const auto& info = player_->info();
    // A video with sound takes the shared session for playback.
    sessionTaken_ = info.tracks >= 2;
    // The session is made inactive, given its category and made active again, in that order.
    // sessionTaken_ remembers this, so that a video without sound never deactivates a session it
    // did not take.
    if (sessionTaken_) {
        auto& session = av::AudioSession::shared();
        session.setActive(false);
        session.setCategory(av::AudioSessionCategory::Playback);
        host_.setAudioSessionCategoryMode(2);
        session.setActive(true);
    }
    const VideoMakerLayout L = host_.videoMakerLayout();
    playerLayer_ = std::make_shared<ui::ImageView>(ui::Rect{5, 5, L.inWidth - 10, L.inHeight - 10});
    playerLayer_->setContentMode(ui::ContentMode::ScaleAspectFit);
    playerLayer_->setZPosition(101);
    if (info.width > 0 && info.height > 0) {
        // Frames are made at the pixel size of their aspect-fit box.
        const double boxW = L.inWidth - 10, boxH = L.inHeight - 10;
        // The smaller ratio makes the whole frame fit. For a 1080 x 1920 video in a 390 x 844
        // layout the box is 380 x 834, so the width decides: 380 / 1080 = 0.352; at screen scale 3
        // the output is 1140 x 2027 pixels.
        const double s = std::min(boxW / info.width, boxH / info.height) * host_.screenScale();
        player_->setOutputSize(std::max(2, static_cast<int>(std::lround(info.width * s))),
                               std::max(2, static_cast<int>(std::lround(info.height * s))));
    }
    // Without a container the views are still built, but they are attached nowhere.
    auto parent = host_.containerView2();
    if (parent) parent->addSubview(playerLayer_);
    configVideoPlayerSegment();

    videoPlayerPV_ = std::make_shared<ui::ProgressView>(L.iPhone6P ? ui::Rect{0, 0, L.inWidth - 66.7, 20}
                                                                    : ui::Rect{0, 0, L.inWidth - 100, 30});
    // Stretches only the bar's height; its width stays as laid out.
    videoPlayerPV_->setTransform(ui::AffineTransform::makeScale(1.0, 2.5));
    videoPlayerPV_->setCenter({L.inWidth * 0.5, L.inHeight * 0.9375});
    videoPlayerPV_->setProgress(0);
    videoPlayerPV_->setTrackTintColor(CustomColors::customColorBorders());
    videoPlayerPV_->setProgressTintColor(CustomColors::customColorVududadoro());
    videoPlayerPV_->setZPosition(101);
    if (parent) parent->addSubview(videoPlayerPV_);

    observer_ = std::make_unique<platform::dispatch::Timer>();
    // Repeats about every 33 ms until teardown() invalidates it.
    observer_->schedule(2000.0 / 60000.0, [this] { updateVideoPlayerProgressBar(); }, true);
    displayLink_ = std::make_unique<platform::dispatch::DisplayLink>([this](const platform::dispatch::DisplayLink::Tick&) {
        showDueFrame();
    });
    displayLink_->start();
    player_->seekToZero(platform::dispatch::mainNow());
}

// Builds the segment from the current layout and replaces an earlier one, so calling it again does
// not stack two controls. The order of the items is the index that videoPlayerSegmentAction
// switches on, so the two must change together.
void VideoPlayerScreen::configVideoPlayerSegment() {
    if (videoPlayerSegment_) videoPlayerSegment_->removeFromSuperview();
    const VideoMakerLayout L = host_.videoMakerLayout();
    const ui::Color white = ui::Color::white();
    std::vector<ui::SegmentedControl::Item> items = {
        {"", ui::Image::systemImage("house", 24, white)},
        {"", ui::Image::systemImage("square.and.arrow.up", 24, white)},
        {"A/V STATs", {}},
        {"", ui::Image::systemImage("playpause.fill", 24, white)},
    };
    auto seg = std::make_shared<ui::SegmentedControl>(items);
    // No item stays selected, so the same one can be tapped twice in a row, as replay needs.
    seg->setMomentary(true);
    seg->setTintColor(CustomColors::customColorText());
    seg->setBackgroundColor(CustomColors::customColorDarkModeLight());
    seg->setSelectedSegmentTintColor(CustomColors::customColorSilver());
    const auto a0 = getUserInterfaceAttributes(0), a1 = getUserInterfaceAttributes(1);
    seg->setTitleTextAttributes({a0.font, a0.foregroundColor}, ui::StateNormal);
    seg->setTitleTextAttributes({a1.font, a1.foregroundColor}, ui::StateSelected);
    seg->setZPosition(101);
    const double w = videoPlayerSegmentItemWidth(L.inWidth, L.inHeight, L.deviceOrientation);
    for (int i = 0; i < 4; ++i) seg->setWidth(w, i);
    // The fitted width must be known before centring, because the landscape position places the
    // right edge 10 points from the screen's edge by half of that width.
    seg->sizeToFit();
    const bool landscape = L.deviceOrientation == 3 || L.deviceOrientation == 4;
    if (landscape)
        seg->setCenter({L.inWidth - 10 - seg->frame().size.width / 2, L.inHeight * 0.8125});
    else
        seg->setCenter({L.inWidth * 0.5, L.inHeight * 0.875});
    seg->setBorderColor(CustomColors::customColorBorders());
    seg->setBorderWidth(L.iPhone6P ? 0.67 : 1.0);
    seg->setCornerRadius(L.iPhone6P ? 3.33 : 5.0);
    seg->setClipsToBounds(true);
    seg->addTarget(this, "videoPlayerSegmentAction:",
                   [this](ui::Control& c) {
                       auto keep = videoPlayerSegment_;  // Home takes the control down from here
                       videoPlayerSegmentAction(static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex());
                   },
                   ui::ValueChanged);
    // Scales the height alone, so the margin worked out above stays right.
    seg->setTransform(ui::AffineTransform::makeScale(1.0, 1.5));
    videoPlayerSegment_ = seg;
    if (auto parent = host_.containerView2()) parent->addSubview(seg);
}

// Sharing and statistics pause the video first and do not resume it; the last item then starts it
// over.
void VideoPlayerScreen::videoPlayerSegmentAction(int index) {
    const double now = platform::dispatch::mainNow();
    switch (index) {
        case 0:
            // The flag and the session are dealt with here because the dismiss action and
            // teardown() touch neither.
            videoPlayerIsActive_ = false;
            if (sessionTaken_) av::AudioSession::shared().setActive(false);
            videoPlayerDismissButtonAction();
            break;
        case 1:
            if (player_) player_->pause(now);
            host_.shareVideoFile(videoURL_);
            break;
        case 2:
            if (player_) player_->pause(now);
            stats_.presentVideoMakerStats(0, stats_.records());
            break;
        case 3:
            videoPlayerReplayButtonAction();
            break;
        default:
            break;
    }
}

// Starts over from zero whether the video is running or paused; it does not toggle. One `now`
// serves all three calls, so pause, seek and play refer to the same instant.
void VideoPlayerScreen::videoPlayerReplayButtonAction() {
    if (!player_) return;
    const double now = platform::dispatch::mainNow();
    player_->pause(now);
    player_->seekToZero(now);
    player_->play(now);
}

// The player and its views are gone before the host shows the home screen, and the memory is given
// back last, once nothing here holds the frames.
void VideoPlayerScreen::videoPlayerDismissButtonAction() {
    teardown();
    host_.returnHomeFromVideoMaker();
    giveBackAfterPlaying();
}

// Position over duration: 3 s into a 12 s video sets the bar to 0.25.
void VideoPlayerScreen::updateVideoPlayerProgressBar() {
    if (!player_ || !videoPlayerPV_) return;
    const double d = player_->info().duration;
    // An unknown duration reads as 0.
    const float p = d > 0 ? static_cast<float>(player_->currentTime(platform::dispatch::mainNow()) / d) : 0.0f;
    videoPlayerPV_->setProgress(p);
}

// When the player returns no frame for this time, the layer keeps the image it has.
void VideoPlayerScreen::showDueFrame() {
    if (!player_ || !playerLayer_) return;
    // The decoded frame is shown where it lies (the frame stays alive with the image): no copy on the main thread.
    if (auto f = player_->frameFor(platform::dispatch::mainNow()))
        playerLayer_->setImage(ui::Image::wrapOpaqueBGRA(f, f->bgra.data(), f->width, f->height));
}

// Unlike the dismiss action, this does not send the host home. With nothing open it returns at
// once, so repeated calls are harmless.
void VideoPlayerScreen::close() {
    if (!videoPlayerIsActive_ && !player_) return;
    if (player_) player_->pause(platform::dispatch::mainNow());
    // A cleared flag means the home item has already released the session, so it is not done
    // twice.
    if (videoPlayerIsActive_ && sessionTaken_) av::AudioSession::shared().setActive(false);
    videoPlayerIsActive_ = false;
    teardown();
    giveBackAfterPlaying();
}

// May be called at any time and repeatedly, since each member is checked or simply reset. The
// callbacks stop first because they use the views and the player released below. The URL, the
// active flag and the session are left to the callers.
void VideoPlayerScreen::teardown() {
    if (observer_) observer_->invalidate();
    observer_.reset();
    if (displayLink_) displayLink_->invalidate();
    displayLink_.reset();
    stats_.removeVideoMakerStatsView();
    for (ui::ViewPtr v : {ui::ViewPtr(videoPlayerSegment_), ui::ViewPtr(videoPlayerPV_), ui::ViewPtr(playerLayer_)})
        if (v) v->removeFromSuperview();
    videoPlayerSegment_.reset();
    videoPlayerPV_.reset();
    playerLayer_.reset();
    player_.reset();  // playback (and sound) stops with the player
}

}  // namespace vd
