#include "platform/compression/Lz4Stream.h"

#include <lz4.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace platform::compression {

namespace {
constexpr std::uint8_t kCompressed[4] = {'b', 'v', '4', '1'};
constexpr std::uint8_t kRaw[4] = {'b', 'v', '4', '-'};
constexpr std::uint8_t kEnd[4] = {'b', 'v', '4', '$'};
constexpr std::size_t kDictionary = 64 * 1024;
constexpr int kMaxAcceleration = 64;

void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
}  // namespace

std::size_t lz4StreamWorstCase(std::size_t n) {
    std::size_t blocks = (n + kLz4BlockInput - 1) / kLz4BlockInput;
    return n + blocks * 8 + 4;
}

std::optional<std::size_t> encodeLz4Stream(const std::uint8_t* src, std::size_t n, std::uint8_t* dst,
                                           std::size_t capacity) {
    // One state for every block; each block is compressed on its own (no
    // dictionary). After a block that shrank well the next one goes through
    // LZ4's one-block call with room for its worst case, LZ4's fastest path
    // (the streaming call after a fast reset searches with its external-
    // dictionary checks and a bounded output, about a fifth slower on such
    // frames). Otherwise the streaming call with the block's own size as the
    // bound gives up early on data that hardly compresses.
    std::unique_ptr<LZ4_stream_t, decltype(&LZ4_freeStream)> stream(LZ4_createStream(), LZ4_freeStream);
    if (!stream) return std::nullopt;
    // After a block that did not shrink the next one is searched with growing
    // steps, as liblz4 does inside one block over data without matches; a
    // block that shrinks returns to the full search.
    int acceleration = 1;
    bool compressible = false;
    std::size_t out = 0;
    for (std::size_t at = 0; at < n; at += kLz4BlockInput) {
        const std::size_t len = std::min(kLz4BlockInput, n - at);
        // A compressed block is kept only when it is smaller than the bytes.
        if (capacity >= out && capacity - out > 12) {
            const std::size_t avail = capacity - out - 12;
            const auto bound = static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(len)));
            int got = 0;
            if (compressible && avail >= bound) {
                got = LZ4_compress_fast_extState(stream.get(), reinterpret_cast<const char*>(src + at),
                                                 reinterpret_cast<char*>(dst + out + 12), static_cast<int>(len),
                                                 static_cast<int>(bound), acceleration);
                if (got > 0 && static_cast<std::size_t>(got) >= len) got = 0;  // the raw block below replaces it
            } else if (const int room = static_cast<int>(std::min(avail, len - 1)); room > 0) {
                LZ4_resetStream_fast(stream.get());
                got = LZ4_compress_fast_continue(stream.get(), reinterpret_cast<const char*>(src + at),
                                                 reinterpret_cast<char*>(dst + out + 12), static_cast<int>(len),
                                                 room, acceleration);
            }
            if (got > 0) {
                std::memcpy(dst + out, kCompressed, 4);
                put32(dst + out + 4, static_cast<std::uint32_t>(len));
                put32(dst + out + 8, static_cast<std::uint32_t>(got));
                out += 12 + static_cast<std::size_t>(got);
                acceleration = 1;
                compressible = static_cast<std::size_t>(got) <= len / 2;
                continue;
            }
            acceleration = std::min(acceleration * 2, kMaxAcceleration);
            compressible = false;
        }
        if (capacity < out || capacity - out < 8 + len) return std::nullopt;
        std::memcpy(dst + out, kRaw, 4);
        put32(dst + out + 4, static_cast<std::uint32_t>(len));
        std::memcpy(dst + out + 8, src + at, len);
        out += 8 + len;
    }
    if (capacity < out || capacity - out < 4) return std::nullopt;
    std::memcpy(dst + out, kEnd, 4);
    return out + 4;
}

std::vector<std::uint8_t> encodeLz4Stream(const std::uint8_t* src, std::size_t n, std::size_t capacity) {
    std::vector<std::uint8_t> out(std::min(capacity, lz4StreamWorstCase(n)));
    auto len = encodeLz4Stream(src, n, out.data(), out.size());
    if (!len) return {};
    out.resize(*len);
    return out;
}

std::optional<std::size_t> decodeLz4Stream(const std::uint8_t* src, std::size_t n, std::uint8_t* dst,
                                           std::size_t capacity) {
    std::size_t in = 0, out = 0;
    for (;;) {
        if (n - in < 4) return std::nullopt;  // no end marker
        const std::uint8_t* magic = src + in;
        if (std::memcmp(magic, kEnd, 4) == 0) return out;
        if (std::memcmp(magic, kCompressed, 4) == 0) {
            if (n - in < 12) return std::nullopt;
            const std::size_t decoded = get32(src + in + 4);
            const std::size_t encoded = get32(src + in + 8);
            in += 12;
            if (encoded > n - in || decoded > capacity - out) return std::nullopt;
            if (decoded > static_cast<std::size_t>(INT32_MAX) || encoded > static_cast<std::size_t>(INT32_MAX))
                return std::nullopt;
            const std::size_t dict = std::min(out, kDictionary);
            int got = LZ4_decompress_safe_usingDict(reinterpret_cast<const char*>(src + in),
                                                    reinterpret_cast<char*>(dst + out), static_cast<int>(encoded),
                                                    static_cast<int>(decoded),
                                                    reinterpret_cast<const char*>(dst + out - dict),
                                                    static_cast<int>(dict));
            if (got < 0 || static_cast<std::size_t>(got) != decoded) return std::nullopt;
            in += encoded;
            out += decoded;
        } else if (std::memcmp(magic, kRaw, 4) == 0) {
            if (n - in < 8) return std::nullopt;
            const std::size_t size = get32(src + in + 4);
            in += 8;
            if (size > n - in || size > capacity - out) return std::nullopt;
            if (size > 0) std::memcpy(dst + out, src + in, size);  // dst may be null for an empty output
            in += size;
            out += size;
        } else {
            return std::nullopt;
        }
    }
}

std::optional<std::vector<std::uint8_t>> decodeLz4Stream(const std::uint8_t* src, std::size_t n,
                                                         std::size_t capacity) {
    // Sized from the stream's own declared sizes, never beyond `capacity`.
    std::size_t total = 0;
    for (std::size_t in = 0; n - in >= 4;) {
        const std::uint8_t* m = src + in;
        if (std::memcmp(m, kEnd, 4) == 0) break;
        std::size_t decoded, skip;
        if (std::memcmp(m, kCompressed, 4) == 0 && n - in >= 12) {
            decoded = get32(m + 4);
            skip = 12 + std::size_t{get32(m + 8)};
        } else if (std::memcmp(m, kRaw, 4) == 0 && n - in >= 8) {
            decoded = get32(m + 4);
            skip = 8 + decoded;
        } else {
            return std::nullopt;
        }
        if (decoded > capacity - total || skip > n - in) return std::nullopt;
        total += decoded;
        in += skip;
    }
    std::vector<std::uint8_t> out(total);
    auto got = decodeLz4Stream(src, n, out.data(), out.size());
    if (!got) return std::nullopt;
    out.resize(*got);
    return out;
}

}  // namespace platform::compression
