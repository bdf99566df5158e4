// Photo encoding throughput for one 12 Mpx (4032 x 3024) frame of a burst
// run: JPEG at the default quality, HEIC with the default x265 preset.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/imageio/Encode.h"

namespace io = platform::imageio;

namespace {

// Times in-memory encoding of one synthetic frame, reporting megapixels a second and output size.
// Each registered benchmark passes an image type and a pixel layout to a shared runner, which gets
// the frame and the options before its timed loop, so only encoding is measured. Frames are built
// on first use and kept in static buffers, so benchmarks with the same layout share one.
constexpr int kWidth = 4032;
constexpr int kHeight = 3024;

// A frame with detail everywhere (gradients and a fine texture), so the
// encoders do real work.
const std::vector<std::uint8_t>& frame(io::PixelLayout layout) {
    static std::vector<std::uint8_t> rgb, bgrx;
    auto& buf = layout == io::PixelLayout::RGB ? rgb : bgrx;
    if (buf.empty()) {
        const int bpp = io::bytesPerPixel(layout);
        buf.resize(static_cast<size_t>(kWidth) * kHeight * bpp);
        // The fixed seed gives both layouts the same picture, so their timings differ by layout
        // and not by content.
        std::uint32_t seed = 1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // The top four bits give noise of 0 to 15. Added to a gradient it can pass 255 and
                // wrap: at x = 4031 the gradient is 254, and noise 15 makes 269, stored as 13.
                std::uint8_t n = static_cast<std::uint8_t>(seed >> 28);
                std::uint8_t r = static_cast<std::uint8_t>(x * 255 / kWidth + n);
                std::uint8_t g = static_cast<std::uint8_t>(y * 255 / kHeight + n);
                std::uint8_t b = static_cast<std::uint8_t>(((x / 16 + y / 16) & 1) * 128 + n);
                std::uint8_t* p = &buf[(static_cast<size_t>(y) * kWidth + x) * bpp];
                if (layout == io::PixelLayout::RGB) {
                    p[0] = r, p[1] = g, p[2] = b;
                } else {
                    p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
                }
            }
    }
    return buf;
}

io::EncodeOptions photoOptions() {
    io::EncodeOptions o;  // default quality and preset
    o.orientation = 6;
    o.exif["UserComment"] =
        "Vududadoro, 10.31, 12, 8-bit P3 D65, xxxx, xxxx, 33.36, 1, 7, 0, 30, 0, 75, 000123456, 41.27";
    o.exif["DateTimeOriginal"] = "2026:12:19 10:05:00";
    o.tiff["Make"] = "Vududadoro";
    return o;
}

void encodeFrame(benchmark::State& state, io::ImageType type, io::PixelLayout layout,
                 const char* preset = nullptr) {
    const auto& px = frame(layout);
    io::ImageView v{px.data(), kWidth, kHeight, 0, layout};
    io::EncodeOptions o = photoOptions();
    // A null preset keeps the default one.
    if (preset) o.heicPreset = preset;
    size_t bytes = 0;
    for (auto _ : state) {
        auto d = io::encode(type, v, o);
        if (!d) {
            state.SkipWithError("encoding failed");
            // SkipWithError does not leave the loop by itself, and d holds no data to read here.
            break;
        }
        bytes = d->size();
        benchmark::DoNotOptimize(d->data());
    }
    // The library multiplies this by the iterations and divides by the elapsed time: 12.19 Mpx at
    // 0.1 s a frame reads about 122.
    state.counters["Mpx/s"] =
        benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    // Size of the last successful encode, 0 if there was none.
    state.counters["fileMB"] = static_cast<double>(bytes) / 1e6;
}

void BM_JpegEncode12MpxRgb(benchmark::State& s) {
    encodeFrame(s, io::ImageType::Jpeg, io::PixelLayout::RGB);
}
void BM_JpegEncode12MpxBgrx(benchmark::State& s) {
    encodeFrame(s, io::ImageType::Jpeg, io::PixelLayout::BGRX);
}
void BM_HeicEncode12MpxRgb(benchmark::State& s) {
    encodeFrame(s, io::ImageType::Heic, io::PixelLayout::RGB);
}
// For comparison with the default preset ("ultrafast").
void BM_HeicEncode12MpxVeryfast(benchmark::State& s) {
    encodeFrame(s, io::ImageType::Heic, io::PixelLayout::RGB, "veryfast");
}

}  // namespace

BENCHMARK(BM_JpegEncode12MpxRgb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegEncode12MpxBgrx)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time also covers work on other threads, which the main thread's CPU time would miss.
BENCHMARK(BM_HeicEncode12MpxRgb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HeicEncode12MpxVeryfast)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

BENCHMARK_MAIN();
