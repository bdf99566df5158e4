// The player's work per display-link tick: reading and decoding one 12 Mpx
// (4032 x 3024) photo of the set for a 390 x 844 point view at scale 3, as
// JPEG and as HEIC. A tick at 30 fps leaves 33 ms for it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/imageio/Encode.h"
#include "player/DisplayVC.h"

namespace fs = std::filesystem;
namespace io = platform::imageio;

namespace {

fs::path photo(bool heic) {
    static fs::path paths[2];
    fs::path& p = paths[heic ? 1 : 0];
    if (!p.empty()) return p;
    constexpr int w = 4032, h = 3024;
    std::vector<std::uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    std::uint32_t seed = 7;
    for (size_t i = 0; i < rgb.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        rgb[i] = static_cast<std::uint8_t>((i / 3 % w) * 255 / w + (seed >> 29));
    }
    io::EncodeOptions o;
    o.exif["UserComment"] =
        "Vududadoro, 10.31, 3, 8-bit P3 D65, xxxx, xxxx, 33.36, 1, 1, 0, 30, 0, 75, 000123456";
    auto data = heic ? io::encodeHeic(io::ImageView{rgb.data(), w, h, 0, io::PixelLayout::RGB}, o)
                     : io::encodeJpeg(io::ImageView{rgb.data(), w, h, 0, io::PixelLayout::RGB}, o);
    p = fs::temp_directory_path() / (heic ? "player_tick_bench.heic" : "player_tick_bench.jpg");
    if (data) platform::files::writeAtomically(p, data->data(), data->size());
    return p;
}

void BM_TickDecode(benchmark::State& state) {
    const fs::path p = photo(state.range(0) != 0);
    for (auto _ : state) {
        auto img = vd::DisplayVC::decodeForDisplay(p, platform::ui::Size(390, 844));
        benchmark::DoNotOptimize(img);
    }
}
BENCHMARK(BM_TickDecode)->Arg(0)->Arg(1)->ArgNames({"heic"})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
