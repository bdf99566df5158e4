#include "player/PortraitMatte.h"

#include "platform/foundation/Files.h"
#include "platform/imageio/Decode.h"
#include "player/HeifBoxes.h"

namespace vd::player {

namespace {
// A matte larger than this is no matte (outside input).
constexpr std::int64_t kMaxMattePixels = 64LL * 1024 * 1024;
}  // namespace

std::optional<PortraitMatte> readPortraitEffectsMatte(const std::uint8_t* bytes, std::size_t size) {
    auto meta = heif::parseMeta(bytes, size);
    if (!meta || meta->primary == 0) return std::nullopt;
    for (const auto& ref : meta->references) {
        if (ref.type != "auxl") continue;
        bool ofPrimary = false;
        for (auto to : ref.to) ofPrimary = ofPrimary || to == meta->primary;
        if (!ofPrimary) continue;
        bool isMatte = false;
        for (const auto& a : meta->associations) {
            if (a.item != ref.from) continue;
            for (auto idx : a.propertyIndexes)
                if (idx >= 1 && idx <= meta->properties.size() &&
                    heif::auxType(bytes, meta->properties[idx - 1]) == kPortraitEffectsMatteUrn)
                    isMatte = true;
        }
        if (!isMatte) continue;
        PortraitMatte matte;
        std::string type;
        for (const auto& it : meta->items)
            if (it.id == ref.from) type = it.type;
        // Mattes stored as JPEG are decoded here; other codings (HEVC) are
        // reported as present without pixels.
        if (type == "jpeg") {
            auto data = heif::itemData(bytes, size, *meta, ref.from);
            if (data && !data->empty()) {
                platform::imageio::DecodeOptions o;
                o.layout = platform::imageio::PixelLayout::RGB;
                o.applyOrientation = false;
                o.maxPixels = kMaxMattePixels;
                if (auto img = platform::imageio::decodeImage(data->data(), data->size(), o)) {
                    matte.width = img->width;
                    matte.height = img->height;
                    matte.gray.resize(static_cast<std::size_t>(img->width) *
                                      static_cast<std::size_t>(img->height));
                    for (std::size_t i = 0; i < matte.gray.size(); ++i) matte.gray[i] = img->pixels[i * 3];
                }
            }
        }
        return matte;
    }
    return std::nullopt;
}

std::optional<PortraitMatte> readPortraitEffectsMatte(const std::filesystem::path& file) {
    auto data = platform::files::readAll(file);
    if (!data) return std::nullopt;
    return readPortraitEffectsMatte(data->data(), data->size());
}

platform::ui::Image orientedMatteImage(const PortraitMatte& matte, int orientation) {
    if (matte.width <= 0 || matte.height <= 0 ||
        matte.gray.size() < static_cast<std::size_t>(matte.width) * static_cast<std::size_t>(matte.height))
        return {};
    platform::imageio::Image img;
    img.width = matte.width;
    img.height = matte.height;
    img.layout = platform::imageio::PixelLayout::BGRA;
    img.pixels.resize(img.bytesPerRow() * static_cast<std::size_t>(img.height));
    for (std::size_t i = 0; i < static_cast<std::size_t>(matte.width) * matte.height; ++i) {
        std::uint8_t v = matte.gray[i];
        img.pixels[i * 4 + 0] = img.pixels[i * 4 + 1] = img.pixels[i * 4 + 2] = v;
        img.pixels[i * 4 + 3] = 255;
    }
    platform::imageio::Image up = platform::imageio::applyExifOrientation(img, orientation);
    return platform::ui::Image::fromBGRA(up.pixels.data(), up.width, up.height, up.bytesPerRow());
}

}  // namespace vd::player
