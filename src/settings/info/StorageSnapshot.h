// The storage text: the total size of every set and the ten largest sets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vd::menu {

struct SetSize {
    std::int32_t setNumber = 0;
    std::int32_t mib = 0;
};

struct StorageRanks {
    std::int64_t totalMiB = 0;
    std::array<SetSize, 10> ranks{};  // largest first; an empty rank is (0, 0)
};

// Ranks the sets in list order: each goes in above the first smaller rank, so
// of two equal sizes the one listed first stays above.
StorageRanks rankSetsBySize(const std::vector<SetSize>& setsInListOrder);

// "\n\n⚫︎ ALL Photo Sets : %0d MB", then per rank k "\n\n⚫︎ Set #%0d : %0d MB"
// when k is 1 or at least k sets were listed (`listed`), else "\n".
std::string storageText(const StorageRanks& r, std::size_t listed);

// The bullet of every line: U+26AB with the text-presentation selector.
inline constexpr const char* kBullet = "\u26AB\uFE0E";

// The navigation guide (mode 0 of the text view).
std::string navigationText();

}  // namespace vd::menu
