// The story maker's readers of names and texts that come from files: EXIF
// dates, audio file names, photo file names.
// They never throw and read nothing past their input.
#include <algorithm>
#include <string>
#include <vector>

#include "store/AudioNames.h"
#include "video/StoryRules.h"

namespace vd::story {

namespace fs = std::filesystem;

namespace {
// Empty pieces are kept, so field positions stay fixed: "a__b" gives "a", "" and "b". Even an
// empty text gives one piece, so the result is never empty.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char ch : s) {
        if (ch == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    out.push_back(cur);
    return out;
}

// Indexed by month - 1; monthWord() checks the range first.
constexpr const char* kMonthWords[12] = {"Jan", "Feb", "Mar", "Apr", "May", "June",
                                         "July", "Aug", "Sept", "Oct", "Nov", "Dec"};
}  // namespace

std::optional<CaptureDate> parseExifDate(const std::string& text) {
    const auto t = exifDateTime(text);
    if (!t) return std::nullopt;
    // The time of day is dropped, so photos taken on the same day compare equal.
    return CaptureDate{t->year, t->month, t->day};
}

std::string monthWord(int month) {
    return month >= 1 && month <= 12 ? kMonthWords[month - 1] : "";
}

std::string dateLabel(const CaptureDate& d) {
    // {2031, 9, 5} becomes "Sept 5, 2031". A month outside 1 to 12 leaves its word empty and the
    // label starts with a space.
    return monthWord(d.month) + " " + std::to_string(d.day) + ", " + std::to_string(d.year);
}

std::vector<std::vector<fs::path>> audioListsByDate(const std::vector<CaptureDate>& dates,
                                                    const std::vector<std::string>& sortedNames,
                                                    const fs::path& audioDir) {
    // There are always kDateGroups lists, in the order of `dates`. Lists without a date stay
    // empty, and dates beyond that number are ignored.
    std::vector<std::vector<fs::path>> lists(kDateGroups);
    for (std::size_t k = 0; k < dates.size() && k < lists.size(); ++k) {
        for (const std::string& name : sortedNames) {
            const auto t = zltaNameTime(name);
            // Names that do not decode to a time are left out; the rest keep the order of
            // `sortedNames`.
            if (t && t->year == dates[k].year && t->month == dates[k].month && t->day == dates[k].day)
                lists[k].push_back(audioDir / name);
        }
    }
    return lists;
}

std::string pickerBaseName(const std::string& fileName) {
    for (const char* ext : {".jpg", ".heic", ".rgb2"}) {
        const std::string e = ext;
        // The match is case-sensitive: "zlt_05_012.heic" loses its extension, "zlt_05_012.HEIC"
        // does not. The size test keeps the subtraction from wrapping and a bare ".jpg" from
        // becoming empty.
        if (fileName.size() > e.size() && fileName.compare(fileName.size() - e.size(), e.size(), e) == 0)
            return fileName.substr(0, fileName.find(e));
    }
    return fileName;
}

std::string pickerNameLabel(const std::string& fileName, bool shareMode) {
    const std::string base = pickerBaseName(fileName);
    if (shareMode) return base;
    auto f = split(base, '_');
    // Outside share mode a button stands for a whole set, so "zlt_05_012" is shown as "05".
    return f.size() >= 2 ? f[1] : base;
}

std::string pickerPathForEntry(const std::string& path, bool shareMode, bool lossless) {
    if (shareMode || lossless) return path;
    // Cuts a photo path back to its folder: "/a/05/zlt_05_012.jpg" becomes "/a/05". The second
    // prefix is tried only when the first is absent, and a path with neither is returned whole.
    auto cut = path.find("/zlt_");
    if (cut == std::string::npos) cut = path.find("/zltx_");
    return cut == std::string::npos ? path : path.substr(0, cut);
}

std::string sequenceShortName(const std::string& entry, bool shareMode, bool lossless,
                              const std::string& firstFileName) {
    // Outside share mode an entry that is not lossless is a folder path, as pickerPathForEntry()
    // makes it, so the name has to come from its first file.
    const std::string name = (shareMode || lossless) ? fs::path(entry).filename().string() : firstFileName;
    auto f = split(name, '_');
    if (shareMode) {
        if (f.size() < 3) return name;
        // "zlt_05_012.jpg" gives "012" here and "05" outside share mode. Without a dot the whole
        // field is kept.
        return f[2].substr(0, f[2].find('.'));
    }
    return f.size() >= 2 ? f[1] : name;
}

}  // namespace vd::story
