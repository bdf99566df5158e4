// The display name of the desktop-viewer and peer sessions, which is their
// DNS-SD instance name: one label of 1 to 63 bytes (UTF-8, counted in bytes).
#pragma once

#include <cstddef>
#include <string_view>

namespace vd {

inline constexpr std::size_t kMaxPeerNameBytes = 63;

inline bool validPeerName(std::string_view name) { return !name.empty() && name.size() <= kMaxPeerNameBytes; }

// The message a command line gives for a name that is not valid.
inline constexpr const char* kPeerNameError = "--peer-name needs a name of 1 to 63 bytes";

}  // namespace vd
