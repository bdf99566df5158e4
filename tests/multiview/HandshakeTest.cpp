#include <gtest/gtest.h>

#include <vector>

#include "multiview/Handshake.h"

using namespace vd::mvc;
using Bytes = std::vector<std::uint8_t>;

namespace {
MvcPairingCode code(std::array<int, 6> f) { return *MvcPairingCode::fromStored(f); }
Nonce nonce(std::uint8_t base) {
    Nonce n{};
    for (std::size_t i = 0; i < n.size(); ++i) n[i] = static_cast<std::uint8_t>(base + i);
    return n;
}
std::string hex(std::span<const std::uint8_t> d) {
    static const char* k = "0123456789abcdef";
    std::string s;
    for (auto b : d) { s += k[b >> 4]; s += k[b & 15]; }
    return s;
}
}  // namespace

// The vectors written down in docs/pairing.md.
TEST(PairingHandshake, KnownVectors) {
    const auto key = pairingKey(code({1, 2, 3, 4, 5, 6}));
    const Nonce ns = nonce(0x00), nm = nonce(0x10);
    EXPECT_EQ(hex(key), "88dff8dea80bd81e4be2a4cb016a2418141588fd55c72d0d49caaf0802e6a54c");
    EXPECT_EQ(hex(masterTag(key, ns, nm)), "8ba95b49d6539a063eac95d8eef8f5b7211ca62ad8cc66e24db1eb7c5be25473");
    EXPECT_EQ(hex(slaveTag(key, ns, nm)), "9888f07119dfe307bfa3e4875321840d58971a9e2ca2995787694b2a1d657e6c");
}

TEST(PairingHandshake, SameCodeProvesBothSidesAndKeepsTheRest) {
    SlaveHandshake s(code({1, 2, 3, 4, 5, 6}), 0);
    MasterHandshake m(code({1, 2, 3, 4, 5, 6}), 0);
    const Bytes hello = s.hello();
    ASSERT_EQ(hello.size(), kHelloSize);
    // The hello arrives one byte at a time.
    Bytes reply;
    for (auto b : hello) {
        auto out = m.feed(std::span(&b, 1), 0);
        reply.insert(reply.end(), out.begin(), out.end());
    }
    ASSERT_EQ(reply.size(), kReplySize);
    reply.push_back(0x42);  // a byte of what follows the handshake
    Bytes proof = s.feed(reply, 1);
    EXPECT_EQ(s.state(), HandshakeState::Proved);
    EXPECT_EQ(s.takeRest(), Bytes{0x42});
    ASSERT_EQ(proof.size(), kProofSize);
    proof.insert(proof.end(), {1, 2, 3});
    EXPECT_TRUE(m.feed(proof, 2).empty());
    EXPECT_EQ(m.state(), HandshakeState::Proved);
    EXPECT_EQ(m.takeRest(), (Bytes{1, 2, 3}));
}

TEST(PairingHandshake, WrongCodeFailsOnTheSideThatChecks) {
    // The master with another code: the slave refuses its tag and sends no proof.
    SlaveHandshake s(code({1, 2, 3, 4, 5, 6}), 0);
    MasterHandshake m(code({1, 2, 3, 4, 5, 7}), 0);
    const Bytes reply = m.feed(s.hello(), 0);
    EXPECT_TRUE(s.feed(reply, 0).empty());
    EXPECT_EQ(s.state(), HandshakeState::Failed);

    // A slave that replays a proof without the code: the master fails it.
    MasterHandshake m2(code({1, 2, 3, 4, 5, 6}), 0);
    SlaveHandshake liar(code({1, 2, 3, 4, 5, 7}), 0);
    const Bytes r2 = m2.feed(liar.hello(), 0);
    ASSERT_EQ(r2.size(), kReplySize);
    Bytes forged(kProofSize, 0);
    m2.feed(forged, 0);
    EXPECT_EQ(m2.state(), HandshakeState::Failed);
}

TEST(PairingHandshake, ForeignOrShortOpeningsFail) {
    const auto c = code({1, 2, 3, 4, 5, 6});
    SlaveHandshake s(c, 0);
    const Bytes hello = s.hello();
    auto with = [&](std::size_t at, std::uint8_t v) { Bytes b = hello; b[at] = v; return b; };
    struct Case { const char* name; Bytes bytes; HandshakeState state; };
    const Case cases[] = {
        {"other magic", with(0, 'X'), HandshakeState::Failed},
        {"other version", with(4, 2), HandshakeState::Failed},
        {"a preview header first", Bytes{1, 0x10, 0, 1, 0, 0, 0, 0}, HandshakeState::Failed},
        {"short", Bytes(hello.begin(), hello.begin() + 10), HandshakeState::Running},
    };
    for (const auto& t : cases) {
        MasterHandshake m(c, 0);
        const Bytes out = m.feed(t.bytes, 0);
        EXPECT_EQ(m.state(), t.state) << t.name;
        EXPECT_TRUE(out.empty()) << t.name;
        m.checkTime(5.01);  // each step has five seconds
        EXPECT_EQ(m.state(), HandshakeState::Failed) << t.name;
    }
}

TEST(FailedProofLimiter, ThreeFailuresPerMinutePerAddress) {
    FailedProofLimiter l;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(l.blocked("127.0.0.1", i));
        l.recordFailure("127.0.0.1", i);
    }
    EXPECT_TRUE(l.blocked("127.0.0.1", 10));
    EXPECT_FALSE(l.blocked("10.0.0.2", 10));
    EXPECT_TRUE(l.blocked("127.0.0.1", 59.9));
    EXPECT_FALSE(l.blocked("127.0.0.1", 60.0));  // the first failure has aged out
}
