// A 1 GiB container received at launch through the application's own
// controller, in a toolkit window on the real clock: how long the receive
// takes against copying the same bytes to a new file and flushing it (the
// floor of any receive), and how the main loop keeps turning meanwhile (the
// largest gap between two turns, against a display refresh of 1/60 s).
//
//   bench_app_large_receive [--mib N] [--runs N]
//
// The container holds 16 photos: small JPEGs with their record, each followed
// by data after its end, as a large photo's bytes would be.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "app/AppDelegate.h"
#include "app/ContainerVC.h"
#include "app/Services.h"
#include "app/ToolkitWindowHost.h"
#include "formats/ZltxPackager.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Encode.h"
#include "store/PhotoNames.h"
#include "support/TestMain.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string loadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Seconds to copy `from` to `to` in 4 MiB steps and flush it to the disk.
double copyAndFlush(const fs::path& from, const fs::path& to) {
    const auto t = Clock::now();
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> buf(4u << 20);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n <= 0) break;
        if (::write(out, buf.data(), static_cast<size_t>(n)) != n) break;
    }
    ::fsync(out);
    ::close(in);
    ::close(out);
    return secondsSince(t);
}

struct Figures {
    double seconds = 0;
    double maxGapMs = 0;
    double p99GapMs = 0;
    long turns = 0;
    size_t photos = 0;
};

// Photos of `mib` MiB in all, 16 of them, packed into Documents/ZLTX.
fs::path packContainer(const fs::path& docs, const fs::path& scratch, int mib) {
    fs::create_directories(scratch);
    constexpr int kW = 64, kH = 48, kPhotos = 16;
    std::vector<std::uint8_t> px(kW * kH * 3, 0x80);
    std::vector<fs::path> files;
    for (int k = 1; k <= kPhotos; ++k) {
        platform::imageio::EncodeOptions o;
        o.exif["UserComment"] = platform::str::format(
            "Vududadoro, 10.31, 3, 8-bit sRGB, xxxx, xxxx, 33.36, 1, %d, 0, 30, 0, 75, 000123456, 41.27", k);
        platform::imageio::ImageView v{px.data(), kW, kH, 0, platform::imageio::PixelLayout::RGB};
        platform::Data bytes = platform::imageio::encodeJpeg(v, o).value_or(platform::Data{});
        bytes.resize((static_cast<size_t>(mib) << 20) / kPhotos, 0x5A);
        const fs::path p = scratch / vd::photoFileName(9, vd::PhotoKind::Burst, k, false);
        platform::files::writeAtomically(p, bytes.data(), bytes.size());
        files.push_back(p);
    }
    const fs::path zltx = docs / "ZLTX";
    fs::create_directories(zltx);
    auto r = vd::packZltxContainers(files, 10.31f, zltx);
    fs::remove_all(scratch);
    if (!r.ok || r.containers.empty()) {
        std::fprintf(stderr, "packing failed: %s\n", r.error.c_str());
        std::exit(1);
    }
    return r.containers.front();
}

Figures receiveAtLaunch(vdtest::ManualLoopScope& loopScope, const fs::path& docs) {
    const platform::DeviceProfile dp = platform::Device::current();
    auto host = std::make_shared<vd::ToolkitWindowHost>(platform::ui::Size(dp.screenWidth, dp.screenHeight));
    auto app = std::make_unique<vd::AppDelegate>(vd::ContainerServices{}, nullptr, host);
    auto& loop = loopScope.loop();
    const auto start = Clock::now();
    app->applicationDidFinishLaunchingWithOptions();
    app->applicationDidBecomeActive();
    app->viewDidAppear();
    Figures f;
    std::vector<double> gaps;
    auto last = Clock::now();
    auto active = [&] { return app->containerVC->services().share->receiveIsActive(); };
    while (active() && secondsSince(start) < 600) {
        // One display refresh a turn, as the toolkit's loop would run it.
        loop.advance(1.0 / 60);
        const auto now = Clock::now();
        gaps.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    f.seconds = secondsSince(start);
    loop.runPending();
    f.turns = static_cast<long>(gaps.size());
    if (!gaps.empty()) {
        std::sort(gaps.begin(), gaps.end());
        f.maxGapMs = gaps.back();
        f.p99GapMs = gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
    }
    for (const auto& n : platform::files::listDirectory(docs / "Vududadoro"))
        if (n.starts_with("bl_")) f.photos += platform::files::listDirectory(docs / "Vududadoro" / n).size();
    app.reset();
    host.reset();
    loop.runPending();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int mib = 1024, runs = 2;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--mib") mib = std::max(16, std::atoi(argv[++i]));
        else if (a == "--runs") runs = std::max(1, std::atoi(argv[++i]));
    }
    auto p = platform::Device::loadProfile("iPhone16,1");
    if (p) platform::Device::setCurrent(*p);
    std::printf("a %d MiB container received at launch, real clock; load at start %s; %u cores\n", mib,
                loadAverage().c_str(), std::thread::hardware_concurrency());
    std::printf("run  receive  copy+flush  ratio  turns  max gap  p99 gap  photos\n");
    for (int r = 1; r <= runs; ++r) {
        vdtest::ManualLoopScope loopScope;
        vdtest::ContainerScope container;
        const fs::path c = packContainer(container.documents(), container.root() / "scratch", mib);
        const fs::path copy = container.root() / "copy.bin";
        const double floor = copyAndFlush(c, copy);
        fs::remove(copy);
        const Figures f = receiveAtLaunch(loopScope, container.documents());
        std::printf("%3d  %6.2f s    %6.2f s  %5.2f  %5ld  %5.1f ms %5.1f ms  %zu\n", r, f.seconds, floor,
                    f.seconds / floor, f.turns, f.maxGapMs, f.p99GapMs, f.photos);
    }
    std::printf("load at end %s\n", loadAverage().c_str());
    return 0;
}
