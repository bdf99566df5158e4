/*
 * Runs both ends of a CPace password-based key exchange over a byte stream, then carries traffic
 * as sealed records. The initiator's hello is answered with the responder's nonce and point; the
 * initiator then sends its point, tag and stream header, and the responder's tag and header finish
 * the exchange. Each feed call takes whatever bytes arrived and returns the bytes to send. Sealing
 * and opening work only in the Proved state. A separate limiter counts failed proofs by address
 * and in total.
 */
#include "multiview/Handshake.h"

#include <algorithm>

namespace vd::mvc {

using Bytes = std::vector<std::uint8_t>;
namespace c = platform::crypto;
namespace cp = platform::crypto::cpace;

namespace {
constexpr std::array<std::uint8_t, 4> kMagic = {'V', 'D', 'M', 'P'};
constexpr std::string_view kInitiator = "VDMP confirm initiator";
constexpr std::string_view kResponder = "VDMP confirm responder";
constexpr std::string_view kToResponder = "VDMP channel initiator to responder";
constexpr std::string_view kToInitiator = "VDMP channel responder to initiator";

// Needs at least five bytes in b; the callers check the size first.
bool headerOk(std::span<const std::uint8_t> b) {
    return std::equal(kMagic.begin(), kMagic.end(), b.begin()) && b[4] == kHandshakeVersion;
}

std::span<const std::uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A CPace message: the point and an empty associated data.
Bytes cpaceMessage(const cp::Point& y) { return cp::prefixFreeCat({y, {}}); }

// Big-endian, the order in which seal writes a record's length.
std::uint32_t readU32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
}  // namespace

Nonce freshNonce() {
    Nonce n{};
    (void)c::randomBytes(n);
    return n;
}

PairingSecret multiViewSecret(const MvcPairingCode& code) {
    auto digits = code.asciiDigits();
    PairingSecret s(Bytes(digits.begin(), digits.end()), kMultiViewLinkName);
    c::wipe(digits);
    return s;
}

HandshakeSide::HandshakeSide(PairingSecret secret, double now) : secret_(std::move(secret)), stepStart_(now) {
    // An empty code is no secret: it never proves.
    if (secret_.password.empty()) state_ = HandshakeState::Failed;
}

HandshakeSide::~HandshakeSide() {
    c::wipe(y_);
    c::wipe(isk_);
}

// The limit applies to one step, not the whole exchange, since feed restarts stepStart_ after a
// completed step. A late message is refused because feed calls this before reading it.
void HandshakeSide::checkTime(double now) {
    if (state_ == HandshakeState::Running && now - stepStart_ > kHandshakeStepSeconds) fail();
}

// Takes only the bytes still missing and leaves the others in `bytes` for the next step. With need
// 10, 6 held and 7 arriving, 4 are taken and 3 remain. The inner min keeps the unsigned
// subtraction from wrapping.
bool HandshakeSide::collect(std::span<const std::uint8_t>& bytes, std::size_t need) {
    const std::size_t n = std::min(need - std::min(need, in_.size()), bytes.size());
    in_.insert(in_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes = bytes.subspan(n);
    return in_.size() == need;
}

// Final: no path leads back to Running. Callers set wrongProof_ themselves, so a timeout or
// malformed message is not counted as a wrong code.
void HandshakeSide::fail() {
    state_ = HandshakeState::Failed;
    in_.clear();
    rest_.clear();
    transcript_.clear();
    c::wipe(secret_.password);
    c::wipe(y_);
    c::wipe(isk_);
    sealer_.reset();
    opener_.reset();
}

// Must come after the sealer and opener are made, because their keys derive from isk_, which is
// wiped here. `rest` holds the bytes that followed the last handshake message.
void HandshakeSide::prove(std::span<const std::uint8_t> rest) {
    state_ = HandshakeState::Proved;
    in_.clear();
    transcript_.clear();
    rest_.assign(rest.begin(), rest.end());
    c::wipe(secret_.password);
    c::wipe(y_);
    c::wipe(isk_);
}

// Opens the records that arrived together with the last handshake message. Call it before passing
// later deliveries to open, or the records would be read out of order.
Bytes HandshakeSide::takeRest() {
    Bytes r = std::move(rest_);
    rest_.clear();
    return open(r);
}

// The initiator's nonce comes first on both sides, so both get the same value; it is complete only
// once the peer's nonce has been read.
Bytes HandshakeSide::sid() const {
    Bytes s(ni_.begin(), ni_.end());
    s.insert(s.end(), nr_.begin(), nr_.end());
    return s;
}

// Both sides must pass the two messages in the same order, the responder's first, or their keys
// differ. Returns false when the peer's point gives no usable shared value.
bool HandshakeSide::deriveKey(const cp::Point& peer, const Bytes& firstMessage, const Bytes& secondMessage) {
    auto k = cp::scalarMultVfy(y_, peer);
    if (!k) return false;
    isk_ = cp::intermediateSessionKey(sid(), *k, firstMessage, secondMessage);
    c::wipe(*k);
    return true;
}

// An HMAC-SHA512 over the role's label and the transcript, cut to kTagSize. The label makes the
// two roles' tags differ, so a side's own tag sent back to it does not pass as the peer's.
std::array<std::uint8_t, kTagSize> confirmationTag(const c::Digest512& isk, bool initiator,
                                                   std::span<const std::uint8_t> transcript) {
    const std::string_view who = initiator ? kInitiator : kResponder;
    Bytes m(who.begin(), who.end());
    m.insert(m.end(), transcript.begin(), transcript.end());
    auto full = c::hmacSha512(isk, m);
    std::array<std::uint8_t, kTagSize> t{};
    std::copy_n(full.begin(), kTagSize, t.begin());
    c::wipe(full);
    return t;
}

std::array<std::uint8_t, kTagSize> HandshakeSide::tag(std::string_view who,
                                                      std::span<const std::uint8_t> transcript) const {
    return confirmationTag(isk_, who == kInitiator, transcript);
}

// Each direction has its own label and so its own key; one side's sealer and the other side's
// opener must use the same label.
c::StreamKey HandshakeSide::channelKey(std::string_view direction) const {
    auto full = c::hmacSha512(isk_, bytesOf(direction));
    c::StreamKey k{};
    std::copy_n(full.begin(), k.size(), k.begin());
    c::wipe(full);
    return k;
}

// Cuts the text into records of at most kMaxRecordPlain, each a four-byte length followed by the
// sealed bytes. The length counts the stream overhead but not itself. Empty input gives no record;
// keepAlive is the way to send one without text.
Bytes HandshakeSide::seal(std::span<const std::uint8_t> plain) {
    Bytes out;
    if (state_ != HandshakeState::Proved || !sealer_ || plain.empty()) return out;
    // One buffer for all the records, each sealed in place.
    const std::size_t records = (plain.size() + kMaxRecordPlain - 1) / kMaxRecordPlain;
    // The record count is rounded up, so text of two and a half times kMaxRecordPlain makes three
    // records, and the buffer has exactly the size the loop fills.
    out.resize(plain.size() + records * (kRecordHeaderSize + c::kStreamOverhead));
    std::size_t at = 0, to = 0;
    while (at < plain.size()) {
        const std::size_t n = std::min(kMaxRecordPlain, plain.size() - at);
        const std::uint32_t len = static_cast<std::uint32_t>(n + c::kStreamOverhead);
        out[to] = static_cast<std::uint8_t>(len >> 24);
        out[to + 1] = static_cast<std::uint8_t>(len >> 16);
        out[to + 2] = static_cast<std::uint8_t>(len >> 8);
        out[to + 3] = static_cast<std::uint8_t>(len);
        to += kRecordHeaderSize;
        sealer_->sealInto(plain.subspan(at, n), std::span<std::uint8_t>(out).subspan(to, len));
        to += len;
        at += n;
    }
    return out;
}

// The record carries no text, so its length is the overhead alone, the smallest that open accepts,
// and it adds nothing to the receiver's result.
Bytes HandshakeSide::keepAlive() {
    Bytes out;
    if (state_ != HandshakeState::Proved || !sealer_) return out;
    const std::uint32_t len = static_cast<std::uint32_t>(c::kStreamOverhead);
    out = {0, 0, 0, static_cast<std::uint8_t>(len)};
    sealer_->seal({}, out);
    return out;
}

// Returns the text of every record completed by this delivery and keeps an unfinished one in
// records_. Damage is permanent: later calls return nothing, and text already opened in the same
// call is dropped too.
Bytes HandshakeSide::open(std::span<const std::uint8_t> bytes) {
    Bytes plain;
    if (state_ != HandshakeState::Proved || damaged_ || !opener_) {
        if (!bytes.empty() && state_ == HandshakeState::Proved) damaged_ = true;
        return plain;
    }
    // Checked before the body is awaited, so records_ never has to grow beyond one record of the
    // largest permitted size.
    auto lengthOk = [](std::uint32_t len) { return len >= c::kStreamOverhead && len <= kMaxRecordPlain + c::kStreamOverhead; };
    auto damage = [&] {
        damaged_ = true;
        records_.clear();
        plain.clear();
        return std::move(plain);
    };
    plain.reserve(bytes.size());
    std::size_t at = 0;
    // A record cut at the end of the last delivery is completed from the
    // front of this one; only its bytes are copied.
    if (!records_.empty()) {
        // Tops records_ up to `upTo` bytes and reports whether it got there. With 2 of 4 header
        // bytes held, it copies 2 and goes on; the second call below continues towards header plus
        // body.
        auto take = [&](std::size_t upTo) {
            const std::size_t n = std::min(upTo - std::min(upTo, records_.size()), bytes.size() - at);
            records_.insert(records_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
            return records_.size() >= upTo;
        };
        if (!take(kRecordHeaderSize)) return plain;
        const std::uint32_t len = readU32(records_.data());
        if (!lengthOk(len)) return damage();
        if (!take(kRecordHeaderSize + len)) return plain;
        if (!opener_->open(std::span<const std::uint8_t>(records_).subspan(kRecordHeaderSize), plain)) return damage();
        records_.clear();
    }
    // Whole records are opened where they arrived.
    while (bytes.size() - at >= kRecordHeaderSize) {
        const std::uint32_t len = readU32(bytes.data() + at);
        if (!lengthOk(len)) return damage();
        // `at` still points to the header of the unfinished record, so header and partial body are
        // both kept below.
        if (bytes.size() - at - kRecordHeaderSize < len) break;
        if (!opener_->open(bytes.subspan(at + kRecordHeaderSize, len), plain)) return damage();
        at += kRecordHeaderSize + len;
    }
    // Also empties records_ when the delivery ended exactly at a record's end.
    records_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return plain;
}

// ---------------------------------------------------------------- initiator

SlaveHandshake::SlaveHandshake(const MvcPairingCode& code, double now) : SlaveHandshake(code, now, freshNonce()) {}
SlaveHandshake::SlaveHandshake(const MvcPairingCode& code, double now, const Nonce& nonce)
    : SlaveHandshake(multiViewSecret(code), now, nonce) {}
SlaveHandshake::SlaveHandshake(PairingSecret secret, double now, const Nonce& nonce)
    : HandshakeSide(std::move(secret), now) {
    ni_ = nonce;
}

// Builds the same bytes at each call, which lets feed put the hello into the transcript without
// having stored it.
Bytes SlaveHandshake::hello() const {
    Bytes b(kMagic.begin(), kMagic.end());
    b.push_back(kHandshakeVersion);
    b.insert(b.end(), ni_.begin(), ni_.end());
    return b;
}

// Works in two stages told apart by shared_: first the responder's reply, answered with point, tag
// and stream header, then its confirmation, which needs no answer.
Bytes SlaveHandshake::feed(std::span<const std::uint8_t> bytes, double now) {
    checkTime(now);
    if (state_ != HandshakeState::Running) return {};
    if (!shared_) {
        if (!collect(bytes, kReplySize)) {
            // A wrong magic or version fails as soon as it is seen.
            if (in_.size() >= 5 && !headerOk(in_)) fail();
            return {};
        }
        if (!headerOk(in_)) {
            fail();
            return {};
        }
        std::copy_n(in_.begin() + 5, kNonceSize, nr_.begin());
        cp::Point yr{};
        std::copy_n(in_.begin() + 5 + kNonceSize, kPointSize, yr.begin());
        // Copied before in_ is emptied, because the transcript needs the raw reply.
        const Bytes reply = in_;
        in_.clear();
        // The generator depends on both nonces, so it cannot be made before the reply is read.
        const auto g = cp::calculateGenerator(secret_.password, bytesOf(secret_.link), sid());
        y_ = cp::sampleScalar();
        const auto own = cp::scalarMultVfy(y_, g);
        // The responder's message came first.
        if (!own || !deriveKey(yr, cpaceMessage(yr), cpaceMessage(*own))) {
            fail();
            return {};
        }
        own_ = *own;
        // Order matters: hello, reply, own point. The responder builds the same sequence, and any
        // difference makes the tags disagree.
        transcript_ = hello();
        transcript_.insert(transcript_.end(), reply.begin(), reply.end());
        transcript_.insert(transcript_.end(), own_.begin(), own_.end());
        ownTag_ = tag(kInitiator, transcript_);
        c::StreamHeader header{};
        auto key = channelKey(kToResponder);
        // The sealer supplies the header, which must travel with this message because the
        // responder's opener starts from it.
        sealer_ = std::make_unique<c::StreamSealer>(key, header);
        c::wipe(key);
        Bytes out(own_.begin(), own_.end());
        out.insert(out.end(), ownTag_.begin(), ownTag_.end());
        out.insert(out.end(), header.begin(), header.end());
        shared_ = true;
        stepStart_ = now;
        if (bytes.empty()) return out;
        // A confirmation in the same delivery is read below.
        Bytes more = feed(bytes, now);
        out.insert(out.end(), more.begin(), more.end());
        return out;
    }
    if (!collect(bytes, kConfirmSize)) return {};
    // The responder's tag covers the initiator's tag as well as the transcript.
    Bytes t = transcript_;
    t.insert(t.end(), ownTag_.begin(), ownTag_.end());
    const auto expect = tag(kResponder, t);
    if (!c::constantTimeEqual(expect, std::span<const std::uint8_t>(in_).first(kTagSize))) {
        fail();
        // Set after fail, and only for a tag that does not match; a bad header or point on this
        // side leaves it unset.
        wrongProof_ = true;
        return {};
    }
    c::StreamHeader header{};
    std::copy_n(in_.begin() + kTagSize, header.size(), header.begin());
    auto key = channelKey(kToInitiator);
    opener_ = std::make_unique<c::StreamOpener>(key, header);
    c::wipe(key);
    if (!opener_->valid()) {
        fail();
        return {};
    }
    // Whatever is left in `bytes` already belongs to the record stream.
    prove(bytes);
    return {};
}

// ---------------------------------------------------------------- responder

MasterHandshake::MasterHandshake(const MvcPairingCode& code, double now) : MasterHandshake(code, now, freshNonce()) {}
MasterHandshake::MasterHandshake(const MvcPairingCode& code, double now, const Nonce& nonce)
    : MasterHandshake(multiViewSecret(code), now, nonce) {}
MasterHandshake::MasterHandshake(PairingSecret secret, double now, const Nonce& nonce)
    : HandshakeSide(std::move(secret), now) {
    nr_ = nonce;
}

// First answers the hello, then waits for the initiator's point, tag and stream header. A single
// call can do both when the bytes are there, so `out` may hold the reply and the confirmation
// together.
Bytes MasterHandshake::feed(std::span<const std::uint8_t> bytes, double now) {
    checkTime(now);
    if (state_ != HandshakeState::Running) return {};
    Bytes out;
    if (!replied_) {
        if (!collect(bytes, kHelloSize)) {
            if (in_.size() >= 5 && !headerOk(in_)) fail();
            return {};
        }
        if (!headerOk(in_)) {
            fail();
            return {};
        }
        std::copy_n(in_.begin() + 5, kNonceSize, ni_.begin());
        transcript_ = in_;
        in_.clear();
        const auto g = cp::calculateGenerator(secret_.password, bytesOf(secret_.link), sid());
        y_ = cp::sampleScalar();
        const auto own = cp::scalarMultVfy(y_, g);
        if (!own) {
            fail();
            return {};
        }
        own_ = *own;
        // The initiator reads the nonce at offset 5 and the point right after it, so this layout
        // and its parsing must change together.
        out.assign(kMagic.begin(), kMagic.end());
        out.push_back(kHandshakeVersion);
        out.insert(out.end(), nr_.begin(), nr_.end());
        out.insert(out.end(), own_.begin(), own_.end());
        transcript_.insert(transcript_.end(), out.begin(), out.end());
        replied_ = true;
        stepStart_ = now;
    }
    // After a hello alone nothing is left to collect, and the reply goes out here.
    if (!collect(bytes, kShareSize)) return out;
    cp::Point yi{};
    std::copy_n(in_.begin(), kPointSize, yi.begin());
    // The own message goes first because this side is the responder. Unlike on the initiator's
    // side, an unusable point counts as a wrong proof.
    if (!deriveKey(yi, cpaceMessage(own_), cpaceMessage(yi))) {
        fail();
        wrongProof_ = true;
        return out;
    }
    transcript_.insert(transcript_.end(), yi.begin(), yi.end());
    const auto expect = tag(kInitiator, transcript_);
    // A view into in_, which fail and prove both empty, so it must be used before either runs.
    const auto got = std::span<const std::uint8_t>(in_).subspan(kPointSize, kTagSize);
    // The initiator proves first: no confirmation tag is sent until its tag has matched.
    if (!c::constantTimeEqual(expect, got)) {
        fail();
        wrongProof_ = true;
        return out;
    }
    Bytes t = transcript_;
    t.insert(t.end(), got.begin(), got.end());
    const auto confirm = tag(kResponder, t);
    c::StreamHeader theirs{};
    std::copy_n(in_.begin() + kPointSize + kTagSize, theirs.size(), theirs.begin());
    auto inKey = channelKey(kToResponder);
    opener_ = std::make_unique<c::StreamOpener>(inKey, theirs);
    c::wipe(inKey);
    if (!opener_->valid()) {
        fail();
        return out;
    }
    c::StreamHeader header{};
    auto outKey = channelKey(kToInitiator);
    // Made before prove wipes isk_; the header it supplies goes out behind the confirmation tag.
    sealer_ = std::make_unique<c::StreamSealer>(outKey, header);
    c::wipe(outKey);
    out.insert(out.end(), confirm.begin(), confirm.end());
    out.insert(out.end(), header.begin(), header.end());
    prove(bytes);
    return out;
}

// ---------------------------------------------------------------- limiter

void FailedProofLimiter::prune(const std::string& address, double now) {
    while (!global_.empty() && now - global_.front() >= kWindowSeconds) global_.pop_front();
    auto it = failures_.find(address);
    if (it == failures_.end()) return;
    while (!it->second.empty() && now - it->second.front() >= kWindowSeconds) it->second.pop_front();
    // Dropping empty queues keeps the map to addresses that have recent failures.
    if (it->second.empty()) failures_.erase(it);
}

// Reaching the overall limit blocks every address, even one without failures of its own. A failure
// counts until its age reaches kWindowSeconds.
bool FailedProofLimiter::blocked(const std::string& address, double now) {
    prune(address, now);
    if (global_.size() >= globalLimit_) return true;
    auto it = failures_.find(address);
    return it != failures_.end() && it->second.size() >= static_cast<std::size_t>(perAddress_);
}

bool FailedProofLimiter::blockedForAll(double now) {
    while (!global_.empty() && now - global_.front() >= kWindowSeconds) global_.pop_front();
    return global_.size() >= globalLimit_;
}

// Ages out every address, not just one. The loop advances by hand because erase already returns
// the next entry.
std::vector<std::string> FailedProofLimiter::blockedAddresses(double now) {
    std::vector<std::string> out;
    for (auto it = failures_.begin(); it != failures_.end();) {
        auto& q = it->second;
        while (!q.empty() && now - q.front() >= kWindowSeconds) q.pop_front();
        if (q.empty()) {
            it = failures_.erase(it);
            continue;
        }
        if (q.size() >= static_cast<std::size_t>(perAddress_)) out.push_back(it->first);
        ++it;
    }
    return out;
}

// Stores only as many times as the limits need, for one address and in total.
void FailedProofLimiter::recordFailure(const std::string& address, double now) {
    prune(address, now);
    global_.push_back(now);
    while (global_.size() > globalLimit_) global_.pop_front();
    // An address already in the map needs no new entry, so it never causes an eviction.
    if (failures_.size() >= kMaxAddresses && !failures_.count(address)) {
        // Forget the addresses whose failures are all old before growing further.
        for (auto it = failures_.begin(); it != failures_.end();)
            it = (!it->second.empty() && now - it->second.back() >= kWindowSeconds) ? failures_.erase(it) : ++it;
        // When no entry is old enough, the first in the map makes room. Its failures still count
        // towards the overall limit.
        if (failures_.size() >= kMaxAddresses) failures_.erase(failures_.begin());
    }
    auto& q = failures_[address];
    // With a limit of 3 and a window of 60 seconds, failures at 0, 10 and 20 block the address
    // until 60. Another at 30 pushes out the one at 0 and extends the block to 70.
    q.push_back(now);
    while (q.size() > static_cast<std::size_t>(perAddress_)) q.pop_front();
}

}  // namespace vd::mvc
