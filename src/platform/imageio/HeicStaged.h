// HEIC encoding in two stages: the pixels first (the costly HEVC encoding,
// which several photos may run at once), the EXIF item and the file's bytes
// afterwards, once the metadata is known.
#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/Value.h"
#include "platform/imageio/AuxiliaryImages.h"
#include "platform/imageio/Encode.h"
#include "platform/imageio/Image.h"

namespace platform::imageio {

class StagedHeic {
  public:
    StagedHeic();
    ~StagedHeic();
    StagedHeic(StagedHeic&&) noexcept;
    StagedHeic& operator=(StagedHeic&&) noexcept;

    // Encodes the image with the quality, orientation, ICC profile and preset
    // of `options` (its EXIF and TIFF entries are not used); nullopt, with a
    // message on stderr, when the encoder refuses it.
    static std::optional<StagedHeic> encodePixels(const ImageView& image, const EncodeOptions& options);

    // Adds a portrait photo's matte and disparity map (either may be null) as
    // 8-bit monochrome HEVC images, encoded like the photo; they become the
    // primary image's auxiliary images when the file is written, the
    // disparity map with its range in an XMP item. A map whose size is not
    // embeddable (embeddableAuxiliarySize), or that the encoder refuses, is
    // left out; the photo itself is not affected. Returns how many were added.
    // Must come before finish().
    int addAuxiliaryImages(const MatteImage* matte, const DisparityImage* disparity);

    // Adds the EXIF item (orientation in IFD0) and returns the file. Metadata
    // that cannot be built leaves the photo without an EXIF item (message on
    // stderr). nullopt when the file cannot be written; the object is spent either way.
    std::optional<Data> finish(const Dict& exif, const Dict& tiff, int orientation);
    // The same with an EXIF block that is already built (TIFF header onwards).
    std::optional<Data> finishWithExifBlock(const Data& block);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::imageio
