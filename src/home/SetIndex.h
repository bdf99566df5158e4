// The data side of the set-index pass: the prune of the sets directory and
// the home window (six slots from the window offset) filled from disk.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "store/SetFillingRegistry.h"

namespace vd {

inline constexpr int kHomeWindowSlots = 6;
inline constexpr int kHomeRows = 4;

// Entry counts of set directories by their modification time, so that a pass
// re-reads only the directories that changed since the last one.
struct SetDirectoryCountCache {
    struct Entry {
        std::int64_t mtimeSec = 0, mtimeNsec = 0;
        size_t count = 0;
    };
    std::map<std::string, Entry> byPath;
};

// Removes every entry of `vududadoroDir` (from `listing`, in order) whose
// directory listing has fewer than 2 entries, except the directories being
// filled, then removes `documentsDir`/".Trash". True when an entry of the sets
// directory was removed.
bool pruneSetsDirectory(const std::filesystem::path& vududadoroDir, const std::filesystem::path& documentsDir,
                        const std::vector<std::string>& listing,
                        SetFillingRegistry& registry = SetFillingRegistry::shared(),
                        SetDirectoryCountCache* cache = nullptr);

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
// A set directory that lists no entry leaves its slot empty.
void fillHomeWindow(HomeWindow& w, const std::filesystem::path& vududadoroDir,
                    const std::vector<std::string>& listOfFilesInDocsDir, std::int32_t blPtrOffset);

// The entries of a set directory in ascending name order (hidden ones included).
std::vector<std::string> sortedEntriesOfSet(const std::filesystem::path& setDir);

}  // namespace vd
