// An immutable image shared by value (cheap copies). Non-Qt code creates it
// from pixel bytes; image views and the canvas draw it. fromPixels() and the
// accessors may be used on any thread; decoding (fromFile, fromEncoded) and
// the drawn symbols need the GUI application, so call them on the main
// thread (or once the Application exists).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

enum class PixelFormat { RGBA8, BGRA8, RGB8, Gray8 };

class Image {
  public:
    Image() = default;  // the null image

    // Copies `height` rows of `width` pixels from `data` (`bytesPerRow` 0 =
    // tightly packed). `scale` is pixels per point. A null image on bad sizes.
    static Image fromPixels(const void* data, int width, int height, PixelFormat format,
                            size_t bytesPerRow = 0, double scale = 1.0);
    static Image fromRGBA(const void* data, int w, int h, size_t bytesPerRow = 0) {
        return fromPixels(data, w, h, PixelFormat::RGBA8, bytesPerRow);
    }
    static Image fromBGRA(const void* data, int w, int h, size_t bytesPerRow = 0) {
        return fromPixels(data, w, h, PixelFormat::BGRA8, bytesPerRow);
    }
    static Image fromRGB(const void* data, int w, int h, size_t bytesPerRow = 0) {
        return fromPixels(data, w, h, PixelFormat::RGB8, bytesPerRow);
    }
    // The opaque BGRA pixels at `data` (alpha 255 everywhere) without a copy:
    // the image keeps `owner` alive and reads the pixels where they are, so
    // they must not change while any copy of the image lives.
    static Image wrapOpaqueBGRA(std::shared_ptr<const void> owner, const void* data, int w, int h,
                                size_t bytesPerRow = 0);
    // Decodes PNG, JPEG, BMP, ... (imageWithContentsOfFile:). Null on failure.
    static Image fromFile(const std::filesystem::path& path);
    static Image fromEncoded(const std::vector<std::uint8_t>& bytes);
    // An image in resources/icons/<name>.png, else one of the drawn symbols
    // (imageNamed:).
    static Image named(const std::string& name);
    // A drawn symbol ("camera", "trash", "play.fill", ...) (systemImageNamed:).
    // Null when the name is unknown. `pointSize` is the symbol's box side.
    static Image systemImage(const std::string& name, double pointSize = 24, Color color = Color::black());
    // A plain colour filled image.
    static Image filled(Size pointSize, Color c, double scale = 1.0);

    // A smoothly scaled copy of `pixelWidth` x `pixelHeight` pixels (same scale);
    // null for a null image or a non-positive size.
    Image scaled(int pixelWidth, int pixelHeight) const;
    // A copy that fits in maxPixels x maxPixels, aspect kept (this one when it fits).
    Image scaledToFit(int maxPixels) const;

    bool isNull() const { return !impl_; }
    explicit operator bool() const { return !isNull(); }
    int pixelWidth() const;
    int pixelHeight() const;
    double scale() const;
    Size size() const;  // points
    // Symbols are template images: drawn in the tint colour of their view.
    bool isTemplate() const;
    Image withTemplate(bool t) const;
    std::string symbolName() const;
    // RGBA8 bytes, tightly packed (tests, encoders).
    std::vector<std::uint8_t> rgbaBytes() const;
    Color pixel(int x, int y) const;
    bool savePng(const std::filesystem::path& path) const;
    bool operator==(const Image& o) const { return impl_ == o.impl_; }

    struct Impl;
    const std::shared_ptr<const Impl>& impl() const { return impl_; }
    explicit Image(std::shared_ptr<const Impl> i) : impl_(std::move(i)) {}

  private:
    std::shared_ptr<const Impl> impl_;
};

// Pixels written in place into what becomes an Image: a decoder fills the
// rows (blue, green, red, alpha 255 a pixel; rows of bytesPerRow() bytes)
// and toImage() hands them over without a copy. The bytes start undefined.
// Any thread.
class ImageBuffer {
  public:
    ImageBuffer(int width, int height);  // null on bad sizes or without memory
    bool isNull() const { return !impl_; }
    std::uint8_t* pixels();
    std::size_t bytesPerRow() const;
    // The image (`scale` pixels per point); the buffer is null afterwards.
    Image toImage(double scale = 1.0);

  private:
    std::shared_ptr<Image::Impl> impl_;
};

}  // namespace platform::ui
