// The bounds a listening port of the local links puts on connections that
// have not proved the code yet (docs/pairing.md): at most
// kMaxUnprovedPerAddress from one address and kMaxUnproved in all may be in
// their handshake at once, and an address past the failed-proof limit (or
// every address, past the limit of all together) has its new connections
// closed at once. Refusals are logged at most once a second, wrong proofs
// each time.
//
// Once a bound is reached the listener's gate closes further connections
// from the addresses concerned on the network thread, before a socket
// object is made, so a flood costs the main loop nothing; the gate follows
// the bounds within kRefreshSeconds as connections prove, fail or end.
//
// The multi-view port, the viewer port and the instance-to-instance peer
// port each keep one. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "multiview/Handshake.h"
#include "platform/dispatch/Context.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/net/Net.h"

namespace vd::mvc {

class Admission {
  public:
    static constexpr double kRefreshSeconds = 0.5;

    // `what` names the port's peers in the log ("slave", "viewer", "peer").
    Admission(platform::dispatch::MainLoop& loop, platform::log::Category log, std::string what);
    ~Admission();
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;

    // Gives `listener` the gate (before it starts).
    void attach(platform::net::Listener& listener);
    // Whether a new connection from `address` may start its handshake.
    bool admit(const std::string& address);
    // Counts an admitted connection as unproved while `life` lasts (the
    // watch of the connection's own context) and `unproved()` says so.
    void track(const std::string& address, std::weak_ptr<const char> life, std::function<bool()> unproved);
    // A proof from `address` was checked and was wrong.
    void wrongProof(const std::string& address);
    // Closes a refused connection at once; its object goes on a later turn.
    void refuse(std::unique_ptr<platform::net::Connection> c);
    // Looks at the bounds again (a connection proved).
    void refresh();
    // A tracked connection ended: the bounds are looked at on the next turn,
    // once it is gone, so the gate frees its address at once.
    void ended();

    std::size_t unproved();
    const platform::net::ConnectionGate& gate() const { return *gate_; }

  private:
    struct Entry {
        std::string address;
        std::weak_ptr<const char> life;
        std::function<bool()> unproved;
    };
    void prune();
    void logRefusal(const std::string& address, const char* why);
    void armRefresh();

    platform::dispatch::MainLoop& loop_;
    platform::log::Category log_;
    std::string what_;
    FailedProofLimiter limiter_;
    std::vector<Entry> entries_;
    std::shared_ptr<platform::net::ConnectionGate> gate_ = std::make_shared<platform::net::ConnectionGate>();
    std::vector<std::unique_ptr<platform::net::Connection>> refused_;
    platform::dispatch::TimerId refreshTimer_ = 0;
    bool refreshPosted_ = false;
    double lastRefusalLog_ = -1e9;
    // Ended first when the bounds go: their posted blocks and timer do nothing then.
    platform::dispatch::Context context_;
};

}  // namespace vd::mvc
