// Message authentication, randomness, the CPace pieces on ristretto255 and
// the encrypted streams of the local links.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform::crypto {

using Digest = std::array<std::uint8_t, 32>;
using Digest512 = std::array<std::uint8_t, 64>;

// HMAC-SHA256 of `message` under `key`.
Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);
// SHA-512 of `message`.
Digest512 sha512(std::span<const std::uint8_t> message);
// HMAC-SHA512 of `message` under `key` (any length).
Digest512 hmacSha512(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// Fills `out` from the system's cryptographic generator; false when it has
// no entropy to give (then `out` is zeroed).
bool randomBytes(std::span<std::uint8_t> out);

// Equality of two byte ranges in a time that depends only on their lengths.
bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Overwrites `bytes` so that the compiler cannot drop the write.
void wipe(std::span<std::uint8_t> bytes);

// CPace on ristretto255 with SHA-512 (the CFRG's balanced PAKE).
namespace cpace {
using Point = std::array<std::uint8_t, 32>;   // an encoded group element
using Scalar = std::array<std::uint8_t, 32>;  // little endian, below the group order

inline constexpr std::size_t kPointSize = 32;

// Each octet string with its LEB128 length in front, one after the other.
std::vector<std::uint8_t> prefixFreeCat(std::initializer_list<std::span<const std::uint8_t>> parts);
// The string hashed to the generator: DSI, PRS, the zero padding that fills
// SHA-512's first block, CI and sid, each with its length in front.
std::vector<std::uint8_t> generatorString(std::span<const std::uint8_t> prs, std::span<const std::uint8_t> ci,
                                          std::span<const std::uint8_t> sid);
// The generator: ristretto255's one-way map of SHA-512(generator string).
Point calculateGenerator(std::span<const std::uint8_t> prs, std::span<const std::uint8_t> ci,
                         std::span<const std::uint8_t> sid);
// A uniformly random non-zero scalar.
Scalar sampleScalar();
// y * X, or nothing when X is no valid encoding or the product is the identity.
std::optional<Point> scalarMultVfy(const Scalar& y, const Point& x);
// ISK = SHA-512(prefix_free_cat(DSI "_ISK", sid, K) || first message || second message),
// each message being prefix_free_cat(Y, AD) in the order they were sent.
Digest512 intermediateSessionKey(std::span<const std::uint8_t> sid, const Point& k,
                                 std::span<const std::uint8_t> firstMessage,
                                 std::span<const std::uint8_t> secondMessage);
}  // namespace cpace

// One direction of an encrypted, authenticated stream
// (crypto_secretstream_xchacha20poly1305): each message is sealed with a
// counter of its own, so a changed, dropped, replayed or reordered message
// fails to open.
inline constexpr std::size_t kStreamKeySize = 32;
inline constexpr std::size_t kStreamHeaderSize = 24;
inline constexpr std::size_t kStreamOverhead = 17;
using StreamKey = std::array<std::uint8_t, kStreamKeySize>;
using StreamHeader = std::array<std::uint8_t, kStreamHeaderSize>;

class StreamSealer {
  public:
    // A fresh stream under `key`; `header` is for the other side's opener.
    StreamSealer(const StreamKey& key, StreamHeader& header);
    ~StreamSealer();
    StreamSealer(const StreamSealer&) = delete;
    StreamSealer& operator=(const StreamSealer&) = delete;
    // Appends the sealed message (plain.size() + kStreamOverhead bytes) to `out`.
    void seal(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& out);
    // Writes the sealed message into `out`, which holds exactly
    // plain.size() + kStreamOverhead bytes and does not overlap `plain`.
    void sealInto(std::span<const std::uint8_t> plain, std::span<std::uint8_t> out);

  private:
    struct State;
    std::unique_ptr<State> s_;
};

class StreamOpener {
  public:
    StreamOpener(const StreamKey& key, const StreamHeader& header);
    ~StreamOpener();
    StreamOpener(const StreamOpener&) = delete;
    StreamOpener& operator=(const StreamOpener&) = delete;
    // False for a bad header.
    bool valid() const;
    // Appends the message's plain bytes to `out`; false (and nothing
    // appended) when it does not open, after which every message fails.
    bool open(std::span<const std::uint8_t> sealed, std::vector<std::uint8_t>& out);
    // Writes the message's plain bytes into `out`, which holds exactly
    // sealed.size() - kStreamOverhead bytes and does not overlap `sealed`;
    // false (and `out` unspecified) when it does not open.
    bool openInto(std::span<const std::uint8_t> sealed, std::span<std::uint8_t> out);

  private:
    struct State;
    std::unique_ptr<State> s_;
    bool broken_ = false;
};

}  // namespace platform::crypto
