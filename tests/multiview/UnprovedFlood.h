// A flood of connections that open and never prove themselves, as a hostile
// peer on the local network makes them.
#pragma once

#include <cstdint>
#include <memory>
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

}  // namespace vdtest
