// Small sets of photos made in code for the player's tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace playertest {

// A valid 15-field record of photo n with the given marks.
std::string record(int n, const char* f4 = " xxxx", const char* f5 = " xxxx");

// A 64 x 48 photo (its pixels depend on n) carrying the record as its UserComment.
platform::Data photo(bool heic, int n, const std::optional<std::string>& userComment);

// Writes `count` photos named by `name(i)` (i from 1) into dir.
std::vector<std::filesystem::path> makeSet(const std::filesystem::path& dir, int setNumber, int count,
                                           bool heic = false, const std::string& prefix = "zlt_");

}  // namespace playertest
