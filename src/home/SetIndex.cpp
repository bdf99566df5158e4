/*
 * Keeps the list of sets, newest first, and the sorted entries of each set, reading directories
 * again only when their modification times moved or cannot be relied on yet. refreshFor answers
 * from the cache if nothing changed, else refresh checks the sets directory, then each entry, and
 * sorts. pruneSetsDirectory and fillHomeWindow use the cached entries to save disk reads.
 * clearHomeWindow has to run before fillHomeWindow, which skips slots without a set and does not
 * empty them.
 */
#include "home/SetIndex.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <unordered_map>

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

using platform::files::EntryStatus;
using platform::files::Links;

// A directory changed at 10.4 s and read at 11.0 s is only 0.6 s old, so its time is not relied on
// and the next refresh reads it again; from 11.4 s on it is. A time in the future gives a negative
// age and is not relied on either.
bool trustedTime(const EntryStatus& st, std::int64_t now) {
    const std::int64_t t = st.modified.seconds * 1000000000 + st.modified.nanoseconds;
    return now - t >= kTrustAfterNsec;
}

// Keeps a name appended to the sets directory inside it: an empty name would mean the directory
// itself, ".." its parent.
bool isPlainEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::size_t visibleEntryCount(const fs::path& p) {
    return platform::files::listDirectory(p, true).size();
}

}  // namespace

// The pointer holds until the set is forgotten or a new listing rebuilds the map.
const SetIndexCache::Set* SetIndexCache::find(const std::string& name) const {
    auto it = sets_.find(name);
    return it == sets_.end() ? nullptr : &it->second;
}

void SetIndexCache::forget(const std::string& name) {
    sets_.erase(name);
    // Forces the next refresh to list the directory again; until then names_ and listing_ still
    // hold the name.
    topTrusted_ = false;
}

// Costs one status for the directory and one for each name, with no listing. The sets need their
// own check because a photo added to a set moves that set's time, not the time of the directory
// above. Sets missing from names are not looked at.
bool SetIndexCache::unchanged(const fs::path& dir, const std::vector<std::string>& names) const {
    if (dir != dir_ || !topTrusted_) return false;
    auto top = platform::files::entryStatus(dir, Links::follow);
    if (!top || top->modified.seconds != topSec_ || top->modified.nanoseconds != topNsec_) return false;
    for (const auto& n : names) {
        const Set* e = find(n);
        // A link's own time says nothing about its target, so one link among the names is enough
        // to ask for a full refresh.
        if (!e || !e->trusted || e->link) return false;
        auto st = platform::files::entryStatus(dir / n, Links::refuse);
        if (!st || st->modified.seconds != e->mtimeSec || st->modified.nanoseconds != e->mtimeNsec) return false;
    }
    return true;
}

const std::vector<std::string>& SetIndexCache::refreshFor(const fs::path& dir,
                                                         const std::vector<std::string>& names) {
    if (unchanged(dir, names)) return listing_;
    return refresh(dir);
}

namespace {

// One entry's date as the pass reads it: its own status, or a link's target's.
struct EntryDate {
    EntryStatus st;
    bool hasDate = false, link = false;
};

// An entry that cannot be read, or a link whose target is gone, comes back without a date and is
// sorted last.
EntryDate readEntryDate(const std::string& path) {
    EntryDate d;
    if (auto own = platform::files::entryStatus(path, Links::refuse)) {
        d.link = own->kind == EntryStatus::Kind::link;
        // A link's date is its target's, as the listing of its entries is.
        if (d.link) {
            auto target = platform::files::entryStatus(path, Links::follow);
            d.hasDate = target.has_value();
            if (target) d.st = *target;
        } else {
            d.hasDate = true;
            d.st = *own;
        }
    }
    return d;
}

// A set's place in the listing: newest first, equal dates by name, undated last.
struct ListingKey {
    const std::string* name;
    std::int64_t sec, nsec;
    bool hasDate;
};

// Times of 100 s 5 ns, 100 s 9 ns and 90 s come out as 100 s 9 ns, 100 s 5 ns, 90 s. The name
// decides between equal dates, so the order does not depend on how the file system lists them.
void sortNewestFirst(std::vector<ListingKey>& keys) {
    if (keys.size() < 2) return;
    std::stable_sort(keys.begin(), keys.end(), [](const ListingKey& x, const ListingKey& y) {
        if (x.hasDate != y.hasDate) return x.hasDate;
        if (x.hasDate && (x.sec != y.sec || x.nsec != y.nsec))
            return x.sec != y.sec ? x.sec > y.sec : x.nsec > y.nsec;
        return *x.name < *y.name;
    });
}

}  // namespace

void SetIndexCache::forgetAll() {
    names_.clear();
    listing_.clear();
    sets_.clear();
    topTrusted_ = false;
}

// The caller read top before this listing, so a change in between leaves an older time stored here
// and shows up as a difference on the next refresh.
void SetIndexCache::relistWhenChanged(const fs::path& dir, const EntryStatus& top, std::int64_t now) {
    if (topTrusted_ && top.modified.seconds == topSec_ && top.modified.nanoseconds == topNsec_) return;
    names_ = platform::files::listDirectory(dir, true);
    ++listings_;
    topSec_ = top.modified.seconds;
    topNsec_ = top.modified.nanoseconds;
    topTrusted_ = trustedTime(top, now);
    // Entries that went are forgotten.
    std::unordered_map<std::string, Set> kept;
    kept.reserve(names_.size());
    for (const auto& name : names_) {
        auto it = sets_.find(name);
        // Sets still present keep their cached entries, so a new set does not cause the others to
        // be listed again.
        if (it != sets_.end()) kept.emplace(name, std::move(it->second));
    }
    sets_ = std::move(kept);
}

const SetIndexCache::Set& SetIndexCache::noteEntry(const std::string& name, const std::string& path,
                                                   std::int64_t now) {
    const EntryDate d = readEntryDate(path);
    Set& e = sets_[name];
    // Cached entries stand only if the time was old enough when read and is still the same. Links
    // never pass, so a link to a directory is listed on every refresh.
    const bool same = e.trusted && !d.link && !e.link && d.hasDate && e.hasDate &&
                      e.mtimeSec == d.st.modified.seconds && e.mtimeNsec == d.st.modified.nanoseconds;
    if (!same) {
        e.link = d.link;
        e.hasDate = d.hasDate;
        e.mtimeSec = d.hasDate ? d.st.modified.seconds : 0;
        e.mtimeNsec = d.hasDate ? d.st.modified.nanoseconds : 0;
        e.entries.clear();
        // Anything but a directory keeps an empty entry list, which fillHomeWindow passes over.
        if (d.hasDate && d.st.kind == EntryStatus::Kind::directory) {
            e.entries = sortedEntriesOfSet(path);
            ++listings_;
        }
        e.trusted = d.hasDate && trustedTime(d.st, now);
    }
    return e;
}

const std::vector<std::string>& SetIndexCache::refresh(const fs::path& dir) {
    // Taken before any status is read, so a slow pass can only make times look younger and never
    // relies on one too early.
    const std::int64_t now = wallNowNsec();
    if (dir != dir_) {
        dir_ = dir;
        sets_.clear();
        names_.clear();
        topTrusted_ = false;
    }
    // The sets directory itself (a link to it is followed, as its listing is).
    auto topStatus = platform::files::entryStatus(dir, Links::follow);
    if (!topStatus || topStatus->kind != EntryStatus::Kind::directory) {
        // A missing sets directory gives an empty listing, not the last known one.
        forgetAll();
        return listing_;
    }
    relistWhenChanged(dir, *topStatus, now);

    // Every entry's date (one lstat each), its entries listed again only when it moved.
    std::vector<ListingKey> keys;
    keys.reserve(names_.size());
    std::string path = dir.string();
    if (path.empty() || path.back() != '/') path += '/';
    const size_t base = path.size();
    for (const auto& name : names_) {
        // One string serves all entries: it is cut back to the directory with its slash, then the
        // next name is added.
        path.resize(base);
        path += name;
        const Set& e = noteEntry(name, path, now);
        // The key points into names_, which must not change until the sorted names are copied to
        // listing_ below.
        keys.push_back({&name, e.mtimeSec, e.mtimeNsec, e.hasDate});
    }

    sortNewestFirst(keys);
    listing_.clear();
    listing_.reserve(keys.size());
    for (const ListingKey& k : keys) listing_.push_back(*k.name);
    return listing_;
}

// Removes sets without entries, then the .Trash directory. The result speaks of sets only. forget
// leaves the cache's listing alone, so that listing may be the one looped over here.
bool pruneSetsDirectory(const fs::path& vududadoroDir, const fs::path& documentsDir,
                        const std::vector<std::string>& listing, SetFillingRegistry& registry,
                        SetIndexCache* cache) {
    bool removed = false;
    for (const auto& name : listing) {
        if (!isPlainEntryName(name)) continue;
        const SetIndexCache::Set* known = cache ? cache->find(name) : nullptr;
        // Cached entries are enough to keep a set without a disk read, but not to remove one: an
        // empty cached list still leads to the count under the lock.
        if (known && !known->entries.empty()) continue;
        const fs::path p = vududadoroDir / name;
        if (!known && visibleEntryCount(p) > 0) continue;
        // Counted again under the registry's lock: a writer may have filled the set meanwhile.
        if (registry.removeUnlessFilling(p, [](const fs::path& d) { return visibleEntryCount(d) == 0; })) {
            removed = true;
            if (cache) cache->forget(name);
        }
    }
    std::error_code ec;
    const fs::path trash = documentsDir / ".Trash";
    // symlink_status does not follow links, so a .Trash link with a missing target is found too,
    // and remove_all then deletes the link itself.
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

// Used for cached and uncached sets alike, so the first photo is the same either way.
std::vector<std::string> sortedEntriesOfSet(const fs::path& setDir) {
    return getSortedListOfFiles(platform::files::listDirectory(setDir, true));
}

void fillHomeWindow(HomeWindow& w, const fs::path& vududadoroDir, const std::vector<std::string>& list,
                    std::int32_t blPtrOffset, const SetIndexCache* cache) {
    const std::int64_t count = static_cast<std::int64_t>(list.size());
    for (int k = 1; k <= kHomeWindowSlots; ++k) {
        // Worked out in 64 bits so that a large offset cannot overflow. With offset 2 and four
        // sets, slots 1 and 2 take indexes 2 and 3 and slot 3 stays unfilled; with offset -1, slot
        // 1 stays unfilled and slot 2 takes the newest set.
        const std::int64_t i = static_cast<std::int64_t>(blPtrOffset) + k - 1;
        if (i < 0 || i >= count) continue;
        const std::string setPath = (vududadoroDir / list[static_cast<size_t>(i)]).string();
        const SetIndexCache::Set* known = cache ? cache->find(list[static_cast<size_t>(i)]) : nullptr;
        const std::vector<std::string> entries = known ? known->entries : sortedEntriesOfSet(setPath);
        // An empty set leaves its slot unfilled; later sets do not move up, so slot and list index
        // stay in step.
        if (entries.empty()) continue;
        w.slotFilled[k] = true;
        w.pathToSubDir[k] = setPath;
        w.nameOfFirstPhotoInSubDir[k] = entries.front();
        if (k == 1) w.nameOfSubDirForSet1 = list[static_cast<size_t>(i)];
        std::vector<std::string> photos;
        photos.reserve(entries.size());
        for (const auto& e : entries) photos.push_back(setPath + "/" + e);
        w.ptrsToPhotosInSubDir[k] = std::move(photos);
        // Slots past the rows get paths and photos but have no name or count field to enable.
        if (k <= kHomeRows) {
            w.nameFieldEnabledForSet[k] = true;
            w.numOfFilesInDocsDirForSet[k] = static_cast<std::int32_t>(entries.size());
            w.lengthFieldEnabledForSet[k] = true;
        }
    }
}

}  // namespace vd
