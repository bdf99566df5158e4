// The three-second ProRes movie of "ALog" mode: the shutter records through
// the session's movie output into Documents/"Videos_ALog" as pr_N.MOV, a
// progress bar runs across the preview for the three seconds, then the start
// button comes back. A movie that could not be recorded leaves no file and
// says why ("\nMovie Not Recorded"); a camera without a ProRes format takes
// bursts and says so ("\nProRes Not Available"). Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/av/MovieFileOutput.h"
#include "platform/dispatch/Context.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Color.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ViewController.h"

namespace vd {

// What the movie capture needs of the camera screen and the engine.
class ProResMovieHost {
  public:
    virtual ~ProResMovieHost() = default;
    virtual std::shared_ptr<platform::ui::ScrollView> containerView2() = 0;
    // The camera screen's width and height (inWidth, inHeight).
    virtual platform::ui::Size cameraScreenSize() const = 0;
    virtual platform::ui::Color customColorAppIcon() const = 0;
    virtual platform::ui::ViewController& presenter() = 0;
    // The session's movie output (nullptr when the camera has none).
    virtual std::shared_ptr<platform::av::MovieFileOutput> movieFileOutput() = 0;
    // The camera screen is up (a movie that ends after the camera was left restores nothing).
    virtual bool inTheCamera() const = 0;
    virtual void removeVizodCameraStartButton() = 0;
    // configVizodCameraStartButton, the button added to containerView2, configCameraUiEnableButton.
    virtual void restoreVizodCameraStartButton() = 0;
};

class ProResMovieCapture {
  public:
    static constexpr int kProgressTicks = 90;  // one every 1/30 s

    explicit ProResMovieCapture(ProResMovieHost& host);
    ~ProResMovieCapture();
    ProResMovieCapture(const ProResMovieCapture&) = delete;
    ProResMovieCapture& operator=(const ProResMovieCapture&) = delete;

    // The shutter: records the movie to `movie` (its directory made when missing).
    void startProResRecording(const std::filesystem::path& movie);
    // Stops the recording (the stop timer's target).
    void triggerMovieStopCapture();
    // One tick of the progress bar.
    void proResCaptureProgressTimer();
    // Leaving the camera: the timers stop, the bar goes; the session's stop ends the movie.
    void cleanupProResMovieObjects();

    // "\nProRes Not Available": the camera started as a burst camera.
    void presentProResNotAvailableAC();
    // "\nMovie Not Recorded" with the reason.
    void presentMovieNotRecordedAC(const std::string& reason);
    static std::string movieNotRecordedMessage(const std::filesystem::path& movie, const std::string& reason);

    // The recording delegate's calls (main queue).
    void captureOutputDidStartRecording(const std::filesystem::path& url);
    void captureOutputDidFinishRecording(const std::filesystem::path& url, const std::string& error);

    std::shared_ptr<platform::ui::ProgressView> proResCapturePV;
    std::int32_t proResCaptureProgressCntr = 0;
    std::filesystem::path movieFileURL;
    std::shared_ptr<platform::ui::AlertController> movieAC;
    bool isRecording() const { return recording_; }

  private:
    class Delegate;
    void removeProgressBar();
    void presentMovieAlert(const std::string& title, const std::string& message);

    ProResMovieHost& host_;
    std::shared_ptr<Delegate> delegate_;
    platform::dispatch::Context context_;
    platform::dispatch::Timer proResCaptureProgressTimer_, movieStopCaptureTimer_;
    bool recording_ = false;
};

}  // namespace vd
