/*
 * Takes a photo's dictionary and record out of its capture slot, appends a processing time, and
 * later turns the dictionary into the fields an encoder accepts. Taking empties the slot, so a
 * photo's metadata can be fetched once and must then travel with the photo. The ICC and HEIC
 * functions only forward to the image library and keep no state.
 */
#include "capture/post/PhotoMetadata.h"

#include <mutex>

#include "platform/imageio/Encode.h"
#include "platform/imageio/JpegSegments.h"
#include "store/UserCommentRecord.h"

namespace vd {

platform::Dict appendPostProcessTimeToMetaDict(platform::Dict meta, const std::string& record, float ms) {
    auto it = meta.find(kMetaExifKey);
    if (it == meta.end()) {
        // A photo made without a camera frame (a test set, the benchmark's
        // photos) has no EXIF dictionary yet: its record starts one.
        if (record.empty()) return meta;
        it = meta.emplace(kMetaExifKey, platform::Value(platform::Dict{})).first;
    }
    if (!it->second.isDict()) return meta;
    if (auto extended = appendPostProcessTime(record, ms)) {
        platform::Dict exif = *it->second.dict();
        exif[kExifUserCommentKey] = platform::Value(std::move(*extended));
        it->second = platform::Value(std::move(exif));
    }
    return meta;
}

// Takes no lock, so the caller must keep other threads off the slots; the RunPhotos overload does
// this with slotsMutex.
platform::Dict getMetaDictForCapturedPhoto(CaptureSlots& slots, std::int32_t n, float postProcessTimeMs) {
    if (n < 1 || n > 90) return {};
    CaptureSlot& slot = slots[n];
    platform::Dict meta = std::move(slot.metaDict);
    std::string record = std::move(slot.exifUserComment);
    // A moved-from container has an unspecified value; clearing makes a second take yield an empty
    // dictionary.
    slot.metaDict.clear();
    slot.exifUserComment.clear();
    // In a run the time is that of the previous photo, so photo 1 gets 0.
    return appendPostProcessTimeToMetaDict(std::move(meta), record, postProcessTimeMs);
}

platform::Dict getMetaDictForCapturedPhoto(RunPhotos& state, std::int32_t n, float postProcessTimeMs) {
    std::lock_guard lock(state.slotsMutex);
    return getMetaDictForCapturedPhoto(state.slots, n, postProcessTimeMs);
}

PhotoMetadata getUpdatedMetadata(const platform::Dict& metaDict, int fallbackOrientation) {
    PhotoMetadata m;
    m.orientation = fallbackOrientation;
    if (auto it = metaDict.find(kMetaExifKey); it != metaDict.end() && it->second.isDict())
        m.exif = *it->second.dict();
    if (auto it = metaDict.find(kMetaTiffKey); it != metaDict.end() && it->second.isDict())
        m.tiff = *it->second.dict();
    // The dictionary's resolution goes into the TIFF resolution tags, in inches,
    // unless its TIFF dictionary names one itself.
    auto dpi = [&](const char* key, const char* tag) {
        auto it = metaDict.find(key);
        // Written as !(x > 0) so that NaN is rejected along with zero and negatives.
        if (it == metaDict.end() || !it->second.isNumber() || !(it->second.toReal() > 0)) return;
        if (m.tiff.count(tag)) return;
        m.tiff[tag] = platform::Value(it->second.toReal());
        // Unit 2 means inches. With DPIWidth 72 and no TIFF entries, this leaves XResolution 72
        // and ResolutionUnit 2.
        if (!m.tiff.count("ResolutionUnit")) m.tiff["ResolutionUnit"] = platform::Value(2);
    };
    dpi(kMetaDpiWidthKey, "XResolution");
    dpi(kMetaDpiHeightKey, "YResolution");
    if (auto it = metaDict.find(kMetaOrientationKey); it != metaDict.end() && it->second.isNumber()) {
        const auto o = it->second.toInteger();
        // EXIF defines orientations 1 to 8; 0 or 9 keeps the fallback. The range is checked before
        // narrowing to int.
        if (o >= 1 && o <= 8) m.orientation = static_cast<int>(o);
    }
    return m;
}

std::optional<platform::Data> embedTheIccProfile(const platform::Data& jpeg,
                                                 const platform::Data& iccProfile) {
    return platform::imageio::insertIccProfile(jpeg.data(), jpeg.size(), iccProfile);
}

std::int32_t verifyTheEmbeddedIccProfile(const platform::Data& jpeg) {
    return platform::imageio::countSingleChunkIccSegments(jpeg.data(), jpeg.size());
}

bool supportsHEIC() {
    return platform::imageio::supportsHeic();
}

}  // namespace vd
