/*
 * Turns the text of a captions script into a styled, placed caption for one photo.
 * captionKeyOfPhoto() gets the scene and number from a file name, captionRecords() splits the
 * script, captionFor() picks a record by those two keys, and captionRect() places text of a known
 * size on the frame. The functions share no state, so each result rests on the arguments alone.
 */
#include "video/Captions.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Strings.h"

namespace vd {

namespace str = platform::str;

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Cuts a UTF-8 text after `maxChars` characters, never inside one.
std::string cutUtf8(std::string_view s, std::size_t maxChars) {
    std::size_t chars = 0, i = 0;
    while (i < s.size()) {
        // Bytes of the form 10xxxxxx continue a character, so only the others are counted. The
        // stop comes at the first byte of character maxChars + 1, which keeps the last counted
        // character whole.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == maxChars) break;
            ++chars;
        }
        ++i;
    }
    return std::string(s.substr(0, i));
}

}  // namespace

std::vector<std::string> captionRecords(std::string_view script) {
    if (script.size() > kCaptionsScriptMaxBytes) script = script.substr(0, kCaptionsScriptMaxBytes);
    return str::components(script, ";\n");
}

std::optional<CaptionColour> captionColour(std::string_view f) {
    if (f.size() != 7 || f[0] != '#') return std::nullopt;
    // "#FF8000" gives 255/255, 128/255 and 0/255.
    auto byte = [&](std::size_t i) { return static_cast<float>(16 * hexValue(f[i]) + hexValue(f[i + 1])) / 255.0f; };
    return CaptionColour{byte(1), byte(3), byte(5)};
}

std::optional<Caption> captionFor(const std::vector<std::string>& records, std::string_view scene, int p) {
    for (const auto& record : records) {
        const auto f = str::components(record, ",");
        // The text is not quoted, so a comma inside it changes the field count and usually rules
        // the record out.
        if ((f.size() != 2 && f.size() != 8) || f[0] != scene) continue;
        Caption c;
        c.text = cutUtf8(f[1], kCaptionMaxChars);
        // A two-field record has no range and applies to every photo of its scene; placed before
        // others of that scene, it hides them.
        if (f.size() == 2) return c;
        int a = 1, b = 60;
        if (!f[7].empty()) {
            const auto range = str::components(f[7], "-");
            a = str::intValue(range[0]);
            // A range without "-" names one photo.
            b = range.size() >= 2 ? str::intValue(range[1]) : a;
        }
        if (p < a || p > b) continue;
        c.x = f[2].empty() ? 0 : str::floatValue(f[2]);
        c.y = f[3].empty() ? 0 : str::floatValue(f[3]);
        // Both fractions must lie strictly between 0 and 1; an empty field counts as 0 and so
        // leaves the caption unplaced.
        c.placed = c.x > 0 && c.x < 1 && c.y > 0 && c.y < 1;
        const double size = f[4].empty() ? 10 : str::floatValue(f[4]);
        // An empty size becomes 10, fails the test and ends as 100, as does "8"; "48" stays 48.
        c.fontSize = std::isfinite(size) && size > 10 ? size : 100;
        if (auto colour = captionColour(f[5])) c.colour = *colour;
        return c;
    }
    return std::nullopt;
}

CaptionRect captionRect(const Caption& c, double w, double h, double tw, double th) {
    if (c.placed) return {w * c.x - tw / 2, h * c.y - th / 2, tw, th};
    // Half a text height stays free below: with h 1920 and th 100 the text spans 1770 to 1870.
    return {w / 2 - tw / 2, h - 1.5 * th, tw, th};
}

bool captionKeyOfPhoto(std::string_view fileName, std::string* scene, int* photoNumber) {
    const std::string stem = str::deletingPathExtension(fileName);
    const auto parts = str::components(stem, "_");
    // On failure neither output is written.
    if (parts.size() < 3) return false;
    *scene = parts[1];
    *photoNumber = str::intValue(parts[2]);
    return true;
}

}  // namespace vd
