/*
 * Frames are round-tripped through encodeLz4Stream and decodeLz4Stream, and the byte format is
 * then checked from both sides: encoder output is taken apart by hand and given to the LZ4
 * library, and hand-built streams are given to the decoder. A stream is a run of blocks that each
 * open with a four-byte magic. "bv41" is followed by a decoded and an encoded size, "bv4-" by one
 * size for raw bytes, and "bv4$" ends the stream.
 */
#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>
#include <random>

#include "platform/compression/Lz4Stream.h"

using namespace platform::compression;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes sample(const std::string& kind, std::size_t n) {
    Bytes b(n);
    // The seed is fixed and the standard defines the sequence of mt19937, so a failing input can
    // be reproduced.
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < n; ++i) {
        // The photo value can reach 120 + 251 + 1 = 372, which the cast wraps to 116.
        if (kind == "zeros") b[i] = 0;
        else if (kind == "random") b[i] = static_cast<std::uint8_t>(rng());
        else  // photo-like: smooth rows of three channels with a little noise
            b[i] = static_cast<std::uint8_t>((i % 3) * 60 + (i / 3) % 4032 / 16 + (rng() % 16 == 0));
    }
    return b;
}

void append(Bytes& b, const char* magic, std::initializer_list<std::uint32_t> words) {
    // Takes exactly four characters, without the terminating zero; the words follow low byte
    // first, so 32 becomes the bytes 32, 0, 0, 0.
    b.insert(b.end(), magic, magic + 4);
    for (auto w : words)
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
}

}  // namespace

TEST(Lz4Stream, RoundTripsEveryKindAndSize) {
    for (const char* kind : {"zeros", "random", "photo"}) {
        for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                              std::size_t{65537}, kMaxLosslessFrameBytes}) {
            Bytes in = sample(kind, n);
            Bytes enc = encodeLz4Stream(in.data(), in.size(), lz4StreamWorstCase(n));
            // Zero input bytes must still give a stream, since an empty result is how the encoder
            // reports failure.
            ASSERT_FALSE(enc.empty()) << kind << " " << n;
            EXPECT_LE(enc.size(), lz4StreamWorstCase(n));
            auto dec = decodeLz4Stream(enc.data(), enc.size(), kMaxLosslessFrameBytes);
            ASSERT_TRUE(dec) << kind << " " << n;
            EXPECT_TRUE(*dec == in) << kind << " " << n;
        }
    }
}

TEST(Lz4Stream, BlocksAreStandardLz4AndACapacityThatIsTooSmallGivesNothing) {
    Bytes in = sample("photo", 100000);
    Bytes enc = encodeLz4Stream(in.data(), in.size(), lz4StreamWorstCase(in.size()));
    ASSERT_EQ(std::memcmp(enc.data(), "bv41", 4), 0);
    std::uint32_t decoded, encoded;
    std::memcpy(&decoded, enc.data() + 4, 4);
    std::memcpy(&encoded, enc.data() + 8, 4);
    // 100000 bytes do not fit in one block, so the first block must be a full one. The header is
    // 12 bytes: magic at 0, decoded size at 4, encoded size at 8.
    ASSERT_EQ(decoded, kLz4BlockInput);
    Bytes plain(decoded);
    EXPECT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(enc.data() + 12), reinterpret_cast<char*>(plain.data()),
                                  static_cast<int>(encoded), static_cast<int>(plain.size())),
              static_cast<int>(decoded));
    EXPECT_EQ(0, std::memcmp(plain.data(), in.data(), decoded));
    EXPECT_EQ(std::memcmp(enc.data() + enc.size() - 4, "bv4$", 4), 0);

    EXPECT_TRUE(encodeLz4Stream(in.data(), in.size(), 100).empty());
    Bytes random = sample("random", 1000);
    Bytes stored = encodeLz4Stream(random.data(), random.size(), 2000);
    // Random bytes do not shrink, so they are stored raw: 1000 bytes, 8 for the magic and its
    // single size, 4 for the end marker, 1012 in all.
    ASSERT_EQ(stored.size(), 1000u + 8 + 4);
    EXPECT_EQ(std::memcmp(stored.data(), "bv4-", 4), 0);
}

TEST(Lz4Stream, DependentBlocksRawBlocksAndTheEnd) {
    // Block 1 holds "abcdefgh" x 4; block 2 is all a back-reference into it.
    Bytes first(32);
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>('a' + i % 8);
    Bytes stream;
    Bytes firstEnc(LZ4_compressBound(32));
    int n1 = LZ4_compress_default(reinterpret_cast<const char*>(first.data()), reinterpret_cast<char*>(firstEnc.data()),
                                  32, static_cast<int>(firstEnc.size()));
    append(stream, "bv41", {32, static_cast<std::uint32_t>(n1)});
    stream.insert(stream.end(), firstEnc.begin(), firstEnc.begin() + n1);
    // One LZ4 sequence: no literals, match length 4 + 12 = 16 at offset 32, then 5 literal bytes.
    Bytes dependent = {0x0C, 32, 0, 0x50, 'V', 'W', 'X', 'Y', 'Z'};
    // Decoded size is 16 matched + 5 literal = 21. The offset of 32 reaches back to the first byte
    // of block 1, so the decoder must keep earlier output within reach of later blocks.
    append(stream, "bv41", {21, static_cast<std::uint32_t>(dependent.size())});
    stream.insert(stream.end(), dependent.begin(), dependent.end());
    append(stream, "bv4-", {3});
    stream.insert(stream.end(), {'x', 'y', 'z'});
    append(stream, "bv4$", {});

    auto dec = decodeLz4Stream(stream.data(), stream.size());
    ASSERT_TRUE(dec);
    std::string s(dec->begin(), dec->end());
    EXPECT_EQ(s, "abcdefghabcdefghabcdefghabcdefgh" "abcdefghabcdefgh" "VWXYZ" "xyz");
}

TEST(Lz4Stream, HostileStreamsDecodeToNothing) {
    Bytes good = encodeLz4Stream(sample("photo", 70000).data(), 70000, lz4StreamWorstCase(70000));
    // Overwrites one little-endian word in a copy of the good stream: offset 4 is the first
    // block's decoded size, offset 8 its encoded size.
    auto with = [&](std::size_t at, std::uint32_t v) {
        Bytes b = good;
        for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
        return b;
    };
    std::vector<std::pair<const char*, Bytes>> cases = {
        {"wrong magic bv42", [&] { Bytes b = good; b[3] = '2'; return b; }()},
        {"wrong magic bvx2", [&] { Bytes b = good; b[2] = 'x'; return b; }()},
        {"decoded size lies upwards", with(4, 65537)},
        {"decoded size lies downwards", with(4, 65535)},
        {"encoded size past the input", with(8, 0x7FFFFFF0u)},
        {"output past the frame size", with(4, static_cast<std::uint32_t>(kMaxLosslessFrameBytes + 1))},
        {"no end marker", Bytes(good.begin(), good.end() - 4)},
        {"empty", Bytes{}},
    };
    // Cuts 0 to 3 end inside the magic, 4 to 11 inside the sizes, and 12 to 15 at or just after
    // the start of the payload.
    for (std::size_t cut = 0; cut < 16; ++cut) cases.push_back({"truncated", Bytes(good.begin(), good.begin() + cut)});
    Bytes sums;  // raw blocks whose sizes add past 2^32
    // Added in 32 bits, the two sizes would wrap to 0xFFFFFFE0.
    append(sums, "bv4-", {0xFFFFFFF0u});
    append(sums, "bv4-", {0xFFFFFFF0u});
    cases.push_back({"sizes past 2^32", sums});
    for (auto& [what, bytes] : cases) {
        EXPECT_FALSE(decodeLz4Stream(bytes.data(), bytes.size())) << what << " " << bytes.size();
        Bytes small(16);
        EXPECT_FALSE(decodeLz4Stream(bytes.data(), bytes.size(), small.data(), small.size())) << what;
    }
    // The unchanged stream still decodes, so the refusals above come from the edits.
    EXPECT_TRUE(decodeLz4Stream(good.data(), good.size()));
}
