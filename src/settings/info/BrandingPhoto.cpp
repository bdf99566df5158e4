/*
 * Turns the first photo of a home row into a photo of one colour: the source gives its type, its
 * pixel size and a few EXIF fields, and its picture is dropped. The steps run as check, read,
 * decode, fill, encode and write, and a step that fails returns at once with its reason in error
 * and written still false. No state is kept between calls.
 */
#include "settings/info/BrandingPhoto.h"

#include <system_error>

#include "platform/foundation/Files.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Encode.h"
#include "platform/imageio/Properties.h"

namespace vd::menu {
namespace fs = std::filesystem;
namespace io = platform::imageio;

BrandingPhotoResult craftVududadoroBrandingPhoto(int row, const std::vector<fs::path>& rowPhotos,
                                                 const fs::path& screenShotsDir) {
    BrandingPhotoResult r;
    if (row < 1 || row > 4) {
        r.error = "There is no home row " + std::to_string(row) + ".";
        return r;
    }
    if (rowPhotos.empty()) {
        r.error = "Home row " + std::to_string(row) + " holds no photo.";
        return r;
    }
    const fs::path& source = rowPhotos.front();
    std::optional<io::ImageProperties> props = io::copyProperties(source);
    if (!props || props->type == io::ImageType::Unknown) {
        r.error = source.filename().string() + " cannot be read.";
        return r;
    }
    std::optional<io::Image> decoded = io::decodeImage(source);
    if (!decoded || decoded->width <= 0 || decoded->height <= 0) {
        r.error = source.filename().string() + " cannot be decoded.";
        return r;
    }
    // One colour, stored as blue 87, green 52, red 197.
    io::Image solid;
    // The size is copied before reset() frees the decoded pixels, so two full-size pictures are
    // not held at once.
    solid.width = decoded->width;
    solid.height = decoded->height;
    solid.layout = io::PixelLayout::BGRX;
    decoded.reset();
    solid.pixels.resize(solid.bytesPerRow() * std::size_t(solid.height));
    // Four bytes to a pixel in BGRX order, hence blue first; the fourth byte is filler.
    for (std::size_t i = 0; i < solid.pixels.size(); i += 4) {
        solid.pixels[i] = 87;
        solid.pixels[i + 1] = 52;
        solid.pixels[i + 2] = 197;
        solid.pixels[i + 3] = 255;
    }
    io::EncodeOptions o;
    o.quality = 1.0;
    if (props->hasExif) {
        if (props->userComment) o.exif["UserComment"] = *props->userComment;
        if (props->dateTimeOriginal) o.exif["DateTimeOriginal"] = *props->dateTimeOriginal;
        if (props->subsecTimeOriginal) o.exif["SubsecTimeOriginal"] = *props->subsecTimeOriginal;
        if (props->colorSpace) o.exif["ColorSpace"] = *props->colorSpace;
    }
    const std::string note = kBrandingMakerNote;
    // Set outside the hasExif block, so a source without EXIF gets it too: 25 bytes, with no
    // closing zero.
    o.exif["MakerNote"] = platform::Value(platform::Data(note.begin(), note.end()));
    std::optional<platform::Data> bytes = io::encode(props->type, solid.view(), o);
    if (!bytes) {
        r.error = "The branding photo could not be encoded.";
        return r;
    }
    std::error_code ec;
    // With ec given, a failure here does not throw; the write below decides the result.
    fs::create_directories(screenShotsDir, ec);
    r.file = screenShotsDir / (props->type == io::ImageType::Heic ? "brandingPhoto.heic" : "brandingPhoto.jpg");
    if (!platform::files::writeAtomically(r.file, bytes->data(), bytes->size())) {
        r.error = "The branding photo could not be written to " + screenShotsDir.string() + ".";
        // A failed write leaves no path behind, so file is set only together with written.
        r.file.clear();
        return r;
    }
    r.written = true;
    return r;
}

}  // namespace vd::menu
