/*
 * The two HMAC functions are held to published vectors, and the comparison, the random source and
 * the sealed stream to the properties callers rely on. In the stream test a sealer and its openers
 * start from the same key and header. Each opener keeps its own position, so chunks must reach it
 * in the order they were sealed, and one refusal ends its use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crypto/Crypto.h"

namespace c = platform::crypto;

namespace {
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string hex(const c::Digest& d) {
    static const char* k = "0123456789abcdef";
    std::string s;
    // High half of the byte first, so 0xb0 gives "b0".
    for (auto b : d) { s += k[b >> 4]; s += k[b & 15]; }
    return s;
}
}  // namespace

// RFC 4231 test cases 1, 2, 3 and 6 (a key longer than the block).
TEST(Crypto, HmacSha256MatchesTheRfcVectors) {
    struct Case { std::vector<std::uint8_t> key, msg; const char* mac; };
    const Case cases[] = {
        {std::vector<std::uint8_t>(20, 0x0b), bytes("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {bytes("Jefe"), bytes("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::vector<std::uint8_t>(20, 0xaa), std::vector<std::uint8_t>(50, 0xdd),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {std::vector<std::uint8_t>(131, 0xaa), bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const auto& t : cases) EXPECT_EQ(hex(c::hmacSha256(t.key, t.msg)), t.mac);
}

TEST(Crypto, ConstantTimeEqualComparesContentAndLength) {
    // b differs from a only in the last byte and s is a plain prefix of a, so a comparison that
    // stops early or ignores the length would show.
    const auto a = bytes("abcdef"), b = bytes("abcdeg"), s = bytes("abcde");
    EXPECT_TRUE(c::constantTimeEqual(a, a));
    EXPECT_FALSE(c::constantTimeEqual(a, b));
    EXPECT_FALSE(c::constantTimeEqual(a, s));
    EXPECT_TRUE(c::constantTimeEqual({}, {}));
}

TEST(Crypto, RandomBytesDifferBetweenCalls) {
    std::vector<std::uint8_t> x(32), y(32);
    ASSERT_TRUE(c::randomBytes(x));
    ASSERT_TRUE(c::randomBytes(y));
    // Two honest 32-byte draws are equal with a chance of 1 in 2^256.
    EXPECT_NE(x, y);
}

// RFC 4231 test case 2 for HMAC-SHA512.
TEST(Crypto, HmacSha512MatchesTheRfcVector) {
    const auto mac = c::hmacSha512(bytes("Jefe"), bytes("what do ya want for nothing?"));
    std::string s;
    // The comma joins both appends into one statement, so the loop needs no braces.
    for (auto b : mac) s += "0123456789abcdef"[b >> 4], s += "0123456789abcdef"[b & 15];
    EXPECT_EQ(s, "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
                 "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737");
}

// A stream opens in order under its key and header; another key, a changed
// byte or a replay does not open, and the opener stays broken after.
TEST(Crypto, SecretStreamOpensOnlyWhatWasSealedInOrder) {
    c::StreamKey key{};
    key[0] = 7;
    c::StreamHeader header{};
    c::StreamSealer sealer(key, header);
    std::vector<std::uint8_t> a, b;
    sealer.seal(bytes("one"), a);
    sealer.seal(bytes("two"), b);
    ASSERT_EQ(a.size(), 3 + c::kStreamOverhead);
    {
        c::StreamOpener o(key, header);
        std::vector<std::uint8_t> out;
        EXPECT_TRUE(o.open(a, out));
        // open appends to out, which is why two calls leave "onetwo" there.
        EXPECT_TRUE(o.open(b, out));
        EXPECT_EQ(out, bytes("onetwo"));
    }
    {
        c::StreamOpener replay(key, header);
        std::vector<std::uint8_t> out;
        EXPECT_TRUE(replay.open(a, out));
        EXPECT_FALSE(replay.open(a, out));
        EXPECT_FALSE(replay.open(b, out));  // broken for good
        // The refused calls added nothing to what the first one delivered.
        EXPECT_EQ(out, bytes("one"));
    }
    c::StreamKey other = key;
    // A single bit in the last key byte is enough to make the key a different one.
    other[31] ^= 1;
    c::StreamOpener wrong(other, header);
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(wrong.open(a, out));
    auto flipped = a;
    flipped[5] ^= 0x80;
    // A fresh opener is needed, because one that has refused a chunk refuses whatever follows.
    c::StreamOpener o2(key, header);
    EXPECT_FALSE(o2.open(flipped, out));
    // Both failed openers were given this buffer, and neither wrote to it.
    EXPECT_TRUE(out.empty());
}
