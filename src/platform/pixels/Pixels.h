// Pixel conversions between the camera's frame layouts and the packed layouts
// the application keeps in memory. Every function is bounded by the buffers
// it is given: it checks the sizes first and returns false (touching nothing)
// when a source or destination is too small for the requested image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::pixels {

// A read-only view of one image plane.
struct ConstPlane {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;         // bytes available from data
    std::size_t bytesPerRow = 0;  // stride
};

// A writable view of a buffer.
struct MutableBuffer {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// BGRA8888 (blue, green, red, alpha) to packed RGB888 (rows of width x 3
// bytes, no padding). The source rows are src.bytesPerRow apart (at least
// width x 4). Alpha is dropped.
bool bgraToRgb888(const ConstPlane& src, int width, int height, MutableBuffer dst);

// Packed RGB888 to BGRA8888 with rows of width x 4 bytes; alpha is 255.
bool rgb888ToBgra(const ConstPlane& src, int width, int height, MutableBuffer dst);

// Copies `rows` rows of `rowBytes` bytes from a padded plane into dst, packed
// (no padding), starting at dst offset `dstOffset`. Returns the bytes written, or 0
// when a bound would be crossed.
std::size_t copyPlanePacked(const ConstPlane& src, std::size_t rowBytes, int rows, MutableBuffer dst,
                            std::size_t dstOffset);

// 10-bit 4:2:2 bi-planar video-range frame ("x422": plane 0 luma, one 16-bit
// little-endian sample per pixel with the value in the upper 10 bits; plane 1
// interleaved Cb/Cr, one pair per two pixels) to BGRA8888 with BT.709
// coefficients. Width must be even.
bool x422ToBgra(const ConstPlane& luma, const ConstPlane& chroma, int width, int height, MutableBuffer dst);
// The same conversion taking every `factor`-th pixel of every `factor`-th row
// (factor at least 1): a (width / factor) x (height / factor) BGRA8888
// picture with rows of (width / factor) x 4 bytes, for a preview.
bool x422ToBgraScaledDown(const ConstPlane& luma, const ConstPlane& chroma, int width, int height, int factor,
                          MutableBuffer dst);

// BGRA8888 halved in each direction (integer halves), each output pixel the
// mean of a 2 x 2 block. Destination rows are (width / 2) x 4 bytes.
bool halveBgra(const ConstPlane& src, int width, int height, MutableBuffer dst);

// BGRA8888 scaled down by the integer factor f (clamped to at least 1): the
// output is width / f x height / f pixels, each the mean of an f x f block.
bool scaleDownBgra(const ConstPlane& src, int width, int height, int factor, MutableBuffer dst);

// scaleDownBgra followed by bgraToRgb888 in one pass (the same bytes): the
// output is packed RGB888 of width / f x height / f pixels.
bool scaleDownBgraToRgb888(const ConstPlane& src, int width, int height, int factor, MutableBuffer dst);

// Convenience forms that allocate their result; an empty vector on failure.
std::vector<std::uint8_t> bgraToRgb888(const ConstPlane& src, int width, int height);
std::vector<std::uint8_t> rgb888ToBgra(const ConstPlane& src, int width, int height);

// Which implementation the conversions use ("ssse3" or "scalar").
const char* conversionKernel();
// Forces the scalar loops (tests compare them against the vector kernels).
void setForceScalar(bool on);
bool scalarForced();

}  // namespace platform::pixels
