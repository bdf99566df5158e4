/*
 * Carries TCP connections, a listener that advertises itself through a service registry, and a
 * browser for such adverts. Each public object is a thin handle on a shared Impl. Socket work is
 * sent to the network thread with onNetThread, and the tasks hold the Impl so that it outlives its
 * handle. Results travel back through Life, which posts them to the owner's main loop and drops
 * them once the owner is cancelled or destroyed. A listener opens its port first, then publishes
 * it, and hands each accepted socket to the main loop as a Connection that still has to be
 * started.
 */
#include "platform/net/Net.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/net/NetThread.h"

namespace platform::net {

using detail::onNetThread;

namespace {
// What a socket buffers from the system before it stops reading (the peer
// then waits on TCP flow control).
constexpr qint64 kSocketReadBuffer = 256 * 1024;

// What a socket object's events are posted through. `stage` is 0 while the
// object lives, 1 once cancelled (only the cancelled state is still
// reported), 2 once destroyed; after that nothing is posted, so an object
// destroyed before its main loop never touches the loop again.
struct Life {
    std::atomic<int> stage{0};
    std::mutex mu;
    dispatch::MainLoop* loop = nullptr;

    // The lock is held while posting, so end() waits for a post under way and the loop is not
    // touched after end() returns.
    void post(dispatch::Block b) {
        std::lock_guard lock(mu);
        if (loop) loop->post(std::move(b));
    }
    void end() {
        // The stage changes first, so that blocks already in the loop find it and do nothing;
        // clearing the loop then stops new ones.
        stage = 2;
        std::lock_guard lock(mu);
        loop = nullptr;
    }
};

// The stage is tested when the block runs, not when it is posted: a result queued just before a
// cancel is dropped too.
template <class F>
void postIfLive(const std::shared_ptr<Life>& life, F f) {
    life->post([life, f = std::move(f)]() mutable {
        if (life->stage == 0) f();
    });
}
}  // namespace

// ---- Connection ----

struct Connection::Impl : std::enable_shared_from_this<Connection::Impl> {
    std::shared_ptr<Life> life = std::make_shared<Life>();
    std::function<void(ConnectionState)> stateHandler;  // main thread

    // Network thread only.
    ServiceEndpoint to;
    bool accepted = false;
    QTcpSocket* sock = nullptr;
    bool connected = false, ended = false, cancelled = false;
    // Sends made before the connection is up, in order. Each has its entry in inFlight already.
    std::vector<std::vector<std::uint8_t>> unsent;
    // For each send in order, the bytes not yet written and its callback.
    std::deque<std::pair<std::size_t, std::function<void(bool)>>> inFlight;
    std::vector<std::uint8_t> leftover;  // read after the end, at most kSocketReadBuffer
    std::size_t recvMax = 0;
    // The waiting receive; empty when there is none.
    std::function<void(std::vector<std::uint8_t>, bool)> recvDone;

    // Guards `remote`, which the network thread writes and remoteAddress reads from the caller's
    // thread.
    mutable std::mutex mu;
    std::string remote;

    void state(ConnectionState s) {
        auto self = shared_from_this();
        postIfLive(life, [self, s] {
            if (self->stateHandler) self->stateHandler(s);
        });
    }
    void complete(std::function<void(bool)> done, bool ok) {
        if (!done) return;
        postIfLive(life, [done = std::move(done), ok] { done(ok); });
    }

    // The slots hold the Impl strongly, so an open socket keeps it alive. That cycle ends only
    // when onEnded or cancel disconnects the socket.
    void wire() {
        auto self = shared_from_this();
        sock->setReadBufferSize(kSocketReadBuffer);
        // Small messages (commands, the handshake) go at once, not after the peer's delayed ACK.
        sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(sock, &QTcpSocket::connected, sock, [self] { self->onConnected(); });
        QObject::connect(sock, &QTcpSocket::bytesWritten, sock, [self](qint64 n) { self->onWritten(n); });
        QObject::connect(sock, &QTcpSocket::readyRead, sock, [self] { self->deliver(); });
        QObject::connect(sock, &QTcpSocket::errorOccurred, sock, [self](QAbstractSocket::SocketError) {
            self->onEnded();
        });
        QObject::connect(sock, &QTcpSocket::disconnected, sock, [self] { self->onEnded(); });
    }

    void noteRemote() {
        std::lock_guard lock(mu);
        remote = sock->peerAddress().toString().toStdString();
    }

    // The address is noted before Ready is posted, so a state handler can already ask for it. The
    // last step serves a receive made before the connection was up.
    void onConnected() {
        if (ended) return;
        connected = true;
        noteRemote();
        for (auto& b : unsent) sock->write(reinterpret_cast<const char*>(b.data()), static_cast<qint64>(b.size()));
        unsent.clear();
        state(ConnectionState::Ready);
        deliver();
    }

    // Spreads the written bytes over the sends, oldest first. With 100 and 50 bytes waiting and n
    // = 120, the first send completes and the second has 30 left. An empty send queued behind
    // others completes when its turn comes. Success means the bytes went to the system, not that
    // the peer has them.
    void onWritten(qint64 n) {
        auto left = static_cast<std::size_t>(n);
        while (!inFlight.empty()) {
            auto& f = inFlight.front();
            const std::size_t take = std::min(left, f.first);
            f.first -= take;
            left -= take;
            if (f.first > 0) break;
            complete(std::move(f.second), true);
            inFlight.pop_front();
        }
    }

    // Ends the connection once, whatever the cause; a socket may signal both an error and a
    // disconnect, and the second call returns at once. A peer's orderly close is reported as
    // Failed as well, after any waiting receive has been answered.
    void onEnded() {
        if (ended) return;
        auto keep = shared_from_this();  // the socket's slots that hold us go below
        ended = true;
        // Bytes that came before the end are saved, because abort() below discards the socket's
        // buffer and a later receive may still want them. A failed read returns -1 and leaves
        // nothing.
        if (sock && sock->bytesAvailable() > 0) {
            const auto n = std::min<qint64>(sock->bytesAvailable(), kSocketReadBuffer);
            leftover.resize(static_cast<std::size_t>(n));
            leftover.resize(static_cast<std::size_t>(std::max<qint64>(
                0, sock->read(reinterpret_cast<char*>(leftover.data()), n))));
        }
        deliver();
        for (auto& f : inFlight) complete(std::move(f.second), false);
        inFlight.clear();
        unsent.clear();
        state(cancelled ? ConnectionState::Cancelled : ConnectionState::Failed);
        if (sock) {
            // The slots are disconnected first, because abort() can emit signals of its own.
            // Deletion is deferred, since this may be running inside one of the socket's signals.
            sock->disconnect();
            sock->abort();
            sock->deleteLater();
            sock = nullptr;
        }
    }

    // Answers the waiting receive with what is there, up to recvMax, without waiting for that many
    // bytes. After the end, 10 leftover bytes and a maximum of 4 give 4, 4 and 2 bytes, then an
    // empty result with ok false. While the connection lives and nothing has come, the receive
    // stays waiting.
    void deliver() {
        if (!recvDone) return;
        std::vector<std::uint8_t> out;
        if (!leftover.empty()) {
            const std::size_t n = std::min(recvMax, leftover.size());
            out.assign(leftover.begin(), leftover.begin() + static_cast<std::ptrdiff_t>(n));
            leftover.erase(leftover.begin(), leftover.begin() + static_cast<std::ptrdiff_t>(n));
        } else if (sock && !ended && sock->bytesAvailable() > 0) {
            const auto n = std::min<qint64>(sock->bytesAvailable(), static_cast<qint64>(recvMax));
            out.resize(static_cast<std::size_t>(n));  // bounded by recvMax
            const qint64 got = sock->read(reinterpret_cast<char*>(out.data()), n);
            out.resize(static_cast<std::size_t>(std::max<qint64>(got, 0)));
            // Nothing was read although bytes were announced: the receive goes on waiting, as an
            // empty result would mean the end.
            if (out.empty()) return;
        } else if (!ended) {
            return;
        }
        auto done = std::move(recvDone);
        // A moved-from std::function need not be empty, and an empty recvDone is what lets the
        // next receive in.
        recvDone = nullptr;
        const bool ok = !out.empty();
        postIfLive(life, [done = std::move(done), out = std::move(out), ok]() mutable {
            done(std::move(out), ok);
        });
    }
};

Connection::Connection(const ServiceEndpoint& to, dispatch::MainLoop& loop) : impl_(std::make_shared<Impl>()) {
    detail::ensureQt();
    impl_->life->loop = &loop;
    impl_->to = to;
}

// The listener has already set this Impl's socket and main loop.
Connection::Connection(std::shared_ptr<Impl> accepted) : impl_(std::move(accepted)) {}

// Life ends first, so nothing done below reaches a handler. The socket belongs to the network
// thread and is closed there.
Connection::~Connection() {
    impl_->life->end();
    impl_->stateHandler = nullptr;
    auto impl = impl_;
    onNetThread([impl] {
        impl->cancelled = true;
        impl->onEnded();
        impl->recvDone = nullptr;
    });
}

void Connection::setStateHandler(std::function<void(ConnectionState)> h) { impl_->stateHandler = std::move(h); }

void Connection::start() {
    auto impl = impl_;
    onNetThread([impl] {
        if (impl->ended) return;
        // An accepted socket is connected already and will not signal it, so its state is read
        // instead; the peer may have left in the meantime.
        if (impl->accepted) {
            if (impl->sock->state() == QAbstractSocket::ConnectedState) impl->onConnected();
            else impl->onEnded();
            return;
        }
        if (impl->sock) return;
        impl->state(ConnectionState::Preparing);
        impl->sock = new QTcpSocket;
        impl->wire();
        impl->sock->connectToHost(QString::fromStdString(impl->to.host), impl->to.port);
    });
}

// May be called before the connection is up: the bytes then wait in `unsent` until onConnected
// writes them.
void Connection::send(std::vector<std::uint8_t> bytes, std::function<void(bool ok)> done) {
    auto impl = impl_;
    onNetThread([impl, bytes = std::move(bytes), done = std::move(done)]() mutable {
        if (impl->ended) {
            impl->complete(std::move(done), false);
            return;
        }
        // No bytesWritten signal would ever come for an empty send. Behind other sends it is
        // queued instead, so that callbacks keep their order.
        if (bytes.empty() && impl->inFlight.empty()) {
            impl->complete(std::move(done), true);
            return;
        }
        // The size is taken here, before the bytes may be moved into `unsent`.
        impl->inFlight.emplace_back(bytes.size(), std::move(done));
        if (impl->connected)
            impl->sock->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        else
            impl->unsent.push_back(std::move(bytes));
    });
}

// A maximum of 0 becomes 1, so an empty result can only mean the end. A second receive made while
// one waits is dropped, and its callback is not called.
void Connection::receive(std::size_t maximum, std::function<void(std::vector<std::uint8_t>, bool ok)> done) {
    auto impl = impl_;
    const std::size_t max = std::clamp<std::size_t>(maximum, 1, kMaxReceiveSize);
    onNetThread([impl, max, done = std::move(done)]() mutable {
        if (impl->recvDone) return;  // one receive at a time
        impl->recvMax = max;
        impl->recvDone = std::move(done);
        // Bytes may be waiting already from an earlier arrival, for which no new readyRead would
        // come.
        if (impl->connected || impl->ended) impl->deliver();
    });
}

// The stage changes on the caller's side, which silences results already queued; waiting send and
// receive callbacks are dropped uncalled. A connection that had already ended does not report
// Cancelled.
void Connection::cancel() {
    if (impl_->life->stage == 0) impl_->life->stage = 1;
    auto impl = impl_;
    auto life = impl_->life;
    onNetThread([impl, life] {
        if (impl->ended) return;
        impl->cancelled = true;
        impl->recvDone = nullptr;
        impl->ended = true;
        for (auto& f : impl->inFlight) impl->complete(std::move(f.second), false);
        impl->inFlight.clear();
        if (impl->sock) {
            impl->sock->disconnect();
            impl->sock->abort();
            impl->sock->deleteLater();
            impl->sock = nullptr;
        }
        // Posted directly, because postIfLive would drop it at stage 1.
        impl->life->post([impl, life] {
            if (life->stage == 1 && impl->stateHandler) impl->stateHandler(ConnectionState::Cancelled);
        });
    });
}

// Empty until a peer is known.
std::string Connection::remoteAddress() const {
    std::lock_guard lock(impl_->mu);
    return impl_->remote;
}

// ---- ConnectionGate ----

void ConnectionGate::set(std::vector<std::string> refused, bool all) {
    std::lock_guard lock(mu_);
    refused_ = std::move(refused);
    all_ = all;
}

bool ConnectionGate::refuses(const std::string& address) const {
    std::lock_guard lock(mu_);
    // Addresses are compared as exact text, in the spelling peerAddressOf gives.
    return all_ || std::find(refused_.begin(), refused_.end(), address) != refused_.end();
}

// Lets the server skip looking up the peer's address when nothing is refused.
bool ConnectionGate::empty() const {
    std::lock_guard lock(mu_);
    return !all_ && refused_.empty();
}

namespace {
// The numeric peer address of an accepted socket, as QHostAddress writes it
// for IPv4 ("127.0.0.1"); empty when unknown.
std::string peerAddressOf(qintptr fd) {
    // Large enough for either address family; the family found decides how it is read.
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET) {
        if (!::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr, text, sizeof text)) return {};
    } else if (ss.ss_family == AF_INET6) {
        if (!::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr, text, sizeof text)) return {};
    } else {
        return {};
    }
    return text;
}

// A server that closes a refused connection before Qt makes a socket of it.
class GatedServer : public QTcpServer {
  public:
    std::shared_ptr<ConnectionGate> gate;  // network thread

  protected:
    void incomingConnection(qintptr fd) override {
        if (gate && !gate->empty() && gate->refuses(peerAddressOf(fd))) {
            // A plain close (an end of stream), not a reset: a peer still
            // testing its connect would take a reset for a refusal and
            // connect again.
            ::close(static_cast<int>(fd));
            gate->noteClosed();
            return;
        }
        // The server owns the socket until accept() takes it over, so one still pending goes when
        // the server does.
        auto* s = new QTcpSocket(this);
        if (!s->setSocketDescriptor(fd)) {
            delete s;
            ::close(static_cast<int>(fd));
            return;
        }
        // An override has to queue the socket itself, or nextPendingConnection would never return
        // it.
        addPendingConnection(s);
    }
};

// Connections the system may hold for the listener before it accepts them:
// a burst of them is then accepted (and refused, when past the bounds)
// instead of being dropped by the kernel, an honest peer among them.
constexpr int kListenBacklog = 1024;
}  // namespace

// ---- Listener ----

struct Listener::Impl : std::enable_shared_from_this<Listener::Impl> {
    // Not owned: the registry has to outlive the listener.
    ServiceRegistry* registry = nullptr;
    Options options;
    std::shared_ptr<Life> life = std::make_shared<Life>();
    std::function<void(ListenerState)> stateHandler;
    std::function<void(const ServiceEndpoint&, bool)> advertHandler;
    std::function<void(std::unique_ptr<Connection>)> connectionHandler;

    GatedServer* server = nullptr;  // network thread
    bool stopped = false;          // network thread
    std::shared_ptr<ConnectionGate> gate;  // set before start
    // The registry's id for the advert, 0 when there is none.
    std::uint64_t publication = 0;  // main thread

    void state(ListenerState s) {
        auto self = shared_from_this();
        postIfLive(life, [self, s] {
            if (self->stateHandler) self->stateHandler(s);
        });
    }

    void accept() {
        // One signal may stand for several connections, so the queue is emptied.
        while (server && server->hasPendingConnections()) {
            QTcpSocket* s = server->nextPendingConnection();
            // Without this the socket would be deleted along with the server.
            s->setParent(nullptr);
            auto c = std::make_shared<Connection::Impl>();
            {
                // The new connection reports to the listener's loop, or to none if the listener is
                // already destroyed. Its own Life is not shared yet and needs no lock.
                std::lock_guard lock(life->mu);
                c->life->loop = life->loop;
            }
            c->accepted = true;
            c->sock = s;
            c->wire();
            // Noted now, so that the handler can ask for the address before it starts the
            // connection.
            c->noteRemote();
            auto self = shared_from_this();
            // Dropped unseen (closing the socket) when the listener is gone.
            auto conn = std::make_shared<std::unique_ptr<Connection>>(std::make_unique<Connection>(c));
            life->post([self, conn] {
                if (self->life->stage == 0 && self->connectionHandler) self->connectionHandler(std::move(*conn));
                // A connection the handler did not take is closed here; if it was taken, this
                // pointer is already null.
                conn->reset();
            });
        }
    }

    // Network thread.
    void closeServer() {
        if (server) {
            server->close();
            server->deleteLater();
            server = nullptr;
        }
    }
    // Main thread; the registry is only used from here.
    void unpublish() {
        // The id is cleared as it is used, so cancel followed by the destructor withdraws the
        // advert once.
        if (publication) registry->unpublish(std::exchange(publication, 0));
    }
    void publish(std::uint16_t port) {
        ServiceEndpoint ep{options.serviceName, options.serviceType, options.domain, "", port, {}};
        auto self = shared_from_this();
        // The registry may call back on a queue of its own, so both outcomes are passed on to the
        // main loop. The endpoint it returns carries the name really published, which may differ
        // from options.serviceName.
        publication = registry->publish(ep, options.txt, [self](std::optional<ServiceEndpoint> got) {
            if (!got) {
                self->state(ListenerState::Failed);
                return;
            }
            postIfLive(self->life, [self, e = *got] {
                if (self->advertHandler) self->advertHandler(e, true);
            });
        });
    }
};

Listener::Listener(ServiceRegistry& registry, Options options, dispatch::MainLoop& loop)
    : impl_(std::make_shared<Impl>()) {
    detail::ensureQt();
    impl_->life->loop = &loop;
    impl_->registry = &registry;
    impl_->options = std::move(options);
}

// Once Life has ended, a publish still queued by start() does nothing, so no advert can appear
// after it is withdrawn here.
Listener::~Listener() {
    impl_->life->end();
    impl_->unpublish();
    auto impl = impl_;
    onNetThread([impl] {
        impl->stopped = true;
        impl->closeServer();
    });
}

void Listener::setStateHandler(std::function<void(ListenerState)> h) { impl_->stateHandler = std::move(h); }
void Listener::setAdvertHandler(std::function<void(const ServiceEndpoint&, bool)> h) {
    impl_->advertHandler = std::move(h);
}
void Listener::setNewConnectionHandler(std::function<void(std::unique_ptr<Connection>)> h) {
    impl_->connectionHandler = std::move(h);
}

// Has to come before start(), which hands the gate to the server; a later call does not reach it.
void Listener::setGate(std::shared_ptr<ConnectionGate> gate) { impl_->gate = std::move(gate); }

void Listener::start() {
    auto impl = impl_;
    // Peers found through a registry of this machine alone never come from
    // another host: nothing listens beyond loopback then.
    if (impl->registry->loopbackOnly()) {
        const QHostAddress asked(QString::fromStdString(impl->options.bindAddress));
        if (!asked.isLoopback()) impl->options.bindAddress = "127.0.0.1";
    }
    onNetThread([impl] {
        if (impl->server || impl->stopped) return;
        impl->server = new GatedServer;
        impl->server->gate = impl->gate;
        impl->server->setListenBacklogSize(kListenBacklog);
        impl->server->setMaxPendingConnections(kListenBacklog);
        QObject::connect(impl->server, &QTcpServer::newConnection, impl->server, [impl] { impl->accept(); });
        // Port 0 lets the system choose a free one, which is read back below for the advert.
        if (!impl->server->listen(QHostAddress(QString::fromStdString(impl->options.bindAddress)), 0)) {
            impl->state(ListenerState::Failed);
            impl->closeServer();
            return;
        }
        impl->state(ListenerState::Ready);
        const std::uint16_t port = impl->server->serverPort();
        // Back to the main thread, where the registry is used; a listener cancelled in the
        // meantime is not advertised.
        impl->life->post([impl, port] {
            if (impl->life->stage == 0) impl->publish(port);
        });
    });
}

// The advert goes before the port closes. A start() still waiting for the network thread finds
// `stopped` set if it runs after this task.
void Listener::cancel() {
    if (impl_->life->stage != 0) return;
    impl_->life->stage = 1;
    impl_->unpublish();
    auto impl = impl_;
    onNetThread([impl] {
        impl->stopped = true;
        impl->closeServer();
    });
    impl->life->post([impl] {
        if (impl->life->stage == 1 && impl->stateHandler) impl->stateHandler(ListenerState::Cancelled);
    });
}

// ---- Browser ----

struct Browser::Impl : std::enable_shared_from_this<Browser::Impl> {
    ServiceRegistry* registry = nullptr;
    std::string type, domain;
    std::shared_ptr<Life> life = std::make_shared<Life>();
    std::function<void(BrowserState)> stateHandler;
    std::function<void(unsigned, const ServiceEndpoint&)> resultsHandler;
    // Guards `id` and `stopped`, over which start() and stop() may meet.
    std::mutex mu;
    std::uint64_t id = 0;
    bool started = false, stopped = false;

    // Takes the id out under the lock, so a second call finds 0 and does nothing. The registry is
    // called after the lock is released, since it may take a lock of its own.
    void stop() {
        std::uint64_t b = 0;
        {
            std::lock_guard lock(mu);
            stopped = true;
            std::swap(b, id);
        }
        if (b) registry->stopBrowse(b);
    }
};

Browser::Browser(ServiceRegistry& registry, std::string type, std::string domain, dispatch::MainLoop& loop)
    : impl_(std::make_shared<Impl>()) {
    impl_->life->loop = &loop;
    impl_->registry = &registry;
    impl_->type = std::move(type);
    impl_->domain = std::move(domain);
}

Browser::~Browser() {
    impl_->life->end();
    impl_->stop();
}

void Browser::setStateHandler(std::function<void(BrowserState)> h) { impl_->stateHandler = std::move(h); }
void Browser::setResultsHandler(std::function<void(unsigned, const ServiceEndpoint&)> h) {
    impl_->resultsHandler = std::move(h);
}

// Works once: a second start, or one after cancel, does nothing. Ready is posted before the browse
// begins, ahead of its results, and says nothing about whether a daemon is there.
void Browser::start() {
    auto impl = impl_;
    if (impl->started || impl->life->stage != 0) return;
    impl->started = true;
    postIfLive(impl->life, [impl] {
        if (impl->stateHandler) impl->stateHandler(BrowserState::Ready);
    });
    const auto id = impl->registry->browse(impl->type, impl->domain, [impl](unsigned change, const ServiceEndpoint& e) {
        // The endpoint is only lent to this callback, so the block takes a copy.
        postIfLive(impl->life, [impl, change, e] {
            if (impl->resultsHandler) impl->resultsHandler(change, e);
        });
    });
    // A stop() that came while browse() was running found no id to stop, so the new browse is
    // ended here.
    bool late = false;
    {
        std::lock_guard lock(impl->mu);
        if (impl->stopped) late = true;
        else impl->id = id;
    }
    if (late) impl->registry->stopBrowse(id);
}

void Browser::cancel() {
    if (impl_->life->stage != 0) return;
    impl_->life->stage = 1;
    impl_->stop();
    auto impl = impl_;
    // Posted directly: at stage 1 this is the one report still allowed.
    impl->life->post([impl] {
        if (impl->life->stage == 1 && impl->stateHandler) impl->stateHandler(BrowserState::Cancelled);
    });
}

}  // namespace platform::net
