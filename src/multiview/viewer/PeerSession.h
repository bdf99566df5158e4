// One peer session of the desktop-viewer link over a TCP connection.
//
// The inviter connects. The pairing handshake runs first under the session
// code (peerSessionSecret); only then do frames flow (PeerFrames.h), each
// inside the encrypted channel:
// the inviter sends INVITE with its info, the other side answers ACCEPT or
// DECLINE within kInvitationSeconds, and from ACCEPT on both sides may send
// DATA and open streams. A failed proof, a damaged or unexpected frame, a
// late answer, a connected peer silent past its keep-alives or one that stops
// reading, or a closed connection ends the session (state NotConnected),
// and nothing received from it before the proof or the accept is delivered.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "multiview/Handshake.h"
#include "platform/dispatch/Context.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/Net.h"
#include "platform/net/peer/PeerFrames.h"

namespace vd::mvc::viewer {

inline constexpr double kInvitationSeconds = 10.0;
// A proved peer sends a keep-alive when it has been kKeepAliveSeconds
// since the last; one heard from for kIdleSeconds, or whose sends made no
// progress for kWriteWaitSeconds, is closed.
inline constexpr double kKeepAliveSeconds = 3.0;
inline constexpr double kIdleSeconds = 10.0;
inline constexpr double kWriteWaitSeconds = 10.0;
inline constexpr double kKeepAliveTickSeconds = 1.0;

// The session code's UTF-8 bytes under the peer sessions' link name.
PairingSecret peerSessionSecret(std::string_view code);

enum class PeerSessionState { NotConnected = 0, Connecting = 1, Connected = 2 };

// Why a session ended.
enum class PeerEnd { None, Closed, Refused, Declined, Damaged, TimedOut };

class PeerSession {
  public:
    enum class Role { Inviter, Acceptor };
    struct Handlers {
        std::function<void(PeerSessionState)> state;
        // Acceptor: an invitation from a proved peer; true accepts it.
        std::function<bool(const std::vector<std::uint8_t>& info)> invitation;
        std::function<void(const std::vector<std::uint8_t>&)> data;
        std::function<void(std::uint16_t id, const std::string& name)> streamOpened;
        std::function<void(std::uint16_t id, const std::vector<std::uint8_t>&)> streamData;
        std::function<void(std::uint16_t id)> streamClosed;
        // Inviter with a deferred invitation: the peer proved the code; invite() may follow.
        std::function<void()> proved;
    };

    // `conn` is not started yet; `info` is the inviter's INVITE body.
    PeerSession(Role role, std::unique_ptr<platform::net::Connection> conn, std::string_view code,
                std::vector<std::uint8_t> info, platform::dispatch::MainLoop& loop, Handlers handlers);
    ~PeerSession();
    PeerSession(const PeerSession&) = delete;
    PeerSession& operator=(const PeerSession&) = delete;

    // Before start().
    void setHandlers(Handlers h) { h_ = std::move(h); }
    // Inviter: after the proof, wait for invite() instead of inviting at once.
    void setDeferInvite(bool d) { deferInvite_ = d; }
    // Acceptor: how long a proved peer may take to invite (0: the usual bound).
    void setInvitationWait(double seconds) { inviteWait_ = seconds; }
    // Inviter with a deferred invitation, once proved: sends the invitation.
    bool invite();
    bool proved() const { return proved_; }
    void start();
    void cancel();
    PeerSessionState state() const { return state_; }
    PeerEnd end() const { return end_; }
    // Refused because the peer's proof was checked and was wrong.
    bool wrongProof() const { return wrongProof_; }
    // Inviter: the acceptor took our share and the session ended unproved
    // (the acceptor could test one code against it).
    bool shareTakenUnproved() const {
        return inviterHs_ && inviterHs_->shareSent() && !proved_ && state_ == PeerSessionState::NotConnected;
    }

    // Connected sessions only; false otherwise or when the parts are out of range.
    // `done` once the message is handed to the system (or the session ended).
    bool sendData(std::vector<std::uint8_t> message, std::function<void(bool)> done = {});
    // A new output stream's id, or 0.
    std::uint16_t openStream(const std::string& name);
    // Writes `bytes` in chunks; `done` once the last chunk is handed to the system.
    bool writeStream(std::uint16_t id, std::span<const std::uint8_t> bytes, std::function<void(bool)> done = {});
    bool closeStream(std::uint16_t id);
    std::string remoteAddress() const;
    // Lasts while the session lives.
    std::weak_ptr<const char> life() const { return context_.watch(); }

  private:
    void read();
    void onBytes(std::vector<std::uint8_t> bytes);
    HandshakeSide* side() const;
    void onFrames(std::vector<platform::net::peer::Frame> frames);
    bool sendFrame(const platform::net::peer::Frame& f, std::function<void(bool)> done = {});
    void finish(PeerEnd why);
    void setState(PeerSessionState s);
    void armTimer(double seconds);
    void keepTick();

    Role role_;
    std::unique_ptr<platform::net::Connection> conn_;
    std::unique_ptr<SlaveHandshake> inviterHs_;
    std::unique_ptr<MasterHandshake> acceptorHs_;
    std::vector<std::uint8_t> info_;
    platform::dispatch::MainLoop& loop_;
    Handlers h_;
    platform::net::peer::FrameReader reader_;
    PeerSessionState state_ = PeerSessionState::NotConnected;
    PeerEnd end_ = PeerEnd::None;
    bool proved_ = false, invited_ = false, accepted_ = false, declining_ = false;
    bool deferInvite_ = false, inviteSent_ = false, wrongProof_ = false;
    double inviteWait_ = 0;
    std::map<std::uint16_t, bool> inStreams_;
    std::uint16_t nextStream_ = 1;
    std::uint64_t timer_ = 0;
    std::uint64_t keepTimer_ = 0;
    double lastHeard_ = 0, sendProgress_ = 0, lastKeepAlive_ = 0;
    int pendingSends_ = 0;
    // Ended first when the session goes: its timers and the connection's
    // handlers do nothing then.
    platform::dispatch::Context context_;
};

}  // namespace vd::mvc::viewer
