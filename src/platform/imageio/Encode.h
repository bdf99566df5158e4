// JPEG and HEIC encoding with EXIF, TIFF, orientation and ICC metadata.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/imageio/Image.h"

namespace platform::imageio {

struct EncodeOptions {
    // Lossy quality 0.0 .. 1.0. The application hands in the quality its
    // settings give (the catalogue's JPEG and HEIC quality keys); this value
    // stands for a caller that sets none, or a quality that is no number.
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
    // HEIC: the threads one encoding uses. The pixels are converted to YCbCr
    // on that many threads and x265 gets a pool of that size; 0: x265's own
    // choice (a pool as large as the machine) and a conversion on one thread.
    int threads = 0;
};

// A JPEG encoded from pixels before its metadata is known. The encoder's
// output is kept as it is; the file is put together once, in one buffer,
// with the EXIF and ICC segments after the encoder's JFIF header.
class StagedJpeg {
  public:
    StagedJpeg();
    ~StagedJpeg();
    StagedJpeg(StagedJpeg&&) noexcept;
    StagedJpeg& operator=(StagedJpeg&&) noexcept;

    // Encodes the image at the quality of `options` (4:2:0, accurate DCT);
    // its metadata is not used. nullopt, with a message on stderr, when the
    // encoder refuses the image.
    static std::optional<StagedJpeg> encodePixels(const ImageView& image, const EncodeOptions& options);

    // ICC profile segments (chunk 1 of 1) in the encoder's own output.
    int iccSegments() const;

    // The file: SOI and the JFIF APP0, an EXIF APP1 segment holding
    // `exifBlock` (a TIFF-structured block; no segment when it is empty), the
    // profile as ICC APP2 segments (none when it is empty or would need more
    // than 255 segments), then the encoder's tables and scan. nullopt when the
    // block does not fit in one segment.
    std::optional<Data> file(const Data& exifBlock, const Data& iccProfile) const;

  private:
    unsigned char* jpeg_ = nullptr;
    std::size_t size_ = 0;
    std::size_t insertAt_ = 2;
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
