/*
 * Builds, updates and removes the views that cover the home screen while a video is made, and
 * passes the outcome to the host. videoJobStarted sets up the views for the kind of job, the
 * update methods then fill in title, counter, bar and preview, and videoJobEnded clears up and
 * chooses what follows. The updates check their view pointers first, so one that comes before its
 * view is built does nothing.
 */
#include "video/VideoMakerViews.h"

#include <algorithm>
#include <cstdio>

#include "common/Palette.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace vd {

namespace ui = platform::ui;
namespace str = platform::str;

// Replaces both boxes, so it can run again for the next job. The lower box holds the title and the
// bar, the upper one the counter. Mode 3 draws them towards the middle: on a display 844 high
// their centres lie at 527.5 and 316.5, otherwise at 738.5 and 105.5.
void VideoMakerViews::configVideoMakerProgressView(int mode) {
    if (videoMakerView_) videoMakerView_->removeFromSuperview();
    if (videoMakerView2_) videoMakerView2_->removeFromSuperview();
    const VideoMakerLayout L = host_.videoMakerLayout();
    const bool portrait = L.deviceOrientation == 1 || L.deviceOrientation == 2;
    double w = 0, h = 0, lw = 0;
    if (L.iPad) {
        w = 500, h = 60, lw = 480;
    } else {
        // Phones, and the same geometry for any other device.
        lw = portrait ? L.inWidth - 40 : L.inWidth - 120;
        // The box takes 90% of the width up to a cap: in portrait 390 points give 351, while 430
        // would give 387 and is held to 362.
        w = std::min<double>(0.9f * static_cast<float>(L.inWidth), portrait ? 362.0 : 568.0);
        const double b = L.iPhone6P ? 30 : 45;
        // Room for two rows, the second 1.2 times the first: about 99 points from a base of 45, or
        // 66 from 30.
        h = b + 1.2f * b;
    }
    auto box = [&](double y) {
        auto v = std::make_shared<ui::View>(ui::Rect{0, 0, w, h});
        v->setCenter({L.inWidth / 2, y});
        v->setBackgroundColor(CustomColors::customColorDarkModeLight());
        v->setBorderColor(CustomColors::customColorBorders());
        v->setBorderWidth(L.iPhone6P ? 0.7 : 1);
        v->setCornerRadius(L.iPhone6P ? 3.3 : 5);
        v->setClipsToBounds(true);
        return v;
    };
    videoMakerView_ = box(mode == 3 ? 0.625 * L.inHeight : 0.875 * L.inHeight);
    videoMakerView2_ = box(mode == 3 ? 0.375 * L.inHeight : 0.125 * L.inHeight);
    auto label = [&](double size) {
        auto l = std::make_shared<ui::Label>(ui::Rect{0, 0, lw, 30});
        l->setTextColor(ui::Color::white());
        l->setFont(ui::Font::withName("helveticaNeue-Bold", size));
        l->setTextAlignment(ui::TextAlignment::Center);
        return l;
    };
    videoMakerProgressLabel_ = label(15);
    videoMakerProgressLabel_->setCenter({w / 2, h / 4});
    videoMakerProgressLabel2_ = label(20);
    videoMakerProgressLabel2_->setCenter({w / 2, h / 2});
    videoMakerPV_ = std::make_shared<ui::ProgressView>(L.iPhone6P ? ui::Rect{0, 0, w - 20, 20} : ui::Rect{0, 0, w - 30, 30});
    videoMakerPV_->setTransform(ui::AffineTransform::makeScale(1, 2.5));
    // The title sits at a quarter of the height and the bar at three quarters, so the two share
    // the box without overlapping.
    videoMakerPV_->setCenter({w / 2, 3 * h / 4});
    videoMakerPV_->setTrackTintColor(ui::Color::white());
    videoMakerPV_->setProgressTintColor(CustomColors::customColorAppIcon());
    // The value belongs to one job and must not carry over into the next.
    createMovieProgress_ = 0;
    videoMakerView_->addSubview(videoMakerProgressLabel_);
    videoMakerView_->addSubview(videoMakerPV_);
    videoMakerView2_->addSubview(videoMakerProgressLabel2_);
    // Without a container the views still exist and take updates, but are not on screen.
    if (auto parent = host_.containerView2()) {
        parent->addSubview(videoMakerView_);
        parent->addSubview(videoMakerView2_);
    }
}

// Only creates the image view; the caller adds it to the container, which lets it choose what lies
// above the preview.
void VideoMakerViews::configVizodVideoMakerIV() {
    removeVizodVideoMakerIV();
    const VideoMakerLayout L = host_.videoMakerLayout();
    vizodVideoMakerIV_ = std::make_shared<ui::ImageView>(ui::Rect{0, 0, L.inWidth - 10, L.inHeight - 10});
    vizodVideoMakerIV_->setCenter({L.inWidth / 2, L.inHeight / 2});
    vizodVideoMakerIV_->setContentMode(ui::ContentMode::ScaleAspectFit);
}

void VideoMakerViews::configVideoMakerKillButton() {
    if (videoMakerKillButton_) videoMakerKillButton_->removeFromSuperview();
    const VideoMakerLayout L = host_.videoMakerLayout();
    auto b = ui::Button::buttonWithType(ui::ButtonType::System);
    b->setFrame({0, 0, 60, 60});
    b->setTitle("EE");
    b->setZPosition(101);
    // Half the width is 30, so the button spans 15 to 75 points from the left edge. The corner
    // radius of 30 makes it a circle.
    b->setCenter({45, 0.75 * L.inHeight});
    b->titleLabel()->setFont(ui::Font::withName("helveticaNeue-Bold", 13));
    b->setTintColor(CustomColors::customColorText());
    b->setBackgroundColor(CustomColors::customColorDarkModeLighter());
    b->setBorderColor(CustomColors::customColorDarkModeDark());
    b->setBorderWidth(5);
    b->setCornerRadius(30);
    b->setClipsToBounds(true);
    b->addTarget(this, "videoMakerKillButtonAction:", [this](ui::Control&) { videoMakerKillButtonAction(); },
                 ui::TouchUpInside);
    videoMakerKillButton_ = b;
}

void VideoMakerViews::videoMakerKillButtonAction() {
    // The button goes first, so that an early exit cannot be asked for twice. The member still
    // holds it, which keeps the control alive while its own tap is being handled.
    if (videoMakerKillButton_) videoMakerKillButton_->removeFromSuperview();
    host_.videoMakerExitEarly();
}

void VideoMakerViews::updateVideoMakerTitle(const std::string& title) {
    if (videoMakerProgressLabel_) videoMakerProgressLabel_->setText(title);
}

void VideoMakerViews::updateVideoMakerPreview(const platform::pixels::BgrxImage& frame) {
    // Once removeVizodVideoMakerIV has run the pointer is null, and a frame that comes late is
    // dropped.
    if (!vizodVideoMakerIV_ || !frame.valid()) return;
    // The preview is small on screen: a copy of at most 1280 pixels a side.
    ui::Image img = ui::Image::fromPixels(frame.pixels.data(), frame.width, frame.height, ui::PixelFormat::BGRA8,
                                          frame.bytesPerRow());
    vizodVideoMakerIV_->setImage(img.scaledToFit(1280));
}

void VideoMakerViews::updateVideoMakerFrameProgress(int i, int frames, int scene, VideoStoryKind kind,
                                                    int listPhotos) {
    if (videoMakerProgressLabel2_) videoMakerProgressLabel2_->setText(videoMakerCounterText(kind, lossless_, i, frames, scene));
    createMovieProgress_ = videoMakerProgressValue(i, listPhotos);
    // Only the bar is limited to 1; createMovieProgress_ keeps the value as computed.
    if (videoMakerPV_) videoMakerPV_->setProgress(static_cast<float>(std::min(1.0, createMovieProgress_)));
}

// Takes the views off the screen but keeps the pointers, so a late update changes a detached view
// and a second call does no harm. The preview is not among them and has its own removal.
void VideoMakerViews::removeVideoMakerProgressViews() {
    if (videoMakerPV_) videoMakerPV_->removeFromSuperview();
    if (videoMakerView_) videoMakerView_->removeFromSuperview();
    if (videoMakerView2_) videoMakerView2_->removeFromSuperview();
    if (videoMakerKillButton_) videoMakerKillButton_->removeFromSuperview();
}

void VideoMakerViews::removeVizodVideoMakerIV() {
    if (vizodVideoMakerIV_) vizodVideoMakerIV_->removeFromSuperview();
    vizodVideoMakerIV_.reset();
}

void VideoMakerViews::presentVideoNotMadeAC(const std::string& title, const std::string& reason) {
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    ac->setAttributedTitle({"\nVideo NOT Made !", ui::Font::withName("helveticaNeue-Bold", 18), ui::Color::red()});
    ac->setAttributedMessage({str::format("\n%s\n\n%s\n", title.c_str(), reason.c_str()),
                              ui::Font::withName("helveticaNeue-Bold", 16), ui::Color::black()});
    std::weak_ptr<ui::AlertController> weak = ac;
    // The action captures this and not the alert: an alert that owned an action owning the alert
    // would never be freed. Dismissing drops the member's reference.
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Default, [this](ui::AlertAction&) {
        videoNotMadeAC_.reset();
    }));
    videoNotMadeAC_ = ac;
    host_.presenter().presentViewController(ac, false);
}

void VideoMakerViews::videoJobStarted(VideoStoryKind kind) {
    if (kind == VideoStoryKind::story) {
        // The preview is added first, so that the button and the boxes that follow lie above it.
        configVizodVideoMakerIV();
        if (auto parent = host_.containerView2()) parent->addSubview(vizodVideoMakerIV_);
        configVideoMakerKillButton();
        if (auto parent = host_.containerView2()) parent->addSubview(videoMakerKillButton_);
        configVideoMakerProgressView(2);
    } else {
        // Other jobs get neither a preview nor an exit button, only the boxes near the middle.
        configVideoMakerProgressView(3);
    }
}

void VideoMakerViews::videoJobEnded(const VideoJobResult& r) {
    removeVideoMakerProgressViews();
    // The host receives the result whether or not the video was made. A failure is logged at most,
    // with no alert and no change of screen from here.
    if (r.kind == VideoStoryKind::onTheFly) {
        if (!r.made && !r.silent)
            VD_LOG(platform::log::kLogVideo, Warning, "the on-the-fly video %s was not made: %s", r.title.c_str(), r.reason.c_str());
        host_.onTheFlyVideoEnded(r);
        return;
    }
    if (r.made) {
        // The timing records are handed over before playback starts, so the host already has those
        // of this video when it is asked to play it. The preview is left in place on this path.
        host_.storyTimingRecords(r.records, r.concerns);
        host_.playVideo(r.file);
        return;
    }
    // The preview goes before the return home, and the alert comes last so that it appears over
    // the home screen. A silent result skips only the alert.
    removeVizodVideoMakerIV();
    host_.returnHomeFromVideoMaker();
    if (!r.silent) presentVideoNotMadeAC(r.title, r.reason);
}

}  // namespace vd
