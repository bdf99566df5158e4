/*
 * Connects this instance with others of its kind in both directions: it accepts sessions from
 * peers and probes the peers it discovers. Browse results are kept in seen_, and found opens one
 * inviting session per name in probes_. Such a session first proves the code, then waits until
 * invite is called before it asks to join. Ended sessions are removed by reap on a later turn of
 * the loop, and hosts that fail the proof are held back and retried by a timer.
 */
#include "multiview/viewer/PeerMultiViewLink.h"

#include <algorithm>
#include <utility>

#include "multiview/viewer/DeviceViewerLink.h"
#include "platform/foundation/Log.h"

namespace vd::mvc::viewer {

namespace net = platform::net;
using Bytes = std::vector<std::uint8_t>;

PeerMultiViewLink::PeerMultiViewLink(net::ServiceRegistry& registry, platform::dispatch::MainLoop& loop,
                                     std::string name, std::string code, DiscoveryInfo info, int ownMode,
                                     Events events)
    : registry_(registry), loop_(loop), name_(std::move(name)), advertised_(name_), code_(std::move(code)),
      info_(std::move(info)), ownMode_(ownMode), events_(std::move(events)),
      admission_(loop, platform::log::kLogApp, "peer") {}

PeerMultiViewLink::~PeerMultiViewLink() {
    context_.end();
    if (retryTimer_) loop_.cancel(retryTimer_);
    probes_.clear();
    accepted_.clear();
    if (browser_) browser_->cancel();
    if (listener_) listener_->cancel();
}

void PeerMultiViewLink::start() {
    net::Listener::Options o;
    o.serviceName = name_;
    o.serviceType = kPeerServiceType;
    o.domain = "local";
    o.txt = encodeTxt(discoveryEntries(info_));
    listener_ = std::make_unique<net::Listener>(registry_, o, loop_);
    listener_->setNewConnectionHandler([this](std::unique_ptr<net::Connection> c) { onConnection(std::move(c)); });
    admission_.attach(*listener_);
    // Peers are probed once this instance knows the name it advertises under
    // (the registry renames a taken one), so that it never lists itself.
    listener_->setAdvertHandler([this](const net::ServiceEndpoint& e, bool added) {
        if (!added) return;
        advertised_ = e.name;
        advertKnown_ = true;
        // Peers that were discovered before the name was known have been waiting in seen_. A
        // repeated call does no harm, as found skips names that already have a probe.
        for (const auto& [name, ep] : seen_) found(ep);
    });
    listener_->start();
    browser_ = std::make_unique<net::Browser>(registry_, kPeerServiceType, "local", loop_);
    browser_->setResultsHandler([this](unsigned change, const net::ServiceEndpoint& e) {
        if (change & net::kBrowseResultAdded) {
            seen_[e.name] = e;
            if (advertKnown_) found(e);
        }
        if (change & net::kBrowseResultRemoved) {
            seen_.erase(e.name);
            auto it = probes_.find(e.name);
            // A connected peer outlives its advertisement; only a probe that is not connected goes
            // away with it.
            if (it != probes_.end() && it->second.state != PeerState::Connected) {
                probes_.erase(it);
                changed();
            }
        }
    });
    browser_->start();
}

void PeerMultiViewLink::changed() {
    if (events_.peersChanged) events_.peersChanged();
}

void PeerMultiViewLink::reap() {
    // Posted because reap is called from the sessions' own state handlers, where erasing would
    // destroy the session that is making the call.
    loop_.post(context_.wrap([this] {
        bool any = false;
        for (auto it = probes_.begin(); it != probes_.end();) {
            if (it->second.session->state() == PeerSessionState::NotConnected) {
                it = probes_.erase(it);
                any = true;
            } else {
                ++it;
            }
        }
        // Accepted sessions are not part of peers(), so removing them does not count as a change
        // of the list.
        std::erase_if(accepted_, [](const std::unique_ptr<PeerSession>& s) {
            return s->state() == PeerSessionState::NotConnected;
        });
        if (any) changed();
    }));
}

void PeerMultiViewLink::retryHeld() {
    // One timer serves all held names; those added while it runs are covered by the same shot.
    if (retryTimer_) return;
    retryTimer_ = loop_.schedule(1.0, context_.wrap([this] {
        // Cleared first, because found may hold a peer again and must then be able to start a new
        // timer.
        retryTimer_ = 0;
        // The list is taken out before the loop, since found may add to held_ while the names are
        // being walked. Names no longer in seen_ are simply forgotten.
        const auto held = std::exchange(held_, {});
        for (const auto& name : held)
            if (auto it = seen_.find(name); it != seen_.end()) found(it->second);
    }));
}

void PeerMultiViewLink::found(const net::ServiceEndpoint& e) {
    // Skips this instance itself and any name that has a probe, so there is at most one probe per
    // name.
    if (e.name == advertised_ || probes_.count(e.name)) return;
    if (probeLimiter_.blocked(e.host, loop_.now())) {
        // One guess a probe: a stranger advertising again and again gets no more.
        if (std::find(held_.begin(), held_.end(), e.name) == held_.end()) held_.push_back(e.name);
        retryHeld();
        return;
    }
    Probe p;
    // Numbers the probes in the order they were made, which peers() uses for sorting.
    p.order = nextOrder_++;
    const std::string peer = e.name;
    PeerSession::Handlers h;
    h.proved = [this, peer] {
        // The probe is looked up by name on each call instead of being captured, because it may
        // have been erased since.
        auto it = probes_.find(peer);
        if (it == probes_.end()) return;
        it->second.state = PeerState::Found;
        changed();
    };
    const std::string host = e.host;
    h.state = [this, peer, host](PeerSessionState s) {
        auto it = probes_.find(peer);
        if (it == probes_.end()) return;
        if (s == PeerSessionState::NotConnected && it->second.session->shareTakenUnproved()) {
            // Counted by host, which is also what the limiter is asked about above, so a new name
            // on the same host is held back too.
            probeLimiter_.recordFailure(host, loop_.now());
            VD_LOG(platform::log::kLogApp, Info, "a peer at %s took the share and did not prove the code",
                   host.c_str());
        }
        if (s == PeerSessionState::Connected) {
            it->second.state = PeerState::Connected;
            ++connected_;
            if (events_.connected) events_.connected(connected_);
            changed();
        } else if (s == PeerSessionState::NotConnected) {
            // A probe that never reached Connected was not added to the count, so it must not be
            // subtracted either.
            if (it->second.state == PeerState::Connected) --connected_;
            reap();
        }
    };
    p.session = std::make_unique<PeerSession>(PeerSession::Role::Inviter, std::make_unique<net::Connection>(e, loop_),
                                              code_, encodeTxt(discoveryEntries(info_)), loop_, h);
    // Set before start(), so that proving the code leaves the peer in the Found state until
    // invite() is called.
    p.session->setDeferInvite(true);
    PeerSession* s = p.session.get();
    // The probe is in the map before its session starts, because the handlers find it there by
    // name and would otherwise ignore the event. s stays valid, as moving the unique_ptr does not
    // move the session.
    probes_.emplace(peer, std::move(p));
    s->start();
}

// Lists only peers that have proved the code and whose session has not ended; a probe awaiting
// reap is already left out. Probes numbered 4, 1 and 3 come out as 1, 3, 4.
std::vector<PeerMultiViewLink::Peer> PeerMultiViewLink::peers() const {
    std::vector<std::pair<std::uint64_t, Peer>> v;
    for (const auto& [name, p] : probes_)
        if (p.session->proved() && p.session->state() != PeerSessionState::NotConnected)
            v.push_back({p.order, {name, p.state}});
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Peer> out;
    for (auto& [o, p] : v) out.push_back(std::move(p));
    return out;
}

bool PeerMultiViewLink::invite(const std::string& name) {
    auto it = probes_.find(name);
    // Moving on to Inviting below makes a second call for the same peer fail here, so it is asked
    // once.
    if (it == probes_.end() || it->second.state != PeerState::Found || !it->second.session->proved()) return false;
    if (!it->second.session->invite()) return false;
    it->second.state = PeerState::Inviting;
    changed();
    return true;
}

void PeerMultiViewLink::onConnection(std::unique_ptr<net::Connection> c) {
    // The same bounds as the multi-view and the viewer ports.
    const std::string address = c->remoteAddress();
    if (!admission_.admit(address)) {
        admission_.refuse(std::move(c));
        return;
    }
    // Ended sessions can be erased directly here, as this runs from the listener and not from a
    // session's handler.
    std::erase_if(accepted_, [](const std::unique_ptr<PeerSession>& s) {
        return s->state() == PeerSessionState::NotConnected;
    });
    auto session = std::make_unique<PeerSession>(PeerSession::Role::Acceptor, std::move(c), code_, Bytes{}, loop_,
                                                 PeerSession::Handlers{});
    PeerSession* self = session.get();
    PeerSession::Handlers h;
    h.invitation = [this, self](const Bytes& body) {
        const auto info = decodeTxt(body);
        // An invitation whose body does not decode is refused before it reaches the filter, so it
        // does not use up one of the counted places.
        if (!info) return false;
        // The filter records the remote address as the peer's name, since the invitation's body is
        // passed on as info only.
        return presentNearbyPeer(filter_, PeerBrowserKind::MultiView, self->remoteAddress(), *info, info_.version,
                                 ownMode_);
    };
    h.state = [this, self, address](PeerSessionState s) {
        if (s == PeerSessionState::Connected) {
            ++connected_;
            if (events_.connected) events_.connected(connected_);
        } else if (s == PeerSessionState::NotConnected) {
            if (self->wrongProof()) admission_.wrongProof(address);
            admission_.ended();
            reap();
        }
    };
    session->setHandlers(std::move(h));
    // The inviting side may hold its invitation back after the proof until invite() is called
    // there, so this session needs its own waiting time for that phase.
    session->setInvitationWait(kListedSeconds);
    session->start();
    admission_.track(address, self->life(), [self] {
        return !self->proved() && self->state() != PeerSessionState::NotConnected;
    });
    accepted_.push_back(std::move(session));
}

}  // namespace vd::mvc::viewer
