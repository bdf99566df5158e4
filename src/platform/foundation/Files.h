// Small file helpers: whole-file reads and atomic writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::files {

std::optional<std::vector<std::uint8_t>> readAll(const std::filesystem::path& p, size_t maxBytes = SIZE_MAX);

// Writes `bytes` to a unique temporary name in the destination's directory,
// flushes it and renames it over `dest`. On failure the temporary file is
// removed and `dest` is left as it was.
bool writeAtomically(const std::filesystem::path& dest, const void* bytes, size_t length,
                     unsigned mode = 0644);

// A unique, hidden temporary path in the same directory as `dest` (not created).
std::filesystem::path temporarySibling(const std::filesystem::path& dest);

// Removes every entry inside `dir` but not `dir` itself. Symbolic links are
// removed as links; their targets are never touched. Returns the number of
// top-level entries removed.
size_t emptyDirectory(const std::filesystem::path& dir);

// The entries of a directory by name (hidden ones included unless skipHidden);
// an unreadable directory gives an empty list.
std::vector<std::string> listDirectory(const std::filesystem::path& dir, bool skipHidden = false);

}  // namespace platform::files
