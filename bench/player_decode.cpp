// Decoding a photo the camera wrote (12 Mpx, EXIF orientation 6: portrait)
// for the player's view, against libjpeg-turbo's own scaled decode of the
// same bytes to the same size (no turn, into a buffer made beforehand).
// Prints the medians of both, measured alternately in one run, and their
// ratio, with the machine's core count.
//
//   bench_player_decode [rounds]
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/imageio/Encode.h"
#include "player/DisplayVC.h"
#include "support/TestMain.h"

namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace io = platform::imageio;

namespace {

// Sorts its own copy and takes the upper middle for an even count: 41 rounds give index 20. The
// set must not be empty, which the minimum of three rounds in main ensures.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double millis(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, so such an argument ends up as 3 rounds.
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 41;
    vdtest::TempDir tmp;
    const int w = 4032, h = 3024;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    // The fixed seed gives the same photo on every run, so results can be compared between runs.
    std::mt19937 rng(1);
    for (std::size_t p = 0; p < rgb.size(); p += 3) {
        const std::size_t px = p / 3;
        // The gradient reaches 254 and the noise adds up to 15, so the brightest columns can wrap:
        // 254 + 15 = 269 is stored as 13.
        rgb[p] = static_cast<std::uint8_t>((px % w) * 255 / w + (rng() & 15));
        rgb[p + 1] = static_cast<std::uint8_t>((px / w) * 255 / h);
        rgb[p + 2] = static_cast<std::uint8_t>(rng() & 63);
    }
    io::EncodeOptions eo;
    eo.orientation = 6;
    auto jpeg = io::encode(io::ImageType::Jpeg, io::ImageView{rgb.data(), w, h, 0, io::PixelLayout::RGB}, eo);
    const fs::path file = tmp.path() / "zlt_01_001.jpg";
    if (!jpeg || !platform::files::writeAtomically(file, jpeg->data(), jpeg->size())) {
        std::fprintf(stderr, "could not write the photo\n");
        return 1;
    }
    const ui::Size view = vd::DisplayVC::mainScreenSize();
    // This untimed decode checks that the photo opens and supplies the size for the baseline.
    // Orientation 6 turns the picture a quarter, so width and height are swapped back below: a
    // shown 756 x 1008 would mean 1008 x 756 as stored.
    ui::Image shown = vd::DisplayVC::decodeForDisplay(file, view);
    if (shown.isNull()) {
        std::fprintf(stderr, "the photo did not decode\n");
        return 1;
    }
    // The same size as the player's picture, stored orientation.
    const int bw = shown.pixelHeight(), bh = shown.pixelWidth();
    // The handle and the output buffer serve every round, so the baseline pays for no setup.
    tjhandle tj = tjInitDecompress();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(bw) * bh * 4);
    std::vector<double> project, baseline;
    for (int r = 0; r < rounds; ++r) {
        // The two decodes alternate within each round, so a slow spell of the machine falls on
        // both. This one starts from the file's path, the baseline from bytes already in memory.
        project.push_back(millis([&] { shown = vd::DisplayVC::decodeForDisplay(file, view); }));
        baseline.push_back(millis([&] {
            // libjpeg-turbo ignores the EXIF orientation and picks the largest scaled size that
            // fits within bw x bh; pitch 0 means tightly packed rows.
            tjDecompress2(tj, jpeg->data(), static_cast<unsigned long>(jpeg->size()), out.data(), bw, 0, bh,
                          TJPF_BGRX, 0);
        }));
    }
    tjDestroy(tj);
    const double p = median(project), b = median(baseline);
    // The fastest round is the one least disturbed by other work on the machine.
    const double pMin = *std::min_element(project.begin(), project.end());
    const double bMin = *std::min_element(baseline.begin(), baseline.end());
    std::printf("decode for a %.0f x %.0f point view: %d x %d pixels\n", view.width, view.height,
                shown.pixelWidth(), shown.pixelHeight());
    std::printf("median: project %.1f ms, baseline (tjDecompress2 at the same scale) %.1f ms, ratio %.2f\n", p, b,
                p / b);
    std::printf("best:   project %.1f ms, baseline %.1f ms, ratio %.2f; %d rounds, %u cores\n", pMin, bMin,
                pMin / bMin, rounds, std::thread::hardware_concurrency());
    return 0;
}
