// Captions burnt into a story's frames: the records of the captions script
// (Documents/Misc/Captions, the newest file), which record applies to which
// photo, and where and how its text is drawn.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

// A script is read up to this size, a caption up to this many characters.
inline constexpr std::size_t kCaptionsScriptMaxBytes = 1u << 20;
inline constexpr std::size_t kCaptionMaxChars = 500;

// The records of a script: its text (cut at kCaptionsScriptMaxBytes) split at ";\n".
std::vector<std::string> captionRecords(std::string_view script);

struct CaptionColour {
    float red = 1, green = 1, blue = 1;
    bool operator==(const CaptionColour&) const = default;
};
// "#RRGGBB" (7 characters); other characters than hexadecimal digits count as 0.
std::optional<CaptionColour> captionColour(std::string_view field);

struct Caption {
    std::string text;      // at most kCaptionMaxChars characters
    double fontSize = 100;
    bool placed = false;   // centred at (x, y) of the frame; else centred near the bottom
    double x = 0, y = 0;   // fractions of the frame
    CaptionColour colour;  // white unless the record names one
};

// The first record that applies to photo `photoNumber` of scene `scene` (the
// set-number text of the photo's name, "05"); none when no record applies.
std::optional<Caption> captionFor(const std::vector<std::string>& records, std::string_view scene, int photoNumber);

// The rectangle of a caption of size (tw, th) on a w x h frame.
struct CaptionRect {
    double x = 0, y = 0, w = 0, h = 0;
};
CaptionRect captionRect(const Caption& c, double frameWidth, double frameHeight, double tw, double th);

// The scene and photo-number fields of a photo's file name ("zlt_05_012.jpg": "05", 12).
bool captionKeyOfPhoto(std::string_view fileName, std::string* scene, int* photoNumber);

}  // namespace vd
