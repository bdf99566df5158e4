// Writes the bundle's CPU benchmark photo "cpuBenchmarkTestPhoto.HEIC": one
// 4032 x 3024 frame of the simulated camera's test pattern as a Display P3
// HEIC with a small EXIF block.
#include <cstdio>
#include <string>

#include "platform/av/CameraCatalogue.h"
#include "platform/av/SampleBuffer.h"
#include "platform/av/TestPattern.h"
#include "platform/foundation/Files.h"
#include "platform/imageio/Encode.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
        return 2;
    }
    namespace av = platform::av;
    namespace io = platform::imageio;
    auto pb = av::PixelBuffer::create(av::kPixelFormatBGRA, 4032, 3024);
    if (!pb) return 1;
    av::renderTestPattern(*pb, 0);
    io::EncodeOptions o;
    o.quality = 0.9;
    o.exif["DateTimeOriginal"] = platform::Value(std::string("2026:01:01 12:00:00"));
    o.exif["PixelXDimension"] = platform::Value(4032);
    o.exif["PixelYDimension"] = platform::Value(3024);
    io::ImageView v{pb->baseAddress(), 4032, 3024, pb->bytesPerRow(), io::PixelLayout::BGRA};
    auto heic = io::encodeHeic(v, o);
    if (!heic || !platform::files::writeAtomically(argv[1], heic->data(), heic->size())) {
        std::fprintf(stderr, "cpuBenchmarkTestPhoto.HEIC could not be written\n");
        return 1;
    }
    return 0;
}
