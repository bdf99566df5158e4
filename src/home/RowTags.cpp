/*
 * Turns raw values of photos and text fields into what the home rows show or store. The functions
 * keep no state; input that does not fit gives nullopt, false or an empty string.
 */
#include "home/RowTags.h"

#include "common/SettingsCatalogue.h"
#include "platform/foundation/Strings.h"
#include "store/UserCommentRecord.h"

namespace vd {

// Matches exact widths only. A 4032 x 3024 photo with EXIF orientation 6 has upright width 3024
// and gets "P 12"; with orientation 1 it stays 4032 and gets "L 12".
std::optional<std::string> orientationTagForWidth(std::int32_t width) {
    switch (width) {
        case 2160:
            return "P 4K";
        case 2316:
            return "P 7";
        case 2320:
            return "P 7";
        case 2448:
            return "P 8";
        case 3024:
            return "P 12";
        case 3088:
            return "L 7";
        case 3264:
            return "L 8";
        case 3840:
            return "L 4K";
        case 4032:
            return "L 12";
        case 4320:
            return "P 8K";
        case 6048:
            return "P 48";
        case 7680:
            return "L 8K";
        case 8064:
            return "L 48";
        default:
            return std::nullopt;
    }
}

std::int32_t uprightPixelWidth(std::int32_t storedWidth, std::int32_t storedHeight, int exifOrientation) {
    return exifOrientation >= 5 && exifOrientation <= 8 ? storedHeight : storedWidth;
}

bool userCommentIsDisplayP3(std::string_view userComment) {
    auto rec = UserCommentRecord::parse(userComment);
    // The comparison is exact, leading space included.
    return rec && rec->field(3) == " 8-bit P3 D65";
}

std::string setNumberLabelFromPhotoName(std::string_view photoName) {
    auto parts = platform::str::components(photoName, "_");
    return parts.size() >= 2 ? parts[1] : std::string();
}

std::string mvcDigitKeyForTag(int tag) {
    if (tag < 101 || tag > 106) return {};
    // Tag 101 reads index 1 and tag 106 index 6; the check above keeps the index in that range.
    return settings::kMvcSecretCodeTF[tag - 100].name;
}

std::optional<std::int32_t> mvcDigitToStore(std::string_view text) {
    if (text.size() != 1 || text[0] < '0' || text[0] > '9') return std::nullopt;
    return static_cast<std::int32_t>(text[0] - '0');
}

}  // namespace vd
