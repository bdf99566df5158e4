#include "player/PortraitMatte.h"

#include <cstring>

#include "platform/foundation/Files.h"
#include "platform/foundation/StreamFiles.h"
#include "platform/imageio/AuxiliaryImages.h"
#include "platform/imageio/Decode.h"
#include "player/HeifBoxes.h"

namespace vd::player {

namespace {
// A matte larger than this is no matte (outside input).
constexpr std::int64_t kMaxMattePixels = 64LL * 1024 * 1024;
}  // namespace

namespace {

// The head of the file through its "meta" box is read whole; more than this
// is no photo's metadata.
constexpr std::uint64_t kMaxHeadBytes = 16u << 20;
// A coded matte larger than this is no matte.
constexpr std::uint64_t kMaxMatteBytes = 32u << 20;
// A photo whose HEVC matte is decoded is read whole; larger files are no photos.
constexpr std::uint64_t kMaxPhotoBytes = 256u << 20;
// Top-level boxes walked to find "meta".
constexpr int kMaxTopLevelBoxes = 4096;

// The matte described by the meta box in `head` (the file's first bytes, the
// whole meta box included) of a file of `fileSize` bytes; `fetch` reads the
// resolved extents of one item, `whole` the whole file (for an HEVC matte).
template <class Fetch, class Whole>
std::optional<PortraitMatte> matteOf(const std::uint8_t* head, std::size_t headSize, std::uint64_t fileSize,
                                     Fetch&& fetch, Whole&& whole) {
    auto meta = heif::parseMeta(head, headSize);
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
                    heif::auxType(head, meta->properties[idx - 1]) == kPortraitEffectsMatteUrn)
                    isMatte = true;
        }
        if (!isMatte) continue;
        PortraitMatte matte;
        std::string type;
        for (const auto& it : meta->items)
            if (it.id == ref.from) type = it.type;
        // Mattes stored as JPEG are decoded here, HEVC ones (as the camera
        // writes them) by the image library; a matte that cannot be decoded
        // is reported as present without pixels.
        if (type == "hvc1" && fileSize <= kMaxPhotoBytes) {
            auto read = [&](const std::uint8_t* bytes, std::size_t size) {
                if (auto aux = platform::imageio::readAuxiliaryImage(bytes, size, kPortraitEffectsMatteUrn,
                                                                     kMaxMattePixels)) {
                    matte.width = aux->width;
                    matte.height = aux->height;
                    matte.gray = std::move(aux->grey);
                }
            };
            whole(read);
        } else if (type == "jpeg") {
            auto extents = heif::itemExtents(*meta, ref.from, fileSize);
            std::uint64_t total = 0;
            if (extents)
                for (const auto& e : *extents) total += e.length;
            std::optional<std::vector<std::uint8_t>> data;
            if (extents && total > 0 && total <= kMaxMatteBytes) data = fetch(*extents, total);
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

bool readExactly(const platform::files::ReadOnlyFile& f, std::uint8_t* out, std::size_t n, std::uint64_t at) {
    return f.readAt(at, out, n) == n;
}

// The end of the top-level "meta" box, found from the box headers alone.
std::optional<std::uint64_t> metaEnd(const platform::files::ReadOnlyFile& f, std::uint64_t fileSize) {
    std::uint64_t pos = 0;
    for (int n = 0; n < kMaxTopLevelBoxes && fileSize - pos >= 8; ++n) {
        std::uint8_t h[16];
        const std::size_t headerBytes = fileSize - pos >= 16 ? 16 : 8;
        if (!readExactly(f, h, headerBytes, pos)) return std::nullopt;
        std::uint64_t size = (std::uint64_t(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
        std::uint64_t header = 8;
        if (size == 1) {
            if (headerBytes < 16) return std::nullopt;
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | h[i];
            header = 16;
        } else if (size == 0) {
            size = fileSize - pos;
        }
        if (size < header || size > fileSize - pos) return std::nullopt;
        if (std::memcmp(h + 4, "meta", 4) == 0) return pos + size;
        pos += size;
    }
    return std::nullopt;
}

}  // namespace

std::optional<PortraitMatte> readPortraitEffectsMatte(const std::uint8_t* bytes, std::size_t size) noexcept {
    if (!bytes) return std::nullopt;
    try {
        return matteOf(
            bytes, size, size,
            [&](const std::vector<heif::IlocItem::Extent>& extents, std::uint64_t total) {
                std::vector<std::uint8_t> out;
                out.reserve(static_cast<std::size_t>(total));
                for (const auto& e : extents)
                    out.insert(out.end(), bytes + e.offset, bytes + e.offset + e.length);
                return std::optional<std::vector<std::uint8_t>>(std::move(out));
            },
            [&](auto&& read) { read(bytes, size); });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<PortraitMatte> readPortraitEffectsMatte(const std::filesystem::path& file) noexcept {
    // Only the head through the meta box and the matte's own bytes are read,
    // each bounded, whatever the size of the file.
    std::optional<PortraitMatte> out;
    try {
        auto f = platform::files::ReadOnlyFile::open(file);
        if (!f) return std::nullopt;
        const std::uint64_t fileSize = f->size();
        std::optional<std::uint64_t> end;
        if (fileSize > 0) end = metaEnd(*f, fileSize);
        if (end && *end <= kMaxHeadBytes) {
            std::vector<std::uint8_t> head(static_cast<std::size_t>(*end));
            if (readExactly(*f, head.data(), head.size(), 0))
                out = matteOf(
                    head.data(), head.size(), fileSize,
                    [&](const std::vector<heif::IlocItem::Extent>& extents,
                        std::uint64_t total) -> std::optional<std::vector<std::uint8_t>> {
                        std::vector<std::uint8_t> data(static_cast<std::size_t>(total));
                        std::size_t at = 0;
                        for (const auto& e : extents) {
                            if (!readExactly(*f, data.data() + at, static_cast<std::size_t>(e.length),
                                             e.offset))
                                return std::nullopt;
                            at += static_cast<std::size_t>(e.length);
                        }
                        return data;
                    },
                    [&](auto&& read) {
                        std::vector<std::uint8_t> all(static_cast<std::size_t>(fileSize));
                        if (readExactly(*f, all.data(), all.size(), 0)) read(all.data(), all.size());
                    });
        }
    } catch (const std::exception&) {
        out.reset();
    }
    return out;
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
