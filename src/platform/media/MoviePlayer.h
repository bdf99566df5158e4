// The player of the video makers' MP4 files (stand-in for AVPlayer and its
// layer). A thread of its own demuxes and decodes the video track (H.264,
// HEVC) a few frames ahead into BGRA frames of the view's pixel size, the
// display rotation applied; the main thread asks, at each display-link tick,
// for the frame due at the playback time. A file with sound plays it through
// an audio sink (ALSA "default", s16 mono 48 kHz), whose clock then paces the
// video; without sound (or without a device) the main loop's clock does.
//
// Every call except the sink's is made on the main thread; `now` is the
// main loop's time in seconds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform::media {

// Where decoded sound goes. The player writes from a thread of its own.
class AudioSink {
  public:
    virtual ~AudioSink() = default;
    // Opens the output for 48 kHz mono 16-bit samples; false when there is no
    // device (the player then plays silently).
    virtual bool open() = 0;
    // Blocks while the device is full; returns false once the sink is closed.
    virtual bool write(const std::int16_t* samples, std::size_t count) = 0;
    // Seconds of sound the device has played since open(); negative when the
    // sink has no clock of its own (the main loop's then paces the video).
    virtual double playedSeconds() const = 0;
    virtual void close() = 0;
};

// The ALSA "default" PCM.
std::unique_ptr<AudioSink> makeSystemAudioSink();

struct MovieFrame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bgra;  // rows of 4 x width bytes
    double time = 0;                 // presentation time, seconds
};

struct MovieInfo {
    bool opened = false;
    int tracks = 0;          // video and audio tracks together
    bool hasAudio = false;
    double duration = 0;     // seconds; 0 when unknown
    int width = 0, height = 0;  // as displayed (rotation applied)
};

class MoviePlayer {
  public:
    using SinkFactory = std::unique_ptr<AudioSink> (*)();
    // Never fails: a file that cannot be read gives a player without tracks.
    // `sink` is used for the sound (made by makeSystemAudioSink() when null).
    static std::unique_ptr<MoviePlayer> open(const std::filesystem::path& file, std::unique_ptr<AudioSink> sink = nullptr);
    virtual ~MoviePlayer() = default;

    virtual const MovieInfo& info() const = 0;
    // The frames' pixel size (the aspect-fit box of the view); restarts decoding.
    virtual void setOutputSize(int width, int height) = 0;

    // Pauses and moves to time 0 (the first frame is exact: every frame is a key frame).
    virtual void seekToZero(double now) = 0;
    virtual void play(double now) = 0;
    virtual void pause(double now) = 0;
    virtual bool isPlaying() const = 0;
    // The playback time in seconds, at most the duration; playback stops at the end.
    virtual double currentTime(double now) = 0;
    // The frame due now, or null when the one shown stays (not decoded yet,
    // or unchanged). The last frame stays at the end.
    virtual std::shared_ptr<const MovieFrame> frameFor(double now) = 0;
    // Tests and benches: waits (real time, bounded) until the frame due at
    // media time `t` is decoded, or the queue ahead is full, or decoding ended.
    virtual bool waitForFrame(double t, double realTimeoutSeconds) = 0;
    // Frames shown and frames skipped since the last play().
    virtual int framesShown() const = 0;
    virtual int framesSkipped() const = 0;
};

}  // namespace platform::media
