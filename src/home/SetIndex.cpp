#include "home/SetIndex.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/foundation/Files.h"
#include "store/SetLists.h"

namespace vd {
namespace fs = std::filesystem;

namespace {

// A directory time this close to the moment it was read may be shared with
// a change that follows within the same clock tick of the file system.
constexpr std::int64_t kTrustAfterNsec = 1000000000;

std::int64_t wallNowNsec() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool trustedTime(const struct stat& st, std::int64_t now) {
    const std::int64_t t = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return now - t >= kTrustAfterNsec;
}

bool isPlainEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::size_t visibleEntryCount(const fs::path& p) {
    return platform::files::listDirectory(p, true).size();
}

}  // namespace

const SetIndexCache::Set* SetIndexCache::find(const std::string& name) const {
    auto it = sets_.find(name);
    return it == sets_.end() ? nullptr : &it->second;
}

void SetIndexCache::forget(const std::string& name) {
    sets_.erase(name);
    topTrusted_ = false;
}

bool SetIndexCache::unchanged(const fs::path& dir, const std::vector<std::string>& names) const {
    if (dir != dir_ || !topTrusted_) return false;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || st.st_mtim.tv_sec != topSec_ || st.st_mtim.tv_nsec != topNsec_)
        return false;
    for (const auto& n : names) {
        const Set* e = find(n);
        if (!e || !e->trusted || e->link) return false;
        if (::lstat((dir / n).c_str(), &st) != 0 || st.st_mtim.tv_sec != e->mtimeSec ||
            st.st_mtim.tv_nsec != e->mtimeNsec)
            return false;
    }
    return true;
}

const std::vector<std::string>& SetIndexCache::refreshFor(const fs::path& dir,
                                                         const std::vector<std::string>& names) {
    if (unchanged(dir, names)) return listing_;
    return refresh(dir);
}

const std::vector<std::string>& SetIndexCache::refresh(const fs::path& dir) {
    const std::int64_t now = wallNowNsec();
    if (dir != dir_) {
        dir_ = dir;
        sets_.clear();
        names_.clear();
        topTrusted_ = false;
    }
    // The sets directory itself (a link to it is followed, as its listing is).
    struct stat top {};
    if (::stat(dir.c_str(), &top) != 0 || !S_ISDIR(top.st_mode)) {
        names_.clear();
        listing_.clear();
        sets_.clear();
        topTrusted_ = false;
        return listing_;
    }
    if (!(topTrusted_ && top.st_mtim.tv_sec == topSec_ && top.st_mtim.tv_nsec == topNsec_)) {
        names_ = platform::files::listDirectory(dir, true);
        ++listings_;
        topSec_ = top.st_mtim.tv_sec;
        topNsec_ = top.st_mtim.tv_nsec;
        topTrusted_ = trustedTime(top, now);
    }

    std::map<std::string, Set> next;
    for (const auto& name : names_) {
        const fs::path p = dir / name;
        struct stat st {};
        Set e;
        if (::lstat(p.c_str(), &st) == 0) {
            e.link = S_ISLNK(st.st_mode);
            // A link's date is its target's, as the listing of its entries is.
            struct stat target {};
            if (e.link && ::stat(p.c_str(), &target) == 0) st = target;
            if (!e.link || target.st_mode != 0) {
                e.hasDate = true;
                e.mtimeSec = st.st_mtim.tv_sec;
                e.mtimeNsec = st.st_mtim.tv_nsec;
            }
        }
        auto old = sets_.find(name);
        if (old != sets_.end() && old->second.trusted && !e.link && !old->second.link && e.hasDate &&
            old->second.hasDate && old->second.mtimeSec == e.mtimeSec && old->second.mtimeNsec == e.mtimeNsec) {
            next.emplace(name, std::move(old->second));
            continue;
        }
        if (e.hasDate && (S_ISDIR(st.st_mode))) {
            e.entries = sortedEntriesOfSet(p);
            ++listings_;
        }
        e.trusted = e.hasDate && trustedTime(st, now);
        next.emplace(name, std::move(e));
    }
    sets_ = std::move(next);

    listing_ = names_;
    if (listing_.size() >= 2) {
        std::stable_sort(listing_.begin(), listing_.end(), [&](const std::string& a, const std::string& b) {
            const Set& x = sets_.at(a);
            const Set& y = sets_.at(b);
            if (x.hasDate != y.hasDate) return x.hasDate;
            if (x.hasDate && (x.mtimeSec != y.mtimeSec || x.mtimeNsec != y.mtimeNsec))
                return x.mtimeSec != y.mtimeSec ? x.mtimeSec > y.mtimeSec : x.mtimeNsec > y.mtimeNsec;
            return a < b;
        });
    }
    return listing_;
}

bool pruneSetsDirectory(const fs::path& vududadoroDir, const fs::path& documentsDir,
                        const std::vector<std::string>& listing, SetFillingRegistry& registry,
                        SetIndexCache* cache) {
    bool removed = false;
    for (const auto& name : listing) {
        if (!isPlainEntryName(name)) continue;
        const fs::path p = vududadoroDir / name;
        const SetIndexCache::Set* known = cache ? cache->find(name) : nullptr;
        const std::size_t count = known ? known->entries.size() : visibleEntryCount(p);
        if (count >= 2) continue;
        // Counted again under the registry's lock: a writer may have filled the set meanwhile.
        if (registry.removeUnlessFilling(p, [](const fs::path& d) { return visibleEntryCount(d) < 2; })) {
            removed = true;
            if (cache) cache->forget(name);
        }
    }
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
    return getSortedListOfFiles(platform::files::listDirectory(setDir, true));
}

void fillHomeWindow(HomeWindow& w, const fs::path& vududadoroDir, const std::vector<std::string>& list,
                    std::int32_t blPtrOffset, const SetIndexCache* cache) {
    const std::int64_t count = static_cast<std::int64_t>(list.size());
    for (int k = 1; k <= kHomeWindowSlots; ++k) {
        const std::int64_t i = static_cast<std::int64_t>(blPtrOffset) + k - 1;
        if (i < 0 || i >= count) continue;
        const std::string setPath = (vududadoroDir / list[static_cast<size_t>(i)]).string();
        const SetIndexCache::Set* known = cache ? cache->find(list[static_cast<size_t>(i)]) : nullptr;
        const std::vector<std::string> entries = known ? known->entries : sortedEntriesOfSet(setPath);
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
