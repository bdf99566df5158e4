#include "Targets.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "formats/ZltxLayout.h"
#include "platform/compression/Lz4Stream.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Plist.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/ExifTiff.h"
#include "platform/imageio/JpegSegments.h"
#include "player/HeifBoxes.h"
#include "store/UserCommentRecord.h"

namespace vdfuzz {

void plist(const std::uint8_t* data, std::size_t size) {
    auto v = platform::plist::parse(data, size);
    if (!v) return;
    // What the settings store and the device profiles do with a parsed file.
    (void)platform::deviceProfileFromValue(*v);
    // What was read is written back and read again, as a synchronise and the next start do.
    const platform::Data bin = platform::plist::toBinary(*v);
    if (!platform::plist::parse(bin.data(), bin.size())) __builtin_trap();
    (void)platform::plist::toXml(*v);
}

void userComment(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using R = vd::UserCommentRecord;
    for (auto check : {R::Check::Full, R::Check::HeaderOnly}) {
        auto r = R::parse(text, check);
        if (!r) continue;
        (void)r->text();
        (void)r->markKind();
        (void)r->frameRate();
        (void)r->withMarks("1", "2");
    }
    (void)vd::appendPostProcessTime(text, 12.5f);
}

void exifTiff(const std::uint8_t* data, std::size_t size) {
    namespace d = platform::imageio::detail;
    if (auto dir = d::parseTiff(data, size)) {
        for (const auto* ifd : {&dir->ifd0, &dir->exif})
            for (const auto& e : *ifd)
                if (e.tag == d::kTagUserComment)
                    (void)d::decodeUserComment(data + e.valueOffset, e.valueSize, dir->littleEndian);
    }
    (void)d::readExifFields(data, size);
    (void)d::decodeUserComment(data, size, true);
    (void)d::decodeUserComment(data, size, false);
}

void jpegSegments(const std::uint8_t* data, std::size_t size) {
    namespace io = platform::imageio;
    (void)io::walkJpegSegments(data, size);
    (void)io::countSingleChunkIccSegments(data, size);
    const platform::Data profile(200, 0x42);
    (void)io::insertIccProfile(data, size, profile);
    const platform::Data tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    (void)io::replaceExifSegment(data, size, tiff);
}

void heifBoxes(const std::uint8_t* data, std::size_t size) {
    namespace heif = vd::player::heif;
    auto meta = heif::parseMeta(data, size);
    if (!meta) return;
    for (const auto& p : meta->properties) (void)heif::auxType(data, p);
    for (const auto& loc : meta->locations) {
        auto item = heif::itemData(data, size, *meta, loc.id);
        if (item && item->size() > size) __builtin_trap();  // an item is never larger than its file
    }
}

void decode(const std::uint8_t* data, std::size_t size) {
    platform::imageio::DecodeOptions o;
    o.maxPixels = 4096 * 4096;
    (void)platform::imageio::decodeImage(data, size, o);
    o.layout = platform::imageio::PixelLayout::RGB;
    o.applyOrientation = false;
    (void)platform::imageio::decodeImage(data, size, o);
}

void keyedArchive(const std::uint8_t* data, std::size_t size) {
    auto v = platform::archive::unarchive(data, size);
    if (!v) return;
    (void)platform::archive::archivedData(*v);
}

void lz4Stream(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kCapacity = 1u << 20;
    auto out = platform::compression::decodeLz4Stream(data, size, kCapacity);
    if (out && out->size() > kCapacity) __builtin_trap();
}

void zltxLayout(const std::uint8_t* data, std::size_t size) {
    namespace z = vd::zltx;
    const auto layout = z::checkLayout(data, std::min(size, z::prefixNeeded()), size);
    if (layout.status != z::LayoutStatus::Valid) return;
    // A valid layout puts every item inside the file.
    for (std::size_t i = 0; i < layout.items.size() && i < layout.offsets.size(); ++i)
        if (layout.offsets[i] > size || layout.items[i].length > size - layout.offsets[i]) __builtin_trap();
}

}  // namespace vdfuzz
