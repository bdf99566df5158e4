// The simulated camera's movie file output (the stand-in for
// AVCaptureMovieFileOutput with Apple ProRes 422 HQ): while a recording runs,
// every frame of the session's device, in the active format's own 10-bit
// 4:2:2 layout ("x422"), goes to the ProRes movie writer, with the sound of
// the audio input when one is set (the simulated microphone's 48 kHz mono
// 16-bit signal, sample for sample in step with the frames). The video
// orientation of the output's connection becomes the track's display matrix.
// The movie is written under a temporary name and renamed when complete; a
// recording that fails leaves no file.
//
// Threads: start and stop on the main thread; the session hands frames over
// on its frame thread; the writer runs on the serial queue
// "MovieFileOutputQueue"; the recording delegate is called on the main queue.
// A frame that finds the writer's queue full is dropped and counted.
//
// A recording needs a running session that holds the output; without one it
// ends at once with an error. With a maximum recorded duration, frames past it
// are not recorded (the recording stays open until it is stopped).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/av/CaptureSession.h"
#include "platform/av/SimulatedMicrophone.h"
#include "platform/media/ProResMovWriter.h"

namespace platform::av {

enum class VideoCodec { AppleProRes422HQ };

// AVCaptureVideoOrientation: 1 portrait, 2 upside down, 3 landscape right, 4 landscape left.
class MovieConnection : public CaptureConnection {
  public:
    explicit MovieConnection(const CaptureOutput* output) : CaptureConnection(output, MediaType::Video) {}
    bool isVideoOrientationSupported() const { return true; }
    void setVideoOrientation(int o) {
        if (o >= 1 && o <= 4) orientation_.store(o);
    }
    int videoOrientation() const { return orientation_.load(); }

  private:
    std::atomic<int> orientation_{3};
};

// The track's display rotation for a video orientation (the sensor is landscape right).
int movieRotationDegrees(int videoOrientation);

class FileOutputRecordingDelegate {
  public:
    virtual ~FileOutputRecordingDelegate() = default;
    virtual void captureOutputDidStartRecording(const std::filesystem::path& url) = 0;
    // `error` is empty when the movie is in place at `url`; otherwise no file is there.
    virtual void captureOutputDidFinishRecording(const std::filesystem::path& url, const std::string& error) = 0;
};

class MovieFileOutput : public CaptureOutput {
  public:
    using WriterFactory = std::function<std::unique_ptr<media::ProResMovWriter>(
        const std::filesystem::path&, const media::ProResMovSettings&, std::string* error)>;

    MovieFileOutput();
    ~MovieFileOutput() override;
    MediaType mediaType() const override { return MediaType::Video; }

    MovieConnection& connection() { return connection_; }
    const MovieConnection& connection() const { return connection_; }
    void setOutputSettings(VideoCodec codec, const CaptureConnection& connection);
    std::optional<VideoCodec> outputCodec() const;
    // 0: no limit.
    void setMaxRecordedDuration(double seconds) { maxSeconds_.store(seconds); }
    // With an input the movie has a sound track; nullptr: none.
    void setAudioInput(std::shared_ptr<SimulatedMicrophone> microphone);
    bool hasAudioInput() const;
    // The encoder ("prores_aw"; "prores_ks" writes the same format) and its threads.
    void setEncoder(const char* name, int threads);

    // Main thread. `delegate` is told on the main queue; it may be gone by then.
    void startRecording(const std::filesystem::path& url, std::weak_ptr<FileOutputRecordingDelegate> delegate);
    void stopRecording();
    bool isRecording() const { return recording_.load(); }

    struct Statistics {
        std::int64_t recorded = 0;  // frames the writer took
        std::int64_t dropped = 0;   // frames that found the queue full
    };
    Statistics statistics() const;
    // Blocks until every frame handed over so far has been written.
    void waitUntilIdle() const;

    // Tests: the writer behind the output (none: the ProRes writer).
    static void setWriterFactoryForTesting(WriterFactory factory);

  private:
    friend class CaptureSession;
    struct Recording;
    // The session: started with the device's format, a frame `k` due at `due`, stopped.
    void sessionStarted(const CameraFormat& format, double frameDuration);
    void sessionFrame(std::int64_t k, double due);
    void sessionStopped();
    void writeFrame(const std::shared_ptr<Recording>& r, const std::shared_ptr<const PixelBuffer>& pb,
                    double due);
    void finishOnQueue(const std::shared_ptr<Recording>& r, std::string error);
    void endRecording(const std::shared_ptr<Recording>& r, const std::string& error);

    mutable std::mutex mu_;
    mutable std::condition_variable idleCv_;
    MovieConnection connection_;
    std::optional<VideoCodec> codec_;
    std::atomic<double> maxSeconds_{0.0};
    std::shared_ptr<SimulatedMicrophone> microphone_;
    std::string encoder_ = "prores_aw";
    int threads_ = 8;
    std::optional<CameraFormat> format_;  // while a session with the output runs
    double frameDuration_ = 1.0 / 30.0;
    std::shared_ptr<PixelBufferPool> pool_;
    std::shared_ptr<Recording> current_;
    std::atomic<bool> recording_{false};
    int inFlight_ = 0;
    Statistics stats_;
    std::unique_ptr<dispatch::SerialQueue> queue_;
    // Makes and draws a new pool's buffers away from the frame thread; drained before the output goes.
    std::unique_ptr<dispatch::SerialQueue> prepQueue_;
};

}  // namespace platform::av
