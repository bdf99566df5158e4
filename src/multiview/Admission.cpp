/*
 * Decides whether a new connection may begin its handshake and keeps the listener's gate in step
 * with that decision. Tracked connections and the failed-proof limiter are the two sources;
 * refresh reads both and rewrites the whole gate. A connection is meant to pass admit, then be
 * tracked, and later report a wrong proof or its end.
 */
#include "multiview/Admission.h"

#include <map>

namespace vd::mvc {

namespace net = platform::net;

Admission::Admission(platform::dispatch::MainLoop& loop, platform::log::Category log, std::string what)
    : loop_(loop), log_(log), what_(std::move(what)) {}

Admission::~Admission() {
    context_.end();
    if (refreshTimer_) loop_.cancel(refreshTimer_);
}

void Admission::attach(net::Listener& listener) { listener.setGate(gate_); }

void Admission::prune() {
    // An entry goes when its connection is gone or has proved; expiry is tested first, so
    // unproved() is not called for a dead one.
    std::erase_if(entries_, [](const Entry& e) { return e.life.expired() || !e.unproved(); });
}

std::size_t Admission::unproved() {
    prune();
    return entries_.size();
}

void Admission::logRefusal(const std::string& address, const char* why) {
    const double now = loop_.now();
    if (now - lastRefusalLog_ < 1.0) return;
    lastRefusalLog_ = now;
    VD_LOG(log_, Info, "a %s connection from %s is closed: %s", what_.c_str(), address.c_str(), why);
}

bool Admission::admit(const std::string& address) {
    const double now = loop_.now();
    if (limiter_.blocked(address, now)) {
        logRefusal(address, "too many failed proofs");
        refresh();
        return false;
    }
    prune();
    std::size_t fromAddress = 0;
    for (const auto& e : entries_)
        if (e.address == address) ++fromAddress;
    if (fromAddress < kMaxUnprovedPerAddress && entries_.size() < kMaxUnproved) return true;
    logRefusal(address, "too many still unproved");
    refresh();
    return false;
}

void Admission::track(const std::string& address, std::weak_ptr<const char> life, std::function<bool()> unproved) {
    entries_.push_back({address, std::move(life), std::move(unproved)});
    refresh();
}

void Admission::wrongProof(const std::string& address) {
    limiter_.recordFailure(address, loop_.now());
    VD_LOG(log_, Info, "a %s at %s failed the pairing proof", what_.c_str(), address.c_str());
    refresh();
}

void Admission::refuse(std::unique_ptr<net::Connection> c) {
    c->start();
    c->cancel();
    refused_.push_back(std::move(c));
    // The object outlives the current call and is destroyed on a later turn of the loop.
    loop_.post(context_.wrap([this] { refused_.clear(); }));
}

void Admission::refresh() {
    const double now = loop_.now();
    prune();
    std::vector<std::string> closed = limiter_.blockedAddresses(now);
    // The gate closes on the same counts at which admit refuses, so both agree.
    bool all = limiter_.blockedForAll(now) || entries_.size() >= kMaxUnproved;
    std::map<std::string, std::size_t> counts;
    for (const auto& e : entries_) ++counts[e.address];
    for (const auto& [address, n] : counts)
        if (n >= kMaxUnprovedPerAddress) closed.push_back(address);
    const bool any = all || !closed.empty();
    gate_->set(std::move(closed), all);
    // Old failures age out without any event, so the timer repeats for as long as something stays
    // closed.
    if (any) armRefresh();
}

void Admission::ended() {
    // Several ends before the posted block runs share one refresh.
    if (refreshPosted_) return;
    refreshPosted_ = true;
    loop_.post(context_.wrap([this] {
        refreshPosted_ = false;
        refresh();
    }));
}

void Admission::armRefresh() {
    if (refreshTimer_) return;
    refreshTimer_ = loop_.schedule(kRefreshSeconds, context_.wrap([this] {
        refreshTimer_ = 0;
        refresh();
    }));
}

}  // namespace vd::mvc
