// The small rules of the home rows and fields: the orientation and resolution
// tag, the "P3" tag, the set-number label and the pairing-code digit fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vd {

// The tag text for a first photo's upright pixel width ("P 12" for 3024,
// "L 4K" for 3840, ...); nullopt for a width outside the table.
std::optional<std::string> orientationTagForWidth(std::int32_t width);

// The upright width of a photo stored w x h with an EXIF orientation: 5 to 8
// turn it a quarter, so its height becomes the width.
std::int32_t uprightPixelWidth(std::int32_t storedWidth, std::int32_t storedHeight, int exifOrientation);

// A UserComment qualifies for the "P3" tag when it is a valid record whose
// colour field reads " 8-bit P3 D65".
bool userCommentIsDisplayP3(std::string_view userComment);

// The set number shown over the picture: the second "_"-separated field of the
// first photo's name ("zlt_07_001.jpg" gives "07"); "" when the name has none.
std::string setNumberLabelFromPhotoName(std::string_view photoName);

// Pairing-code digit fields (tags 101..106): the user-defaults key of a tag,
// or "" for any other tag.
std::string mvcDigitKeyForTag(int tag);
// What to store when a digit field ends editing with `text`: a single digit 0
// to 9; nullopt (keep the stored digit) for an empty text or anything else.
std::optional<std::int32_t> mvcDigitToStore(std::string_view text);

}  // namespace vd
