// The LZ4 stream of the lossless files and the preview stream:
//   "bv41" u32-LE decoded size, u32-LE encoded size, a raw LZ4 block
//   "bv4-" u32-LE size, the bytes as they are
//   "bv4$" the end
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::compression {

// The largest decoded size a lossless frame has (4032 x 3024 x 3).
inline constexpr std::size_t kMaxLosslessFrameBytes = 36'578'304;
// Input bytes per encoded block.
inline constexpr std::size_t kLz4BlockInput = 64 * 1024;

// What encoding `n` bytes can take at most (every block stored as "bv4-").
std::size_t lz4StreamWorstCase(std::size_t n);

// Encodes `src` into `dst` in independent blocks; a block that does not
// shrink is stored as it is. Returns the stream's length, or nothing when it
// does not fit `capacity`.
std::optional<std::size_t> encodeLz4Stream(const std::uint8_t* src, std::size_t n, std::uint8_t* dst,
                                           std::size_t capacity);
std::vector<std::uint8_t> encodeLz4Stream(const std::uint8_t* src, std::size_t n, std::size_t capacity);

// Decodes a stream into `dst`. Blocks may refer to the output before them.
// Every size is checked against the input left and `capacity` before
// anything is copied; each "bv41" block must give exactly its declared size;
// decoding stops at "bv4$". Nothing on any failure (no end marker included).
std::optional<std::size_t> decodeLz4Stream(const std::uint8_t* src, std::size_t n, std::uint8_t* dst,
                                           std::size_t capacity);
std::optional<std::vector<std::uint8_t>> decodeLz4Stream(const std::uint8_t* src, std::size_t n,
                                                         std::size_t capacity = kMaxLosslessFrameBytes);

}  // namespace platform::compression
