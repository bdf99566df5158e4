/*
 * Turns fixed-width digit text into calendar fields and back, and calendar fields into seconds.
 * Both parsers check length and separators or extension first, then digits, then `valid()`, so
 * their callers get a date that exists or nullopt. The helpers do no checking of their own and
 * rely on that order.
 */
#include "store/AudioNames.h"

#include <algorithm>

#include "platform/foundation/Strings.h"

namespace vd {

namespace {

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int twoDigits(std::string_view s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // The year is counted from March, so the leap day falls at its end. 1970-01-01 becomes year
    // 1969, era 4, year-of-era 369, day-of-year 306; 584388 + 135080 - 719468 gives 0.
    y -= m <= 2;
    // Division truncates toward zero; subtracting 399 first makes negative years round down.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

std::int64_t WallClockFields::utcSeconds() const {
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

bool WallClockFields::valid() const {
    // The month is tested before `daysInMonth`, which indexes its table with month - 1.
    return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) && hour >= 0 && hour <= 23 &&
           minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

WallClockFields WallClockFields::inAudioNameCentury() const {
    WallClockFields f = *this;
    f.year = 2000 + year % 100;
    return f;
}

std::optional<WallClockFields> zltaNameTime(std::string_view name) {
    constexpr std::string_view kExt = ".zlta";
    // The milliseconds must be digits too, but are dropped: "240229101530123.zlta" gives
    // 2024-02-29 10:15:30.
    if (name.size() != 15 + kExt.size() || name.substr(15) != kExt) return std::nullopt;
    const std::string_view digits = name.substr(0, 15);
    if (!allDigits(digits)) return std::nullopt;
    WallClockFields f{2000 + twoDigits(digits, 0), twoDigits(digits, 2), twoDigits(digits, 4),
                      twoDigits(digits, 6),        twoDigits(digits, 8), twoDigits(digits, 10)};
    if (!f.valid()) return std::nullopt;
    return f;
}

std::string zltaName(const WallClockFields& f, int milliseconds) {
    // Needs a year from 2000 to 2099 and 0 to 999 milliseconds, or the name loses its 15-digit
    // form.
    return platform::str::format("%02d%02d%02d%02d%02d%02d%03d.zlta", f.year - 2000, f.month, f.day, f.hour, f.minute,
                                 f.second, milliseconds);
}

std::optional<WallClockFields> exifDateTime(std::string_view t) {
    // The length comes first, since the fixed positions are then read unchecked.
    if (t.size() != 19 || t[4] != ':' || t[7] != ':' || t[10] != ' ' || t[13] != ':' || t[16] != ':')
        return std::nullopt;
    for (std::size_t i : {0u, 2u, 5u, 8u, 11u, 14u, 17u})
        if (!allDigits(t.substr(i, 2))) return std::nullopt;
    WallClockFields f{twoDigits(t, 0) * 100 + twoDigits(t, 2), twoDigits(t, 5),  twoDigits(t, 8),
                      twoDigits(t, 11),                        twoDigits(t, 14), twoDigits(t, 17)};
    if (!f.valid()) return std::nullopt;
    return f;
}

}  // namespace vd
