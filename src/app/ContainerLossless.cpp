// The capture run's lossless store: one RGB3x file per photo of a 10-bit 4K
// run in Documents/rgb3x.
#include <new>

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
    p.metadata = photo.metadata ? platform::Value(*photo.metadata) : platform::Value(platform::Dict{});
    const auto mode = static_cast<lossless::ColourMode>(photo.colourMode & 0x0F);
    lossless::StoredPhoto r;
    try {
        r = lossless::storeRunPhoto(photo.dir, photo.setNumber, photo.photoNumber, p, mode, true);
    } catch (const std::bad_alloc&) {
        // No memory for the compressed form: the frame alone, as the uncompressed file.
        r = lossless::storeRunPhoto(photo.dir, photo.setNumber, photo.photoNumber, p, mode, false);
    }
    return {!r.path.empty(), r.error};
}

}  // namespace vd
