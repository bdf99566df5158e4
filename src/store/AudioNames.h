// The name of a run's audio companion file in Documents/"Audio":
// "YYMMDDhhmmssmmm.zlta", the wall-clock start of the recording (year within
// the century, month, day, hour, minute, second, milliseconds), as the
// post-capture worker names it. Every reader of those names (the story
// maker's audio lists by date, the video job's audio matching) reads them
// by this one rule, and the writer makes them with `zltaName`. The one reader
// of EXIF date-times is here as well: the audio names are compared with them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vd {

// A wall-clock time to the second, its fields as spelled (naive local time).
struct WallClockFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const WallClockFields&) const = default;
    // Seconds of these fields read as UTC: one arithmetic for both sides of a
    // difference, so a daylight-saving change cannot shift it.
    std::int64_t utcSeconds() const;
    // A real date (month lengths, leap years) and time of day.
    bool valid() const;
    // The same time with the year taken within the century, as the audio
    // names spell it, so that it compares with a name's time field by field.
    WallClockFields inAudioNameCentury() const;
};

// The time a name spells; nullopt for any name of another form or with a
// date or time that does not exist.
std::optional<WallClockFields> zltaNameTime(std::string_view fileName);
inline bool isAudioFileName(std::string_view fileName) { return zltaNameTime(fileName).has_value(); }
// The name of a recording begun at `start` (the year within the century),
// `milliseconds` its three last digits.
std::string zltaName(const WallClockFields& start, int milliseconds);

// An EXIF date-time ("DateTimeOriginal") in the fixed 19-character form
// "YYYY:MM:DD HH:MM:SS", the year as written; nullopt for anything else or a
// date or time that does not exist.
std::optional<WallClockFields> exifDateTime(std::string_view text);

}  // namespace vd
