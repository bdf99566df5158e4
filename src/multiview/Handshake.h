// The pairing handshake that opens every command connection.
//
//   K  = HMAC-SHA256(six code digits in ASCII, "vududadoro multi-view pairing 1")
//   slave  -> master  "VDMP" 01 Ns                 (21 bytes)
//   master -> slave   "VDMP" 01 Nm Tm              (53 bytes), Tm = HMAC(K, "M" Ns Nm)
//   slave  -> master  Ts                           (32 bytes), Ts = HMAC(K, "S" Ns Nm)
//
// Ns and Nm are 16 random bytes. Each side checks the other's tag in
// constant time; any other magic, version or tag ends the connection. Each
// step has kHandshakeStepSeconds. Bytes after the handshake belong to the
// stream that follows and are handed back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "multiview/PairingCode.h"
#include "platform/crypto/Crypto.h"

namespace vd::mvc {

inline constexpr std::size_t kNonceSize = 16;
inline constexpr std::size_t kTagSize = 32;
inline constexpr std::size_t kHelloSize = 4 + 1 + kNonceSize;
inline constexpr std::size_t kReplySize = 4 + 1 + kNonceSize + kTagSize;
inline constexpr std::size_t kProofSize = kTagSize;
inline constexpr std::uint8_t kHandshakeVersion = 1;
inline constexpr double kHandshakeStepSeconds = 5.0;

using Nonce = std::array<std::uint8_t, kNonceSize>;

platform::crypto::Digest pairingKey(const MvcPairingCode& code);
platform::crypto::Digest masterTag(const platform::crypto::Digest& key, const Nonce& ns, const Nonce& nm);
platform::crypto::Digest slaveTag(const platform::crypto::Digest& key, const Nonce& ns, const Nonce& nm);

enum class HandshakeState { Running, Proved, Failed };

// One side's progress. `feed` takes what arrived and returns what to send.
class HandshakeSide {
  public:
    HandshakeState state() const { return state_; }
    // Ends a step that took too long.
    void checkTime(double now);
    // Bytes that came after the handshake, once proved (taken once).
    std::vector<std::uint8_t> takeRest() { return std::move(rest_); }

  protected:
    HandshakeSide(const MvcPairingCode& code, double now);
    HandshakeSide(const platform::crypto::Digest& key, double now);
    ~HandshakeSide();
    // Collects up to `need` bytes; true when they are all held.
    bool collect(std::span<const std::uint8_t>& bytes, std::size_t need);
    void fail();
    void prove(std::span<const std::uint8_t> rest);

    platform::crypto::Digest key_{};
    Nonce ns_{}, nm_{};
    std::vector<std::uint8_t> in_;
    std::vector<std::uint8_t> rest_;
    HandshakeState state_ = HandshakeState::Running;
    double stepStart_ = 0;
};

class SlaveHandshake : public HandshakeSide {
  public:
    // A fresh Ns; `nonce` is for the tests' fixed vectors.
    SlaveHandshake(const MvcPairingCode& code, double now);
    SlaveHandshake(const MvcPairingCode& code, double now, const Nonce& nonce);
    // The same exchange under another key (the peer sessions' own).
    SlaveHandshake(const platform::crypto::Digest& key, double now, const Nonce& nonce);
    // The hello, sent when the connection is ready.
    std::vector<std::uint8_t> hello() const;
    // The master's reply; returns the proof to send once it checks.
    std::vector<std::uint8_t> feed(std::span<const std::uint8_t> bytes, double now);
};

class MasterHandshake : public HandshakeSide {
  public:
    MasterHandshake(const MvcPairingCode& code, double now);
    MasterHandshake(const MvcPairingCode& code, double now, const Nonce& nonce);
    MasterHandshake(const platform::crypto::Digest& key, double now, const Nonce& nonce);
    // The slave's hello and proof; returns the reply to send after the hello.
    std::vector<std::uint8_t> feed(std::span<const std::uint8_t> bytes, double now);

  private:
    bool replied_ = false;
};

// Failed proofs per source address: at most kMaxFailures in kWindowSeconds;
// past that, the address's connections are closed at once.
class FailedProofLimiter {
  public:
    static constexpr int kMaxFailures = 3;
    static constexpr double kWindowSeconds = 60.0;
    static constexpr std::size_t kMaxAddresses = 256;

    bool blocked(const std::string& address, double now);
    void recordFailure(const std::string& address, double now);

  private:
    void prune(const std::string& address, double now);
    std::map<std::string, std::deque<double>> failures_;
};

}  // namespace vd::mvc
