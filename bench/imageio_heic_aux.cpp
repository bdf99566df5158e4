// A Port run's HEIC photo 1 (the 12 Mpx photo with its 2016 x 1512 matte and
// 768 x 576 disparity map as auxiliary images) against a plain 12 Mpx HEIC
// photo, both encoded and written into memory in the same run, alternately.
// Reported: the median time of each and their ratio (target 1.25 at most).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/imageio/AuxiliaryImages.h"
#include "platform/imageio/HeicStaged.h"

namespace io = platform::imageio;

namespace {

constexpr int kWidth = 4032;
constexpr int kHeight = 3024;

// A photo with detail everywhere, so that x265 does real work.
const std::vector<std::uint8_t>& photo() {
    static std::vector<std::uint8_t> rgb;
    if (rgb.empty()) {
        rgb.resize(static_cast<std::size_t>(kWidth) * kHeight * 3);
        std::uint32_t seed = 1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const std::uint8_t n = static_cast<std::uint8_t>(seed >> 28);
                std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
                p[0] = static_cast<std::uint8_t>(x * 255 / kWidth + n);
                p[1] = static_cast<std::uint8_t>(y * 255 / kHeight + n);
                p[2] = static_cast<std::uint8_t>(((x / 16 + y / 16) & 1) * 128 + n);
            }
    }
    return rgb;
}

// A person-shaped matte (an ellipse with a soft edge) and a disparity map
// that falls off from the centre, as the camera delivers them.
io::MatteImage matte() {
    io::MatteImage m{kWidth / 2, kHeight / 2, {}};
    m.grey.resize(static_cast<std::size_t>(m.width) * m.height);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            const double dx = (x - m.width / 2.0) / (m.width * 0.3),
                         dy = (y - m.height / 2.0) / (m.height * 0.45);
            const double r = dx * dx + dy * dy;
            m.grey[static_cast<std::size_t>(y) * m.width + x] =
                static_cast<std::uint8_t>(std::clamp((1.2 - r) * 5.0, 0.0, 1.0) * 255.0);
        }
    return m;
}

io::DisparityImage disparity() {
    io::DisparityImage d{768, 576, {}};
    d.half.resize(static_cast<std::size_t>(d.width) * d.height);
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            const int dist = std::abs(x - d.width / 2) + std::abs(y - d.height / 2);
            d.half[static_cast<std::size_t>(y) * d.width + x] =
                static_cast<std::uint16_t>(0x3c00 + std::max(0, 1023 - dist));  // 1.0 .. 2.0
        }
    return d;
}

double encodeOnce(const io::MatteImage* m, const io::DisparityImage* d) {
    const auto t0 = std::chrono::steady_clock::now();
    io::EncodeOptions o;
    o.orientation = 6;
    auto st = io::StagedHeic::encodePixels(
        io::ImageView{photo().data(), kWidth, kHeight, 0, io::PixelLayout::RGB}, o);
    if (st && (m || d)) st->addAuxiliaryImages(m, d);
    platform::Dict exif;
    exif["UserComment"] = platform::Value(std::string(
        "Vududadoro, 10.31, 12, 8-bit P3 D65, xxxx, xxxx, 33.36, 1, 1, 0, 30, 0, 75, 000123456, 41.27"));
    auto file = st ? st->finish(exif, {}, 6) : std::nullopt;
    benchmark::DoNotOptimize(file);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_PortHeicPhotoVsPlainPhoto(benchmark::State& state) {
    const io::MatteImage m = matte();
    const io::DisparityImage d = disparity();
    (void)photo();
    std::vector<double> plain, port;
    for (auto _ : state) {
        plain.push_back(encodeOnce(nullptr, nullptr));
        port.push_back(encodeOnce(&m, &d));
    }
    state.counters["plain_s"] = median(plain);
    state.counters["port_s"] = median(port);
    state.counters["ratio"] = median(plain) > 0 ? median(port) / median(plain) : 0;
}

}  // namespace

BENCHMARK(BM_PortHeicPhotoVsPlainPhoto)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
