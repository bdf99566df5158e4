// A stranger on the local network that advertises a link's service again
// and again and answers every connection with the pairing handshake under a
// guessed code: each share it takes lets it test that one guess.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "multiview/Handshake.h"
#include "platform/net/Net.h"

namespace vdtest {

class FakeResponder {
  public:
    FakeResponder(platform::net::ServiceRegistry& reg, platform::dispatch::ManualMainLoop& loop, std::string name,
                  std::string type, vd::mvc::PairingSecret guess)
        : reg_(reg), loop_(loop), name_(std::move(name)), type_(std::move(type)), guess_(std::move(guess)) {}

    // Withdraws the advert (if any) and advertises anew.
    void advertise() {
        namespace net = platform::net;
        if (listener_) listener_->cancel();
        net::Listener::Options o;
        o.serviceName = name_;
        o.serviceType = type_;
        o.domain = "local";
        o.bindAddress = "127.0.0.1";
        listener_ = std::make_unique<net::Listener>(reg_, o, loop_);
        listener_->setNewConnectionHandler([this](std::unique_ptr<net::Connection> c) {
            auto s = std::make_shared<Session>();
            s->conn = std::move(c);
            s->hs = std::make_unique<vd::mvc::MasterHandshake>(guess_, loop_.now(), vd::mvc::freshNonce());
            s->conn->start();
            sessions_.push_back(s);
            ++connections;
            read(s);
        });
        listener_->start();
    }
    int connections = 0;
    int guessesTested = 0;  // shares taken: one tested code each

  private:
    struct Session {
        std::unique_ptr<platform::net::Connection> conn;
        std::unique_ptr<vd::mvc::MasterHandshake> hs;
    };
    void read(const std::shared_ptr<Session>& s) {
        s->conn->receive(4096, [this, s](std::vector<std::uint8_t> b, bool ok) {
            if (!ok) return;
            const auto out = s->hs->feed(b, loop_.now());
            if (!out.empty()) s->conn->send(out);
            if (s->hs->state() == vd::mvc::HandshakeState::Failed) {
                if (s->hs->wrongProof()) ++guessesTested;
                s->conn->cancel();
                return;
            }
            read(s);
        });
    }

    platform::net::ServiceRegistry& reg_;
    platform::dispatch::ManualMainLoop& loop_;
    std::string name_, type_;
    vd::mvc::PairingSecret guess_;
    std::unique_ptr<platform::net::Listener> listener_;
    std::vector<std::shared_ptr<Session>> sessions_;
};

}  // namespace vdtest
