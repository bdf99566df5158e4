/*
 * Records one movie at a time through the host's movie output and shows its progress.
 * startProResRecording sets recording_ and starts the output, which reports back through Delegate.
 * The start callback puts up the bar and sets two timers, one for the bar and one that stops the
 * output. The finish callback clears recording_, the timers and the bar, whether the movie
 * succeeded or failed.
 */
#include "camera/movie/ProResMovieCapture.h"

#include <algorithm>
#include <system_error>

#include "capture/FormatChoice.h"
#include "platform/foundation/Log.h"

namespace vd {

namespace ui = platform::ui;
namespace fs = std::filesystem;

// Forwards the output's callbacks to the capture. It holds a plain reference, so callbacks may
// arrive only while the capture exists.
class ProResMovieCapture::Delegate : public platform::av::FileOutputRecordingDelegate {
  public:
    explicit Delegate(ProResMovieCapture& c) : c_(c) {}
    void captureOutputDidStartRecording(const fs::path& url) override { c_.captureOutputDidStartRecording(url); }
    void captureOutputDidFinishRecording(const fs::path& url, const std::string& error) override {
        c_.captureOutputDidFinishRecording(url, error);
    }

  private:
    ProResMovieCapture& c_;
};

ProResMovieCapture::ProResMovieCapture(ProResMovieHost& host)
    : host_(host), delegate_(std::make_shared<Delegate>(*this)) {}

ProResMovieCapture::~ProResMovieCapture() = default;

void ProResMovieCapture::startProResRecording(const fs::path& movie) {
    // A second start during a recording is ignored before movieFileURL changes, so that path stays
    // with the running movie.
    if (recording_) return;
    movieFileURL = movie;
    std::error_code ec;
    // A directory that already exists is no error here, so ec is set only when the folder really
    // cannot be made.
    fs::create_directories(movie.parent_path(), ec);
    if (ec) {
        presentMovieNotRecordedAC(movieNotRecordedMessage(movie, "the folder cannot be made: " + ec.message()));
        return;
    }
    auto out = host_.movieFileOutput();
    if (!out) {
        presentMovieNotRecordedAC(movieNotRecordedMessage(movie, "the camera has no movie output"));
        return;
    }
    // Set before the output starts, so that a finish callback arriving within the call is not
    // overwritten and recording_ cannot stay stuck at true.
    recording_ = true;
    out->startRecording(movie, delegate_);
}

void ProResMovieCapture::captureOutputDidStartRecording(const fs::path& /*url*/) {
    proResCaptureProgressCntr = 0;
    // The shutter takes single taps only in this mode: the start button goes for the recording.
    host_.removeVizodCameraStartButton();
    removeProgressBar();
    const ui::Size size = host_.cameraScreenSize();
    // Nine tenths of the screen width, at most 362: a width of 390 gives 351, while 430 would give
    // 387 and is held to 362.
    const double w = std::min(0.9 * size.width, 362.0);
    auto pv = std::make_shared<ui::ProgressView>(ui::Rect(0, 0, w, 15));
    pv->setCenter({size.width / 2, size.height / 2});
    pv->setTransform(ui::AffineTransform::makeScale(1.0, 3.0));
    pv->setTrackTintColor(ui::Color::white());
    pv->setProgressTintColor(host_.customColorAppIcon());
    pv->setAccessibilityIdentifier("proResCapturePV");
    proResCapturePV = pv;
    host_.containerView2()->addSubview(pv);
    // The bar and the stop run on separate timers, so a late tick does not lengthen the movie.
    proResCaptureProgressTimer_.schedule(1.0 / 30, [this] { proResCaptureProgressTimer(); });
    movieStopCaptureTimer_.schedule(kProResMovieSeconds, [this] { triggerMovieStopCapture(); });
}

void ProResMovieCapture::proResCaptureProgressTimer() {
    proResCaptureProgressTimer_.invalidate();
    // The old count decides whether another tick follows. Ticks that find 0 to 88 set the timer
    // again; the one that finds 89 raises the count to 90, fills the bar and ends the chain.
    // Ninety ticks at 1/30 s take three seconds.
    const std::int32_t before = proResCaptureProgressCntr++;
    if (before <= kProgressTicks - 2)
        proResCaptureProgressTimer_.schedule(1.0 / 30, [this] { proResCaptureProgressTimer(); });
    if (proResCapturePV) proResCapturePV->setProgress(float(proResCaptureProgressCntr) / kProgressTicks);
}

void ProResMovieCapture::triggerMovieStopCapture() {
    // recording_ stays true here, because the movie is over only when the output calls
    // captureOutputDidFinishRecording.
    movieStopCaptureTimer_.invalidate();
    removeProgressBar();
    if (auto out = host_.movieFileOutput()) out->stopRecording();
}

void ProResMovieCapture::captureOutputDidFinishRecording(const fs::path& url, const std::string& error) {
    recording_ = false;
    // A recording can end early with an error, so both timers may still be pending and would
    // otherwise act on a finished movie.
    proResCaptureProgressTimer_.invalidate();
    movieStopCaptureTimer_.invalidate();
    removeProgressBar();
    if (host_.inTheCamera()) host_.restoreVizodCameraStartButton();
    if (error.empty()) {
        VD_LOG(platform::log::kLogCamera, Info, "movie %s recorded", url.filename().string().c_str());
        return;
    }
    // Nothing of a failed movie stays.
    std::error_code ec;
    // The error_code form does not throw, and a file that was never created is no error. The
    // removal happens even after the camera was left; just the alert depends on being there.
    fs::remove(url, ec);
    if (host_.inTheCamera()) presentMovieNotRecordedAC(movieNotRecordedMessage(url, error));
}

void ProResMovieCapture::cleanupProResMovieObjects() {
    // recording_ is left alone, so a new start is refused until the finish callback arrives.
    proResCaptureProgressTimer_.invalidate();
    movieStopCaptureTimer_.invalidate();
    removeProgressBar();
    if (movieAC) {
        movieAC->dismissViewControllerAnimated(false);
        movieAC.reset();
    }
}

void ProResMovieCapture::removeProgressBar() {
    if (proResCapturePV) proResCapturePV->removeFromSuperview();
    proResCapturePV.reset();
}

std::string ProResMovieCapture::movieNotRecordedMessage(const fs::path& movie, const std::string& reason) {
    return movie.filename().string() + " was not recorded: " + reason + ".";
}

void ProResMovieCapture::presentProResNotAvailableAC() {
    presentMovieAlert("\nProRes Not Available",
                      "The camera has no 10-bit 4:2:2 format for a ProRes movie: it takes bursts instead.");
}

void ProResMovieCapture::presentMovieNotRecordedAC(const std::string& reason) {
    presentMovieAlert("\nMovie Not Recorded", reason);
}

void ProResMovieCapture::presentMovieAlert(const std::string& title, const std::string& message) {
    // One alert at a time: a new message replaces the one on screen.
    if (movieAC) movieAC->dismissViewControllerAnimated(false);
    auto ac = ui::AlertController::alertControllerWithTitle(title, message);
    ac->addAction(ui::AlertAction::actionWithTitle("OK", ui::AlertActionStyle::Default,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       // The handler reaches the alert through movieAC.
                                                       // Capturing ac would make the alert own itself
                                                       // through its action and never be freed.
                                                       if (movieAC)
                                                           movieAC->dismissViewControllerAnimated(false);
                                                       movieAC.reset();
                                                   })));
    movieAC = ac;
    host_.presenter().presentViewController(ac, false);
}

}  // namespace vd
