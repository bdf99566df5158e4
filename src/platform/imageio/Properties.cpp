/*
 * Reads size, type and EXIF fields of a photo held in memory or in a file. The type is detected
 * from the leading bytes and selects either the JPEG marker scan or libheif; both paths hand the
 * TIFF block they find to fill. The file overload first tries a JPEG on a short prefix and reads
 * the whole file only if that fails. An image without EXIF still succeeds, with the defaults of
 * ImageProperties.
 */
#include "platform/imageio/Properties.h"

#include <fcntl.h>
#include <libheif/heif.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/foundation/Files.h"
#include "platform/imageio/ExifTiff.h"
#include "platform/imageio/Internal.h"

namespace platform::imageio {
namespace {

// Reads at most `limit` bytes from the start of a regular file.
std::optional<Data> readPrefix(const std::filesystem::path& p, std::size_t limit, std::size_t* total) {
    // Opened without blocking and checked to be regular: a FIFO never hangs the reader.
    int fd = files::openRegularForReading(p);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // The check is made on the open descriptor, so it concerns the same file that is read below.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    *total = static_cast<std::size_t>(st.st_size);
    Data out(std::min(*total, limit));
    std::size_t got = 0;
    // read may deliver less than asked for, so it is repeated until the buffer is full. End of
    // file or an error ends the loop early, and the resize below keeps just the bytes that
    // arrived.
    while (got < out.size()) {
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

// The fields are copied or moved out of the parse result, so p does not depend on the tiff buffer
// afterwards.
void fill(ImageProperties& p, const std::uint8_t* tiff, std::size_t size) {
    p.hasExif = true;
    auto f = detail::readExifFields(tiff, size);
    p.orientation = f.orientation;
    p.userComment = std::move(f.userComment);
    p.dateTimeOriginal = std::move(f.dateTimeOriginal);
    p.subsecTimeOriginal = std::move(f.subsecTimeOriginal);
    p.colorSpace = f.colorSpace;
    p.xResolution = f.xResolution;
    p.yResolution = f.yResolution;
    p.makerNote = std::move(f.makerNote);
}

std::optional<ImageProperties> jpegProperties(const std::uint8_t* bytes, std::size_t size) {
    auto l = detail::scanJpeg(bytes, size);
    if (!l) return std::nullopt;
    ImageProperties p;
    p.type = ImageType::Jpeg;
    p.pixelWidth = l->width;
    p.pixelHeight = l->height;
    if (l->exifTiffSize) fill(p, bytes + l->exifTiffOffset, l->exifTiffSize);
    return p;
}

// Owns the context and the image handle and releases the handle first. It is passed by reference,
// since a copy would release both twice.
struct HeifHandles {
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    ~HeifHandles() {
        if (handle) heif_image_handle_release(handle);
        if (ctx) heif_context_free(ctx);
    }
};

// The caller must have loaded the file into h.ctx; the handle obtained here is released by h.
std::optional<ImageProperties> heifProperties(HeifHandles& h) {
    if (heif_context_get_primary_image_handle(h.ctx, &h.handle).code != heif_error_Ok) return std::nullopt;
    ImageProperties p;
    p.type = ImageType::Heic;
    // The handle reports the size after its irot/imir transformations; the
    // stored size is that turned back by the EXIF orientation.
    p.pixelWidth = heif_image_handle_get_width(h.handle);
    p.pixelHeight = heif_image_handle_get_height(h.handle);
    heif_item_id ids[4];
    int n = heif_image_handle_get_list_of_metadata_block_IDs(h.handle, "Exif", ids, 4);
    // Just the first Exif block is used. Failing to read it is no error: the size is still
    // returned, with hasExif false.
    if (n > 0) {
        std::size_t size = heif_image_handle_get_metadata_size(h.handle, ids[0]);
        // The declared size is checked before it is used for an allocation.
        if (size > 0 && size <= detail::kMaxExifBytes) {
            Data item(size);
            if (heif_image_handle_get_metadata(h.handle, ids[0], item.data()).code == heif_error_Ok) {
                if (auto r = detail::heifExifTiffRange(item.data(), item.size()))
                    fill(p, item.data() + r->first, r->second);
            }
        }
    }
    // Orientations 5 to 8 exchange the sides. A handle of 3024 x 4032 with orientation 6 gives a
    // stored size of 4032 x 3024.
    if (p.orientation >= 5) std::swap(p.pixelWidth, p.pixelHeight);
    return p;
}

}  // namespace

std::optional<ImageProperties> copyProperties(const std::uint8_t* bytes, std::size_t size) {
    switch (detectImageType(bytes, size)) {
        case ImageType::Jpeg:
            return jpegProperties(bytes, size);
        case ImageType::Heic: {
            detail::initHeif();
            HeifHandles h;
            if (!h.ctx) return std::nullopt;
            detail::limitHeifContext(h.ctx);
            // libheif keeps referring to the caller's bytes, which must stay valid until h is
            // destroyed on return.
            if (heif_context_read_from_memory_without_copy(h.ctx, bytes, size, nullptr).code != heif_error_Ok)
                return std::nullopt;
            return heifProperties(h);
        }
        default:
            return std::nullopt;
    }
}

std::optional<ImageProperties> copyProperties(const std::filesystem::path& file) {
    std::size_t total = 0;
    auto head = readPrefix(file, 256u << 10, &total);
    if (!head) return std::nullopt;
    switch (detectImageType(head->data(), head->size())) {
        case ImageType::Jpeg: {
            if (auto p = jpegProperties(head->data(), head->size())) return p;
            // A prefix that already holds the whole file would fail again, so a 200 KiB file is
            // not read twice; a 3 MiB file whose scan starts after the first 256 KiB is.
            if (total <= head->size() || total > detail::kMaxPhotoFileBytes) return std::nullopt;
            auto all = files::readAll(file, detail::kMaxPhotoFileBytes);
            if (!all) return std::nullopt;
            return jpegProperties(all->data(), all->size());
        }
        case ImageType::Heic: {
            // libheif reads only the boxes it needs from the file.
            detail::initHeif();
            HeifHandles h;
            if (!h.ctx) return std::nullopt;
            detail::limitHeifContext(h.ctx);
            if (heif_context_read_from_file(h.ctx, file.c_str(), nullptr).code != heif_error_Ok)
                return std::nullopt;
            return heifProperties(h);
        }
        default:
            return std::nullopt;
    }
}

std::optional<std::string> readUserComment(const std::filesystem::path& file) {
    auto p = copyProperties(file);
    // An unreadable file and a photo without a comment give the same nullopt; copyProperties tells
    // them apart.
    if (!p) return std::nullopt;
    return p->userComment;
}

}  // namespace platform::imageio
