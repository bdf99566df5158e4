// Writes the bundle's example video "preview.mp4" with our MP4 writer: three
// seconds of a moving test pattern, 640 x 360 at 30 frames a second.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>

#include "platform/media/Mp4Writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
        return 2;
    }
    namespace m = platform::media;
    m::Mp4WriterSettings s;
    s.width = 640;
    s.height = 360;
    s.bitRate = 4'000'000;
    s.title = "Vududadoro example video";
    std::string error;
    auto w = m::Mp4Writer::create(argv[1], s, &error);
    if (!w) {
        std::fprintf(stderr, "preview.mp4: %s\n", error.c_str());
        return 1;
    }
    for (int f = 0; f < 90; ++f) {
        if (!w->waitUntilReady()) return 1;
        m::PixelFrame px = w->frameToFill();
        // The bar moves 8 pixels a frame and wraps at the width: at 640, frame 79 starts it at
        // 632, cut off by the edge, and frame 80 at 0 again.
        const int bar = (f * 8) % px.width;
        for (int y = 0; y < px.height; ++y) {
            std::uint8_t* row = px.data + std::size_t(y) * std::size_t(px.stride);
            for (int x = 0; x < px.width; ++x) {
                const bool onBar = x >= bar && x < bar + 40;
                row[4 * x + 0] = 0;
                // At width 640 the added term stays below 60, so red runs from 37 to 96.
                row[4 * x + 1] = onBar ? 197 : std::uint8_t(37 + (x * 60) / px.width);
                row[4 * x + 2] = onBar ? 52 : std::uint8_t(39 + (y * 60) / px.height);
                row[4 * x + 3] = onBar ? 87 : 50;
            }
        }
        // Times step by 2000 a frame, which at 30 frames a second means 60,000 units to the
        // second.
        if (!w->appendFrame(std::int64_t(f) * 2000)) return 1;
    }
    // The result arrives through the callback, so main blocks on the future; that also keeps
    // `done`, captured by reference, in scope until the value is set.
    std::promise<bool> done;
    w->finish([&done](bool ok, const std::string& e) {
        if (!ok) std::fprintf(stderr, "preview.mp4: %s\n", e.c_str());
        done.set_value(ok);
    });
    return done.get_future().get() ? 0 : 1;
}
