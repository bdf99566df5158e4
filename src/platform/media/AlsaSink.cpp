// The system's sound output: the ALSA "default" PCM, 16-bit mono at 48 kHz.
#include <alsa/asoundlib.h>

#include <atomic>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/media/MoviePlayer.h"

namespace platform::media {

namespace {

extern "C" void quietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

class AlsaSink final : public AudioSink {
  public:
    ~AlsaSink() override { close(); }

    bool open() override {
        std::lock_guard lock(mu_);
        if (pcm_) return true;
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
        // 0.1 s of latency: a blocked write returns within that.
        if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, 48000, 1, 100000) < 0) {
            snd_pcm_close(pcm);
            return false;
        }
        pcm_ = pcm;
        written_ = 0;
        return true;
    }

    bool write(const std::int16_t* samples, std::size_t count) override {
        snd_pcm_t* pcm = pcm_;
        if (!pcm) return false;
        while (count > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples, count);
            if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1);
            if (n < 0) return false;
            samples += n;
            count -= static_cast<std::size_t>(n);
            written_ += n;
        }
        return true;
    }

    double playedSeconds() const override {
        snd_pcm_t* pcm = pcm_;
        if (!pcm) return 0;
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm, &delay) < 0) delay = 0;
        const std::int64_t played = written_.load() - std::max<snd_pcm_sframes_t>(0, delay);
        return std::max<std::int64_t>(0, played) / 48000.0;
    }

    // Called only when no write() runs (the player joins its sound thread first).
    void close() override {
        std::lock_guard lock(mu_);
        if (!pcm_) return;
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }

  private:
    std::mutex mu_;
    std::atomic<snd_pcm_t*> pcm_{nullptr};
    std::atomic<std::int64_t> written_{0};
};

}  // namespace

std::unique_ptr<AudioSink> makeSystemAudioSink() {
    // ALSA reports a missing device on stderr itself; keep it quiet.
    snd_lib_error_set_handler(quietAlsaErrors);
    return std::make_unique<AlsaSink>();
}

}  // namespace platform::media
