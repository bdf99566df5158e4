// The lossless files' LZ4 stream beside liblz4's own one-shot calls on the
// same buffers: a 4032 x 3024 RGB888 frame and a 3840 x 2160 x422 frame, each
// as a test pattern and as photo-like content. Compare the Mpx/s figures of a
// pair in one run (the framing should reach 0.9 x liblz4 both ways).
#include <benchmark/benchmark.h>
#include <lz4.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "formats/RgbLossless.h"
#include "platform/compression/Lz4Stream.h"

namespace {
using namespace platform::compression;

// The pixel count is kept beside the bytes because the rates are per pixel, and the two layouts
// differ in bytes per pixel: 3 for RGB888, 4 for x422.
struct Frame {
    std::vector<std::uint8_t> bytes;
    std::int64_t pixels;
};

// Builds frame 0 to 3: the first two are RGB888 and the last two x422, and the odd ones are
// photo-like. The names in label follow the same numbering, so a change here needs one there.
Frame makeFrame(int which) {
    const bool rgb = which < 2;
    const bool photo = which % 2 == 1;
    const std::size_t w = rgb ? 4032 : 3840, h = rgb ? 3024 : 2160;
    // RGB888 takes 4032 x 3024 x 3 = 36578304 bytes; x422 takes 2160 x 2 rows of 7680 bytes,
    // 33177600 in all.
    const std::size_t n = rgb ? w * h * 3 : 7680 * h * 2;
    Frame f{std::vector<std::uint8_t>(n), static_cast<std::int64_t>(w * h)};
    // The fixed seed gives the same bytes in every run, so compressed sizes can be compared
    // between runs.
    std::mt19937 rng(11);
    for (std::size_t i = 0; i < n; ++i) {
        // The byte's offset within its row, in bytes and not in pixels.
        std::size_t x = i % (rgb ? w * 3 : 7680);
        // The photo is a slow gradient with noise of 0 to 7 on top: in an RGB888 frame byte 50000
        // has x = 1616 and gets 67 + 1 plus the noise. The pattern depends on x alone, so all its
        // rows are equal: x = 640 gives 10 x 37 = 370, stored as 114.
        f.bytes[i] = photo ? static_cast<std::uint8_t>(x / 24 + (i / 40000) + (rng() & 7))
                           : static_cast<std::uint8_t>((x / 64) * 37);
    }
    return f;
}

// The first call builds all four frames, about 140 MB, which then stay until the process ends.
// Each benchmark calls this before its timed loop, so the building is never measured. The index
// must be 0 to 3.
const Frame& frame(int which) {
    static Frame frames[4] = {makeFrame(0), makeFrame(1), makeFrame(2), makeFrame(3)};
    return frames[which];
}

void label(benchmark::State& s, int which) {
    static const char* names[] = {"rgb888 pattern", "rgb888 photo", "x422 pattern", "x422 photo"};
    s.SetLabel(names[which]);
}

void BM_FramingEncode(benchmark::State& state) {
    const auto& f = frame(static_cast<int>(state.range(0)));
    // Sized for the worst case and allocated once, so the loop times encoding alone.
    std::vector<std::uint8_t> out(lz4StreamWorstCase(f.bytes.size()));
    std::size_t encoded = 0;
    for (auto _ : state) {
        const auto n = encodeLz4Stream(f.bytes.data(), f.bytes.size(), out.data(), out.size());
        // An encode that gives no size shows as 0 in encoded_MB.
        encoded = n.value_or(0);
        benchmark::DoNotOptimize(n);
    }
    state.counters["encoded_MB"] = static_cast<double>(encoded) / 1e6;
    // The library multiplies this per-iteration value by the iterations and divides by the time:
    // 12.19 Mpx at 50 ms an iteration is shown as about 244 Mpx/s.
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(f.pixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    label(state, static_cast<int>(state.range(0)));
}

void BM_Liblz4Encode(benchmark::State& state) {
    const auto& f = frame(static_cast<int>(state.range(0)));
    // LZ4_compressBound is the largest size the output can reach, so LZ4_compress_default cannot
    // run out of room. The liblz4 calls take int sizes, which these frames fit.
    std::vector<char> out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(f.bytes.size()))));
    for (auto _ : state)
        benchmark::DoNotOptimize(LZ4_compress_default(reinterpret_cast<const char*>(f.bytes.data()), out.data(),
                                                      static_cast<int>(f.bytes.size()), static_cast<int>(out.size())));
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(f.pixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    label(state, static_cast<int>(state.range(0)));
}

// liblz4 on the same independent 64 KiB blocks the framing makes, without
// the framing: what the stream's block size allows, so that the framing's own
// cost shows apart from the blocks' lack of history (which costs on the test
// pattern, whose rows liblz4's one-shot call matches across the frame).
void BM_Liblz4BlocksEncode(benchmark::State& state) {
    const auto& f = frame(static_cast<int>(state.range(0)));
    const int bound = LZ4_compressBound(static_cast<int>(kLz4BlockInput));
    // Room for every full block at its bound, plus one more for a shorter last block. An RGB888
    // frame has 558 full blocks and a tail of 9216 bytes, so 559 bounds are reserved.
    std::vector<char> out(f.bytes.size() / kLz4BlockInput * static_cast<std::size_t>(bound) + static_cast<std::size_t>(bound));
    for (auto _ : state) {
        std::size_t o = 0;
        for (std::size_t at = 0; at < f.bytes.size(); at += kLz4BlockInput) {
            const int len = static_cast<int>(std::min(kLz4BlockInput, f.bytes.size() - at));
            // The blocks are packed one behind the other, and each is still offered a full bound
            // of space. That holds because o never exceeds the number of finished blocks times the
            // bound.
            o += static_cast<std::size_t>(LZ4_compress_default(reinterpret_cast<const char*>(f.bytes.data() + at),
                                                               out.data() + o, len, bound));
        }
        benchmark::DoNotOptimize(o);
        // Set inside the loop because o lives only there; each iteration encodes the same bytes to
        // the same size.
        state.counters["encoded_MB"] = static_cast<double>(o) / 1e6;
    }
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(f.pixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    label(state, static_cast<int>(state.range(0)));
}

void BM_Liblz4BlocksDecode(benchmark::State& state) {
    const auto& f = frame(static_cast<int>(state.range(0)));
    const int bound = LZ4_compressBound(static_cast<int>(kLz4BlockInput));
    std::vector<char> enc(f.bytes.size() / kLz4BlockInput * static_cast<std::size_t>(bound) + static_cast<std::size_t>(bound));
    // A raw LZ4 block does not carry its own length, so the decoder needs each block's place and
    // size kept here.
    std::vector<std::pair<std::size_t, int>> blocks;  // offset, encoded size
    std::size_t o = 0;
    // The encoding is done once, ahead of the timed loop, which then only decodes.
    for (std::size_t at = 0; at < f.bytes.size(); at += kLz4BlockInput) {
        const int len = static_cast<int>(std::min(kLz4BlockInput, f.bytes.size() - at));
        const int n = LZ4_compress_default(reinterpret_cast<const char*>(f.bytes.data() + at), enc.data() + o, len, bound);
        blocks.emplace_back(o, n);
        o += static_cast<std::size_t>(n);
    }
    std::vector<char> out(f.bytes.size());
    for (auto _ : state) {
        std::size_t at = 0;
        for (const auto& [off, n] : blocks) {
            // The room left for this block: 65536 bytes for a full one, 9216 for the tail of an
            // RGB888 frame.
            const int cap = static_cast<int>(std::min(kLz4BlockInput, f.bytes.size() - at));
            // LZ4_decompress_safe returns the number of decoded bytes, which moves the output on
            // to where the next block belongs.
            at += static_cast<std::size_t>(LZ4_decompress_safe(enc.data() + off, out.data() + at, n, cap));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(f.pixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    label(state, static_cast<int>(state.range(0)));
}

void BM_FramingDecode(benchmark::State& state) {
    const auto& f = frame(static_cast<int>(state.range(0)));
    // Encoded once outside the timing. This overload returns a buffer that knows its own size,
    // which the decoder is given below.
    auto enc = encodeLz4Stream(f.bytes.data(), f.bytes.size(), lz4StreamWorstCase(f.bytes.size()));
    std::vector<std::uint8_t> out(f.bytes.size());
    for (auto _ : state) benchmark::DoNotOptimize(decodeLz4Stream(enc.data(), enc.size(), out.data(), out.size()));
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(f.pixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    label(state, static_cast<int>(state.range(0)));
}

void BM_Liblz4Decode(benchmark::State& state) {
    const auto& f = frame(static_cast<int>(state.range(0)));
    std::vector<char> enc(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(f.bytes.size()))));
    // The encoded length has to be kept: enc stays at the size of the bound, and passing that to
    // the decoder would hand it bytes beyond the end of the block.
    int n = LZ4_compress_default(reinterpret_cast<const char*>(f.bytes.data()), enc.data(),
                                 static_cast<int>(f.bytes.size()), static_cast<int>(enc.size()));
    std::vector<char> out(f.bytes.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(LZ4_decompress_safe(enc.data(), out.data(), n, static_cast<int>(out.size())));
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(f.pixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    label(state, static_cast<int>(state.range(0)));
}

// A stored 4032 x 3024 RGB2 photo to its image (decode, size lookup, BGRA
// conversion, buffers allocated per photo as the video makers call it);
// compare with BM_Liblz4Decode/1, liblz4 alone on the same frame (the photo
// should take at most 40 ms on one core).
void BM_Rgb2PhotoToImage(benchmark::State& state) {
    // Frame 1 is the photo-like RGB888 one, the same that BM_Liblz4Decode/1 decodes.
    const auto& f = frame(1);
    auto enc = encodeLz4Stream(f.bytes.data(), f.bytes.size(), lz4StreamWorstCase(f.bytes.size()));
    for (auto _ : state) {
        // The image is created and released within each iteration, so its memory is part of the
        // measured cost.
        auto img = vd::lossless::decodeRgb2(enc.data(), enc.size(), vd::lossless::SetHeaderInfo{});
        // A decode without an image is reported as an error, so that a fast failure does not pass
        // for a good speed.
        if (!img) state.SkipWithError("the photo did not decode");
        benchmark::DoNotOptimize(img);
    }
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(f.pixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    label(state, 1);
}

// The same photo the plain way, as the baseline of the figure above: liblz4
// into a fresh zeroed buffer, then a per-pixel widening into another one.
void BM_Rgb2PlainToImage(benchmark::State& state) {
    const auto& f = frame(1);
    std::vector<char> enc(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(f.bytes.size()))));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(f.bytes.data()), enc.data(),
                                       static_cast<int>(f.bytes.size()), static_cast<int>(enc.size()));
    for (auto _ : state) {
        // The literal is 4032 x 3024 x 3 and must stay equal to the byte count of frame 1, since
        // the decoder is told that this is all the room there is.
        std::vector<std::uint8_t> rgb(36'578'304);
        LZ4_decompress_safe(enc.data(), reinterpret_cast<char*>(rgb.data()), n, static_cast<int>(rgb.size()));
        std::vector<std::uint8_t> bgra(rgb.size() / 3 * 4);
        // Three bytes are read and four written per pixel, with the colour order reversed: 200,
        // 100, 50 becomes 50, 100, 200, 255.
        for (std::size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
            bgra[j] = rgb[i + 2];
            bgra[j + 1] = rgb[i + 1];
            bgra[j + 2] = rgb[i];
            bgra[j + 3] = 255;
        }
        benchmark::DoNotOptimize(bgra.data());
    }
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(f.pixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    label(state, 1);
}

// DenseRange includes both ends, so each of these runs once per frame, with the frame number as
// the suffix /0 to /3.
BENCHMARK(BM_FramingEncode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Liblz4Encode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Liblz4BlocksEncode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramingDecode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Liblz4BlocksDecode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Liblz4Decode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rgb2PhotoToImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rgb2PlainToImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
