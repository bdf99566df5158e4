/*
 * Settles which two files count as watermarks, decodes them and blends them over a copy of a
 * photo. Paths go from findWatermarkFiles to loadWatermarkImages, which runs the caller's decoder
 * on each, and the images then go to addWatermarkToImage, which places them and has drawOver blend
 * them. The functions share no state. A file that fails to load leaves its image unset, and the
 * photo is drawn without it.
 */
#include "capture/post/Watermarks.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Decode.h"

namespace vd {
namespace fs = std::filesystem;
namespace str = platform::str;
namespace io = platform::imageio;

namespace {

// The match is exact, so "a.Png" does not count as a PNG.
bool isPng(const std::string& name) {
    const std::string ext = str::pathExtension(name);
    return ext == "png" || ext == "PNG";
}

// An error reads as size 0, so findWatermarkFiles treats a PNG of unreadable size as empty.
std::uintmax_t sizeOf(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

void drawOver(io::Image& dst, const WatermarkImage& wm, const WatermarkRect& r) {
    const int bpp = io::bytesPerPixel(dst.layout);
    const bool rgb = dst.layout == io::PixelLayout::RGB;
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    const int x1 = std::min(dst.width, r.x + r.width), y1 = std::min(dst.height, r.y + r.height);
    for (int y = y0; y < y1; ++y) {
        // Clipping at the left or top skips the same part of the watermark: with r.x = -10, x0 is
        // 0 and reading starts at its column 10.
        const std::uint8_t* s =
            wm.rgba.data() +
            (static_cast<std::size_t>(y - r.y) * wm.width + static_cast<std::size_t>(x0 - r.x)) * 4;
        std::uint8_t* d = dst.pixels.data() + (static_cast<std::size_t>(y) * dst.width + x0) * bpp;
        for (int x = x0; x < x1; ++x, s += 4, d += bpp) {
            const unsigned a = s[3];
            if (a == 0) continue;
            const std::uint8_t c[3] = {s[0], s[1], s[2]};  // red, green, blue
            for (int k = 0; k < 3; ++k) {
                std::uint8_t& out = d[rgb ? k : 2 - k];
                // Adding 127 rounds to nearest: 200 at alpha 128 over 100 gives (25600 + 12700 +
                // 127) / 255 = 150.
                out = static_cast<std::uint8_t>((c[k] * a + out * (255 - a) + 127) / 255);
            }
        }
    }
}

}  // namespace

WatermarkFiles findWatermarkFiles(const fs::path& dir) {
    WatermarkFiles f;
    std::vector<std::string> names;
    for (const auto& n : platform::files::listDirectory(dir)) {
        std::error_code ec;
        if (fs::is_regular_file(dir / n, ec)) names.push_back(n);
    }
    // Position decides each file's role; sorting by character code puts "10.png" before "2.png".
    std::sort(names.begin(), names.end());
    if (!names.empty()) {
        f.pathToCustomWatermarkPhoto = dir / names[0];
        f.customWatermarkEn = isPng(names[0]) && sizeOf(f.pathToCustomWatermarkPhoto) >= 1;
    }
    if (names.size() >= 2) {
        const fs::path second = dir / names[1];
        f.pathToCustomWatermarkPhoto2 =
            (isPng(names[1]) && sizeOf(second) == 0) ? std::string() : second.string();
    }
    return f;
}

std::optional<WatermarkImage> decodeWatermarkWithImageIo(const platform::Data& bytes) {
    io::DecodeOptions o;
    o.layout = io::PixelLayout::BGRA;
    o.maxPixels = 50'000'000;
    auto img = io::decodeImage(bytes.data(), bytes.size(), o);
    if (!img) return std::nullopt;
    WatermarkImage w;
    w.width = img->width;
    w.height = img->height;
    w.rgba.resize(img->pixels.size());
    // Swaps blue and red, since drawOver reads red first.
    for (std::size_t i = 0; i + 3 < img->pixels.size(); i += 4) {
        w.rgba[i] = img->pixels[i + 2];
        w.rgba[i + 1] = img->pixels[i + 1];
        w.rgba[i + 2] = img->pixels[i];
        w.rgba[i + 3] = img->pixels[i + 3];
    }
    return w;
}

WatermarkImages loadWatermarkImages(const WatermarkFiles& files, const WatermarkDecoder& decoder) {
    WatermarkImages out;
    auto load = [&](const fs::path& p) -> std::optional<WatermarkImage> {
        if (p.empty() || !decoder) return std::nullopt;
        auto bytes = platform::files::readAll(p, 256u << 20);
        if (!bytes) return std::nullopt;
        auto img = decoder(*bytes);
        // drawOver indexes the pixels by width and height, so a buffer of another size must not
        // get through.
        if (img && !img->valid()) return std::nullopt;
        return img;
    };
    out.watermarkImage = load(files.pathToCustomWatermarkPhoto);
    if (!files.pathToCustomWatermarkPhoto2.empty())
        out.watermarkImage2 = load(files.pathToCustomWatermarkPhoto2);
    return out;
}

WatermarkRect watermarkRect(int W, int H, int w1, int h1) {
    // Centres the image on the 81.25 % point: W = 4000 and w1 = 400 give x = 3250 - 200 = 3050.
    // floor also rounds negative positions down, where a plain cast would move them towards 0.
    return {static_cast<int>(std::floor(0.8125 * W - w1 / 2.0)),
            static_cast<int>(std::floor(0.8125 * H - h1 / 2.0)), w1, h1};
}

WatermarkRect watermarkRect2(int W, int H, int w2, int h2) {
    // Here the top edge, not the centre, is set from the height: H = 3000 and h2 = 100 give 2437.5
    // + 60 + 50, floored to 2547.
    return {static_cast<int>(std::floor(0.8125 * W - w2 / 2.0)),
            static_cast<int>(std::floor(0.8125 * H + 60 + h2 / 2.0)), w2, h2};
}

io::Image addWatermarkToImage(std::int32_t, const io::Image& src, const WatermarkImages& images, bool, bool) {
    io::Image out = src;
    // The offsets in drawOver assume packed rows of this exact size; otherwise the copy is
    // returned undrawn.
    if (out.width <= 0 || out.height <= 0 || out.pixels.size() != out.bytesPerRow() * out.height) return out;
    if (images.watermarkImage && images.watermarkImage->valid()) {
        const auto& w = *images.watermarkImage;
        drawOver(out, w, watermarkRect(out.width, out.height, w.width, w.height));
    }
    if (images.watermarkImage2 && images.watermarkImage2->valid()) {
        const auto& w = *images.watermarkImage2;
        drawOver(out, w, watermarkRect2(out.width, out.height, w.width, w.height));
    }
    return out;
}

}  // namespace vd
