/*
 * Orders directory entries either by name or by modification date, and builds a set's photo list
 * from the name order. The date orders share one helper, which reads each date once before
 * sorting, so the comparisons work on fixed values. Lists that start with a file URL pass through
 * the two public sorters untouched.
 */
#include "store/SetLists.h"

#include <algorithm>
#include <optional>

#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"

namespace vd {
namespace fs = std::filesystem;

namespace {

bool isFileUrl(const std::string& s) {
    return platform::str::hasPrefix(s, "file:");
}

std::vector<std::string> newestFirst(const fs::path& dir, std::vector<std::string> names) {
    if (names.size() < 2) return names;
    struct Entry {
        std::string name;
        std::optional<fs::file_time_type> date;
    };
    std::vector<Entry> entries;
    entries.reserve(names.size());
    for (auto& n : names) {
        std::error_code ec;
        // The entry's own date (a link is not followed).
        auto st = fs::symlink_status(dir / n, ec);
        std::optional<fs::file_time_type> date;
        if (!ec && st.type() != fs::file_type::not_found) {
            auto t = fs::last_write_time(dir / n, ec);
            if (!ec) date = t;
        }
        entries.push_back({std::move(n), date});
    }
    // Entries with a date come before those without, then later dates first, then names ascending.
    // Testing for a date first keeps the order consistent when some dates are missing: two undated
    // entries fall through to the name comparison.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.date.has_value() != b.date.has_value()) return a.date.has_value();
        if (a.date && *a.date != *b.date) return *a.date > *b.date;
        return a.name < b.name;
    });
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (auto& e : entries) out.push_back(std::move(e.name));
    return out;
}

}  // namespace

std::vector<std::string> getSortedListOfFilesInVududadoroDir(const fs::path& vududadoroDir) {
    return newestFirst(vududadoroDir, platform::files::listDirectory(vududadoroDir, true));
}

std::vector<std::string> getSortedListOfFiles(std::vector<std::string> names) {
    // Only the first entry is tested, so the caller must not mix URLs and plain names.
    if (names.size() < 2 || isFileUrl(names.front())) return names;
    // std::string compares as unsigned bytes: ordinal order.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> getTimeSortedListOfFiles(const fs::path& dir, std::vector<std::string> names) {
    if (names.size() < 2 || isFileUrl(names.front())) return names;
    return newestFirst(dir, std::move(names));
}

std::vector<fs::path> getPhotosOfSet(const fs::path& setDir) {
    std::vector<std::string> names;
    for (auto& n : platform::files::listDirectory(setDir, true)) {
        // A temporary file left by an interrupted atomic write is no photo.
        if (platform::str::hasSuffix(n, ".tmp")) continue;
        std::error_code ec;
        // The status is that of the entry itself, so symbolic links and subdirectories drop out,
        // as does an entry whose status cannot be read.
        if (fs::is_regular_file(fs::symlink_status(setDir / n, ec))) names.push_back(std::move(n));
    }
    // Photo numbers are positions in this list, so the sort must come before the paths are built.
    names = getSortedListOfFiles(std::move(names));
    std::vector<fs::path> out;
    out.reserve(names.size());
    for (const auto& n : names) out.push_back(setDir / n);
    return out;
}

}  // namespace vd
