// An MP4 file writer for the video makers: one video track of all-intra H.264
// Baseline or HEVC Main pictures made from 0RGB frames or 4:2:0 planes, an optional AAC track
// made from 16-bit mono PCM, colour tags, a display rotation, a title and a
// one-byte content identifier. The file is written under a hidden temporary
// name beside its destination and takes its name only when it is complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::media {

enum class VideoCodec { H264, HEVC };

struct Mp4WriterSettings {
    VideoCodec codec = VideoCodec::H264;
    int width = 1920;
    int height = 1080;
    std::int64_t bitRate = 30'000'000;
    int colorPrimaries = 1;   // 1 BT.709, 12 Display P3 (SMPTE EG 432)
    int transfer = 1;         // BT.709
    int matrix = 1;           // BT.709
    bool rotate90 = false;    // shown turned by a quarter (portrait runs)
    std::string title;        // "title" metadata
    std::optional<std::int8_t> contentIdentifier;
    bool audio = false;       // an AAC-LC 48 kHz mono track
    // Presentation times count in 1/60000 s; the last frame lasts this long.
    std::int64_t lastFrameDuration = 2000;
};

inline constexpr int kVideoTimescale = 60000;
inline constexpr int kAudioSampleRate = 48000;

// A frame of the writer's pool: 0RGB, 4 bytes a pixel (byte 0 unused, then
// R, G, B), rows `stride` bytes apart (at least 4 x width).
struct PixelFrame {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// A frame already in the encoders' layout: 8-bit 4:2:0 planes (luma, Cb,
// Cr), limited range, of the writer's size. `owner` keeps the planes alive
// for as long as the encoder reads them.
struct PlanarFrame {
    const std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    int width = 0;
    int height = 0;
    std::shared_ptr<const void> owner;
};

class Mp4Writer {
public:
    // Opens the temporary file and the encoders. Empty, with the reason, when
    // the settings cannot be applied (no such encoder, a size it refuses).
    static std::unique_ptr<Mp4Writer> create(const std::filesystem::path& destination,
                                             const Mp4WriterSettings& settings, std::string* error = nullptr);
    virtual ~Mp4Writer() = default;

    // The frame to fill next; it stays valid until the next appendFrame().
    virtual PixelFrame frameToFill() = 0;
    // Waits until the writer takes another frame; false once stopped.
    virtual bool waitUntilReady() = 0;
    // Encodes the filled frame at `pts` (1/60000 s, strictly increasing).
    virtual bool appendFrame(std::int64_t pts) = 0;
    // Encodes a frame of planes at `pts` instead of the filled frame; refuses
    // one of another size.
    virtual bool appendPlanarFrame(const PlanarFrame& frame, std::int64_t pts) = 0;
    virtual std::int64_t framesAppended() const = 0;

    // Places 16-bit mono samples at round(ptsSeconds x 48000) on the audio
    // timeline: a gap before them is filled with silence, samples that overlap
    // what is already placed are dropped.
    virtual bool appendAudio(const std::int16_t* samples, std::size_t count, double ptsSeconds) = 0;

    // Flushes the encoders, writes the file, adds the content identifier,
    // flushes it to storage and gives it its name; then calls `completion`
    // once, on a thread of the writer's own, with the outcome. A writer that
    // failed before leaves no file and reports why.
    virtual void finish(std::function<void(bool ok, const std::string& error)> completion) = 0;

    // Stops: a waiting waitUntilReady() returns false, nothing more is taken,
    // and the temporary file is removed.
    virtual void cancel() = 0;

    virtual const std::string& lastError() const = 0;
};

}  // namespace platform::media
