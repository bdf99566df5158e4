#include "multiview/viewer/PeerSession.h"

#include <utility>

namespace vd::mvc::viewer {

namespace c = platform::crypto;
namespace pn = platform::net::peer;
using Bytes = std::vector<std::uint8_t>;

namespace {
constexpr std::string_view kPeerKeyLabel = "vududadoro peer session 1";

Nonce freshNonce() {
    Nonce n{};
    (void)c::randomBytes(n);
    return n;
}
}  // namespace

c::Digest peerSessionKey(std::string_view code) {
    const auto* k = reinterpret_cast<const std::uint8_t*>(code.data());
    const auto* l = reinterpret_cast<const std::uint8_t*>(kPeerKeyLabel.data());
    return c::hmacSha256({k, code.size()}, {l, kPeerKeyLabel.size()});
}

PeerSession::PeerSession(Role role, std::unique_ptr<platform::net::Connection> conn, std::string_view code,
                         Bytes info, platform::dispatch::MainLoop& loop, Handlers handlers)
    : role_(role), conn_(std::move(conn)), info_(std::move(info)), loop_(loop), h_(std::move(handlers)) {
    auto key = peerSessionKey(code);
    if (role_ == Role::Inviter)
        inviterHs_ = std::make_unique<SlaveHandshake>(key, loop_.now(), freshNonce());
    else
        acceptorHs_ = std::make_unique<MasterHandshake>(key, loop_.now(), freshNonce());
    c::wipe(key);
}

PeerSession::~PeerSession() {
    *alive_ = false;
    if (timer_) loop_.cancel(timer_);
    if (conn_) conn_->cancel();
}

void PeerSession::setState(PeerSessionState s) {
    if (s == state_) return;
    state_ = s;
    if (h_.state) h_.state(s);
}

void PeerSession::armTimer(double seconds) {
    if (timer_) loop_.cancel(timer_);
    std::weak_ptr<bool> alive = alive_;
    timer_ = loop_.schedule(seconds, [this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        timer_ = 0;
        if (!accepted_) finish(PeerEnd::TimedOut);
    });
}

void PeerSession::start() {
    setState(PeerSessionState::Connecting);
    // The proof's two steps and the invitation all fit in this time.
    armTimer(2 * kHandshakeStepSeconds + kInvitationSeconds);
    std::weak_ptr<bool> alive = alive_;
    conn_->setStateHandler([this, alive](platform::net::ConnectionState s) {
        if (alive.expired() || !*alive.lock()) return;
        using S = platform::net::ConnectionState;
        if (s == S::Ready) {
            if (inviterHs_) conn_->send(inviterHs_->hello());
            read();
        } else if (s == S::Failed || s == S::Cancelled) {
            finish(PeerEnd::Closed);
        }
    });
    conn_->start();
}

void PeerSession::cancel() { finish(PeerEnd::Closed); }

void PeerSession::finish(PeerEnd why) {
    if (state_ == PeerSessionState::NotConnected && end_ != PeerEnd::None) return;
    // A connection that ends inside a frame cut it short.
    if (why == PeerEnd::Closed && reader_.midFrame()) why = PeerEnd::Damaged;
    if (end_ == PeerEnd::None) end_ = why;
    if (timer_) {
        loop_.cancel(timer_);
        timer_ = 0;
    }
    if (conn_) conn_->cancel();
    setState(PeerSessionState::NotConnected);
}

void PeerSession::read() {
    std::weak_ptr<bool> alive = alive_;
    conn_->receive(platform::net::kMaxReceiveSize, [this, alive](Bytes b, bool ok) {
        if (alive.expired() || !*alive.lock()) return;
        if (!ok) {
            finish(PeerEnd::Closed);
            return;
        }
        if (declining_) return;
        onBytes(std::move(b));
        if (end_ == PeerEnd::None) read();
    });
}

void PeerSession::onBytes(Bytes bytes) {
    if (!proved_) {
        HandshakeSide* side = inviterHs_ ? static_cast<HandshakeSide*>(inviterHs_.get()) : acceptorHs_.get();
        const Bytes out = inviterHs_ ? inviterHs_->feed(bytes, loop_.now()) : acceptorHs_->feed(bytes, loop_.now());
        if (!out.empty()) conn_->send(out);
        if (side->state() == HandshakeState::Failed) {
            finish(PeerEnd::Refused);
            return;
        }
        if (side->state() == HandshakeState::Running) return;
        proved_ = true;
        bytes = side->takeRest();
        inviterHs_.reset();
        acceptorHs_.reset();
        if (role_ == Role::Inviter && deferInvite_) {
            if (timer_) loop_.cancel(timer_), timer_ = 0;
            if (h_.proved) h_.proved();
            if (end_ != PeerEnd::None) return;
        } else if (role_ == Role::Inviter) {
            inviteSent_ = true;
            if (!sendFrame({pn::FrameType::Invite, 0, info_})) {
                finish(PeerEnd::Damaged);
                return;
            }
        } else if (inviteWait_ > 0) {
            armTimer(inviteWait_);
        }
    }
    auto frames = reader_.feed(bytes);
    if (reader_.failed()) {
        finish(PeerEnd::Damaged);
        return;
    }
    onFrames(std::move(frames));
}

void PeerSession::onFrames(std::vector<pn::Frame> frames) {
    for (auto& f : frames) {
        if (end_ != PeerEnd::None || declining_) return;
        if (!accepted_) {
            // Before the accept only the invitation and its answer may come.
            if (role_ == Role::Acceptor && f.type == pn::FrameType::Invite && !invited_) {
                invited_ = true;
                const bool yes = h_.invitation && h_.invitation(f.body);
                if (end_ != PeerEnd::None) return;
                if (!yes) {
                    // The answer goes out before the connection ends; nothing more is read.
                    declining_ = true;
                    std::weak_ptr<bool> alive = alive_;
                    sendFrame({pn::FrameType::Decline, 0, {}}, [this, alive](bool) {
                        if (!alive.expired() && *alive.lock()) finish(PeerEnd::Declined);
                    });
                    return;
                }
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
    if (!bytes || end_ != PeerEnd::None) return false;
    conn_->send(std::move(*bytes), std::move(done));
    return true;
}

bool PeerSession::invite() {
    if (role_ != Role::Inviter || !proved_ || inviteSent_ || end_ != PeerEnd::None) return false;
    inviteSent_ = true;
    if (!sendFrame({pn::FrameType::Invite, 0, info_})) return false;
    armTimer(kInvitationSeconds);
    return true;
}

bool PeerSession::sendData(Bytes message, std::function<void(bool)> done) {
    return state_ == PeerSessionState::Connected &&
           sendFrame({pn::FrameType::Data, 0, std::move(message)}, std::move(done));
}

std::uint16_t PeerSession::openStream(const std::string& name) {
    if (state_ != PeerSessionState::Connected || nextStream_ == 0) return 0;
    const std::uint16_t id = nextStream_;
    if (!sendFrame({pn::FrameType::StreamOpen, id, Bytes(name.begin(), name.end())})) return 0;
    ++nextStream_;
    return id;
}

bool PeerSession::writeStream(std::uint16_t id, std::span<const std::uint8_t> bytes, std::function<void(bool)> done) {
    if (state_ != PeerSessionState::Connected || id == 0 || id >= nextStream_) return false;
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(pn::kMaxStreamChunk, bytes.size() - at);
        const bool last = at + n >= bytes.size();
        if (n == 0) break;
        sendFrame({pn::FrameType::StreamData, id, Bytes(bytes.begin() + at, bytes.begin() + at + n)},
                  last ? std::move(done) : std::function<void(bool)>{});
        at += n;
    } while (at < bytes.size());
    return true;
}

bool PeerSession::closeStream(std::uint16_t id) {
    return state_ == PeerSessionState::Connected && sendFrame({pn::FrameType::StreamClose, id, {}});
}

std::string PeerSession::remoteAddress() const { return conn_ ? conn_->remoteAddress() : std::string(); }

}  // namespace vd::mvc::viewer
