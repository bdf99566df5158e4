// The peer multi-view session between instances: each advertises
// "_vududadoro-mc-1._tcp" and browses for the others. A peer found is
// listed once it proved the session code (the listing session waits for the
// user's invitation); inviting it sends this instance's discovery info, and
// the invited side lets the peer in through the filter's multi-view branch.
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "multiview/Admission.h"
#include "multiview/viewer/PeerFilter.h"
#include "multiview/viewer/PeerSession.h"
#include "multiview/viewer/ViewerPackets.h"
#include "platform/dispatch/Context.h"

namespace vd::mvc::viewer {

class PeerMultiViewLink {
  public:
    enum class PeerState { Found, Inviting, Connected };
    struct Peer {
        std::string name;
        PeerState state = PeerState::Found;
    };
    struct Events {
        std::function<void()> peersChanged;
        std::function<void(int connected)> connected;
    };
    // A proved peer may wait this long for the user's invitation.
    static constexpr double kListedSeconds = 600.0;

    PeerMultiViewLink(platform::net::ServiceRegistry& registry, platform::dispatch::MainLoop& loop, std::string name,
                      std::string code, DiscoveryInfo info, int ownMode, Events events);
    ~PeerMultiViewLink();
    void start();
    // The proved peers, in the order found.
    std::vector<Peer> peers() const;
    bool invite(const std::string& name);
    int connectedCount() const { return connected_; }
    // Connections to this instance still in their handshake.
    std::size_t unprovedCount() { return admission_.unproved(); }
    const PeerFilterState& filter() const { return filter_; }

  private:
    struct Probe {
        std::unique_ptr<PeerSession> session;
        PeerState state = PeerState::Found;
        std::uint64_t order = 0;
    };
    void found(const platform::net::ServiceEndpoint& e);
    void onConnection(std::unique_ptr<platform::net::Connection> c);
    void changed();
    void reap();
    void retryHeld();

    platform::net::ServiceRegistry& registry_;
    platform::dispatch::MainLoop& loop_;
    std::string name_, advertised_, code_;
    DiscoveryInfo info_;
    int ownMode_;
    Events events_;
    std::unique_ptr<platform::net::Listener> listener_;
    std::unique_ptr<platform::net::Browser> browser_;
    std::map<std::string, Probe> probes_;
    std::map<std::string, platform::net::ServiceEndpoint> seen_;
    bool advertKnown_ = false;
    std::vector<std::unique_ptr<PeerSession>> accepted_;
    Admission admission_;
    // Peers that took this instance's share and did not prove; a peer past
    // the limit is probed again once the window has passed.
    FailedProofLimiter probeLimiter_ = connectingSideLimiter();
    platform::dispatch::TimerId retryTimer_ = 0;
    std::vector<std::string> held_;
    PeerFilterState filter_;
    int connected_ = 0;
    std::uint64_t nextOrder_ = 0;
    // Ended first when the link goes: its posted blocks and timer do nothing then.
    platform::dispatch::Context context_;
};

}  // namespace vd::mvc::viewer
