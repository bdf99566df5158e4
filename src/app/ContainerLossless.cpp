// The capture run's lossless store (one RGB3x file per photo of a 10-bit 4K
// run in Documents/rgb3x) and the lossless decoder of the video makers.
#include <new>
#include <system_error>

#include "app/ContainerManagers.h"
#include "app/ContainerVideoMaker.h"
#include "formats/RgbLossless.h"

namespace vd {

bool ContainerVideoMaker::rgbInZltxSetNumberInUse(const std::filesystem::path& dir, std::int32_t n) {
    return lossless::rgb3xSetNumberInUse(dir, n);
}

LosslessPhotoStored ContainerVideoMaker::packageRgbInZltx(const LosslessRunPhoto& photo) {
    lossless::RunPhoto p;
    p.frame = photo.frame;
    p.length = photo.length;
    // A photo without metadata gets an empty Dict, so storeRunPhoto() is handed a dictionary in
    // either case.
    p.metadata = photo.metadata ? platform::Value(*photo.metadata) : platform::Value(platform::Dict{});
    // Only the low four bits choose the mode: a colourMode of 0x12 gives 2.
    const auto mode = static_cast<lossless::ColourMode>(photo.colourMode & 0x0F);
    lossless::StoredPhoto r;
    try {
        r = lossless::storeRunPhoto(photo.dir, photo.setNumber, photo.photoNumber, p, mode, true);
    } catch (const std::bad_alloc&) {
        // No memory for the compressed form: the frame alone, as the uncompressed file.
        r = lossless::storeRunPhoto(photo.dir, photo.setNumber, photo.photoNumber, p, mode, false);
    }
    // Success is judged by the path alone: an empty one means not stored, whatever r.error holds.
    return {!r.path.empty(), r.error};
}

std::vector<std::string> ContainerManagers::setHeadersOf(const std::filesystem::path& dir) {
    std::error_code ec;
    // The stamp is read before the listing. If a header is added while listSetHeaders() runs, the
    // directory can end up newer than the stored stamp, and the next call then lists it again.
    const auto stamp = std::filesystem::last_write_time(dir, ec);
    std::lock_guard lock(headers_.mu);
    // The lock is held through the listing, so decoder threads that arrive together wait for one
    // listing and then copy its names. When the time cannot be read, ec forces a new listing.
    if (ec || dir != headers_.dir || stamp != headers_.stamp) {
        headers_.names = lossless::listSetHeaders(dir);
        headers_.dir = dir;
        headers_.stamp = ec ? std::filesystem::file_time_type{} : stamp;
    }
    return headers_.names;
}

std::optional<LosslessPhoto> ContainerManagers::getImageFromUncompRgbImageData(const std::filesystem::path& photo,
                                                                               int photoFormatFilter,
                                                                               LosslessDecodedSize* decodedSize) {
    if (decodedSize) *decodedSize = {};
    const std::filesystem::path dir = photo.parent_path();
    const auto filter =
        photoFormatFilter == 0 ? lossless::PhotoFormatFilter::JpegHeic : lossless::PhotoFormatFilter::Uncompressed;
    lossless::Rgb2Result r;
    try {
        r = lossless::decodeRgb2File(dir, photo.filename().string(), setHeadersOf(dir), filter);
    } catch (const std::bad_alloc&) {
        return std::nullopt;  // no memory for the frame: no image
    }
    // The size is passed on before the image is checked, so a caller can learn it even when
    // nullopt is returned.
    if (decodedSize && r.decodedSize) *decodedSize = {r.decodedSize->width, r.decodedSize->height};
    if (!r.image) return std::nullopt;
    auto img = std::make_shared<platform::pixels::BgrxImage>();
    img->width = r.image->size.width;
    img->height = r.image->size.height;
    // The pixels are copied because r ends with this call while the shared image lives on.
    img->pixels.assign(r.image->bgra.begin(), r.image->bgra.end());
    LosslessPhoto out;
    out.image = std::move(img);
    switch (r.image->orientation) {
        case lossless::Orientation::Up: out.orientation = platform::pixels::Orientation::Up; break;
        case lossless::Orientation::Down: out.orientation = platform::pixels::Orientation::Down; break;
        case lossless::Orientation::Right: out.orientation = platform::pixels::Orientation::Right; break;
    }
    out.hdrTag = r.hdrTag;
    return out;
}

}  // namespace vd
