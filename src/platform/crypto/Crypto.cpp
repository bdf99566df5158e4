#include "platform/crypto/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>

namespace platform::crypto {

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

}  // namespace platform::crypto
