// A sound output for tests: it keeps what the player writes and has no clock
// of its own, so the main loop's (virtual) clock paces the video.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/MoviePlayer.h"

namespace platform::media {

class RecordingAudioSink final : public AudioSink {
  public:
    struct Log {
        std::mutex mu;
        std::vector<std::int16_t> samples;
        std::atomic<int> opens{0}, closes{0};
        bool device = true;  // false: open() fails as without a sound device
    };
    explicit RecordingAudioSink(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    bool open() override {
        if (!log_->device) return false;
        ++log_->opens;
        std::lock_guard lock(log_->mu);
        log_->samples.clear();
        return true;
    }
    bool write(const std::int16_t* s, std::size_t n) override {
        std::lock_guard lock(log_->mu);
        log_->samples.insert(log_->samples.end(), s, s + n);
        return true;
    }
    double playedSeconds() const override { return -1; }
    void close() override { ++log_->closes; }

  private:
    std::shared_ptr<Log> log_;
};

}  // namespace platform::media
