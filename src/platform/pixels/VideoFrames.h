// Frame operations of the video writer on 8-bit BGRX rasters (blue, green,
// red, unused byte; rows without padding): the eight display orientations,
// high-quality rescaling, Display P3 to sRGB conversion and the fill of an
// encoder frame (unused byte, red, green, blue) at the frame's own stride.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::pixels {

struct BgrxImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width x height x 4 bytes

    std::size_t bytesPerRow() const { return static_cast<std::size_t>(width) * 4; }
    bool valid() const {
        return width > 0 && height > 0 && pixels.size() == bytesPerRow() * static_cast<std::size_t>(height);
    }
};

// Display orientations, numbered as the photo records number them.
enum class Orientation : int {
    Up = 0,
    Down = 1,           // turned 180 degrees
    Left = 2,           // turned 90 degrees counter-clockwise
    Right = 3,          // turned 90 degrees clockwise
    UpMirrored = 4,     // mirrored left to right
    DownMirrored = 5,   // mirrored top to bottom
    LeftMirrored = 6,   // transposed about the main diagonal
    RightMirrored = 7,  // transposed about the anti-diagonal
};

// The raster redrawn upright; Left, Right and the mirrored pair of them swap
// width and height. An invalid image or orientation gives an empty image.
BgrxImage orientBgrx(const BgrxImage& in, Orientation orientation);

// The raster resampled (Lanczos) to exactly width x height; the aspect ratio
// is not kept. Empty on invalid input.
BgrxImage scaleBgrx(const BgrxImage& in, int width, int height);

// Display P3 to sRGB, both with the sRGB tone curve; built once per video and
// used from any number of threads.
class P3ToSrgbConverter {
  public:
    static std::unique_ptr<P3ToSrgbConverter> create();
    ~P3ToSrgbConverter();
    // Converts the pixels in place (the unused byte is left as it is).
    bool convert(BgrxImage& image) const;

  private:
    P3ToSrgbConverter() = default;
    void* transform_ = nullptr;
};

// Writes a BGRX raster into a frame of unused byte, red, green, blue whose
// rows are `dstStride` bytes apart: only the first width x 4 bytes of each row
// are written, the padding after them keeps what it held. Refuses (writes
// nothing) unless the raster is exactly the frame's size and the strides hold
// a row.
bool fillZeroRgb(const std::uint8_t* src, int width, int height, std::size_t srcStride, std::uint8_t* dst,
                 int dstWidth, int dstHeight, std::size_t dstStride);

}  // namespace platform::pixels
