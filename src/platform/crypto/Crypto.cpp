/*
 * Wraps OpenSSL and libsodium behind functions that take byte spans. OpenSSL computes HMAC-SHA256,
 * random bytes, comparison and wiping; libsodium supplies SHA-512, HMAC-SHA512, the ristretto255
 * group and the encrypted streams. In a CPace run the generator comes first, a random scalar
 * multiplies it and then the peer's point, and the resulting point is hashed with both messages
 * into the session key. A sealer and an opener each carry a state that moves on with every
 * message, so messages must be opened in the order they were sealed.
 */
#include "platform/crypto/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <sodium.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform::crypto {

namespace {
// libsodium's own start; safe to call from any thread, any number of times.
void sodiumReady() {
    // sodium_init() returns 0 the first time and 1 when the library was already started; only a
    // negative value is a failure. The static makes concurrent first callers wait for one result.
    static const bool ok = sodium_init() >= 0;
    if (!ok) std::abort();  // no generator and no primitives: nothing here can work safely
}
}  // namespace

Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    Digest out{};
    unsigned int len = 0;
    // An empty span may have a null data(); this byte gives HMAC() a real address to go with the
    // length 0.
    static const std::uint8_t kEmpty = 0;
    // HMAC() takes an int key length; a longer key is hashed first, as HMAC defines.
    Digest hashedKey{};
    const std::uint8_t* k = key.empty() ? &kEmpty : key.data();
    std::size_t kn = key.size();
    // 64 bytes is SHA-256's input block: a 64-byte key goes in as it is, a 65-byte one is replaced
    // by its 32-byte digest.
    if (kn > 64) {
        unsigned int hl = 0;
        EVP_Digest(key.data(), key.size(), hashedKey.data(), &hl, EVP_sha256(), nullptr);
        k = hashedKey.data();
        kn = hl;
    }
    const std::uint8_t* m = message.empty() ? &kEmpty : message.data();
    if (!HMAC(EVP_sha256(), k, static_cast<int>(kn), m, message.size(), out.data(), &len) || len != out.size())
        out.fill(0);
    wipe(hashedKey);
    return out;
}

bool randomBytes(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // RAND_bytes takes an int count, so a larger request is filled in pieces of at most
        // INT_MAX bytes.
        const std::size_t n = std::min<std::size_t>(out.size() - done, INT_MAX);
        if (RAND_bytes(out.data() + done, static_cast<int>(n)) != 1) {
            // Clears the pieces already filled too, so a caller never gets a partly random buffer.
            wipe(out);
            return false;
        }
        done += n;
    }
    return true;
}

bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    // Returns early on different lengths, so the lengths themselves are not hidden, only the
    // contents.
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void wipe(std::span<std::uint8_t> bytes) {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

Digest512 sha512(std::span<const std::uint8_t> message) {
    sodiumReady();
    Digest512 out{};
    crypto_hash_sha512(out.data(), message.data(), message.size());
    return out;
}

Digest512 hmacSha512(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    sodiumReady();
    crypto_auth_hmacsha512_state st;
    crypto_auth_hmacsha512_init(&st, key.data(), key.size());
    crypto_auth_hmacsha512_update(&st, message.data(), message.size());
    Digest512 out{};
    crypto_auth_hmacsha512_final(&st, out.data());
    // The state was derived from the key, so it is cleared before the stack frame goes.
    sodium_memzero(&st, sizeof st);
    return out;
}

namespace cpace {
namespace {
constexpr std::string_view kDsi = "CPaceRistretto255";
constexpr std::string_view kDsiIsk = "CPaceRistretto255_ISK";
constexpr std::size_t kHashBlock = 128;  // SHA-512's input block

std::span<const std::uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 gives 0xAC 0x02.
// The do-while makes a length of 0 still write one zero byte.
void appendLength(std::vector<std::uint8_t>& out, std::size_t n) {
    do {
        std::uint8_t b = static_cast<std::uint8_t>(n & 0x7f);
        n >>= 7;
        if (n) b |= 0x80;
        out.push_back(b);
    } while (n);
}

// Must agree with what appendLength writes: 1 byte up to 127, 2 from 128.
std::size_t lengthOfLength(std::size_t n) {
    std::size_t k = 1;
    while (n >= 128) n >>= 7, ++k;
    return k;
}
}  // namespace

std::vector<std::uint8_t> prefixFreeCat(std::initializer_list<std::span<const std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) {
        appendLength(out, p.size());
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

std::vector<std::uint8_t> generatorString(std::span<const std::uint8_t> prs, std::span<const std::uint8_t> ci,
                                          std::span<const std::uint8_t> sid) {
    // The final 1 is the padding's own length byte, enough because the padding stays below 128
    // bytes. With a 32-byte prs, used is 32 + 1 + 17 + 1 + 1 = 52 and the padding 76, so ci's
    // length starts exactly at byte 128. When used reaches 128 the padding is empty but still adds
    // its length byte.
    const std::size_t used = prs.size() + lengthOfLength(prs.size()) + kDsi.size() + lengthOfLength(kDsi.size()) + 1;
    const std::vector<std::uint8_t> zpad(used < kHashBlock ? kHashBlock - used : 0, 0);
    return prefixFreeCat({bytesOf(kDsi), prs, zpad, ci, sid});
}

Point calculateGenerator(std::span<const std::uint8_t> prs, std::span<const std::uint8_t> ci,
                         std::span<const std::uint8_t> sid) {
    sodiumReady();
    auto gs = generatorString(prs, ci, sid);
    auto h = sha512(gs);
    Point g{};
    // The map consumes all 64 bytes of the hash, which is why SHA-512's full output is passed.
    crypto_core_ristretto255_from_hash(g.data(), h.data());
    wipe(gs);
    wipe(h);
    return g;
}

Scalar sampleScalar() {
    sodiumReady();
    Scalar s{};
    crypto_core_ristretto255_scalar_random(s.data());  // uniform in [1, order)
    return s;
}

std::optional<Point> scalarMultVfy(const Scalar& y, const Point& x) {
    sodiumReady();
    Point out{};
    // Fails for an invalid encoding and for the identity as result.
    if (crypto_scalarmult_ristretto255(out.data(), y.data(), x.data()) != 0) return std::nullopt;
    return out;
}

Digest512 intermediateSessionKey(std::span<const std::uint8_t> sid, const Point& k,
                                 std::span<const std::uint8_t> firstMessage,
                                 std::span<const std::uint8_t> secondMessage) {
    auto in = prefixFreeCat({bytesOf(kDsiIsk), sid, k});
    // The messages are appended without a length in front, so both sides must pass them in the
    // same order to get the same key.
    in.insert(in.end(), firstMessage.begin(), firstMessage.end());
    in.insert(in.end(), secondMessage.begin(), secondMessage.end());
    auto out = sha512(in);
    wipe(in);
    return out;
}
}  // namespace cpace

struct StreamSealer::State {
    crypto_secretstream_xchacha20poly1305_state st;
};
struct StreamOpener::State {
    crypto_secretstream_xchacha20poly1305_state st;
};

StreamSealer::StreamSealer(const StreamKey& key, StreamHeader& header) : s_(std::make_unique<State>()) {
    // The header's sizes are written as plain numbers; these checks stop the build if they differ
    // from libsodium's.
    static_assert(kStreamHeaderSize == crypto_secretstream_xchacha20poly1305_HEADERBYTES);
    static_assert(kStreamOverhead == crypto_secretstream_xchacha20poly1305_ABYTES);
    static_assert(kStreamKeySize == crypto_secretstream_xchacha20poly1305_KEYBYTES);
    sodiumReady();
    crypto_secretstream_xchacha20poly1305_init_push(&s_->st, header.data(), key.data());
}
// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
StreamSealer::~StreamSealer() { sodium_memzero(&s_->st, sizeof s_->st); }

void StreamSealer::seal(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& out) {
    const std::size_t at = out.size();
    // Resizing may move the buffer, so `plain` must not point into `out`, and the subspan is taken
    // only afterwards.
    out.resize(at + plain.size() + kStreamOverhead);
    sealInto(plain, std::span<std::uint8_t>(out).subspan(at));
}

void StreamSealer::sealInto(std::span<const std::uint8_t> plain, std::span<std::uint8_t> out) {
    // sodium_misuse() ends the process: a wrong output size is a caller's error, not a failure to
    // report.
    if (out.size() != plain.size() + kStreamOverhead) sodium_misuse();
    crypto_secretstream_xchacha20poly1305_push(&s_->st, out.data(), nullptr, plain.data(), plain.size(), nullptr, 0,
                                               crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
}

StreamOpener::StreamOpener(const StreamKey& key, const StreamHeader& header) : s_(std::make_unique<State>()) {
    sodiumReady();
    broken_ = crypto_secretstream_xchacha20poly1305_init_pull(&s_->st, header.data(), key.data()) != 0;
}
StreamOpener::~StreamOpener() { sodium_memzero(&s_->st, sizeof s_->st); }

bool StreamOpener::valid() const { return !broken_; }

bool StreamOpener::open(std::span<const std::uint8_t> sealed, std::vector<std::uint8_t>& out) {
    // The size check also keeps the subtraction below from wrapping; exactly kStreamOverhead bytes
    // is a valid, empty message.
    if (broken_ || sealed.size() < kStreamOverhead) {
        broken_ = true;
        return false;
    }
    const std::size_t at = out.size();
    out.resize(at + sealed.size() - kStreamOverhead);
    if (!openInto(sealed, std::span<std::uint8_t>(out).subspan(at))) {
        // Drops the space added for this message and leaves what `out` held before.
        out.resize(at);
        return false;
    }
    return true;
}

bool StreamOpener::openInto(std::span<const std::uint8_t> sealed, std::span<std::uint8_t> out) {
    if (broken_ || sealed.size() < kStreamOverhead || out.size() != sealed.size() - kStreamOverhead) {
        // Even a wrong size of `out` ends the stream for good, before any byte is examined.
        broken_ = true;
        return false;
    }
    // The sealer marks each message TAG_MESSAGE, so one that authenticates under another tag is
    // refused as well.
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_pull(&s_->st, out.data(), nullptr, &tag, sealed.data(), sealed.size(),
                                                   nullptr, 0) != 0 ||
        tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE) {
        broken_ = true;
        return false;
    }
    return true;
}

}  // namespace platform::crypto
