// Small sets of photos made in code for the store's tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace storetest {

// A valid 15-field record of photo n with the given marks.
std::string record(int n, const char* f4 = " xxxx", const char* f5 = " xxxx", int rate = 30);

// A 64 x 48 photo with the record as its UserComment (none when nullopt).
platform::Data photo(bool heic, const std::optional<std::string>& userComment);

// Writes photos zlt_<set>_001 .. into dir, one per record.
std::vector<std::filesystem::path> makeSet(const std::filesystem::path& dir, int setNumber,
                                           const std::vector<std::optional<std::string>>& records,
                                           bool heic = false);

platform::Data slurp(const std::filesystem::path& p);

}  // namespace storetest
