// Frame operations of the video writer on 8-bit BGRX rasters (blue, green,
// red, unused byte; rows without padding): the eight display orientations,
// high-quality rescaling, Display P3 to sRGB conversion, the fill of an
// encoder frame (unused byte, red, green, blue) at the frame's own stride and
// the conversion to the encoders' 4:2:0 planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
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

struct Yuv420Image;

// Display P3 to sRGB, both with the sRGB tone curve and the D65 white;
// built once per video and used from any number of threads. Tables: the tone
// curve decoded to linear light, the 3 x 3 matrix between the primaries in
// fixed point, and the curve encoded again from 16,384 linear steps.
class P3ToSrgbConverter {
  public:
    static std::unique_ptr<P3ToSrgbConverter> create();
    // Converts the pixels in place (the unused byte is left as it is).
    bool convert(BgrxImage& image) const;
    // One pixel: blue, green, red in and out.
    void convertPixel(std::uint8_t& b, std::uint8_t& g, std::uint8_t& r) const {
        const std::int32_t lr = toLinear_[r], lg = toLinear_[g], lb = toLinear_[b];
        r = encode(matrix_[0] * lr + matrix_[1] * lg + matrix_[2] * lb);
        g = encode(matrix_[3] * lr + matrix_[4] * lg + matrix_[5] * lb);
        b = encode(matrix_[6] * lr + matrix_[7] * lg + matrix_[8] * lb);
    }

  private:
    friend Yuv420Image bgrxToYuv420(const BgrxImage& in, const P3ToSrgbConverter* p3);
    P3ToSrgbConverter() = default;
    static constexpr int kLinearBits = 16;  // linear light 0 .. 65536
    static constexpr int kMatrixBits = 14;
    static constexpr int kEncodeBits = 14;  // steps of the encoding table
    std::uint8_t encode(std::int32_t v) const {
        v >>= kMatrixBits + kLinearBits - kEncodeBits;
        return toCurve_[static_cast<std::size_t>(v < 0 ? 0 : v >= (1 << kEncodeBits) ? (1 << kEncodeBits) - 1 : v)];
    }
    std::array<std::int32_t, 256> toLinear_{};
    std::array<std::int32_t, 9> matrix_{};
    std::array<std::uint8_t, (1 << kEncodeBits) + 4> toCurve_{};  // padded for 32-bit vector reads
};

// 8-bit 4:2:0 planes in one buffer without row padding: luma of width x
// height, then Cb and Cr of chromaWidth() x chromaHeight() each.
struct Yuv420Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> data;

    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
    std::size_t lumaBytes() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
    std::size_t chromaBytes() const {
        return static_cast<std::size_t>(chromaWidth()) * static_cast<std::size_t>(chromaHeight());
    }
    std::uint8_t* plane(int i) { return data.data() + (i == 0 ? 0 : lumaBytes() + (i == 2 ? chromaBytes() : 0)); }
    const std::uint8_t* plane(int i) const {
        return data.data() + (i == 0 ? 0 : lumaBytes() + (i == 2 ? chromaBytes() : 0));
    }
    bool valid() const { return width > 0 && height > 0 && data.size() == lumaBytes() + 2 * chromaBytes(); }
};

// The raster (full-range RGB, through `p3` first when given) as limited-range
// BT.709 YCbCr 4:2:0, each chroma sample made of the mean colour of its 2 x 2
// pixels. Empty on invalid input.
Yuv420Image bgrxToYuv420(const BgrxImage& in, const P3ToSrgbConverter* p3 = nullptr);

// Writes a BGRX raster into a frame of unused byte, red, green, blue whose
// rows are `dstStride` bytes apart: only the first width x 4 bytes of each row
// are written, the padding after them keeps what it held. Refuses (writes
// nothing) unless the raster is exactly the frame's size and the strides hold
// a row.
bool fillZeroRgb(const std::uint8_t* src, int width, int height, std::size_t srcStride, std::uint8_t* dst,
                 int dstWidth, int dstHeight, std::size_t dstStride);

}  // namespace platform::pixels
