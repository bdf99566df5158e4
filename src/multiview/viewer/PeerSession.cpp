/*
 * Drives one peer connection from the handshake to its end. Received bytes loop through read()
 * into onBytes(), which feeds the handshake until the code is proved and from then on decrypts
 * records and hands whole frames to onFrames(). There the invitation is settled first, and the
 * handlers get data and streams only after the accept. Outgoing frames are sealed and counted in
 * pendingSends_, which keepTick() uses with the time of the last received bytes to spot a dead
 * peer. Timeouts, errors and cancel() all end in finish(), which keeps the first reason.
 */
#include "multiview/viewer/PeerSession.h"

#include <utility>

namespace vd::mvc::viewer {

namespace c = platform::crypto;
namespace pn = platform::net::peer;
using Bytes = std::vector<std::uint8_t>;

PairingSecret peerSessionSecret(std::string_view code) {
    const auto* k = reinterpret_cast<const std::uint8_t*>(code.data());
    return PairingSecret(Bytes(k, k + code.size()), kPeerSessionLinkName);
}

PeerSession::PeerSession(Role role, std::unique_ptr<platform::net::Connection> conn, std::string_view code,
                         Bytes info, platform::dispatch::MainLoop& loop, Handlers handlers)
    : role_(role), conn_(std::move(conn)), info_(std::move(info)), loop_(loop), h_(std::move(handlers)) {
    // Just one of the two handshakes exists for the life of the session. side() and the tests of
    // inviterHs_ further down rely on that.
    if (role_ == Role::Inviter)
        inviterHs_ = std::make_unique<SlaveHandshake>(peerSessionSecret(code), loop_.now(), freshNonce());
    else
        acceptorHs_ = std::make_unique<MasterHandshake>(peerSessionSecret(code), loop_.now(), freshNonce());
}

PeerSession::~PeerSession() {
    // The context ends before the connection is cancelled, so a Cancelled report cannot run
    // finish() and the state handler on a session being destroyed.
    context_.end();
    if (timer_) loop_.cancel(timer_);
    if (keepTimer_) loop_.cancel(keepTimer_);
    if (conn_) conn_->cancel();
}

void PeerSession::setState(PeerSessionState s) {
    if (s == state_) return;
    state_ = s;
    if (s == PeerSessionState::Connected) {
        // All three clocks restart here, so time spent waiting for the answer does not count
        // against the connected peer. The timer normally runs since the proof already, and the
        // test keeps a second chain of ticks from starting.
        lastHeard_ = sendProgress_ = lastKeepAlive_ = loop_.now();
        if (!keepTimer_) keepTick();
    }
    // Told last, so a handler that calls back into the session finds the new state in place.
    if (h_.state) h_.state(s);
}

void PeerSession::keepTick() {
    // Each tick is a one-shot timer that arms the next at its end; every early return below
    // therefore stops the chain.
    keepTimer_ = loop_.schedule(kKeepAliveTickSeconds, context_.wrap([this] {
        keepTimer_ = 0;
        // From the proof on: a proved peer waiting to invite or to be
        // invited keeps its connection the same way.
        if (!proved_ || end_ != PeerEnd::None) return;
        const double now = loop_.now();
        // The limit is checked once a tick: a peer last heard at 100.0 is still kept at 110.0 and
        // closed at the first tick after that.
        if (now - lastHeard_ > kIdleSeconds) {
            // Silent past its keep-alives: gone, or holding the place.
            finish(PeerEnd::TimedOut);
            return;
        }
        // Only an outstanding send can stall. With nothing pending, an old sendProgress_ means an
        // idle link, not a blocked one.
        if (pendingSends_ > 0 && now - sendProgress_ > kWriteWaitSeconds) {
            // The peer stopped reading.
            finish(PeerEnd::TimedOut);
            return;
        }
        if (now - lastKeepAlive_ >= kKeepAliveSeconds) {
            lastKeepAlive_ = now;
            // Keep-alives go straight to the connection and are not counted in pendingSends_, so
            // they neither start nor refresh the write clock.
            if (HandshakeSide* hs = side()) conn_->send(hs->keepAlive());
        }
        keepTick();
    }));
}

void PeerSession::armTimer(double seconds) {
    // One timer serves the handshake steps and the invitation in turn, so arming it replaces the
    // earlier deadline.
    if (timer_) loop_.cancel(timer_);
    timer_ = loop_.schedule(seconds, context_.wrap([this] {
        timer_ = 0;
        if (!accepted_) finish(PeerEnd::TimedOut);
    }));
}

void PeerSession::start() {
    setState(PeerSessionState::Connecting);
    // The proof's two steps and the invitation all fit in this time.
    // Each step of the proof has its own few seconds; the invitation its own after.
    armTimer(kHandshakeStepSeconds);
    // The handler is set before the connection starts so that Ready cannot be missed. The inviter
    // speaks first; the acceptor only reads until the hello arrives.
    conn_->setStateHandler(context_.wrap([this](platform::net::ConnectionState s) {
        using S = platform::net::ConnectionState;
        if (s == S::Ready) {
            if (inviterHs_) conn_->send(inviterHs_->hello());
            read();
        } else if (s == S::Failed || s == S::Cancelled) {
            finish(PeerEnd::Closed);
        }
    }));
    conn_->start();
}

void PeerSession::cancel() { finish(PeerEnd::Closed); }

void PeerSession::finish(PeerEnd why) {
    // NotConnected is also the state before start(), so end_ is tested too: a cancel() before
    // start() still records its reason and cancels the connection, though no state change is
    // reported.
    if (state_ == PeerSessionState::NotConnected && end_ != PeerEnd::None) return;
    // The responder closes on a wrong proof without a word: that is its refusal.
    if (why == PeerEnd::Closed && !proved_ && inviterHs_ && inviterHs_->awaitingConfirmation()) why = PeerEnd::Refused;
    // A connection that ends inside a frame cut it short.
    if (why == PeerEnd::Closed && reader_.midFrame()) why = PeerEnd::Damaged;
    // The first reason stands. Cancelling the connection below can report Cancelled, which comes
    // back here as Closed and must not replace it.
    if (end_ == PeerEnd::None) end_ = why;
    if (timer_) {
        loop_.cancel(timer_);
        timer_ = 0;
    }
    if (keepTimer_) {
        loop_.cancel(keepTimer_);
        keepTimer_ = 0;
    }
    if (conn_) conn_->cancel();
    setState(PeerSessionState::NotConnected);
}

void PeerSession::read() {
    conn_->receive(platform::net::kMaxReceiveSize, context_.wrap([this](Bytes b, bool ok) {
        if (!ok) {
            finish(PeerEnd::Closed);
            return;
        }
        // After a declined invitation one more receive is still started; its bytes are dropped
        // here and no other follows.
        if (declining_) return;
        lastHeard_ = loop_.now();
        onBytes(std::move(b));
        // The next receive starts only after these bytes are handled, so chunks are processed one
        // at a time and in order.
        if (end_ == PeerEnd::None) read();
    }));
}

HandshakeSide* PeerSession::side() const {
    return inviterHs_ ? static_cast<HandshakeSide*>(inviterHs_.get()) : acceptorHs_.get();
}

void PeerSession::onBytes(Bytes bytes) {
    HandshakeSide* hs = side();
    if (!proved_) {
        const Bytes out = inviterHs_ ? inviterHs_->feed(bytes, loop_.now()) : acceptorHs_->feed(bytes, loop_.now());
        if (hs->state() == HandshakeState::Failed) {
            wrongProof_ = hs->wrongProof();
            finish(PeerEnd::Refused);
            return;
        }
        if (!out.empty()) conn_->send(out);
        if (hs->state() == HandshakeState::Running) {
            // The step's deadline is renewed only when this side had something to answer. Bytes
            // that complete no step leave the old deadline running.
            if (!out.empty()) armTimer(kHandshakeStepSeconds);
            return;
        }
        // Set before any frame goes out, because sendFrame() refuses to send while the session is
        // unproved.
        proved_ = true;
        lastHeard_ = sendProgress_ = lastKeepAlive_ = loop_.now();
        if (!keepTimer_) keepTick();
        // The read that completed the proof may already hold the peer's first frames; they go on
        // to the reader below instead of being lost.
        bytes = hs->takeRest();
        // An acceptor given a wait of 600 allows 600 seconds for the invitation; with 0, or as
        // inviter, the bound is kInvitationSeconds.
        armTimer(role_ == Role::Acceptor && inviteWait_ > 0 ? inviteWait_ : kInvitationSeconds);
        if (role_ == Role::Inviter && deferInvite_) {
            // A deferred invitation has no deadline until invite() arms one. Meanwhile the
            // keep-alive ticks still end a silent session.
            if (timer_) loop_.cancel(timer_), timer_ = 0;
            if (h_.proved) h_.proved();
            // The handler may have cancelled the session.
            if (end_ != PeerEnd::None) return;
        } else if (role_ == Role::Inviter) {
            inviteSent_ = true;
            if (!sendFrame({pn::FrameType::Invite, 0, info_})) {
                finish(PeerEnd::Damaged);
                return;
            }
        }
    }
    else {
        bytes = hs->open(bytes);
    }
    if (hs->damaged()) {
        finish(PeerEnd::Damaged);
        return;
    }
    // The reader keeps an unfinished frame between calls, so one read may give no frame or
    // several.
    auto frames = reader_.feed(bytes);
    if (reader_.failed()) {
        finish(PeerEnd::Damaged);
        return;
    }
    onFrames(std::move(frames));
}

void PeerSession::onFrames(std::vector<pn::Frame> frames) {
    for (auto& f : frames) {
        // Checked for each frame, since a handler called for an earlier one may have ended the
        // session; the rest of the batch is then dropped.
        if (end_ != PeerEnd::None || declining_) return;
        if (!accepted_) {
            // Before the accept only the invitation and its answer may come.
            if (role_ == Role::Acceptor && f.type == pn::FrameType::Invite && !invited_) {
                invited_ = true;
                // Without an invitation handler the answer is a decline.
                const bool yes = h_.invitation && h_.invitation(f.body);
                if (end_ != PeerEnd::None) return;
                if (!yes) {
                    // The answer goes out before the connection ends; nothing more is read.
                    declining_ = true;
                    // The session ends once the decline has been handed over. The invitation timer
                    // keeps running meanwhile, so a send that never completes still ends in a
                    // timeout.
                    sendFrame({pn::FrameType::Decline, 0, {}},
                              context_.wrap([this](bool) { finish(PeerEnd::Declined); }));
                    return;
                }
                // ACCEPT is sent before the state changes, because the state handler may send data
                // at once and the peer takes DATA only after ACCEPT.
                sendFrame({pn::FrameType::Accept, 0, {}});
                accepted_ = true;
                if (timer_) loop_.cancel(timer_), timer_ = 0;
                setState(PeerSessionState::Connected);
            } else if (role_ == Role::Inviter && f.type == pn::FrameType::Accept && inviteSent_) {
                accepted_ = true;
                if (timer_) loop_.cancel(timer_), timer_ = 0;
                setState(PeerSessionState::Connected);
            } else if (role_ == Role::Inviter && f.type == pn::FrameType::Decline && inviteSent_) {
                finish(PeerEnd::Declined);
                return;
            } else {
                finish(PeerEnd::Damaged);
                return;
            }
            continue;
        }
        switch (f.type) {
        case pn::FrameType::Data:
            if (h_.data) h_.data(f.body);
            break;
        case pn::FrameType::StreamOpen:
            // Opening stream 5 twice is damage, but 5 may be opened again after its close, which
            // removes it from the map.
            if (inStreams_.count(f.streamId) || f.streamId == 0) return finish(PeerEnd::Damaged);
            inStreams_[f.streamId] = true;
            if (h_.streamOpened) h_.streamOpened(f.streamId, std::string(f.body.begin(), f.body.end()));
            break;
        case pn::FrameType::StreamData:
            if (!inStreams_.count(f.streamId)) return finish(PeerEnd::Damaged);
            if (h_.streamData) h_.streamData(f.streamId, f.body);
            break;
        case pn::FrameType::StreamClose:
            if (!inStreams_.erase(f.streamId)) return finish(PeerEnd::Damaged);
            if (h_.streamClosed) h_.streamClosed(f.streamId);
            break;
        default: return finish(PeerEnd::Damaged);  // a second invitation or answer
        }
    }
}

bool PeerSession::sendFrame(const pn::Frame& f, std::function<void(bool)> done) {
    auto bytes = pn::encodeFrame(f);
    HandshakeSide* hs = side();
    // On false nothing was sent and `done` is not called.
    if (!bytes || end_ != PeerEnd::None || !proved_ || !hs) return false;
    // The write clock starts with the first outstanding send; further sends do not push it back,
    // only completed ones do.
    if (pendingSends_++ == 0) sendProgress_ = loop_.now();
    // The caller hears of the send even once the session is gone.
    conn_->send(hs->seal(*bytes), [this, alive = context_.watch(), done = std::move(done)](bool ok) {
        // The callback is not wrapped by the context because `done` must run in any case, so the
        // members are touched only while the session is alive.
        if (alive.lock()) {
            --pendingSends_;
            sendProgress_ = loop_.now();
        }
        if (done) done(ok);
    });
    return true;
}

bool PeerSession::invite() {
    if (role_ != Role::Inviter || !proved_ || inviteSent_ || end_ != PeerEnd::None) return false;
    inviteSent_ = true;
    if (!sendFrame({pn::FrameType::Invite, 0, info_})) return false;
    // The answer's time counts from here, as the deadline set at the proof was cancelled when the
    // invitation was deferred.
    armTimer(kInvitationSeconds);
    return true;
}

bool PeerSession::sendData(Bytes message, std::function<void(bool)> done) {
    return state_ == PeerSessionState::Connected &&
           sendFrame({pn::FrameType::Data, 0, std::move(message)}, std::move(done));
}

std::uint16_t PeerSession::openStream(const std::string& name) {
    // Ids run from 1 to 65535; the increment after that wraps to 0, and no more streams open, so
    // no id is handed out twice.
    if (state_ != PeerSessionState::Connected || nextStream_ == 0) return 0;
    const std::uint16_t id = nextStream_;
    if (!sendFrame({pn::FrameType::StreamOpen, id, Bytes(name.begin(), name.end())})) return 0;
    ++nextStream_;
    return id;
}

bool PeerSession::writeStream(std::uint16_t id, std::span<const std::uint8_t> bytes, std::function<void(bool)> done) {
    if (state_ != PeerSessionState::Connected || id == 0 || id >= nextStream_) return false;
    HandshakeSide* hs = side();
    if (bytes.empty() || end_ != PeerEnd::None || !hs) return true;
    // The frames of one write go out as one send, sealed in records of up to
    // 64 KiB: the peer reads the same frames, at a quarter of the records.
    Bytes frames = pn::encodeStreamData(id, bytes);
    // The whole write counts as one pending send, however many frames it holds, so its progress
    // shows only when all of it has been handed over.
    if (pendingSends_++ == 0) sendProgress_ = loop_.now();
    conn_->send(hs->seal(frames), [this, alive = context_.watch(), done = std::move(done)](bool ok) {
        if (alive.lock()) {
            --pendingSends_;
            sendProgress_ = loop_.now();
        }
        if (done) done(ok);
    });
    return true;
}

bool PeerSession::closeStream(std::uint16_t id) {
    return state_ == PeerSessionState::Connected && sendFrame({pn::FrameType::StreamClose, id, {}});
}

std::string PeerSession::remoteAddress() const { return conn_ ? conn_->remoteAddress() : std::string(); }

}  // namespace vd::mvc::viewer
