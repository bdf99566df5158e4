/*
 * Generates a continuous 440 Hz tone in fixed-size buffers and hands them to a delegate on a
 * serial queue. Both the paced thread and deliverBuffers() go through deliverNext(), which cuts
 * the next buffer from the stream position under mu_ and queues the call. Times and tone phase
 * both derive from the sample index since startRunning().
 */
#include "platform/av/SimulatedMicrophone.h"

#include <chrono>
#include <cmath>

namespace platform::av {

SimulatedMicrophone::SimulatedMicrophone()
    : queue_(std::make_unique<platform::dispatch::SerialQueue>("AudioDataOutputQueue")) {}

SimulatedMicrophone::~SimulatedMicrophone() {
    // The thread is joined first so that it can queue nothing more; the drain then finishes the
    // calls already queued.
    stopRunning();
    queue_->drain();
}

void SimulatedMicrophone::setDelegate(Delegate d) {
    std::lock_guard l(mu_);
    delegate_ = std::move(d);
}

SampleBufferRef SimulatedMicrophone::makeBuffer(MediaTime start, std::int64_t first, int samples) {
    auto sb = std::make_shared<SampleBuffer>();
    sb->mediaType = MediaType::Audio;
    const std::int64_t ts = start.isValid() ? start.timescale : 1000000000;
    // start + first / 48000 s, exactly on the start's timescale.
    sb->presentationTimeStamp =
        MediaTime{start.value + first * ts / kSampleRate, static_cast<std::int32_t>(ts)};
    sb->audioSamples.resize(static_cast<std::size_t>(std::max(0, samples)));
    constexpr double kTwoPi = 6.283185307179586;
    for (int i = 0; i < samples; ++i) {
        // The phase comes from the stream-wide index, so the sine runs on without a click between
        // buffers.
        const double t = static_cast<double>(first + i) / kSampleRate;
        sb->audioSamples[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(std::lround(3000.0 * std::sin(kTwoPi * 440.0 * t)));
    }
    sb->frameNumber = first / kSamplesPerBuffer + 1;
    return sb;
}

void SimulatedMicrophone::deliverNext() {
    Delegate d;
    SampleBufferRef sb;
    {
        std::lock_guard l(mu_);
        d = delegate_;
        sb = makeBuffer(start_, nextSample_);
        nextSample_ += kSamplesPerBuffer;
    }
    // The delegate is called from a copy and outside mu_, so it may call methods that take the
    // lock. The stream position advances even with no delegate.
    if (d) queue_->async([d, sb] { d(sb); });
}

void SimulatedMicrophone::startRunning() {
    if (running_.exchange(true)) return;
    {
        std::lock_guard l(mu_);
        start_ = MediaClock::nowTime();
        nextSample_ = 0;
        stop_ = false;
    }
    if (!MediaClock::isVirtual()) thread_ = std::thread([this] { run(); });
}

void SimulatedMicrophone::stopRunning() {
    {
        std::lock_guard l(mu_);
        // Set under mu_ so that run() cannot miss it between testing the flag and going to sleep.
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    running_.store(false);
}

void SimulatedMicrophone::deliverBuffers(int count) {
    if (!running_.load()) return;
    for (int i = 0; i < count; ++i) deliverNext();
}

void SimulatedMicrophone::run() {
    const auto t0 = std::chrono::steady_clock::now();
    const auto period = std::chrono::duration<double>(static_cast<double>(kSamplesPerBuffer) / kSampleRate);
    for (std::int64_t k = 1;; ++k) {
        std::unique_lock l(mu_);
        // Due times count from t0, so delays do not add up; the first buffer is due after one
        // period, about 21.3 ms.
        const auto due = t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * k);
        if (cv_.wait_until(l, due, [this] { return stop_; })) return;
        l.unlock();
        deliverNext();
    }
}

}  // namespace platform::av
