// DNS-SD on the Avahi daemon through avahi-client on a threaded poll of its
// own. Without a daemon the client waits for one (AVAHI_CLIENT_NO_FAIL):
// publications and browses made meanwhile are registered once it runs.
// Handlers run on a serial queue of the registry's, never under its lock.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/net/Net.h"

namespace platform::net {
namespace {

inline constexpr log::Category kLogNet{"net"};

// Avahi takes "local"; we report "local.".
std::string avahiDomain(const std::string& d) {
    // An empty domain means the local one. "local." gives "local", and "example.org." gives
    // "example.org".
    if (d.empty()) return "local";
    return d.back() == '.' ? d.substr(0, d.size() - 1) : d;
}

// Keeps a record of each publication and browse in two maps, whether or not the daemon runs, and
// attaches Avahi objects to the records when it can. Avahi holds raw pointers to those records as
// callback data; this works because std::map never moves its nodes, where a vector would leave
// them dangling. Outside the destructor the maps are touched under the poll's lock or in a
// callback.
class AvahiRegistry : public ServiceRegistry {
  public:
    AvahiRegistry() : events_("AvahiRegistryEvents") {
        poll_ = avahi_threaded_poll_new();
        // Without a poll client_ stays null, so running() is false and publish and browse only
        // store their records.
        if (!poll_) return;
        int error = 0;
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, &AvahiRegistry::clientCb,
                                   this, &error);
        if (!client_) {
            VD_LOG(kLogNet, Warning, "no DNS-SD client: %s", avahi_strerror(error));
            return;
        }
        // Started last, so that the poll's own thread finds client_ already set.
        avahi_threaded_poll_start(poll_);
    }
    // The poll's thread stops first, so no callback runs while the maps are walked without the
    // lock. Groups, resolvers and browsers go before the client, because avahi_client_free frees
    // what is still attached to it and these pointers would then dangle. The poll goes after the
    // client, which has its watches on it.
    ~AvahiRegistry() override {
        if (poll_) avahi_threaded_poll_stop(poll_);
        for (auto& [id, p] : pubs_)
            if (p.group) avahi_entry_group_free(p.group);
        for (auto& [id, b] : browses_) {
            for (auto* r : b.resolvers) avahi_service_resolver_free(r);
            if (b.browser) avahi_service_browser_free(b.browser);
        }
        if (client_) avahi_client_free(client_);
        if (poll_) avahi_threaded_poll_free(poll_);
        events_.drain();
    }

    // Stores the request and registers it at once if the daemon runs; otherwise clientCb does it
    // later. The outcome goes through the event queue, so `done` may run before the caller has the
    // returned id.
    std::uint64_t publish(const ServiceEndpoint& service, const std::vector<std::uint8_t>& txt,
                          PublishHandler done) override {
        Lock l(poll_);
        const std::uint64_t id = next_++;
        Pub& p = pubs_[id];
        p.self = this;
        p.id = id;
        p.ep = service;
        p.name = service.name;
        p.txt = txt;
        p.done = std::move(done);
        if (running()) registerPub(p);
        return id;
    }

    // Freeing the group withdraws the service, and must come before the erase because groupCb is
    // given a pointer to the record. An outcome already queued still reaches its handler, which
    // was copied.
    void unpublish(std::uint64_t id) override {
        Lock l(poll_);
        auto it = pubs_.find(id);
        if (it == pubs_.end()) return;
        if (it->second.group) avahi_entry_group_free(it->second.group);
        pubs_.erase(it);
    }

    std::uint64_t browse(const std::string& type, const std::string& domain, BrowseHandler handler) override {
        Lock l(poll_);
        const std::uint64_t id = next_++;
        Browse& b = browses_[id];
        b.self = this;
        b.type = type;
        b.domain = avahiDomain(domain);
        b.handler = std::move(handler);
        if (running()) registerBrowse(b);
        return id;
    }

    // The resolvers and the browser point to this record, so they are freed before it is erased.
    // Events queued earlier hold their own copy of the handler and can still arrive after this
    // returns.
    void stopBrowse(std::uint64_t id) override {
        Lock l(poll_);
        auto it = browses_.find(id);
        if (it == browses_.end()) return;
        for (auto* r : it->second.resolvers) avahi_service_resolver_free(r);
        if (it->second.browser) avahi_service_browser_free(it->second.browser);
        browses_.erase(it);
    }

    bool available() const override {
        Lock l(poll_);
        return running();
    }

  private:
    // The poll's lock, except on its own thread (callbacks hold it already).
    struct Lock {
        // p_ stays null when there is no poll or the caller is already inside a callback, so the
        // destructor unlocks only what this object locked. Avahi forbids taking the lock on the
        // poll's own thread.
        explicit Lock(AvahiThreadedPoll* p) : p_(p && !avahi_threaded_poll_is_running_in_thread(p) ? p : nullptr) {
            if (p_) avahi_threaded_poll_lock(p_);
        }
        ~Lock() {
            if (p_) avahi_threaded_poll_unlock(p_);
        }
        AvahiThreadedPoll* p_;
    };
    // The argument plays no part: the answer is the calling thread's flag, which InPoll sets.
    static bool avahi_threaded_poll_is_running_in_thread(AvahiThreadedPoll*) { return inPollThread(); }
    static bool& inPollThread() {
        static thread_local bool in = false;
        return in;
    }
    // Marks a callback of the poll (avahi_client_new also calls one on the caller's thread).
    struct InPoll {
        // The old value is restored, not cleared, because callbacks can nest: creating an entry
        // group inside clientCb may run groupCb at once, and a cleared flag would let a later Lock
        // in clientCb take the lock a second time.
        InPoll() : was_(std::exchange(inPollThread(), true)) {}
        ~InPoll() { inPollThread() = was_; }
        bool was_;
    };

    struct Pub {
        AvahiRegistry* self = nullptr;
        std::uint64_t id = 0;
        ServiceEndpoint ep;
        // The name in use now. rename changes it, while ep.name keeps the one asked for.
        std::string name;
        std::vector<std::uint8_t> txt;
        PublishHandler done;
        AvahiEntryGroup* group = nullptr;
        // Set once an outcome has been sent to `done`, which is called at most once.
        bool reported = false;
    };
    struct Browse {
        AvahiRegistry* self = nullptr;
        std::string type, domain;
        BrowseHandler handler;
        AvahiServiceBrowser* browser = nullptr;
        // Resolvers still waiting for an answer; resolveCb takes its own out when it is done.
        std::vector<AvahiServiceResolver*> resolvers;
    };

    bool running() const { return client_ && avahi_client_get_state(client_) == AVAHI_CLIENT_S_RUNNING; }

    // Callers pass copies of the handler and the result, not a reference to the record, which may
    // be erased before the queue gets to them.
    void deliver(std::function<void()> f) { events_.async(std::move(f)); }

    static void clientCb(AvahiClient* c, AvahiClientState state, void* user) {
        InPoll in;
        auto* self = static_cast<AvahiRegistry*>(user);
        // registerPub and registerBrowse below use client_, which the constructor has not assigned
        // yet in that case.
        if (!self->client_) self->client_ = c;  // called from avahi_client_new
        if (state == AVAHI_CLIENT_S_RUNNING) {
            for (auto& [id, p] : self->pubs_)
                if (!p.group) self->registerPub(p);
            for (auto& [id, b] : self->browses_)
                if (!b.browser) self->registerBrowse(b);
        } else if (state == AVAHI_CLIENT_S_COLLISION || state == AVAHI_CLIENT_S_REGISTERING) {
            for (auto& [id, p] : self->pubs_)
                if (p.group) avahi_entry_group_reset(p.group);
        } else if (state == AVAHI_CLIENT_FAILURE) {
            VD_LOG(kLogNet, Warning, "the DNS-SD daemon went away: %s", avahi_strerror(avahi_client_errno(c)));
        }
    }

    // Needs a running client. When the daemon takes the entries nothing is reported here: the
    // outcome comes later, in groupCb.
    void registerPub(Pub& p) {
        if (!p.group) p.group = avahi_entry_group_new(client_, &AvahiRegistry::groupCb, &p);
        if (!p.group) return;
        // One string per length-prefixed entry of the record (a damaged tail is left out).
        AvahiStringList* txt = nullptr;
        // For the six bytes 3 'a' '=' '1' 5 'b', the first length gives "a=1" and moves i to 4.
        // The second asks for 5 bytes with only 1 left, so the loop ends with one string.
        for (std::size_t i = 0; i < p.txt.size();) {
            const std::size_t n = p.txt[i++];
            if (n > p.txt.size() - i) break;
            txt = avahi_string_list_add_arbitrary(txt, p.txt.data() + i, n);
            i += n;
        }
        // Avahi adds each string at the front of the list, so it is turned round to restore the
        // record's order.
        txt = avahi_string_list_reverse(txt);
        // Published over IPv4 on every interface; the null host stands for the daemon's own host
        // name.
        const int r = avahi_entry_group_add_service_strlst(p.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                                           AvahiPublishFlags(0), p.name.c_str(), p.ep.type.c_str(),
                                                           avahiDomain(p.ep.domain).c_str(), nullptr, p.ep.port, txt);
        if (txt) avahi_string_list_free(txt);
        // A name already taken on this host is refused here at once. One taken elsewhere on the
        // network shows up later, as a collision in groupCb.
        if (r == AVAHI_ERR_COLLISION) {
            rename(p);
            return;
        }
        if (r < 0 || avahi_entry_group_commit(p.group) < 0) {
            VD_LOG(kLogNet, Warning, "the service \"%s\" could not be published", p.name.c_str());
            failPub(p);
        }
    }

    // Avahi counts the name up: "Studio" becomes "Studio #2", then "Studio #3". The group is
    // emptied before the new name goes in. registerPub comes back here on a further local
    // collision, so the two repeat until a name is accepted or another error ends it.
    void rename(Pub& p) {
        char* alt = avahi_alternative_service_name(p.name.c_str());
        p.name = alt;
        avahi_free(alt);
        avahi_entry_group_reset(p.group);
        registerPub(p);
    }

    void failPub(Pub& p) {
        if (p.reported) return;
        p.reported = true;
        auto done = p.done;
        deliver([done] {
            if (done) done(std::nullopt);
        });
    }

    static void groupCb(AvahiEntryGroup*, AvahiEntryGroupState state, void* user) {
        InPoll in;
        auto& p = *static_cast<Pub*>(user);
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED && !p.reported) {
            p.reported = true;
            ServiceEndpoint ep = p.ep;
            // The caller learns the name that was accepted, which may differ from the one it asked
            // for.
            ep.name = p.name;
            ep.domain = normaliseDomain(avahiDomain(p.ep.domain));
            auto done = p.done;
            p.self->deliver([done, ep] {
                if (done) done(ep);
            });
        } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            p.self->rename(p);
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            p.self->failPub(p);
        }
    }

    void registerBrowse(Browse& b) {
        b.browser = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, b.type.c_str(),
                                              b.domain.c_str(), AvahiLookupFlags(0), &AvahiRegistry::browseCb, &b);
        if (!b.browser) VD_LOG(kLogNet, Warning, "no DNS-SD browser for %s", b.type.c_str());
    }

    static void browseCb(AvahiServiceBrowser*, AvahiIfIndex iface, AvahiProtocol proto, AvahiBrowserEvent event,
                         const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* user) {
        InPoll in;
        auto& b = *static_cast<Browse*>(user);
        // A new service is only a name so far, so the handler hears of it once a resolver has
        // found its address, port and record. Avahi announces a service once per interface, so the
        // same one can be reported several times.
        if (event == AVAHI_BROWSER_NEW) {
            if (auto* r = avahi_service_resolver_new(b.self->client_, iface, proto, name, type, domain,
                                                     AVAHI_PROTO_INET, AvahiLookupFlags(0), &AvahiRegistry::resolveCb, &b))
                b.resolvers.push_back(r);
        } else if (event == AVAHI_BROWSER_REMOVE) {
            // A removal has no address, port or record; the handler has to match it by name, type
            // and domain.
            ServiceEndpoint ep{name, type, normaliseDomain(domain), "", 0, {}};
            auto h = b.handler;
            b.self->deliver([h, ep] {
                if (h) h(kBrowseResultRemoved, ep);
            });
        }
    }

    static void resolveCb(AvahiServiceResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                          const char* name, const char* type, const char* domain, const char*, const AvahiAddress* a,
                          uint16_t port, AvahiStringList* strings, AvahiLookupResultFlags, void* user) {
        InPoll in;
        auto& b = *static_cast<Browse*>(user);
        if (event == AVAHI_RESOLVER_FOUND && a) {
            char addr[AVAHI_ADDRESS_STR_MAX];
            avahi_address_snprint(addr, sizeof addr, a);
            ServiceEndpoint ep{name, type, normaliseDomain(domain), addr, port, {}};
            // The record's wire form: each string with its length byte, in order.
            for (AvahiStringList* s = strings; s; s = avahi_string_list_get_next(s)) {
                // The length has to fit in one byte. The strings "a=1" and "b" become 3 'a' '='
                // '1' 1 'b', the form registerPub reads.
                const std::size_t n = std::min<std::size_t>(avahi_string_list_get_size(s), 255);
                ep.txt.push_back(static_cast<std::uint8_t>(n));
                ep.txt.insert(ep.txt.end(), avahi_string_list_get_text(s), avahi_string_list_get_text(s) + n);
            }
            auto h = b.handler;
            b.self->deliver([h, ep] {
                if (h) h(kBrowseResultAdded, ep);
            });
        }
        // A resolver left alive would go on reporting changes, so each serves for one event, found
        // or failed. It leaves the list before it is freed, or stopBrowse and the destructor would
        // free it again.
        std::erase(b.resolvers, r);
        avahi_service_resolver_free(r);
    }

    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    // Ids start at 1, because Listener and Browser keep 0 for "none".
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, Pub> pubs_;
    std::map<std::uint64_t, Browse> browses_;
    dispatch::SerialQueue events_;
};

}  // namespace

std::unique_ptr<ServiceRegistry> makeAvahiRegistry() { return std::make_unique<AvahiRegistry>(); }

}  // namespace platform::net
