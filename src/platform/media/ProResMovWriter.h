// A QuickTime movie writer for the three-second ProRes movies: one ProRes
// 422 HQ ('apch', FFmpeg's "prores_aw") track of 10-bit 4:2:2 pictures made
// from two-plane 16-bit frames ("x422": luma, then interleaved Cb/Cr, each
// sample's 10 bits in its high bits), an optional 16-bit 48 kHz mono PCM
// track ('sowt'), a display rotation. The file is written under a hidden
// temporary name beside its destination and takes its name only when it is
// complete; a writer that fails or is cancelled leaves no file at all.
//
// ProRes pictures stand alone, so the writer encodes several frames at once:
// one encoder per thread, each taking the next frame waiting, and the
// pictures go into the movie in the order they were appended. At most
// `threads` + 2 frames are on their way; appendFrame waits for room. A
// failure of any encoder fails the movie: the next call returns false with
// the reason. The writer's calls come from one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace platform::media {

struct ProResMovSettings {
    int width = 3840;
    int height = 2160;
    int frameRate = 30;            // frames a second; the track's time base is 1/frameRate
    bool audio = false;            // a PCM s16 48 kHz mono track
    int rotationDegrees = 0;       // the display matrix's rotation (-90 for portrait)
    int threads = 8;               // encoder threads
    const char* encoder = "prores_aw";  // or "prores_ks" (the same format, slower)
    // One encoder per thread, frames encoded side by side; false: one encoder
    // with FFmpeg's own frame threads (the benches' baseline).
    bool encoderPerThread = true;
};

// One x422 frame: plane 0 luma (2 bytes a sample), plane 1 Cb/Cr pairs (4 bytes a pair).
// With an `owner`, the planes stay as they are while the owner is held: the
// writer keeps it until its encoder has read the frame. Without one, the
// writer copies the planes before appendFrame returns.
struct X422Frame {
    const std::uint8_t* luma = nullptr;
    std::size_t lumaStride = 0;
    const std::uint8_t* chroma = nullptr;
    std::size_t chromaStride = 0;
    std::shared_ptr<const void> owner = nullptr;
};

class ProResMovWriter {
  public:
    // Empty, with the reason, when the encoder or the file cannot be opened.
    static std::unique_ptr<ProResMovWriter> create(const std::filesystem::path& destination,
                                                   const ProResMovSettings& settings, std::string* error = nullptr);
    virtual ~ProResMovWriter() = default;
    // Frame number `index` (0, 1, ...: its time is index / frameRate).
    virtual bool appendFrame(const X422Frame& frame, std::int64_t index) = 0;
    // Mono 16-bit samples at 48 kHz, in order.
    virtual bool appendAudio(const std::int16_t* samples, std::size_t count) = 0;
    virtual std::int64_t framesAppended() const = 0;
    // Flushes, writes the file and renames it into place; false (and no file) on failure.
    virtual bool finish() = 0;
    // Drops the movie: the temporary file is removed.
    virtual void cancel() = 0;
    virtual const std::string& lastError() const = 0;
};

}  // namespace platform::media
