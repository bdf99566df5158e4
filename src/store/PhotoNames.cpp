/*
 * Turns a run's settings into a one-digit photo kind and prints that digit into the photo's file
 * name, between the set number and the photo number. The JPEG or HEIC photo and its DNG companion
 * share the same stem, so equal arguments give a matching pair.
 */
#include "store/PhotoNames.h"

#include "platform/foundation/Strings.h"

namespace vd {

PhotoKind photoKindForRun(bool photoOutputRun, bool heic, std::int32_t photoOutputMode,
                          std::int32_t photoFormat) {
    if (!photoOutputRun) return PhotoKind::Burst;
    if (heic && photoOutputMode == 0) return PhotoKind::Portrait;
    // HEIC mode 1 ends here whatever photoFormat holds; mode 2 goes on, so mode 2 with format 3
    // gives ProRaw.
    if (heic && photoOutputMode != 2) return PhotoKind::PhotoOutput;
    // RAW runs in HEIC, and every JPEG photo-output run, follow the photo format.
    if (photoFormat == 2) return PhotoKind::Raw;
    if (photoFormat == 3) return PhotoKind::ProRaw;
    return PhotoKind::PhotoOutput;
}

std::string photoFileName(std::int32_t setNumber, PhotoKind kind, std::int32_t photoNumber, bool heic) {
    return platform::str::format("zlt_%02d_%d%02d.%s", setNumber, static_cast<int>(kind), photoNumber,
                                 heic ? "heic" : "jpg");
}

std::string rawDngFileName(std::int32_t setNumber, PhotoKind kind, std::int32_t photoNumber) {
    return platform::str::format("zlt_%02d_%d%02d.dng", setNumber, static_cast<int>(kind), photoNumber);
}

}  // namespace vd
