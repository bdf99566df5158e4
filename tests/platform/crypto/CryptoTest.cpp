#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "platform/crypto/Crypto.h"

namespace c = platform::crypto;

namespace {
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string hex(const c::Digest& d) {
    static const char* k = "0123456789abcdef";
    std::string s;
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
    EXPECT_NE(x, y);
}

// RFC 4231 test case 2 for HMAC-SHA512.
TEST(Crypto, HmacSha512MatchesTheRfcVector) {
    const auto mac = c::hmacSha512(bytes("Jefe"), bytes("what do ya want for nothing?"));
    std::string s;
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
        EXPECT_TRUE(o.open(b, out));
        EXPECT_EQ(out, bytes("onetwo"));
    }
    {
        c::StreamOpener replay(key, header);
        std::vector<std::uint8_t> out;
        EXPECT_TRUE(replay.open(a, out));
        EXPECT_FALSE(replay.open(a, out));
        EXPECT_FALSE(replay.open(b, out));  // broken for good
        EXPECT_EQ(out, bytes("one"));
    }
    c::StreamKey other = key;
    other[31] ^= 1;
    c::StreamOpener wrong(other, header);
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(wrong.open(a, out));
    auto flipped = a;
    flipped[5] ^= 0x80;
    c::StreamOpener o2(key, header);
    EXPECT_FALSE(o2.open(flipped, out));
    EXPECT_TRUE(out.empty());
}

// A record is AES-256-GCM under HMAC-SHA512(key, "VDMP record key" ||
// header)[0..32], its nonce the record's number (4 zero bytes, u64
// big-endian), its tag behind it: a peer made from that description opens it.
TEST(Crypto, StreamRecordsAreGcmUnderTheHeadersKeyWithACountingNonce) {
    c::StreamKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    c::StreamHeader header{};
    c::StreamSealer sealer(key, header);
    EXPECT_NE(header, c::StreamHeader{});  // fresh random bytes
    std::vector<std::uint8_t> label = bytes("VDMP record key");
    label.insert(label.end(), header.begin(), header.end());
    const c::Digest512 k = c::hmacSha512(key, label);
    const std::vector<std::uint8_t> plain = bytes("the same message");
    for (std::uint64_t number = 0; number < 3; ++number) {
        std::vector<std::uint8_t> sealed;
        sealer.seal(plain, sealed);
        ASSERT_EQ(sealed.size(), plain.size() + 16);
        std::uint8_t nonce[12] = {};
        for (int i = 0; i < 8; ++i) nonce[11 - i] = static_cast<std::uint8_t>(number >> (8 * i));
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        std::vector<std::uint8_t> out(plain.size());
        int n = 0, tail = 0;
        ASSERT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, k.data(), nonce), 1);
        ASSERT_EQ(EVP_DecryptUpdate(ctx, out.data(), &n, sealed.data(), static_cast<int>(plain.size())), 1);
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, sealed.data() + plain.size()), 1);
        EXPECT_EQ(EVP_DecryptFinal_ex(ctx, out.data() + n, &tail), 1) << number;
        EVP_CIPHER_CTX_free(ctx);
        EXPECT_EQ(out, plain) << number;
    }
    // Another stream under the same key has a header of its own, and its
    // first record opens under that header only.
    c::StreamHeader header2{};
    c::StreamSealer second(key, header2);
    EXPECT_NE(header2, header);
    std::vector<std::uint8_t> first, got;
    second.seal(plain, first);
    c::StreamOpener other(key, header);
    EXPECT_FALSE(other.open(first, got));
    c::StreamOpener own(key, header2);
    EXPECT_TRUE(own.open(first, got));
    EXPECT_EQ(got, plain);
}
