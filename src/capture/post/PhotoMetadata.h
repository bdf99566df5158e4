// The metadata of each photo of a run: the slot's dictionary with the
// post-processing time appended to its UserCommentRecord, the dictionary
// turned into encoder metadata, and the ICC profile segment of Display P3
// JPEG photos.
#pragma once

#include <cstdint>
#include <optional>

#include "capture/RunJob.h"
#include "platform/foundation/Value.h"

namespace vd {

// Keys of a photo's metadata dictionary.
inline constexpr const char* kMetaExifKey = "{Exif}";
inline constexpr const char* kMetaTiffKey = "{TIFF}";
inline constexpr const char* kMetaOrientationKey = "Orientation";
inline constexpr const char* kMetaDpiWidthKey = "DPIWidth";
inline constexpr const char* kMetaDpiHeightKey = "DPIHeight";
inline constexpr const char* kExifUserCommentKey = "UserComment";

// The dictionary `meta` with its EXIF "UserComment" set to `record` with the
// post-processing time appended (", %0.2f") when `record` is a valid
// 14-field record; otherwise unchanged. A dictionary without EXIF stays without.
platform::Dict appendPostProcessTimeToMetaDict(platform::Dict meta, const std::string& record, float ms);

// getMetaDictForCapturedPhoto:postProcessTime: takes slot n's metadata and
// record out of the slot (1 to 90; locks slotsMutex) and returns the
// dictionary with the 15th field. Other numbers, and a slot already taken,
// give an empty dictionary.
platform::Dict getMetaDictForCapturedPhoto(RunPhotos& state, std::int32_t n, float postProcessTimeMs);
platform::Dict getMetaDictForCapturedPhoto(CaptureSlots& slots, std::int32_t n, float postProcessTimeMs);

// getUpdatedMetadata:metaDict: the dictionary as encoder metadata: its EXIF
// and TIFF dictionaries, its "DPIWidth" / "DPIHeight" as the TIFF resolution, and its orientation (`fallbackOrientation` when the
// dictionary has none or an invalid one).
struct PhotoMetadata {
    platform::Dict exif;
    platform::Dict tiff;
    int orientation = 1;
};
PhotoMetadata getUpdatedMetadata(const platform::Dict& metaDict, int fallbackOrientation);

// embedTheIccProfile: the JPEG with `iccProfile` inserted as an ICC APP2
// segment (segments walked by length); nullopt when it cannot be inserted
// (no walkable JPEG, empty profile), in which case the caller keeps the JPEG.
std::optional<platform::Data> embedTheIccProfile(const platform::Data& jpeg,
                                                 const platform::Data& iccProfile);

// verifyTheEmbeddedIccProfile: the number of APP2 ICC segments that are chunk 1 of 1.
std::int32_t verifyTheEmbeddedIccProfile(const platform::Data& jpeg);

// Whether HEIC photos can be written on this system.
bool supportsHEIC();

}  // namespace vd
