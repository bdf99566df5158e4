// The photo-output capture path and its warm-up. With the photo-output setting
// on, the camera session carries a photo output instead of a video data
// output, and a run is a chain of single photo requests: the shutter sends the
// first, each photo's callback the next, one outstanding at a time.
//
// - Port (portRawMultiExpSegMode 0): processed BGRA photos with their matte
//   and disparity, each handed to the frame handler as the next frame, which
//   counts, stores (the matte and disparity of photos 1 to 10 into their
//   slots), ends and writes the run as usual.
// - RAW DNG (2): the DNG files go into the RAW slots; this path counts the
//   run and ends it, and the post-capture worker writes Documents/RAW/bl_NNN.
//
// The warm-up: 0.2 s after the session runs, and after every re-arm, a buffer
// of zeros of the capture size is fed to the frame handler every 25 ms until
// its warm-up ends (at most 102 passes).
//
// Threads: the passes and the photo callbacks enter the frame handler on one
// serial capture queue, in the order they were made; the timers run on the
// main loop. A photo with an error, without pixels or without file data is
// not stored and the chain asks again; three such photos in a row end the run
// with what it has (with nothing: as an abort).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "capture/PhotoOutputSteps.h"
#include "platform/av/PhotoOutput.h"
#include "platform/dispatch/Context.h"
#include "platform/dispatch/Dispatch.h"

namespace vd {

// The warm-up buffer's size: the capture size the format configuration chose;
// without one, the photo size of the active format; nullopt when neither is known.
std::optional<platform::av::Dimensions> warmUpBufferSize(std::int32_t imageCaptureWidth,
                                                         std::int32_t imageCaptureHeight,
                                                         std::optional<platform::av::Dimensions> formatSize);

// The photo's sample buffer as the frame handler takes it: the pixels
// wrapped, not copied, presentation time zero, the photo's metadata attached.
platform::av::SampleBufferRef makePhotoSampleBuffer(std::shared_ptr<const platform::av::PixelBuffer> pixels,
                                                    const platform::Dict& metadata);

class PhotoOutputPath : public PhotoOutputSteps, public platform::av::PhotoCaptureDelegate {
  public:
    // Failed photos in a row that end a run.
    static constexpr int kFailuresThatEndARun = 3;
    // Passes of one warm-up: the first and at most 101 more.
    static constexpr int kMaxWarmUpPasses = 102;

    PhotoOutputPath(CaptureEngine& engine, CaptureRunner& runner);
    ~PhotoOutputPath() override;
    PhotoOutputPath(const PhotoOutputPath&) = delete;
    PhotoOutputPath& operator=(const PhotoOutputPath&) = delete;

    // ---- PhotoOutputSteps
    CameraNotStarted configurePhotoOutput(platform::av::CaptureSession& session) override;
    void sessionStarted() override;
    void runArmed() override;
    void rearmed() override;
    void cameraLeft() override;

    // ---- the photo callback (capture queue)
    void didFinishProcessingPhoto(const platform::av::CapturePhotoRef& photo, const std::string& error) override;

    // ---- the warm-up (main thread)
    void altCameraModePtpKickoffTimer();
    void runPrimeThePumpForAvCapturePhotoOutput();
    // pem1..pem10 and depthData1..depthData10 empty; pem0 and depthData0 stay.
    void cleanupPemImages();

    // ---- what the camera and tests look at
    std::shared_ptr<platform::av::PhotoOutput> photoOutput() const;
    // Blocks until the capture queue has run everything queued so far (not from the queue).
    void drainCaptureQueue();
    std::int32_t ptpAltCameraPrepCntr() const { return passes_.load(); }
    std::int32_t avCapturePhotoOutputCaptureCntr() const { return photosSinceKickoff_.load(); }
    bool passTimerArmed() const { return passTimer_.isValid(); }
    bool kickoffTimerArmed() const { return kickoffTimer_.isValid(); }
    // The warm-up's buffer while a warm-up runs (null otherwise).
    std::shared_ptr<const platform::av::PixelBuffer> warmUpBuffer() const;
    // The requests sent in this stay (each with a settings object of its own).
    std::int64_t requestsSent() const { return requests_.load(); }

  private:
    bool configAvCapturePhotoSettings(platform::av::PhotoOutput& out, CameraNotStarted& why);
    // Sends a request with a fresh copy of the template; false when refused.
    bool requestPhoto();
    void passHandled(std::int64_t warmUp);
    // Ends the run with what it has: nothing is an abort (capture queue).
    void endRunAfterFailures();
    void noteFailedPhoto(const std::string& why);
    void handlePortPhoto(const platform::av::CapturePhoto& photo);
    void handleRawPhoto(const platform::av::CapturePhoto& photo);

    CaptureEngine& engine_;
    CaptureRunner& runner_;
    CaptureState& s_;
    // Ended first in the destructor: nothing the path posted, armed or queued runs after it.
    platform::dispatch::Context context_;
    std::shared_ptr<platform::dispatch::SerialQueue> queue_;
    mutable std::mutex mu_;
    std::shared_ptr<platform::av::PhotoOutput> output_;
    std::shared_ptr<platform::av::PhotoSettings> template_;   // avCapturePhotoSettings
    std::shared_ptr<platform::av::PhotoSettings> settings2_;  // avCapturePhotoSettings2
    std::shared_ptr<platform::av::SampleBuffer> warmUpSample_;  // bgraSampleBufferRef of the warm-up
    platform::dispatch::Timer kickoffTimer_, passTimer_;
    std::atomic<std::int32_t> passes_{0};
    std::atomic<std::int32_t> photosSinceKickoff_{0};
    std::atomic<std::int32_t> failuresInARow_{0};
    std::atomic<std::int64_t> requests_{0};
    // Every kick-off and every departure begins a new warm-up; passes of an older one stop.
    std::atomic<std::int64_t> warmUp_{0};
};

}  // namespace vd
