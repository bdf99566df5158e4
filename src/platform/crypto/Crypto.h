// Message authentication and randomness for the local links.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform::crypto {

using Digest = std::array<std::uint8_t, 32>;

// HMAC-SHA256 of `message` under `key`.
Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// Fills `out` from the system's cryptographic generator; false when it has
// no entropy to give (then `out` is zeroed).
bool randomBytes(std::span<std::uint8_t> out);

// Equality of two byte ranges in a time that depends only on their lengths.
bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Overwrites `bytes` so that the compiler cannot drop the write.
void wipe(std::span<std::uint8_t> bytes);

}  // namespace platform::crypto
