#include "platform/crypto/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <sodium.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform::crypto {

namespace {
// libsodium's own start; safe to call from any thread, any number of times.
void sodiumReady() {
    static const bool ok = sodium_init() >= 0;
    if (!ok) std::abort();  // no generator and no primitives: nothing here can work safely
}
}  // namespace

Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    Digest out{};
    unsigned int len = 0;
    static const std::uint8_t kEmpty = 0;
    // HMAC() takes an int key length; a longer key is hashed first, as HMAC defines.
    Digest hashedKey{};
    const std::uint8_t* k = key.empty() ? &kEmpty : key.data();
    std::size_t kn = key.size();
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
        const std::size_t n = std::min<std::size_t>(out.size() - done, INT_MAX);
        if (RAND_bytes(out.data() + done, static_cast<int>(n)) != 1) {
            wipe(out);
            return false;
        }
        done += n;
    }
    return true;
}

bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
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

void appendLength(std::vector<std::uint8_t>& out, std::size_t n) {
    do {
        std::uint8_t b = static_cast<std::uint8_t>(n & 0x7f);
        n >>= 7;
        if (n) b |= 0x80;
        out.push_back(b);
    } while (n);
}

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
    in.insert(in.end(), firstMessage.begin(), firstMessage.end());
    in.insert(in.end(), secondMessage.begin(), secondMessage.end());
    auto out = sha512(in);
    wipe(in);
    return out;
}
}  // namespace cpace

namespace {
constexpr std::string_view kRecordKeyLabel = "VDMP record key";
constexpr std::size_t kGcmNonceSize = 12;
// A counter this high is never reached (2^48 records); past it a stream
// seals and opens nothing rather than reuse a nonce.
constexpr std::uint64_t kMaxRecords = std::uint64_t{1} << 48;

// The AES-256-GCM state of one direction: its key set once, a nonce a message.
struct Gcm {
    EVP_CIPHER_CTX* ctx = nullptr;
    std::uint64_t count = 0;
    bool ok = false;

    Gcm(const StreamKey& key, const StreamHeader& header, bool sealing) {
        std::vector<std::uint8_t> m(kRecordKeyLabel.begin(), kRecordKeyLabel.end());
        m.insert(m.end(), header.begin(), header.end());
        Digest512 k = hmacSha512(key, m);
        ctx = EVP_CIPHER_CTX_new();
        ok = ctx && (sealing ? EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, k.data(), nullptr)
                             : EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, k.data(), nullptr)) == 1;
        wipe(k);
    }
    ~Gcm() { EVP_CIPHER_CTX_free(ctx); }
    Gcm(const Gcm&) = delete;
    Gcm& operator=(const Gcm&) = delete;

    // The next message's nonce; false once the counter is spent.
    bool nextNonce(std::array<std::uint8_t, kGcmNonceSize>& n) {
        if (!ok || count >= kMaxRecords) return false;
        n.fill(0);
        for (int i = 0; i < 8; ++i) n[static_cast<std::size_t>(11 - i)] = static_cast<std::uint8_t>(count >> (8 * i));
        ++count;
        return true;
    }
};
}  // namespace

struct StreamSealer::State {
    State(const StreamKey& key, const StreamHeader& header) : gcm(key, header, true) {}
    Gcm gcm;
};
struct StreamOpener::State {
    State(const StreamKey& key, const StreamHeader& header) : gcm(key, header, false) {}
    Gcm gcm;
};

namespace {
StreamHeader& freshHeader(StreamHeader& header) {
    randomBytes(header);  // zeros without entropy: the key is the session's own all the same
    return header;
}
}  // namespace

StreamSealer::StreamSealer(const StreamKey& key, StreamHeader& header)
    : s_(std::make_unique<State>(key, freshHeader(header))) {}
StreamSealer::~StreamSealer() = default;

void StreamSealer::seal(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& out) {
    const std::size_t at = out.size();
    out.resize(at + plain.size() + kStreamOverhead);
    sealInto(plain, std::span<std::uint8_t>(out).subspan(at));
}

void StreamSealer::sealInto(std::span<const std::uint8_t> plain, std::span<std::uint8_t> out) {
    if (out.size() != plain.size() + kStreamOverhead || plain.size() > static_cast<std::size_t>(INT_MAX)) std::abort();
    std::array<std::uint8_t, kGcmNonceSize> nonce{};
    EVP_CIPHER_CTX* ctx = s_->gcm.ctx;
    int n = 0, tail = 0;
    // A stream that cannot seal sends a record that never opens: the peer
    // then ends the connection as damaged.
    if (!s_->gcm.nextNonce(nonce) || EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx, out.data() + n, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kStreamOverhead), out.data() + plain.size()) != 1) {
        s_->gcm.ok = false;
        std::fill(out.begin(), out.end(), std::uint8_t{0});
    }
}

StreamOpener::StreamOpener(const StreamKey& key, const StreamHeader& header)
    : s_(std::make_unique<State>(key, header)) {
    broken_ = !s_->gcm.ok;
}
StreamOpener::~StreamOpener() = default;

bool StreamOpener::valid() const { return !broken_; }

bool StreamOpener::open(std::span<const std::uint8_t> sealed, std::vector<std::uint8_t>& out) {
    if (broken_ || sealed.size() < kStreamOverhead) {
        broken_ = true;
        return false;
    }
    const std::size_t at = out.size();
    out.resize(at + sealed.size() - kStreamOverhead);
    if (!openInto(sealed, std::span<std::uint8_t>(out).subspan(at))) {
        out.resize(at);
        return false;
    }
    return true;
}

bool StreamOpener::openInto(std::span<const std::uint8_t> sealed, std::span<std::uint8_t> out) {
    if (broken_ || sealed.size() < kStreamOverhead || out.size() != sealed.size() - kStreamOverhead ||
        out.size() > static_cast<std::size_t>(INT_MAX)) {
        broken_ = true;
        return false;
    }
    std::array<std::uint8_t, kGcmNonceSize> nonce{};
    EVP_CIPHER_CTX* ctx = s_->gcm.ctx;
    const std::size_t len = out.size();
    std::array<std::uint8_t, kStreamOverhead> tag{};
    std::copy_n(sealed.begin() + static_cast<std::ptrdiff_t>(len), kStreamOverhead, tag.begin());
    int n = 0, tail = 0;
    if (!s_->gcm.nextNonce(nonce) || EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1 ||
        EVP_DecryptUpdate(ctx, out.data(), &n, sealed.data(), static_cast<int>(len)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kStreamOverhead), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx, out.data() + n, &tail) != 1) {
        // Nothing of a message that does not open is kept.
        wipe(out);
        broken_ = true;
        return false;
    }
    return true;
}

}  // namespace platform::crypto
