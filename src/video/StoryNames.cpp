// The story maker's readers of names and texts that come from files: EXIF
// dates, audio file names, the date labels read back, photo file names.
// They never throw and read nothing past their input.
#include <algorithm>
#include <string>
#include <vector>

#include "store/AudioNames.h"
#include "video/StoryRules.h"

namespace vd::story {

namespace fs = std::filesystem;

namespace {
bool parseInt(const std::string& s, int& out) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) return false;
    long v = 0;
    std::size_t digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 9; ++i, ++digits) v = v * 10 + (s[i] - '0');
    if (digits == 0) return false;
    out = static_cast<int>(v);
    return true;
}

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

constexpr const char* kMonthWords[12] = {"Jan", "Feb", "Mar", "Apr", "May", "June",
                                         "July", "Aug", "Sept", "Oct", "Nov", "Dec"};
}  // namespace

std::optional<CaptureDate> parseExifDate(const std::string& text) {
    const std::string datePart = text.substr(0, text.find(' '));
    auto f = split(datePart, ':');
    if (f.size() < 3) return std::nullopt;
    CaptureDate d;
    if (!parseInt(f[0], d.year) || !parseInt(f[1], d.month) || !parseInt(f[2], d.day)) return std::nullopt;
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) return std::nullopt;
    return d;
}

std::string monthWord(int month) {
    return month >= 1 && month <= 12 ? kMonthWords[month - 1] : "";
}

std::string dateLabel(const CaptureDate& d) {
    return monthWord(d.month) + " " + std::to_string(d.day) + ", " + std::to_string(d.year);
}


std::vector<std::vector<fs::path>> audioListsByDate(const std::vector<std::string>& labels,
                                                    const std::vector<std::string>& sortedNames,
                                                    const fs::path& audioDir) {
    std::vector<std::vector<fs::path>> lists(kDateGroups);
    for (std::size_t k = 0; k < labels.size() && k < lists.size(); ++k) {
        // "Jan 5, 2024": the month word, the day and the year back from the label.
        const auto comma = labels[k].find(',');
        if (comma == std::string::npos) continue;
        int year = 0;
        if (!parseInt(labels[k].substr(comma + 1), year)) continue;
        auto words = split(labels[k].substr(0, comma), ' ');
        if (words.size() < 2) continue;
        int month = 0, day = 0;
        for (int m = 1; m <= 12; ++m)
            if (words[0] == kMonthWords[m - 1]) month = m;
        if (month == 0 || !parseInt(words[1], day)) continue;
        for (const std::string& name : sortedNames) {
            const auto t = zltaNameTime(name);
            if (t && t->year == year && t->month == month && t->day == day) lists[k].push_back(audioDir / name);
        }
    }
    return lists;
}

std::string pickerBaseName(const std::string& fileName) {
    for (const char* ext : {".jpg", ".heic", ".rgb2"}) {
        const std::string e = ext;
        if (fileName.size() > e.size() && fileName.compare(fileName.size() - e.size(), e.size(), e) == 0)
            return fileName.substr(0, fileName.find(e));
    }
    return fileName;
}

std::string pickerNameLabel(const std::string& fileName, bool shareMode) {
    const std::string base = pickerBaseName(fileName);
    if (shareMode) return base;
    auto f = split(base, '_');
    return f.size() >= 2 ? f[1] : base;
}

std::string pickerPathForEntry(const std::string& path, bool shareMode, bool lossless) {
    if (shareMode || lossless) return path;
    auto cut = path.find("/zlt_");
    if (cut == std::string::npos) cut = path.find("/zltx_");
    return cut == std::string::npos ? path : path.substr(0, cut);
}

std::string sequenceShortName(const std::string& entry, bool shareMode, bool lossless,
                              const std::string& firstFileName) {
    const std::string name = (shareMode || lossless) ? fs::path(entry).filename().string() : firstFileName;
    auto f = split(name, '_');
    if (shareMode) {
        if (f.size() < 3) return name;
        return f[2].substr(0, f[2].find('.'));
    }
    return f.size() >= 2 ? f[1] : name;
}

}  // namespace vd::story
