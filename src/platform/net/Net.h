// TCP listeners, connections and service discovery for the local links.
//
// The sockets live on a network thread of their own; every handler and every
// completion is posted to the main loop given at construction (the global one
// by default), so they run on the main thread, one at a time, in order. The
// objects are made, used and destroyed on the main thread; after an object is
// destroyed or cancelled none of its handlers runs again. Each object must
// be destroyed before its main loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"

namespace platform::net {

// The largest message a connection reports it can take in one send.
inline constexpr std::size_t kMaxDatagramSize = 65'536;
// The most one receive delivers.
inline constexpr std::size_t kMaxReceiveSize = 65'536;

enum class ListenerState { Invalid = 0, Waiting = 1, Ready = 2, Failed = 3, Cancelled = 4 };
enum class BrowserState { Invalid = 0, Ready = 1, Failed = 2, Cancelled = 3, Waiting = 4 };
enum class ConnectionState { Invalid = 0, Waiting = 1, Preparing = 2, Ready = 3, Failed = 4, Cancelled = 5 };

struct ServiceEndpoint {
    std::string name, type, domain;  // domain as the registry reports it ("local.")
    std::string host;                // numeric address to connect to
    std::uint16_t port = 0;
    // The TXT record in its wire form (length-prefixed strings), as published;
    // browse results carry it, removals do not.
    std::vector<std::uint8_t> txt;
    // "name.type.domain"
    std::string text() const { return name + "." + type + "." + domain; }
};

// Change flags of a browse result.
enum BrowseChange : unsigned { kBrowseResultAdded = 2, kBrowseResultRemoved = 4 };

// "local" and "local." are both reported as "local.".
std::string normaliseDomain(const std::string& domain);

// Where services are published and found. Handlers may run on any thread and
// are never called while the registry holds its own lock.
class ServiceRegistry {
  public:
    virtual ~ServiceRegistry() = default;
    // Publishes a service; `done` gets the endpoint under the name the
    // registry gave it (renamed when the name is taken), or nothing on failure.
    using PublishHandler = std::function<void(std::optional<ServiceEndpoint>)>;
    virtual std::uint64_t publish(const ServiceEndpoint& service, const std::vector<std::uint8_t>& txt,
                                  PublishHandler done) = 0;
    virtual void unpublish(std::uint64_t id) = 0;
    using BrowseHandler = std::function<void(unsigned change, const ServiceEndpoint& result)>;
    // Reports every service of `type` already published, then every change.
    virtual std::uint64_t browse(const std::string& type, const std::string& domain, BrowseHandler handler) = 0;
    virtual void stopBrowse(std::uint64_t id) = 0;
    // False while the registry waits for its daemon (publications and
    // browses are registered once it runs).
    virtual bool available() const { return true; }
    // True when every peer it can name is on this machine: listeners then
    // take connections on loopback only, whatever address they asked for.
    virtual bool loopbackOnly() const { return false; }
};

// A registry within this process, for tests and two instances in one
// process: services are on 127.0.0.1; a taken name becomes "name #2", ...
std::unique_ptr<ServiceRegistry> makeInProcessRegistry();

// DNS-SD on the system's Avahi daemon. Without a daemon it waits for one.
std::unique_ptr<ServiceRegistry> makeAvahiRegistry();

// The registry the application's links use, chosen at start; an in-process
// one until one is set. The registry must outlive every user of it.
ServiceRegistry& sharedRegistry();
void setSharedRegistry(std::shared_ptr<ServiceRegistry> registry);

class Connection {
  public:
    struct Impl;
    // An outgoing connection to `to` (its host and port).
    explicit Connection(const ServiceEndpoint& to, dispatch::MainLoop& loop = dispatch::mainLoop());
    explicit Connection(std::shared_ptr<Impl> accepted);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setStateHandler(std::function<void(ConnectionState)> h);
    void start();
    // Queues `bytes`; `done` gets true once they are handed to the system,
    // false when the connection ends first. Completions come in send order.
    void send(std::vector<std::uint8_t> bytes, std::function<void(bool ok)> done = {});
    // One delivery of 1 to `maximum` bytes (at most kMaxReceiveSize), or an
    // empty one with ok false when the connection ends. One at a time.
    void receive(std::size_t maximum, std::function<void(std::vector<std::uint8_t>, bool ok)> done);
    void cancel();
    std::size_t maximumDatagramSize() const { return kMaxDatagramSize; }
    // The peer's numeric address ("127.0.0.1"); empty before it is known.
    std::string remoteAddress() const;

  private:
    std::shared_ptr<Impl> impl_;
};

// The addresses whose new connections a listener closes as they arrive, on
// the network thread, before a socket object is made and without a word to
// the main loop: a flood past the owner's bounds costs it nothing. The owner
// decides (on the main thread) and keeps the gate up to date; an address the
// gate does not refuse still meets the owner's own checks.
class ConnectionGate {
  public:
    // Replaces the refused addresses; `all` refuses every address.
    void set(std::vector<std::string> refused, bool all);
    bool refuses(const std::string& address) const;
    bool empty() const;
    // Connections closed at the gate so far.
    std::uint64_t closed() const { return closed_.load(); }
    void noteClosed() { ++closed_; }

  private:
    mutable std::mutex mu_;
    std::vector<std::string> refused_;
    bool all_ = false;
    std::atomic<std::uint64_t> closed_{0};
};

class Listener {
  public:
    struct Options {
        std::string serviceName, serviceType, domain;
        std::vector<std::uint8_t> txt;
        std::string bindAddress = "0.0.0.0";
    };
    Listener(ServiceRegistry& registry, Options options, dispatch::MainLoop& loop = dispatch::mainLoop());
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void setStateHandler(std::function<void(ListenerState)> h);
    void setAdvertHandler(std::function<void(const ServiceEndpoint&, bool added)> h);
    // Accepted connections, not yet started.
    void setNewConnectionHandler(std::function<void(std::unique_ptr<Connection>)> h);
    // Connections from the addresses `gate` refuses are closed on arrival.
    void setGate(std::shared_ptr<ConnectionGate> gate);
    void start();
    void cancel();

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

class Browser {
  public:
    Browser(ServiceRegistry& registry, std::string type, std::string domain,
            dispatch::MainLoop& loop = dispatch::mainLoop());
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    void setStateHandler(std::function<void(BrowserState)> h);
    void setResultsHandler(std::function<void(unsigned change, const ServiceEndpoint&)> h);
    void start();
    void cancel();

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform::net
