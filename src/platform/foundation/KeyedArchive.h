// Keyed archives: the binary property list of the "NSKeyedArchiver" form in
// which the lossless files keep a photo's metadata dictionary.
//
// The unarchiver is restricted: it takes only "bplist00" data whose
// "$archiver" is "NSKeyedArchiver", "$version" 100000 and "$top" "root" a UID;
// the objects may be dictionaries, arrays, strings, numbers, booleans, data and
// dates; nesting at most 32 deep, at most 65,536 objects, every UID in range,
// no cycles. Anything else gives no result.
#pragma once

#include <optional>

#include "platform/foundation/Value.h"

namespace platform::archive {

inline constexpr int kMaxArchiveDepth = 32;
inline constexpr std::size_t kMaxArchiveObjects = 65536;

// The archive of `root` (any Value but Null). Empty for a tree deeper than
// kMaxArchiveDepth.
Data archivedData(const Value& root);

std::optional<Value> unarchive(const std::uint8_t* bytes, std::size_t length) noexcept;
inline std::optional<Value> unarchive(const Data& d) noexcept { return unarchive(d.data(), d.size()); }

}  // namespace platform::archive
