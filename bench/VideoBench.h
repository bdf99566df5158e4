// What the video benchmarks share: a camera-sized photo written once and
// linked under every name of a set, a timed video job, and the baseline of
// the same run: the MP4 writer alone taking frames already in memory (the
// encoder's own cost for the same codec, size and count).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Encode.h"
#include "platform/imageio/Icc.h"
#include "platform/media/Mp4Writer.h"
#include "support/TestMain.h"
#include "video/VideoStoryJob.h"

namespace vdbench {
namespace fs = std::filesystem;

// A w x h photo of soft gradients and fine detail (closer to a camera photo
// than a flat colour), stored with `exifOrientation`.
inline std::vector<std::uint8_t> cameraLikeJpeg(int w, int h, int exifOrientation) {
    namespace io = platform::imageio;
    io::Image img;
    img.width = w;
    img.height = h;
    img.layout = io::PixelLayout::RGB;
    img.pixels.resize(static_cast<std::size_t>(w) * h * 3);
    std::uint32_t noise = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int n = static_cast<int>(noise >> 28) - 8;
            std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * w + x) * 3];
            p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / w + n, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / h + n, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(((x / 64 + y / 64) % 2) * 160 + 40 + n, 0, 255));
        }
    io::EncodeOptions o;
    o.quality = 0.9;
    o.orientation = exifOrientation;
    o.iccProfile = io::displayP3IccProfile();
    auto data = io::encodeJpeg(img.view(), o);
    return data ? std::vector<std::uint8_t>(data->begin(), data->end()) : std::vector<std::uint8_t>{};
}

// Set directory bl_NNN holding `photos` names of one photo (hard links: the
// decoding costs the same, the disk holds one file).
inline std::vector<fs::path> linkedSet(const fs::path& root, int setNumber, int photos,
                                       const std::vector<std::uint8_t>& jpeg) {
    const fs::path dir = root / platform::str::format("bl_%03d", setNumber);
    fs::create_directories(dir);
    const fs::path first = root / platform::str::format("photo_%03d.jpg", setNumber);
    if (!fs::exists(first)) {
        FILE* f = std::fopen(first.c_str(), "wb");
        std::fwrite(jpeg.data(), 1, jpeg.size(), f);
        std::fclose(f);
    }
    std::vector<fs::path> out;
    for (int i = 1; i <= photos; ++i) {
        out.push_back(dir / platform::str::format("zlt_%02d_%03d.jpg", setNumber % 100, i));
        std::error_code ec;
        fs::create_hard_link(first, out.back(), ec);
    }
    return out;
}

// CPU seconds of the whole process (every thread).
inline double processCpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Timed {
    double seconds = 0;
    double cpuSeconds = 0;
    double residentGrowthMB = 0;
    bool ok = false;
    int frames = 0;
    std::string error;
};

class NullObserver : public vd::VideoJobObserver {
  public:
    void videoJobEnded(const vd::VideoJobResult& r) override {
        result = r;
        ended = true;
    }
    bool ended = false;
    vd::VideoJobResult result;
};

// One job from its entry to its end on the main queue.
inline Timed timeJob(vd::VideoJobRequest request, platform::dispatch::ManualMainLoop& loop) {
    using platform::SystemMemory;
    vd::VideoJobRunner runner;
    NullObserver observer;
    fs::remove(request.outputDir / (request.name + ".mp4"));
    SystemMemory::resetPeakResidentBytes();
    const double before = static_cast<double>(SystemMemory::residentBytes());
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = processCpuSeconds();
    Timed t;
    if (!runner.craftVideoStory(std::move(request), &observer, &t.error)) return t;
    loop.runUntil([&] { return observer.ended && !runner.isActive(); }, 600.0);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t.cpuSeconds = processCpuSeconds() - c0;
    t.residentGrowthMB =
        std::max(0.0, static_cast<double>(SystemMemory::peakResidentBytes()) - before) / (1024.0 * 1024.0);
    t.ok = observer.result.made;
    // VD_BENCH_KEEP=DIR keeps a copy of each video for the independent readers (ffprobe, exiftool).
    if (const char* keep = std::getenv("VD_BENCH_KEEP"); keep && t.ok) {
        std::error_code ec;
        fs::copy_file(observer.result.file, fs::path(keep) / observer.result.file.filename(),
                      fs::copy_options::overwrite_existing, ec);
    }
    t.frames = observer.result.framesAppended;
    t.error = observer.result.reason;
    return t;
}

// The baseline: the writer alone, `frames` frames filled by a row copy from
// memory, 30 a second, finished and flushed like the job's file.
inline Timed timeWriterAlone(const fs::path& dest, platform::media::Mp4WriterSettings s, int frames) {
    namespace media = platform::media;
    fs::remove(dest);
    // One picture made before the clock starts; each frame is a copy of its rows.
    const std::size_t rowBytes = static_cast<std::size_t>(s.width) * 4;
    std::vector<std::uint8_t> picture(rowBytes * static_cast<std::size_t>(s.height));
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            std::uint8_t* p = &picture[static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x) * 4];
            p[1] = static_cast<std::uint8_t>(x * 255 / s.width);
            p[2] = static_cast<std::uint8_t>(y * 255 / s.height);
            p[3] = static_cast<std::uint8_t>(((x / 64 + y / 64) % 2) * 160 + 40);
        }
    platform::SystemMemory::resetPeakResidentBytes();
    const double before = static_cast<double>(platform::SystemMemory::residentBytes());
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = processCpuSeconds();
    Timed t;
    auto w = media::Mp4Writer::create(dest, s, &t.error);
    if (!w) return t;
    for (int i = 0; i < frames; ++i) {
        if (!w->waitUntilReady()) break;
        media::PixelFrame f = w->frameToFill();
        for (int y = 0; y < f.height; ++y)
            std::copy_n(&picture[static_cast<std::size_t>(y) * rowBytes], rowBytes,
                        f.data + static_cast<std::ptrdiff_t>(y) * f.stride);
        if (!w->appendFrame(static_cast<std::int64_t>(i) * 2000)) break;
    }
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    w->finish([&](bool ok, const std::string& error) {
        std::lock_guard lock(mu);
        t.ok = ok;
        t.error = error;
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return done; });
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t.cpuSeconds = processCpuSeconds() - c0;
    t.residentGrowthMB = std::max(0.0, static_cast<double>(platform::SystemMemory::peakResidentBytes()) - before) /
                         (1024.0 * 1024.0);
    t.frames = frames;
    return t;
}

}  // namespace vdbench
