// Property-list files (XML and binary) to and from Value.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform::plist {

// Parses XML or binary plist bytes; nullopt for anything malformed. Outside
// input: no input aborts or throws. The binary form is read with bounds by
// this module (strings holding U+0000 or unpaired surrogates are malformed);
// dates keep their full range in both forms.
std::optional<Value> parse(const void* bytes, size_t length) noexcept;
// The file must be a regular file (opened without blocking) of at most maxBytes.
std::optional<Value> readFile(const std::filesystem::path& path, size_t maxBytes = 64u << 20) noexcept;

std::string toXml(const Value& v);
Data toBinary(const Value& v);

// Writes the XML form to a temporary file beside `path`, then renames it over
// `path`; the old file survives any failure. `mode` is the new file's mode.
bool writeXmlAtomically(const std::filesystem::path& path, const Value& v, unsigned mode = 0600);

}  // namespace platform::plist
