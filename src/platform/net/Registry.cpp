/*
 * Publishes and finds services inside one process, and holds the registry the rest of the program
 * shares. Services and browsers sit in two maps under one mutex; publishing or removing a service
 * matches them by type and normalised domain, copies the matching handlers, and calls them once
 * the lock is released, so a handler may call back into the registry. The shared registry has a
 * mutex of its own and is created on first use.
 */
#include <map>
#include <mutex>

#include "platform/net/Net.h"

namespace platform::net {

// An empty domain stays empty; it does not become ".".
std::string normaliseDomain(const std::string& domain) {
    if (domain.empty() || domain.back() == '.') return domain;
    return domain + ".";
}

namespace {

class InProcessRegistry : public ServiceRegistry {
  public:
    // Its services are on 127.0.0.1 and nowhere else.
    bool loopbackOnly() const override { return true; }
    std::uint64_t publish(const ServiceEndpoint& service, const std::vector<std::uint8_t>& txt,
                          PublishHandler done) override {
        ServiceEndpoint ep = service;
        ep.txt = txt;
        ep.domain = normaliseDomain(ep.domain);
        ep.host = "127.0.0.1";
        std::vector<BrowseHandler> tell;
        std::uint64_t id = 0;
        {
            // Renaming, storing and picking the browsers happen under one lock, so two publishers
            // cannot take the same name, and a new browser learns of a service either here or from
            // the list in browse, not from both.
            std::lock_guard lock(mu_);
            // A taken name gets a number, as mDNS responders rename.
            for (int n = 2; taken(ep); ++n) ep.name = service.name + " #" + std::to_string(n);
            id = next_++;
            services_[id] = ep;
            for (auto& [bid, b] : browsers_)
                if (b.type == ep.type && b.domain == ep.domain) tell.push_back(b.handler);
        }
        // The publisher hears its final name before the browsers do, and all of it runs on the
        // calling thread before the id is returned.
        if (done) done(ep);
        for (auto& h : tell) h(kBrowseResultAdded, ep);
        return id;
    }

    void unpublish(std::uint64_t id) override {
        std::vector<BrowseHandler> tell;
        ServiceEndpoint ep;
        {
            std::lock_guard lock(mu_);
            auto it = services_.find(id);
            // An unknown or already removed id is ignored.
            if (it == services_.end()) return;
            ep = it->second;
            services_.erase(it);
            for (auto& [bid, b] : browsers_)
                if (b.type == ep.type && b.domain == ep.domain) tell.push_back(b.handler);
        }
        for (auto& h : tell) h(kBrowseResultRemoved, ep);
    }

    std::uint64_t browse(const std::string& type, const std::string& domain, BrowseHandler handler) override {
        std::vector<ServiceEndpoint> existing;
        std::uint64_t id = 0;
        {
            std::lock_guard lock(mu_);
            id = next_++;
            browsers_[id] = {type, normaliseDomain(domain), handler};
            for (auto& [sid, s] : services_)
                if (s.type == type && s.domain == normaliseDomain(domain)) existing.push_back(s);
        }
        for (auto& s : existing) handler(kBrowseResultAdded, s);
        return id;
    }

    void stopBrowse(std::uint64_t id) override {
        std::lock_guard lock(mu_);
        browsers_.erase(id);
    }

  private:
    bool taken(const ServiceEndpoint& ep) const {
        for (auto& [id, s] : services_)
            if (s.name == ep.name && s.type == ep.type && s.domain == ep.domain) return true;
        return false;
    }
    struct BrowseEntry {
        std::string type, domain;
        BrowseHandler handler;
    };
    std::mutex mu_;
    // Services and browsers draw from the same counter, which starts at 1, so 0 is not handed out.
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, ServiceEndpoint> services_;
    std::map<std::uint64_t, BrowseEntry> browsers_;
};

}  // namespace

std::unique_ptr<ServiceRegistry> makeInProcessRegistry() { return std::make_unique<InProcessRegistry>(); }

namespace {
std::mutex sharedMu;
std::shared_ptr<ServiceRegistry>& shared() {
    static std::shared_ptr<ServiceRegistry> r;
    return r;
}
}  // namespace

ServiceRegistry& sharedRegistry() {
    std::lock_guard lock(sharedMu);
    if (!shared()) shared() = makeInProcessRegistry();
    return *shared();
}

// Gives up the hold on the previous registry. After a null pointer, the next sharedRegistry call
// makes a fresh in-process one.
void setSharedRegistry(std::shared_ptr<ServiceRegistry> registry) {
    std::lock_guard lock(sharedMu);
    shared() = std::move(registry);
}

}  // namespace platform::net
