#include "home/SetIndex.h"

#include <system_error>

#include "platform/foundation/Files.h"
#include "store/SetLists.h"

namespace vd {
namespace fs = std::filesystem;

bool pruneSetsDirectory(const fs::path& vududadoroDir, const fs::path& documentsDir,
                        const std::vector<std::string>& listing, SetFillingRegistry& registry,
                        SetDirectoryCountCache* cache) {
    bool removed = false;
    std::map<std::string, SetDirectoryCountCache::Entry> seen;
    for (const auto& name : listing) {
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
        const fs::path p = vududadoroDir / name;
        const auto mtime = platform::files::realDirectoryModificationTime(p);
        const bool haveTime = mtime.has_value();
        const std::int64_t sec = haveTime ? mtime->seconds : 0;
        const std::int64_t nsec = haveTime ? mtime->nanoseconds : 0;
        if (cache && haveTime) {
            auto it = cache->byPath.find(p.string());
            if (it != cache->byPath.end() && it->second.mtimeSec == sec && it->second.mtimeNsec == nsec &&
                it->second.count >= 2) {
                seen.emplace(p.string(), it->second);
                continue;
            }
        }
        const size_t count = platform::files::listDirectory(p).size();
        if (count >= 2) {
            if (haveTime) seen.emplace(p.string(), SetDirectoryCountCache::Entry{sec, nsec, count});
            continue;
        }
        if (registry.removeUnlessFilling(p)) removed = true;
    }
    if (cache) cache->byPath = std::move(seen);
    std::error_code ec;
    const fs::path trash = documentsDir / ".Trash";
    if (fs::exists(fs::symlink_status(trash, ec))) fs::remove_all(trash, ec);
    return removed;
}

void clearHomeWindow(HomeWindow& w) {
    for (int k = 1; k <= kHomeWindowSlots; ++k) {
        w.pathToSubDir[k].clear();
        w.nameOfFirstPhotoInSubDir[k].clear();
        w.slotFilled[k] = false;
    }
    for (int k = 1; k <= kHomeRows; ++k) {
        w.nameFieldEnabledForSet[k] = false;
        w.lengthFieldEnabledForSet[k] = false;
        w.numOfFilesInDocsDirForSet[k] = 0;
    }
    w.nameOfSubDirForSet1.clear();
}

std::vector<std::string> sortedEntriesOfSet(const fs::path& setDir) {
    return getSortedListOfFiles(platform::files::listDirectory(setDir));
}

void fillHomeWindow(HomeWindow& w, const fs::path& vududadoroDir, const std::vector<std::string>& list,
                    std::int32_t blPtrOffset) {
    const std::int64_t count = static_cast<std::int64_t>(list.size());
    for (int k = 1; k <= kHomeWindowSlots; ++k) {
        const std::int64_t i = static_cast<std::int64_t>(blPtrOffset) + k - 1;
        if (i < 0 || i >= count) continue;
        const std::string setPath = (vududadoroDir / list[static_cast<size_t>(i)]).string();
        std::vector<std::string> entries = sortedEntriesOfSet(setPath);
        if (entries.empty()) continue;
        w.slotFilled[k] = true;
        w.pathToSubDir[k] = setPath;
        w.nameOfFirstPhotoInSubDir[k] = entries.front();
        if (k == 1) w.nameOfSubDirForSet1 = list[static_cast<size_t>(i)];
        std::vector<std::string> photos;
        photos.reserve(entries.size());
        for (const auto& e : entries) photos.push_back(setPath + "/" + e);
        w.ptrsToPhotosInSubDir[k] = std::move(photos);
        if (k <= kHomeRows) {
            w.nameFieldEnabledForSet[k] = true;
            w.numOfFilesInDocsDirForSet[k] = static_cast<std::int32_t>(entries.size());
            w.lengthFieldEnabledForSet[k] = true;
        }
    }
}

}  // namespace vd
