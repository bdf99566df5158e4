// The data side of the set-index pass: the prune of the sets directory and
// the home window (six slots from the window offset) filled from disk.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <string>
#include <vector>

#include "store/SetFillingRegistry.h"

namespace platform::files {
struct EntryStatus;
}

namespace vd {

inline constexpr int kHomeWindowSlots = 6;
inline constexpr int kHomeRows = 4;

// What the set-index pass knows of the sets directory between passes: its
// listing newest first and, for every entry, its sorted entries. A
// directory's own modification time tells when its entries changed, so a
// pass lists only the directories whose time moved (and the sets directory
// itself only when a set was added, removed or renamed). A time that is too
// recent to tell a later change within the same clock tick apart is not
// trusted: that directory is listed again at the next pass.
class SetIndexCache {
  public:
    struct Set {
        std::int64_t mtimeSec = 0, mtimeNsec = 0;
        bool hasDate = false;
        bool trusted = false;  // the entries can be reused while the time stays
        bool link = false;     // a link is listed at every pass (its own time says nothing)
        std::vector<std::string> entries;  // ascending name order, hidden entries skipped
    };

    // Brings the index up to date with `vududadoroDir` (one lstat per entry,
    // listings only of what changed) and returns the set names newest first
    // by each entry's date, equal dates by name, undated entries last.
    const std::vector<std::string>& refresh(const std::filesystem::path& vududadoroDir);

    // The refresh of a wheel step: when neither the sets directory nor the
    // sets `names` changed since the last refresh, the index stays as it is
    // (a few lstat calls, no listing); otherwise a full refresh.
    const std::vector<std::string>& refreshFor(const std::filesystem::path& vududadoroDir,
                                               const std::vector<std::string>& names);

    const std::vector<std::string>& listing() const { return listing_; }
    const Set* find(const std::string& name) const;
    // Forgets one entry (after its removal) and the sets directory's listing.
    void forget(const std::string& name);
    // Directory listings done so far (the sets directory and set directories).
    std::size_t listings() const { return listings_; }

  private:
    bool unchanged(const std::filesystem::path& vududadoroDir, const std::vector<std::string>& names) const;
    // The steps of refresh: the index emptied when the sets directory is
    // missing; the sets directory listed again when its time moved (the sets
    // no longer in it forgotten); one entry's date read and its entries
    // listed again when it moved.
    void forgetAll();
    void relistWhenChanged(const std::filesystem::path& vududadoroDir, const platform::files::EntryStatus& top,
                           std::int64_t now);
    const Set& noteEntry(const std::string& name, const std::string& path, std::int64_t now);
    std::filesystem::path dir_;
    std::int64_t topSec_ = 0, topNsec_ = 0;
    bool topTrusted_ = false;
    std::vector<std::string> names_;    // the sets directory's entries as listed
    std::vector<std::string> listing_;  // newest first
    std::unordered_map<std::string, Set> sets_;
    std::size_t listings_ = 0;
};

// Removes every entry of `vududadoroDir` (from `listing`, in order) whose
// directory listing has no entry (hidden ones not counted): an empty set
// directory, or an entry that is no readable directory. A set of one photo
// stays (a received one-item container, a share of one picked photo), so no
// photo a person chose is lost. The directories being filled are left alone;
// then `documentsDir`/".Trash" is removed.
// The count is taken again under the registry's lock right before a
// removal, so a set that a writer filled meanwhile stays. With a `cache`
// refreshed for this listing, its counts are used for the first look. True
// when an entry of the sets directory was removed.
bool pruneSetsDirectory(const std::filesystem::path& vududadoroDir, const std::filesystem::path& documentsDir,
                        const std::vector<std::string>& listing,
                        SetFillingRegistry& registry = SetFillingRegistry::shared(),
                        SetIndexCache* cache = nullptr);

// The home window: slot k (1..6) holds the set at index blPtrOffset + k - 1.
// Numbered families are indexed by their number; index 0 is unused.
struct HomeWindow {
    std::array<std::string, 7> pathToSubDir;              // "" when empty
    std::array<std::string, 7> nameOfFirstPhotoInSubDir;  // "" when empty
    std::array<std::vector<std::string>, 7> ptrsToPhotosInSubDir;
    std::array<bool, 7> slotFilled{};
    std::string nameOfSubDirForSet1;                          // "" when slot 1 is empty
    std::array<std::int32_t, 5> numOfFilesInDocsDirForSet{};  // rows 1..4
    std::array<bool, 5> nameFieldEnabledForSet{};
    std::array<bool, 5> lengthFieldEnabledForSet{};
};

// Clears the row data and the slot paths and first photos; keeps the photo
// lists of the slots (an empty slot leaves its previous list in place).
void clearHomeWindow(HomeWindow& w);

// Fills the slots of `w` for the list and offset (after clearHomeWindow).
// A set directory that lists no entry leaves its slot empty. The entries
// come from `cache` when it knows the set (no listing), else from disk.
void fillHomeWindow(HomeWindow& w, const std::filesystem::path& vududadoroDir,
                    const std::vector<std::string>& listOfFilesInDocsDir, std::int32_t blPtrOffset,
                    const SetIndexCache* cache = nullptr);

// The entries of a set directory in ascending name order, hidden ones (the
// temporary files of writes in progress or interrupted) skipped.
std::vector<std::string> sortedEntriesOfSet(const std::filesystem::path& setDir);

}  // namespace vd
