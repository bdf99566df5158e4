// JPEG and HEIC encoding with EXIF, TIFF, orientation and ICC metadata.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/imageio/Image.h"

namespace platform::imageio {

struct EncodeOptions {
    // Lossy quality 0.0 .. 1.0.
    double quality = 0.85;
    // EXIF orientation 1 .. 8; the pixels are stored as given.
    int orientation = 1;
    // EXIF entries by their EXIF names ("UserComment", "DateTimeOriginal",
    // "SubsecTimeOriginal", "ColorSpace", "ExposureTime", "MakerNote", ...).
    // "UserComment" is a string and is written with its character-code prefix.
    Dict exif;
    // TIFF (IFD0) entries by name ("Make", "Model", "Software", "DateTime", ...).
    Dict tiff;
    // ICC profile bytes; empty for none.
    Data iccProfile;
    // x265 speed preset for HEIC ("ultrafast" .. "placebo").
    std::string heicPreset = "ultrafast";
    // HEIC: a thumbnail whose longer side is at most this many pixels is
    // stored with images larger than that, so that screens can show the photo
    // without decoding it whole; 0 for none.
    int heicThumbnailMaxSide = 1280;
};

// The encoded file, or nullopt (with a short message on stderr) when the
// pixels or the metadata cannot be encoded.
std::optional<Data> encodeJpeg(const ImageView& image, const EncodeOptions& options);
std::optional<Data> encodeHeic(const ImageView& image, const EncodeOptions& options);
std::optional<Data> encode(ImageType type, const ImageView& image, const EncodeOptions& options);

// Whether HEIC photos can be written on this system: libheif has an HEVC encoder.
bool supportsHeic();
// Test override of that answer; nullopt restores the real one.
void overrideHeicSupport(std::optional<bool> supported);

}  // namespace platform::imageio
