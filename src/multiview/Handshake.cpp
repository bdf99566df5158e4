#include "multiview/Handshake.h"

#include <algorithm>
#include <string_view>

namespace vd::mvc {

namespace c = platform::crypto;

namespace {
constexpr std::array<std::uint8_t, 4> kMagic = {'V', 'D', 'M', 'P'};
constexpr std::string_view kKeyLabel = "vududadoro multi-view pairing 1";

c::Digest tag(const c::Digest& key, std::uint8_t who, const Nonce& ns, const Nonce& nm) {
    std::array<std::uint8_t, 1 + 2 * kNonceSize> m{};
    m[0] = who;
    std::copy(ns.begin(), ns.end(), m.begin() + 1);
    std::copy(nm.begin(), nm.end(), m.begin() + 1 + kNonceSize);
    return c::hmacSha256(key, m);
}

Nonce freshNonce() {
    Nonce n{};
    (void)c::randomBytes(n);  // zeroed on failure: the handshake still fails safe against a wrong code
    return n;
}

bool headerOk(std::span<const std::uint8_t> b) {
    return std::equal(kMagic.begin(), kMagic.end(), b.begin()) && b[4] == kHandshakeVersion;
}
}  // namespace

c::Digest pairingKey(const MvcPairingCode& code) {
    auto digits = code.asciiDigits();
    const auto* label = reinterpret_cast<const std::uint8_t*>(kKeyLabel.data());
    auto k = c::hmacSha256(digits, {label, kKeyLabel.size()});
    c::wipe(digits);
    return k;
}
c::Digest masterTag(const c::Digest& key, const Nonce& ns, const Nonce& nm) { return tag(key, 'M', ns, nm); }
c::Digest slaveTag(const c::Digest& key, const Nonce& ns, const Nonce& nm) { return tag(key, 'S', ns, nm); }

HandshakeSide::HandshakeSide(const MvcPairingCode& code, double now) : key_(pairingKey(code)), stepStart_(now) {}
HandshakeSide::HandshakeSide(const c::Digest& key, double now) : key_(key), stepStart_(now) {}
HandshakeSide::~HandshakeSide() { c::wipe(key_); }

void HandshakeSide::checkTime(double now) {
    if (state_ == HandshakeState::Running && now - stepStart_ > kHandshakeStepSeconds) fail();
}

bool HandshakeSide::collect(std::span<const std::uint8_t>& bytes, std::size_t need) {
    const std::size_t n = std::min(need - std::min(need, in_.size()), bytes.size());
    in_.insert(in_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes = bytes.subspan(n);
    return in_.size() == need;
}

void HandshakeSide::fail() {
    state_ = HandshakeState::Failed;
    in_.clear();
    rest_.clear();
    c::wipe(key_);
}

void HandshakeSide::prove(std::span<const std::uint8_t> rest) {
    state_ = HandshakeState::Proved;
    in_.clear();
    rest_.assign(rest.begin(), rest.end());
    c::wipe(key_);
}

SlaveHandshake::SlaveHandshake(const MvcPairingCode& code, double now) : SlaveHandshake(code, now, freshNonce()) {}
SlaveHandshake::SlaveHandshake(const MvcPairingCode& code, double now, const Nonce& nonce) : HandshakeSide(code, now) {
    ns_ = nonce;
}

SlaveHandshake::SlaveHandshake(const c::Digest& key, double now, const Nonce& nonce) : HandshakeSide(key, now) {
    ns_ = nonce;
}

std::vector<std::uint8_t> SlaveHandshake::hello() const {
    std::vector<std::uint8_t> b(kMagic.begin(), kMagic.end());
    b.push_back(kHandshakeVersion);
    b.insert(b.end(), ns_.begin(), ns_.end());
    return b;
}

std::vector<std::uint8_t> SlaveHandshake::feed(std::span<const std::uint8_t> bytes, double now) {
    checkTime(now);
    if (state_ != HandshakeState::Running) return {};
    if (!collect(bytes, kReplySize)) {
        // A wrong magic or version fails as soon as it is seen.
        if (in_.size() >= 5 && !headerOk(in_)) fail();
        return {};
    }
    if (!headerOk(in_)) {
        fail();
        return {};
    }
    std::copy_n(in_.begin() + 5, kNonceSize, nm_.begin());
    const auto expect = masterTag(key_, ns_, nm_);
    if (!c::constantTimeEqual(expect, std::span<const std::uint8_t>(in_).subspan(5 + kNonceSize, kTagSize))) {
        fail();
        return {};
    }
    const auto ts = slaveTag(key_, ns_, nm_);
    prove(bytes);
    return {ts.begin(), ts.end()};
}

MasterHandshake::MasterHandshake(const MvcPairingCode& code, double now) : MasterHandshake(code, now, freshNonce()) {}
MasterHandshake::MasterHandshake(const MvcPairingCode& code, double now, const Nonce& nonce)
    : HandshakeSide(code, now) {
    nm_ = nonce;
}

MasterHandshake::MasterHandshake(const c::Digest& key, double now, const Nonce& nonce) : HandshakeSide(key, now) {
    nm_ = nonce;
}

std::vector<std::uint8_t> MasterHandshake::feed(std::span<const std::uint8_t> bytes, double now) {
    checkTime(now);
    if (state_ != HandshakeState::Running) return {};
    std::vector<std::uint8_t> out;
    if (!replied_) {
        if (!collect(bytes, kHelloSize)) {
            if (in_.size() >= 5 && !headerOk(in_)) fail();
            return {};
        }
        if (!headerOk(in_)) {
            fail();
            return {};
        }
        std::copy_n(in_.begin() + 5, kNonceSize, ns_.begin());
        in_.clear();
        out.assign(kMagic.begin(), kMagic.end());
        out.push_back(kHandshakeVersion);
        out.insert(out.end(), nm_.begin(), nm_.end());
        const auto tm = masterTag(key_, ns_, nm_);
        out.insert(out.end(), tm.begin(), tm.end());
        replied_ = true;
        stepStart_ = now;
    }
    if (!collect(bytes, kProofSize)) return out;
    const auto expect = slaveTag(key_, ns_, nm_);
    if (!c::constantTimeEqual(expect, in_)) {
        fail();
        return out;
    }
    prove(bytes);
    return out;
}

void FailedProofLimiter::prune(const std::string& address, double now) {
    auto it = failures_.find(address);
    if (it == failures_.end()) return;
    while (!it->second.empty() && now - it->second.front() >= kWindowSeconds) it->second.pop_front();
    if (it->second.empty()) failures_.erase(it);
}

bool FailedProofLimiter::blocked(const std::string& address, double now) {
    prune(address, now);
    auto it = failures_.find(address);
    return it != failures_.end() && it->second.size() >= static_cast<std::size_t>(kMaxFailures);
}

void FailedProofLimiter::recordFailure(const std::string& address, double now) {
    prune(address, now);
    if (failures_.size() >= kMaxAddresses && !failures_.count(address)) {
        // Forget the addresses whose failures are all old before growing further.
        for (auto it = failures_.begin(); it != failures_.end();)
            it = (!it->second.empty() && now - it->second.back() >= kWindowSeconds) ? failures_.erase(it) : ++it;
        if (failures_.size() >= kMaxAddresses) failures_.erase(failures_.begin());
    }
    auto& q = failures_[address];
    q.push_back(now);
    while (q.size() > static_cast<std::size_t>(kMaxFailures)) q.pop_front();
}

}  // namespace vd::mvc
