// The pairing handshake that opens every connection of the local links, and
// the encrypted channel that follows it (docs/pairing.md).
//
// CPace on ristretto255: the generator comes from the code (PRS), the link's
// name (CI) and a session id made of both sides' fresh nonces (sid = Ni Nr).
// The side that connects is the initiator (a slave, a viewer's inviter).
//
//   I -> R  "VDMP" 02 Ni                     21 bytes
//   R -> I  "VDMP" 02 Nr Yr                  53 bytes
//   I -> R  Yi Ti Hi                         88 bytes
//   R -> I  Tr Hr                            56 bytes
//
// Y are the points, T the confirmation tags over the transcript keyed by the
// session key ISK, H the headers of the two encrypted streams. A side checks
// the other's tag before it sends another byte; a wrong tag, an invalid point,
// another magic or version ends the handshake. Each step has
// kHandshakeStepSeconds. Once proved, both directions are
// crypto_secretstream_xchacha20poly1305 streams keyed from ISK, cut into
// records (u32 big-endian length, then the sealed bytes); a record that does
// not open, replayed or reordered, damages the channel. An empty record is the
// keep-alive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "multiview/PairingCode.h"
#include "platform/crypto/Crypto.h"

namespace vd::mvc {

inline constexpr std::size_t kNonceSize = 16;
inline constexpr std::size_t kTagSize = 32;
inline constexpr std::size_t kPointSize = platform::crypto::cpace::kPointSize;
inline constexpr std::size_t kHelloSize = 4 + 1 + kNonceSize;
inline constexpr std::size_t kReplySize = 4 + 1 + kNonceSize + kPointSize;
inline constexpr std::size_t kShareSize = kPointSize + kTagSize + platform::crypto::kStreamHeaderSize;
inline constexpr std::size_t kConfirmSize = kTagSize + platform::crypto::kStreamHeaderSize;
inline constexpr std::uint8_t kHandshakeVersion = 2;
inline constexpr double kHandshakeStepSeconds = 5.0;
// The most plain bytes one record carries; a longer message takes several.
inline constexpr std::size_t kMaxRecordPlain = 65'536;
inline constexpr std::size_t kRecordHeaderSize = 4;

// The link names, the CI of each link's generator.
inline constexpr std::string_view kMultiViewLinkName = "vududadoro multi-view pairing 2";
inline constexpr std::string_view kPeerSessionLinkName = "vududadoro peer session 2";

using Nonce = std::array<std::uint8_t, kNonceSize>;

// What both sides must share: the password bytes and the link's name. An
// empty password never proves.
struct PairingSecret {
    std::vector<std::uint8_t> password;
    std::string link;
    PairingSecret() = default;
    PairingSecret(std::vector<std::uint8_t> p, std::string_view l) : password(std::move(p)), link(l) {}
    PairingSecret(const PairingSecret&) = default;
    PairingSecret& operator=(const PairingSecret&) = default;
    ~PairingSecret() { platform::crypto::wipe(password); }
};

// The confirmation tag of one side: the first 32 bytes of
// HMAC-SHA512(ISK, label || transcript), the label naming the side.
std::array<std::uint8_t, kTagSize> confirmationTag(const platform::crypto::Digest512& isk, bool initiator,
                                                   std::span<const std::uint8_t> transcript);

// The six digits in ASCII under the multi-view link's name.
PairingSecret multiViewSecret(const MvcPairingCode& code);

enum class HandshakeState { Running, Proved, Failed };

// One side's progress. `feed` takes what arrived and returns what to send.
class HandshakeSide {
  public:
    HandshakeState state() const { return state_; }
    // Ends a step that took too long.
    void checkTime(double now);
    // Plain bytes of the records that came with the end of the handshake,
    // once proved (taken once).
    std::vector<std::uint8_t> takeRest();

    // ---- the channel, once proved
    // The records that carry `plain` (nothing is sent for an empty message).
    std::vector<std::uint8_t> seal(std::span<const std::uint8_t> plain);
    // An empty record: keeps an idle peer from being closed.
    std::vector<std::uint8_t> keepAlive();
    // The plain bytes of the whole records in `bytes` (the rest is held). Once
    // a record fails to open, or a length is out of range, damaged() holds
    // and nothing more is opened.
    std::vector<std::uint8_t> open(std::span<const std::uint8_t> bytes);
    bool damaged() const { return damaged_; }
    // Failed because the peer's proof was checked and was wrong (a tested
    // code), not for a late, short or foreign opening.
    bool wrongProof() const { return wrongProof_; }

  protected:
    HandshakeSide(PairingSecret secret, double now);
    ~HandshakeSide();
    // Collects up to `need` bytes; true when they are all held.
    bool collect(std::span<const std::uint8_t>& bytes, std::size_t need);
    void fail();
    void prove(std::span<const std::uint8_t> rest);
    // The ISK from the peer's point; false when the point is no good.
    bool deriveKey(const platform::crypto::cpace::Point& peer, const std::vector<std::uint8_t>& firstMessage, const std::vector<std::uint8_t>& secondMessage);
    std::array<std::uint8_t, kTagSize> tag(std::string_view who, std::span<const std::uint8_t> transcript) const;
    platform::crypto::StreamKey channelKey(std::string_view direction) const;
    std::vector<std::uint8_t> sid() const;

    PairingSecret secret_;
    Nonce ni_{}, nr_{};
    platform::crypto::cpace::Scalar y_{};
    platform::crypto::cpace::Point own_{};
    platform::crypto::Digest512 isk_{};
    std::vector<std::uint8_t> transcript_;
    std::vector<std::uint8_t> in_;
    std::vector<std::uint8_t> rest_;
    HandshakeState state_ = HandshakeState::Running;
    double stepStart_ = 0;
    std::unique_ptr<platform::crypto::StreamSealer> sealer_;
    std::unique_ptr<platform::crypto::StreamOpener> opener_;
    std::vector<std::uint8_t> records_;
    bool damaged_ = false;
    bool wrongProof_ = false;
};

// The side that connects (a slave, a viewer's inviter).
class SlaveHandshake : public HandshakeSide {
  public:
    // A fresh nonce; `nonce` is for the tests.
    SlaveHandshake(const MvcPairingCode& code, double now);
    SlaveHandshake(const MvcPairingCode& code, double now, const Nonce& nonce);
    SlaveHandshake(PairingSecret secret, double now, const Nonce& nonce);
    // The share went out and the responder's confirmation is awaited: a
    // connection that ends now was refused.
    bool awaitingConfirmation() const { return shared_ && state_ == HandshakeState::Running; }
    // The share went out: the responder could test one code against it, so
    // a connection that ends unproved after it counts as a failed proof.
    bool shareSent() const { return shared_ && !shareCounted_; }
    // The failure it stood for was counted.
    void clearShareSent() { shareCounted_ = true; }
    // The hello, sent when the connection is ready.
    std::vector<std::uint8_t> hello() const;
    // The responder's reply and confirmation; returns what to send (the share
    // after the reply).
    std::vector<std::uint8_t> feed(std::span<const std::uint8_t> bytes, double now);

  private:
    bool shared_ = false, shareCounted_ = false;
    std::array<std::uint8_t, kTagSize> ownTag_{};
};

// The side that listens (a master, the instance's viewer port).
class MasterHandshake : public HandshakeSide {
  public:
    MasterHandshake(const MvcPairingCode& code, double now);
    MasterHandshake(const MvcPairingCode& code, double now, const Nonce& nonce);
    MasterHandshake(PairingSecret secret, double now, const Nonce& nonce);
    // The initiator's hello and share; returns the reply after the hello and
    // the confirmation after a share that checks.
    std::vector<std::uint8_t> feed(std::span<const std::uint8_t> bytes, double now);

  private:
    bool replied_ = false;
    std::vector<std::uint8_t> reply_;
};

// Connections still in their handshake: at most this many from one address
// and from all together; further ones are closed at once.
inline constexpr std::size_t kMaxUnprovedPerAddress = 4;
inline constexpr std::size_t kMaxUnproved = 32;

// Fresh random nonce (zeroed when the system has no entropy: the handshake
// then still fails safe against a wrong code).
Nonce freshNonce();

// Failed proofs per source address: at most kMaxFailures in kWindowSeconds,
// and at most kMaxGlobalFailures from all addresses together; past that,
// connections are closed at once.
class FailedProofLimiter {
  public:
    static constexpr int kMaxFailures = 3;
    static constexpr double kWindowSeconds = 60.0;
    static constexpr std::size_t kMaxAddresses = 256;
    static constexpr std::size_t kMaxGlobalFailures = 60;

    FailedProofLimiter() = default;
    // Other limits within the same window (the connecting side's).
    FailedProofLimiter(int perAddress, std::size_t global) : perAddress_(perAddress), globalLimit_(global) {}

    bool blocked(const std::string& address, double now);
    void recordFailure(const std::string& address, double now);
    // Every new connection is closed: the failures of all addresses together reached the limit.
    bool blockedForAll(double now);
    // The addresses blocked now.
    std::vector<std::string> blockedAddresses(double now);

  private:
    void prune(const std::string& address, double now);
    int perAddress_ = kMaxFailures;
    std::size_t globalLimit_ = kMaxGlobalFailures;
    std::map<std::string, std::deque<double>> failures_;
    std::deque<double> global_;
};

// The connecting side's limit on responders that take its share and fail to
// prove (a stranger advertising again and again to make it connect and
// guess): 3 in a window from one address and from all together; past that it
// connects to no responder until the oldest is a window old.
inline FailedProofLimiter connectingSideLimiter() { return FailedProofLimiter(3, 3); }

}  // namespace vd::mvc
