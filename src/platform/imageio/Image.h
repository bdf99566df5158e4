// Pixel buffers handed to and returned by the image encoder and decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::imageio {

enum class PixelLayout {
    RGB,   // 3 bytes a pixel: red, green, blue
    BGRX,  // 4 bytes a pixel: blue, green, red, unused
    BGRA,  // 4 bytes a pixel: blue, green, red, alpha (decoder output: alpha 255)
};

constexpr int bytesPerPixel(PixelLayout l) {
    return l == PixelLayout::RGB ? 3 : 4;
}

// A borrowed view of packed pixels (rows may be padded).
struct ImageView {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;  // 0: width * bytesPerPixel
    PixelLayout layout = PixelLayout::RGB;

    std::size_t rowBytes() const {
        return bytesPerRow ? bytesPerRow : static_cast<std::size_t>(width) * bytesPerPixel(layout);
    }
};

// An owned image with rows without gaps.
struct Image {
    int width = 0;
    int height = 0;
    PixelLayout layout = PixelLayout::RGB;
    std::vector<std::uint8_t> pixels;

    std::size_t bytesPerRow() const { return static_cast<std::size_t>(width) * bytesPerPixel(layout); }
    ImageView view() const { return {pixels.data(), width, height, bytesPerRow(), layout}; }
};

// File types the image I/O recognises by content.
enum class ImageType { Unknown, Jpeg, Heic };

ImageType detectImageType(const std::uint8_t* bytes, std::size_t size);

}  // namespace platform::imageio
