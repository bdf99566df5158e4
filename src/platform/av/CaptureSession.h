// The simulated capture session (the stand-in for AVCaptureSession with its
// device input and video data output). While it runs, a generator thread
// makes one frame of the test pattern per active frame duration of the input
// device, stamps it with its presentation time from the media clock and the
// EXIF attachments, and hands it to the output's delegate on the delegate's
// serial queue. With late-frame discarding on (the default), a frame that is
// ready while the delegate is still busy with the previous one is dropped and
// reported to the delegate's drop callback.
//
// On the virtual media clock no thread runs: a test delivers frames one by one
// with deliverFramesForTesting, which moves the clock to each frame's time.
//
// The session feeds the live preview whatever its outputs: with a video data
// output the preview shows that output's frames (they reach it through the
// output's delegate); a session that has none (its output is the photo output
// or the movie output) hands its preview handler a BGRA frame of the camera at
// every frame time, at most kPreviewMaxSide pixels on its longer side, with the
// device's look and its exposure in the attachments. Those frames are made and
// delivered on the session's own serial queue "PreviewQueue", so that neither
// the frame thread nor the outputs wait for them; a frame that is due while the
// previous one is still on its way is skipped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/av/CaptureDevice.h"
#include "platform/av/SampleBuffer.h"
#include "platform/dispatch/Dispatch.h"

namespace platform::av {

class CaptureDeviceInput {
  public:
    // nullptr without a device.
    static std::shared_ptr<CaptureDeviceInput> create(std::shared_ptr<CaptureDevice> device);
    const std::shared_ptr<CaptureDevice>& device() const { return device_; }

  private:
    explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> d) : device_(std::move(d)) {}
    std::shared_ptr<CaptureDevice> device_;
};

enum class VideoStabilizationMode : int {
    Off = 0,
    Standard = 1,
    Cinematic = 2,
    CinematicExtended = 3,
    Auto = -1
};

class CaptureOutput;
class MovieFileOutput;

class CaptureConnection {
  public:
    explicit CaptureConnection(const CaptureOutput* output, MediaType type) : output_(output), type_(type) {}
    const CaptureOutput* output() const { return output_; }
    MediaType mediaType() const { return type_; }
    bool isVideoStabilizationSupported() const { return type_ == MediaType::Video; }
    VideoStabilizationMode preferredVideoStabilizationMode() const { return preferred_.load(); }
    void setPreferredVideoStabilizationMode(VideoStabilizationMode m) { preferred_.store(m); }

  private:
    const CaptureOutput* output_;
    MediaType type_;
    std::atomic<VideoStabilizationMode> preferred_{VideoStabilizationMode::Off};
};

class CaptureOutput {
  public:
    virtual ~CaptureOutput() = default;
    virtual MediaType mediaType() const = 0;
};

class VideoDataOutputDelegate {
  public:
    virtual ~VideoDataOutputDelegate() = default;
    virtual void captureOutputDidOutputSampleBuffer(const SampleBufferRef& sb,
                                                    const CaptureConnection& c) = 0;
    // The dropped frame's time and attachments, without its pixels.
    virtual void captureOutputDidDropSampleBuffer(const SampleBufferRef& /*sb*/,
                                                  const CaptureConnection& /*c*/) {}
};

class VideoDataOutput : public CaptureOutput {
  public:
    VideoDataOutput();
    MediaType mediaType() const override { return MediaType::Video; }

    // The pixel format to deliver ("BGRA"); nullopt keeps the device format's
    // own layout (two-plane frames for "x422"/"x420", BGRA otherwise).
    void setVideoSettingsPixelFormat(std::optional<FourCC> format);
    std::optional<FourCC> videoSettingsPixelFormat() const;
    void setAlwaysDiscardsLateVideoFrames(bool on) { discardLate_.store(on); }
    bool alwaysDiscardsLateVideoFrames() const { return discardLate_.load(); }
    // Preview-sized frames instead of the format's full size; nullopt for full size.
    void setPreviewSize(std::optional<Dimensions> size);
    std::optional<Dimensions> previewSize() const;

    // The delegate must stay alive until the session is stopped and the queue drained.
    void setSampleBufferDelegate(VideoDataOutputDelegate* delegate,
                                 std::shared_ptr<dispatch::SerialQueue> queue);
    std::shared_ptr<dispatch::SerialQueue> sampleBufferCallbackQueue() const;
    const CaptureConnection& connection() const { return connection_; }
    CaptureConnection& connection() { return connection_; }

    struct Statistics {
        std::int64_t delivered = 0;        // handed to the delegate
        std::int64_t droppedBusy = 0;      // the delegate was still busy
        std::int64_t droppedScripted = 0;  // dropped by a test script
        std::int64_t lostToLateness = 0;   // frame slots the generator itself missed
        std::int64_t noBuffer = 0;         // the buffer pool was exhausted
    };
    Statistics statistics() const;
    // Blocks until the delegate has finished with every frame handed to it so far.
    void waitUntilIdle() const;

  private:
    friend class CaptureSession;
    void emit(const SampleBufferRef& sb, bool scriptedDrop);

    mutable std::mutex mu_;
    mutable std::condition_variable idleCv_;
    std::optional<FourCC> pixelFormat_ = kPixelFormatBGRA;
    std::optional<Dimensions> previewSize_;
    std::atomic<bool> discardLate_{true};
    VideoDataOutputDelegate* delegate_ = nullptr;
    std::shared_ptr<dispatch::SerialQueue> queue_;
    CaptureConnection connection_;
    int inFlight_ = 0;
    Statistics stats_;
    std::unique_ptr<PixelBufferPool> pool_;
};

enum class SessionPreset { High, Photo, InputPriority };

class CaptureSession {
  public:
    CaptureSession() = default;
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    void beginConfiguration();
    void commitConfiguration();
    bool isConfiguring() const;

    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& in) const;
    void addInput(std::shared_ptr<CaptureDeviceInput> in);
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;
    bool canAddOutput(const std::shared_ptr<CaptureOutput>& out) const;
    void addOutput(std::shared_ptr<CaptureOutput> out);
    std::vector<std::shared_ptr<CaptureOutput>> outputs() const;

    void setSessionPreset(SessionPreset p);
    SessionPreset sessionPreset() const;
    bool automaticallyConfiguresCaptureDeviceForWideColor() const { return autoWideColor_.load(); }
    void setAutomaticallyConfiguresCaptureDeviceForWideColor(bool on) { autoWideColor_.store(on); }

    // Blocks until the session runs (call it off the main thread, like the platform's).
    void startRunning();
    void stopRunning();
    bool isRunning() const { return running_.load(); }

    // The preview's frames when the session has no video data output (see above); null:
    // none. Once it returns, the previous handler is not called any more (not from the
    // handler itself).
    using PreviewHandler = std::function<void(const SampleBufferRef&)>;
    static constexpr int kPreviewMaxSide = 1280;
    // Camera frames a video data output can have out at once (its buffer pool).
    static constexpr std::size_t kVideoFramePoolCapacity = 6;
    void setPreviewHandler(PreviewHandler handler);
    struct PreviewStatistics {
        std::int64_t delivered = 0;  // handed to the handler
        std::int64_t skipped = 0;    // due while the previous one was on its way
    };
    PreviewStatistics previewStatistics() const;
    // Blocks until every preview frame made so far has been handled.
    void waitUntilPreviewIdle() const;

    // Test controls, by frame number (1 for the first frame after a start).
    void setRefusesInputs(bool on) { refuseInputs_.store(on); }
    void setRefusesOutputs(bool on) { refuseOutputs_.store(on); }
    void scriptGapBeforeFrame(std::int64_t frame, double milliseconds);
    void scriptDropFrame(std::int64_t frame);
    void scriptStallFromFrame(std::int64_t frame);  // no frames from this one on
    void resumeFromStall();
    // Virtual clock only: makes the next `count` frames at their due times.
    // With `waitForDelegate`, each frame is handled before the next is made.
    void deliverFramesForTesting(int count, bool waitForDelegate = true);
    std::int64_t framesMade() const { return frameNumber_.load(); }
    // Every session's start waits while `hold` is set (a camera that takes its time to start).
    static void holdStartsForTesting(bool hold);
    static std::int64_t sessionsStarted();

  private:
    std::shared_ptr<CaptureDevice> videoDevice() const;
    std::shared_ptr<VideoDataOutput> videoOutput() const;
    std::shared_ptr<MovieFileOutput> movieOutput() const;
    void generatorLoop();
    void prepareFrames();
    static PixelBufferPool* ensurePool(VideoDataOutput& out, const CameraFormat& format);
    // Makes frame `k` due at `due` and hands it to the output.
    void makeFrame(std::int64_t k, double due);
    // Frame `k` for the preview of a session without a video data output.
    void feedPreview(const std::shared_ptr<CaptureDevice>& device, std::int64_t k, double due);
    double takeGap(std::int64_t k);
    bool stalledAt(std::int64_t k) const;

    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool configuring_ = false;
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs_;
    std::vector<std::shared_ptr<CaptureOutput>> outputs_;
    SessionPreset preset_ = SessionPreset::High;
    std::map<std::int64_t, double> gaps_;
    std::set<std::int64_t> drops_;
    std::optional<std::int64_t> stallFrom_;
    std::atomic<bool> autoWideColor_{true};
    std::atomic<bool> running_{false};
    std::atomic<bool> refuseInputs_{false};
    std::atomic<bool> refuseOutputs_{false};
    std::atomic<std::int64_t> frameNumber_{0};
    double lastDue_ = 0;
    std::thread generator_;

    mutable std::mutex previewMu_;
    mutable std::condition_variable previewIdleCv_;
    PreviewHandler previewHandler_;
    std::unique_ptr<PixelBufferPool> previewPool_;
    int previewInFlight_ = 0;
    PreviewStatistics previewStats_;
    std::unique_ptr<dispatch::SerialQueue> previewQueue_;  // made with the first handler
};

}  // namespace platform::av
