// Plays a 30-photo set of 12 Mpx photos as the camera writes them in
// portrait (EXIF orientation 6) at 30 frames a second in real time (the
// display link on the real clock) and reports the rate the player measured
// and the photos it showed per second.
//
//   bench_player_playback [photos] [seconds] [jpeg|heic]
//   bench_player_playback jpeg|heic          (30 photos, 3 seconds)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "platform/foundation/Files.h"
#include "platform/imageio/Encode.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/Window.h"
#include "player/DisplayVC.h"
#include "player/PlayerHandOver.h"
#include "support/player/RecordingHandOverHost.h"
#include "support/TestMain.h"

namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace io = platform::imageio;

int main(int argc, char** argv) {
    // The format alone may be given.
    const bool formatOnly = argc == 2 && (std::string(argv[1]) == "jpeg" || std::string(argv[1]) == "heic");
    const int count = argc > 1 && !formatOnly ? std::max(2, std::atoi(argv[1])) : 30;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    const bool heic = (argc > 3 && std::string(argv[3]) == "heic") || (formatOnly && std::string(argv[1]) == "heic");
    if (heic && !io::supportsHeic()) {
        std::fprintf(stderr, "no HEVC encoder\n");
        return 1;
    }
    vdtest::ManualLoopScope loop;
    vdtest::TempDir tmp;
    const fs::path vududadoro = tmp.path() / "Documents" / "Vududadoro";
    const fs::path set = vududadoro / "bl_001";
    fs::create_directories(set);

    // Photos with some texture, so that decoding costs what a real photo costs.
    const int w = 4032, h = 3024;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    std::mt19937 rng(1);
    for (int i = 1; i <= count; ++i) {
        for (std::size_t p = 0; p < rgb.size(); p += 3) {
            const std::size_t px = p / 3;
            rgb[p] = static_cast<std::uint8_t>((px % w) * 255 / w + (rng() & 15));
            rgb[p + 1] = static_cast<std::uint8_t>((px / w) * 255 / h + i * 7);
            rgb[p + 2] = static_cast<std::uint8_t>(rng() & 63);
        }
        io::ImageView view{rgb.data(), w, h, 0, io::PixelLayout::RGB};
        io::EncodeOptions eo;
        eo.orientation = 6;
        // HEIC photos take a second each to encode: the set repeats the first.
        static std::optional<platform::Data> first;
        std::optional<platform::Data> photo;
        if (heic && first)
            photo = first;
        else
            photo = io::encode(heic ? io::ImageType::Heic : io::ImageType::Jpeg, view, eo);
        if (heic && !first) first = photo;
        char name[32];
        std::snprintf(name, sizeof name, "zlt_01_0%02d.%s", i, heic ? "heic" : "jpg");
        if (!photo || !platform::files::writeAtomically(set / name, photo->data(), photo->size())) {
            std::fprintf(stderr, "could not write the photos\n");
            return 1;
        }
    }

    vd::RecordingHandOverHost host{vududadoro};
    ui::Window window{ui::Size(390, 844)};
    ui::UiDriver driver{window};
    window.setRootView(host.container());
    auto handOver = std::make_shared<vd::PlayerHandOver>(host);
    handOver->startDisplayVC(1, "bl_001");
    driver.settle();
    auto vc = handOver->displayVC();
    if (!vc) {
        std::fprintf(stderr, "the player did not open\n");
        return 1;
    }
    vc->initSpeedSelSlider->setValue(0.3f);  // 30 fps
    vc->initSpeedSelSlider->sendActionsForControlEvents(ui::ValueChanged);
    driver.advance(0.3);
    driver.tap(*vc->displayView);

    // The clock now follows real time: every tick pays what decoding costs.
    const auto start = std::chrono::steady_clock::now();
    int shown = 0, last = -1;
    loop.loop().runUntil(
        [&] {
            int c = vc->displayView->photoCntr;
            if (c != last) ++shown, last = c;
            return vc->engine.timerInvalidated ||
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds;
        },
        seconds + 5);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The baseline is the display link's own rate: 30 photos a second.
    std::printf("%s, orientation 6: photos shown: %d in %.2f s (%.1f a second, ratio %.2f to the nominal 30);"
                " player's measured rate label: %s fps; %u cores\n",
                heic ? "HEIC" : "JPEG", shown, elapsed, shown / elapsed, shown / elapsed / 30.0,
                vc->displayView->fpsRateLabel->text().c_str(), std::thread::hardware_concurrency());
    handOver.reset();
    loop.loop().runPending();
    platform::dispatch::drainGlobalQueue();
    return 0;
}
