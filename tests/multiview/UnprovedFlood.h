// A flood of connections that open and never prove themselves, as a hostile
// peer on the local network makes them.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/net/Net.h"

namespace vdtest {

// `count` connections to `to`, started at once; `ended` counts each, once,
// when the far side closes it or it fails.
inline std::vector<std::unique_ptr<platform::net::Connection>> floodWithUnprovedConnections(
    const platform::net::ServiceEndpoint& to, platform::dispatch::MainLoop& loop, int count, int& ended) {
    namespace net = platform::net;
    std::vector<std::unique_ptr<net::Connection>> flood;
    for (int i = 0; i < count; ++i) {
        flood.push_back(std::make_unique<net::Connection>(to, loop));
        net::Connection* c = flood.back().get();
        auto gone = std::make_shared<bool>(false);
        auto end = [gone, &ended] {
            if (!*gone) *gone = true, ++ended;
        };
        c->setStateHandler([c, end](net::ConnectionState s) {
            // A read sees the close; a reset before the connection was ready fails it.
            if (s == net::ConnectionState::Ready)
                c->receive(64, [end](std::vector<std::uint8_t>, bool ok) { if (!ok) end(); });
            if (s == net::ConnectionState::Failed) end();
        });
        c->start();
    }
    return flood;
}

// Bare TCP connections from a loopback address of their own (127.0.0.2, so
// that an honest peer on 127.0.0.1 is another address), opened on a thread
// of their own as fast as the system takes them while the main loop runs,
// never sending a byte. Plain sockets, outside the network thread: the flood
// costs the application's side alone.
class RawFlood {
  public:
    RawFlood(const platform::net::ServiceEndpoint& to, const char* from, int count) {
        // Room for the flood and for what the process has open besides.
        rlimit r{};
        if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < static_cast<rlim_t>(count) * 2 + 512) {
            r.rlim_cur = std::min<rlim_t>(r.rlim_max, static_cast<rlim_t>(count) * 2 + 512);
            setrlimit(RLIMIT_NOFILE, &r);
        }
        sockaddr_in src{}, dst{};
        src.sin_family = dst.sin_family = AF_INET;
        inet_pton(AF_INET, from, &src.sin_addr);
        inet_pton(AF_INET, to.host.c_str(), &dst.sin_addr);
        dst.sin_port = htons(to.port);
        opener_ = std::thread([this, src, dst, count] {
            for (int i = 0; i < count; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (fd < 0) break;
                if (::bind(fd, reinterpret_cast<const sockaddr*>(&src), sizeof src) != 0 ||
                    (::connect(fd, reinterpret_cast<const sockaddr*>(&dst), sizeof dst) != 0 && errno != EINPROGRESS)) {
                    ::close(fd);
                    break;
                }
                fds_.push_back(fd);
            }
            closed_.assign(fds_.size(), false);
            done_ = true;
        });
    }
    ~RawFlood() {
        if (opener_.joinable()) opener_.join();
        for (int fd : fds_) ::close(fd);
    }
    RawFlood(const RawFlood&) = delete;
    RawFlood& operator=(const RawFlood&) = delete;

    // Every connection has been opened (or the system refused one).
    bool opened() const { return done_.load(); }
    int count() {
        join();
        return static_cast<int>(fds_.size());
    }
    // The connections the far side has closed or reset so far.
    int closedByPeer() {
        join();
        int n = 0;
        for (std::size_t i = 0; i < fds_.size(); ++i) {
            if (!closed_[i]) {
                pollfd p{fds_[i], POLLIN, 0};
                if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
                    char b = 0;
                    const ssize_t got = ::recv(fds_[i], &b, 1, MSG_DONTWAIT);
                    closed_[i] = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                }
            }
            n += closed_[i] ? 1 : 0;
        }
        return n;
    }

  private:
    void join() {
        if (opener_.joinable()) opener_.join();
    }
    std::thread opener_;
    std::atomic<bool> done_{false};
    std::vector<int> fds_;       // the opener's until it is joined
    std::vector<bool> closed_;
};

}  // namespace vdtest
