/*
 * Replaces the UserComment text of a JPEG or HEIC photo while keeping its image data. The photo is
 * read whole, the new version is built in memory, and the file is replaced only after that version
 * has been parsed again and shows the requested text. JPEG goes through Exiv2 first, with an
 * overwrite inside the existing value as fallback; HEIC uses the overwrite alone. Each failure
 * before the final write leaves the photo as it was.
 */
#include "platform/imageio/Rewrite.h"

#include <libheif/heif.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <optional>
#include <string>

#include "platform/foundation/Files.h"
#include "platform/imageio/ExifTiff.h"
#include "platform/imageio/Internal.h"
#include "platform/imageio/Properties.h"

namespace platform::imageio {
namespace {

// The replacement is a new file, so it is given the permission bits of the photo; 0644 stands in
// when they cannot be read.
unsigned fileMode(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0644;
    return static_cast<unsigned>(st.st_mode & 0777);
}

// The rewritten bytes must read back with the new text before they replace the photo.
bool readsBack(const Data& bytes, std::string_view text) {
    auto p = copyProperties(bytes.data(), bytes.size());
    return p && p->userComment && *p->userComment == text;
}

// Overwrites the UserComment value of the TIFF block at bytes[tiffOffset ..
// tiffOffset + tiffSize) in place: the new text may not be longer than the
// old value (a shorter one is padded with NULs), so nothing else moves.
RewriteResult patchInPlace(const Data& bytes, std::size_t tiffOffset, std::size_t tiffSize,
                           std::string_view text, Data& out) {
    auto dir = detail::parseTiff(bytes.data() + tiffOffset, tiffSize);
    if (!dir) return RewriteResult::Failed;
    const detail::TiffEntry* uc = dir->find(dir->exif, detail::kTagUserComment);
    if (!uc) return RewriteResult::NoUserComment;
    std::vector<std::uint8_t> value = detail::encodeUserComment(std::string(text), dir->littleEndian);
    // The encoded value is compared, including its encoding overhead, not the bare text. With an
    // old value of 40 bytes, an encoded one of 30 is padded by 10 and one of 41 is refused.
    if (value.size() > uc->valueSize) return RewriteResult::Failed;
    // The padding also wipes the tail of a longer old text.
    value.resize(uc->valueSize, 0);
    out = bytes;
    // valueOffset counts from the start of the TIFF block, so the block's own position in the file
    // is added.
    std::memcpy(out.data() + tiffOffset + uc->valueOffset, value.data(), value.size());
    return readsBack(out, text) ? RewriteResult::Rewritten : RewriteResult::Failed;
}

// The metadata library's rewrite of the Exif segment; nullopt when it fails.
std::optional<Data> rewriteJpegWithLibrary(const Data& bytes, std::string_view text) {
    detail::initMetadataLibrary();
    Data out;
    try {
        Exiv2::Image::AutoPtr img = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
        if (!img.get()) return std::nullopt;
        img->readMetadata();
        // A single byte of 0x80 or above makes the whole comment Unicode. The charset prefix in
        // the string below tells Exiv2 which encoding to store.
        bool ascii = true;
        for (unsigned char c : text)
            if (c >= 0x80) ascii = false;
        img->exifData()["Exif.Photo.UserComment"] =
            std::string(ascii ? "charset=Ascii " : "charset=Unicode ") + std::string(text);
        img->writeMetadata();
        Exiv2::BasicIo& io = img->io();
        // The image lives in Exiv2's own memory buffer, so the result has to be read back out of
        // it after writeMetadata.
        if (io.open() != 0) return std::nullopt;
        long size = io.size();
        if (size <= 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(size));
        io.seek(0, Exiv2::BasicIo::beg);
        if (io.read(out.data(), size) != size) return std::nullopt;
        io.close();
    } catch (...) {
        // Exiv2 reports errors by throwing. Turning them into nullopt lets rewriteJpeg go on to
        // the in-place patch.
        return std::nullopt;
    }
    return out;
}

RewriteResult rewriteJpeg(const std::filesystem::path& photo, const Data& bytes, std::string_view text) {
    auto layout = detail::scanJpeg(bytes.data(), bytes.size());
    if (!layout) return RewriteResult::Failed;
    // No Exif block, or one without a comment, is reported as NoUserComment; a comment is never
    // added to a photo that had none.
    if (!layout->exifTiffSize) return RewriteResult::NoUserComment;
    if (!detail::readExifFields(bytes.data() + layout->exifTiffOffset, layout->exifTiffSize).userComment)
        return RewriteResult::NoUserComment;
    std::optional<Data> lib = rewriteJpegWithLibrary(bytes, text);
    Data out;
    if (lib) out = std::move(*lib);
    // The entropy-coded data must come through unchanged.
    auto newLayout = lib ? detail::scanJpeg(out.data(), out.size()) : std::nullopt;
    // The scan may start at a new offset, but everything from there on must match. If the Exif
    // segment grows by 40 bytes, scanOffset may go from 20,000 to 20,040 while both tails keep the
    // same length. The lengths are compared first, so memcmp cannot run past the shorter buffer.
    bool good = newLayout && bytes.size() - layout->scanOffset == out.size() - newLayout->scanOffset &&
                std::memcmp(bytes.data() + layout->scanOffset, out.data() + newLayout->scanOffset,
                            bytes.size() - layout->scanOffset) == 0 &&
                readsBack(out, text);
    // A segment the library refuses (a damaged ICC profile, say): patch the
    // value in place when the new text fits.
    if (!good && patchInPlace(bytes, layout->exifTiffOffset, layout->exifTiffSize, text, out) !=
                     RewriteResult::Rewritten)
        return RewriteResult::Failed;
    // Reached with out holding either the checked library result or the checked patch.
    return files::writeAtomically(photo, out.data(), out.size(), fileMode(photo)) ? RewriteResult::Rewritten
                                                                                  : RewriteResult::Failed;
}
struct HeifRead {
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    ~HeifRead() {
        if (handle) heif_image_handle_release(handle);
        if (ctx) heif_context_free(ctx);
    }
};

RewriteResult rewriteHeic(const std::filesystem::path& photo, const Data& bytes, std::string_view text) {
    detail::initHeif();
    Data item;
    {
        // The context and handle are needed just to copy the Exif item out; the scope releases
        // them before the file bytes are searched.
        HeifRead h;
        if (!h.ctx) return RewriteResult::Failed;
        detail::limitHeifContext(h.ctx);
        if (heif_context_read_from_memory_without_copy(h.ctx, bytes.data(), bytes.size(), nullptr).code !=
                heif_error_Ok ||
            heif_context_get_primary_image_handle(h.ctx, &h.handle).code != heif_error_Ok)
            return RewriteResult::Failed;
        heif_item_id ids[4];
        int n = heif_image_handle_get_list_of_metadata_block_IDs(h.handle, "Exif", ids, 4);
        if (n <= 0) return RewriteResult::NoUserComment;
        // With several Exif items it would be unclear which one to change.
        if (n != 1) return RewriteResult::Failed;
        std::size_t size = heif_image_handle_get_metadata_size(h.handle, ids[0]);
        // An empty item is refused here also because an empty pattern would match at the very
        // start of the search below.
        if (size == 0 || size > detail::kMaxExifBytes) return RewriteResult::Failed;
        item.resize(size);
        if (heif_image_handle_get_metadata(h.handle, ids[0], item.data()).code != heif_error_Ok)
            return RewriteResult::Failed;
    }
    auto range = detail::heifExifTiffRange(item.data(), item.size());
    if (!range) return RewriteResult::Failed;
    // The Exif item is stored as one run of bytes somewhere in the file
    // (mdat or idat); it must be found exactly once.
    auto at = std::search(bytes.begin(), bytes.end(), item.begin(), item.end());
    if (at == bytes.end()) return RewriteResult::Failed;
    // Starting one byte after the first match also finds a copy that overlaps it. With two matches
    // the right one cannot be told, so the photo is left alone.
    if (std::search(at + 1, bytes.end(), item.begin(), item.end()) != bytes.end())
        return RewriteResult::Failed;
    // range->first is relative to the item. An item found at 5000 with its TIFF block at 10 gives
    // 5010.
    std::size_t tiffOffset = static_cast<std::size_t>(at - bytes.begin()) + range->first;
    Data out;
    RewriteResult r = patchInPlace(bytes, tiffOffset, range->second, text, out);
    if (r != RewriteResult::Rewritten) return r;
    return files::writeAtomically(photo, out.data(), out.size(), fileMode(photo)) ? RewriteResult::Rewritten
                                                                                  : RewriteResult::Failed;
}

}  // namespace

RewriteResult rewriteUserComment(const std::filesystem::path& photo, std::string_view text) {
    std::error_code ec;
    // symlink_status does not follow a link, so a link is refused rather than replaced by a
    // regular file. An error here yields a status that is not regular either.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(photo, ec)))
        return RewriteResult::Failed;
    auto bytes = files::readAll(photo, detail::kMaxPhotoFileBytes, files::Links::refuse);
    if (!bytes) return RewriteResult::Failed;
    switch (detectImageType(bytes->data(), bytes->size())) {
        case ImageType::Jpeg:
            return rewriteJpeg(photo, *bytes, text);
        case ImageType::Heic:
            return rewriteHeic(photo, *bytes, text);
        default:
            return RewriteResult::UnsupportedType;
    }
}

}  // namespace platform::imageio
