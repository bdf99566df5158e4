// The simulated microphone: 48 kHz mono signed 16-bit little-endian PCM in
// buffers of 1024 samples, stamped on the media clock (the clock of the
// camera frames) and delivered on the serial queue "AudioDataOutputQueue".
// With the real media clock a thread delivers buffers at the audio rate; on
// the virtual clock tests deliver them with deliverBuffers().
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/av/SampleBuffer.h"
#include "platform/dispatch/Dispatch.h"

namespace platform::av {

struct AudioStreamFormat {
    double sampleRate = 48000.0;
    int channels = 1;
    int bitsPerChannel = 16;
    bool signedInteger = true;
    bool littleEndian = true;
    bool operator==(const AudioStreamFormat&) const = default;
};

class SimulatedMicrophone {
  public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kSamplesPerBuffer = 1024;
    using Delegate = std::function<void(const SampleBufferRef&)>;

    SimulatedMicrophone();
    ~SimulatedMicrophone();
    SimulatedMicrophone(const SimulatedMicrophone&) = delete;
    SimulatedMicrophone& operator=(const SimulatedMicrophone&) = delete;

    const AudioStreamFormat& format() const { return format_; }
    // Tests: a microphone that delivers another format.
    void setFormat(const AudioStreamFormat& f) { format_ = f; }

    // The receiver of the buffers, called on the queue "AudioDataOutputQueue".
    void setDelegate(Delegate d);
    platform::dispatch::SerialQueue& queue() { return *queue_; }

    // Starts the stream: the first buffer is stamped with the media clock's
    // time now. On the real clock a thread delivers every 1024 / 48000 s.
    void startRunning();
    void stopRunning();
    bool isRunning() const { return running_.load(); }
    // The media time of the stream's first sample.
    MediaTime streamStart() {
        std::lock_guard l(mu_);
        return start_;
    }
    // Buffers delivered since the stream started.
    std::int64_t buffersDelivered() {
        std::lock_guard l(mu_);
        return nextSample_ / kSamplesPerBuffer;
    }

    // Delivers `count` buffers at once (virtual clock), continuing the stream's times.
    void deliverBuffers(int count);
    // Waits until every delivered buffer has been handled by the delegate.
    void drain() { queue_->drain(); }

    // One buffer of the test tone starting at sample `firstSample` of a stream begun at `start`.
    static SampleBufferRef makeBuffer(MediaTime start, std::int64_t firstSample,
                                      int samples = kSamplesPerBuffer);

  private:
    void deliverNext();
    void run();

    AudioStreamFormat format_;
    std::unique_ptr<platform::dispatch::SerialQueue> queue_;
    std::mutex mu_;
    std::condition_variable cv_;
    Delegate delegate_;
    MediaTime start_;
    std::int64_t nextSample_ = 0;
    std::atomic<bool> running_{false};
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace platform::av
