// The pairing handshake: CPace on ristretto255 checked against the published
// vectors, both sides proving each other, attackers that record or guess,
// and the encrypted channel that follows.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "multiview/Handshake.h"

using namespace vd::mvc;
namespace c = platform::crypto;
namespace cp = platform::crypto::cpace;
using Bytes = std::vector<std::uint8_t>;

namespace {
MvcPairingCode code(std::array<int, 6> f) { return *MvcPairingCode::fromStored(f); }
MvcPairingCode codeOf(int n) {
    std::array<int, 6> f{};
    for (int i = 5; i >= 0; --i, n /= 10) f[static_cast<std::size_t>(i)] = n % 10;
    return code(f);
}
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
Bytes unhex(std::string_view h) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}
template <std::size_t N> std::array<std::uint8_t, N> arr(std::string_view h) {
    std::array<std::uint8_t, N> a{};
    const Bytes b = unhex(h);
    std::copy_n(b.begin(), N, a.begin());
    return a;
}
Bytes cat(std::initializer_list<std::span<const std::uint8_t>> parts) {
    Bytes out;
    for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The whole exchange between the two sides; the four messages as sent.
struct Session {
    Bytes hello, reply, share, confirm;
};
Session run(SlaveHandshake& s, MasterHandshake& m) {
    Session r;
    r.hello = s.hello();
    r.reply = m.feed(r.hello, 0);
    r.share = s.feed(r.reply, 0);
    r.confirm = m.feed(r.share, 0);
    (void)s.feed(r.confirm, 0);
    return r;
}
}  // namespace

// draft-irtf-cfrg-cpace (draft 14 and later), appendix B.3: CPACE-RISTR255-SHA512.
TEST(Cpace, Ristretto255Vectors) {
    const Bytes prs = text("Password");
    const Bytes ci = unhex("6f630b425f726573706f6e6465720b415f696e69746961746f72");
    const Bytes sid = unhex("7e4b4791d6a8ef019b936c79fb7f2c57");
    EXPECT_EQ(hex(cp::generatorString(prs, ci, sid)),
              "11435061636552697374726574746f3235350850617373776f726464"
              "00000000000000000000000000000000000000000000000000000000"
              "00000000000000000000000000000000000000000000000000000000"
              "00000000000000000000000000000000000000000000000000000000"
              "000000000000000000000000000000001a6f630b425f726573706f6e"
              "6465720b415f696e69746961746f72107e4b4791d6a8ef019b936c79"
              "fb7f2c57");
    EXPECT_EQ(hex(c::sha512(cp::generatorString(prs, ci, sid))),
              "c63a5750e2439c17ccd8213be14fde2f87e1bc637001a97f5929c77b30ea0e08afbc75ace5d3d73b2842a79d01488c5f"
              "d7ea30d475ee609545af1bfd1ff77c8e");
    const cp::Point g = cp::calculateGenerator(prs, ci, sid);
    EXPECT_EQ(hex(g), "a6fc82c3b8968fbb2e06fee81ca858586dea50d248f0c7ca6a18b0902a30b36b");
    const auto ya = arr<32>("da3d23700a9e5699258aef94dc060dfda5ebb61f02a5ea77fad53f4ff0976d08");
    const auto yb = arr<32>("d2316b454718c35362d83d69df6320f38578ed5984651435e2949762d900b80d");
    const auto Ya = cp::scalarMultVfy(ya, g), Yb = cp::scalarMultVfy(yb, g);
    ASSERT_TRUE(Ya && Yb);
    EXPECT_EQ(hex(*Ya), "d40fb265a7abeaee7939d91a585fe59f7053f982c296ec413c624c669308f87a");
    EXPECT_EQ(hex(*Yb), "08bcf6e9777a9c313a3db6daa510f2d398403319c2341bd506a92e672eb7e307");
    const Bytes msgA = cp::prefixFreeCat({*Ya, text("ADa")}), msgB = cp::prefixFreeCat({*Yb, text("ADb")});
    EXPECT_EQ(hex(cat({msgA, msgB})),
              "20d40fb265a7abeaee7939d91a585fe59f7053f982c296ec413c624c669308f87a03414461"
              "2008bcf6e9777a9c313a3db6daa510f2d398403319c2341bd506a92e672eb7e30703414462");
    const auto ka = cp::scalarMultVfy(ya, *Yb), kb = cp::scalarMultVfy(yb, *Ya);
    ASSERT_TRUE(ka && kb);
    EXPECT_EQ(hex(*ka), "e22b1ef7788f661478f3cddd4c600774fc0f41e6b711569190ff88fa0e607e09");
    EXPECT_EQ(*ka, *kb);
    EXPECT_EQ(hex(cp::intermediateSessionKey(sid, *ka, msgA, msgB)),
              "4c5469a16b2364c4b944ebc1a79e51d1674ad47db26e8718154f59faebfaa52d8346f30aa58377117eb20d527f2cbc5c"
              "76381f7fd372e89df8239f87f2e02ed1");
    // Scalar multiplication of a valid point, and the points that must abort.
    const auto s = arr<32>("7cd0e075fa7955ba52c02759a6c90dbbfc10e6d40aea8d283e407d88cf538a05");
    const auto x = cp::scalarMultVfy(s, arr<32>("2c3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c"));
    ASSERT_TRUE(x);
    EXPECT_EQ(hex(*x), "7c13645fe790a468f62c39beb7388e541d8405d1ade69d1778c5fe3e7f6b600e");
    EXPECT_FALSE(cp::scalarMultVfy(s, arr<32>("2b3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c")));
    EXPECT_FALSE(cp::scalarMultVfy(s, cp::Point{}));  // the identity
}

TEST(PairingHandshake, SameCodeProvesBothSidesAndTheChannelCarriesTheRest) {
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
    const Bytes share = s.feed(reply, 1);
    ASSERT_EQ(share.size(), kShareSize);
    EXPECT_EQ(s.state(), HandshakeState::Running);  // nothing is sent before the master's confirmation
    const Bytes confirm = m.feed(share, 2);
    ASSERT_EQ(confirm.size(), kConfirmSize);
    EXPECT_EQ(m.state(), HandshakeState::Proved);
    // A record sealed right behind the confirmation comes with it.
    Bytes delivery = confirm;
    const Bytes first = m.seal(Bytes{0x42});
    delivery.insert(delivery.end(), first.begin(), first.end());
    EXPECT_TRUE(s.feed(delivery, 3).empty());
    EXPECT_EQ(s.state(), HandshakeState::Proved);
    EXPECT_EQ(s.takeRest(), Bytes{0x42});
    // Both directions, a message longer than a record, and a keep-alive that carries nothing.
    Bytes big(200'000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 13);
    Bytes wire = s.seal(big);
    const Bytes ka = s.keepAlive();
    wire.insert(wire.end(), ka.begin(), ka.end());
    Bytes got;
    for (std::size_t at = 0; at < wire.size(); at += 7777) {
        const auto piece = std::span(wire).subspan(at, std::min<std::size_t>(7777, wire.size() - at));
        const Bytes p = m.open(piece);
        got.insert(got.end(), p.begin(), p.end());
    }
    EXPECT_EQ(got, big);
    EXPECT_FALSE(m.damaged());
    // The plain bytes are nowhere in what travels.
    const auto cmd = Bytes{1, 2, 3, 4, 5, 6, 0, 1};
    const Bytes sealed = m.seal(cmd);
    EXPECT_EQ(std::search(sealed.begin(), sealed.end(), cmd.begin(), cmd.begin() + 6), sealed.end());
    EXPECT_EQ(s.open(sealed), cmd);
}

TEST(PairingHandshake, WrongCodeFailsBeforeAnythingIsProved) {
    // The master with another code: it fails the slave's proof and sends no confirmation.
    SlaveHandshake s(code({1, 2, 3, 4, 5, 6}), 0);
    MasterHandshake m(code({1, 2, 3, 4, 5, 7}), 0);
    const Bytes reply = m.feed(s.hello(), 0);
    const Bytes share = s.feed(reply, 0);
    ASSERT_EQ(share.size(), kShareSize);
    EXPECT_TRUE(m.feed(share, 0).empty());
    EXPECT_EQ(m.state(), HandshakeState::Failed);
    EXPECT_TRUE(m.wrongProof());
    // A master that forges a confirmation without the code: the slave fails it.
    EXPECT_TRUE(s.feed(Bytes(kConfirmSize, 0), 0).empty());
    EXPECT_EQ(s.state(), HandshakeState::Failed);
    // An empty code never proves, even against another empty code.
    SlaveHandshake e(PairingSecret({}, kPeerSessionLinkName), 0, nonce(0));
    MasterHandshake em(PairingSecret({}, kPeerSessionLinkName), 0, nonce(1));
    EXPECT_EQ(e.state(), HandshakeState::Failed);
    EXPECT_TRUE(em.feed(e.hello(), 0).empty());
    EXPECT_EQ(em.state(), HandshakeState::Failed);
    // The links' names keep one link's code from proving on the other.
    SlaveHandshake mv(code({1, 2, 3, 4, 5, 6}), 0);
    MasterHandshake peer(PairingSecret(text("123456"), kPeerSessionLinkName), 0, nonce(2));
    run(mv, peer);
    EXPECT_EQ(peer.state(), HandshakeState::Failed);
}

TEST(PairingHandshake, ForeignShortOrInvalidOpeningsFail) {
    const auto cd = code({1, 2, 3, 4, 5, 6});
    SlaveHandshake s(cd, 0);
    const Bytes hello = s.hello();
    auto with = [&](std::size_t at, std::uint8_t v) { Bytes b = hello; b[at] = v; return b; };
    struct Case { const char* name; Bytes bytes; HandshakeState state; };
    const Case cases[] = {
        {"other magic", with(0, 'X'), HandshakeState::Failed},
        {"the old version", with(4, 1), HandshakeState::Failed},
        {"a preview header first", Bytes{1, 0x10, 0, 1, 0, 0, 0, 0}, HandshakeState::Failed},
        {"short", Bytes(hello.begin(), hello.begin() + 10), HandshakeState::Running},
    };
    for (const auto& t : cases) {
        MasterHandshake m(cd, 0);
        const Bytes out = m.feed(t.bytes, 0);
        EXPECT_EQ(m.state(), t.state) << t.name;
        EXPECT_TRUE(out.empty()) << t.name;
        EXPECT_FALSE(m.wrongProof()) << t.name;
        m.checkTime(5.01);  // each step has five seconds
        EXPECT_EQ(m.state(), HandshakeState::Failed) << t.name;
    }
    // The identity or a non-point as the slave's share is refused as a wrong proof.
    for (const Bytes& point : {Bytes(32, 0), Bytes(32, 0xff)}) {
        MasterHandshake m(cd, 0);
        ASSERT_EQ(m.feed(hello, 0).size(), kReplySize);
        Bytes share = point;
        share.resize(kShareSize, 0);
        EXPECT_TRUE(m.feed(share, 0).empty());
        EXPECT_EQ(m.state(), HandshakeState::Failed);
        EXPECT_TRUE(m.wrongProof());
    }
    // The same for a master that replies with the identity.
    SlaveHandshake s2(cd, 0);
    (void)s2.hello();
    Bytes reply = {'V', 'D', 'M', 'P', kHandshakeVersion};
    reply.resize(kReplySize, 0);
    EXPECT_TRUE(s2.feed(reply, 0).empty());
    EXPECT_EQ(s2.state(), HandshakeState::Failed);
}

// An eavesdropper records a whole honest session. For every candidate code
// the public transcript gives the same answer: whatever key the attacker can
// form from it confirms nothing, the true code included.
TEST(PairingAttacks, ARecordedSessionTestsNoCode) {
    const int truth = 482'913;
    SlaveHandshake s(codeOf(truth), 0);
    MasterHandshake m(codeOf(truth), 0);
    const Session rec = run(s, m);
    ASSERT_EQ(s.state(), HandshakeState::Proved);
    ASSERT_EQ(m.state(), HandshakeState::Proved);
    const Bytes sid = cat({std::span(rec.hello).subspan(5, kNonceSize), std::span(rec.reply).subspan(5, kNonceSize)});
    const auto yr = arr<32>(hex(std::span(rec.reply).subspan(5 + kNonceSize, kPointSize)));
    const auto yi = arr<32>(hex(std::span(rec.share).first(kPointSize)));
    const auto ti = std::span(rec.share).subspan(kPointSize, kTagSize);
    const Bytes transcript = cat({rec.hello, rec.reply, yi});
    std::set<int> confirmed;
    std::vector<int> candidates;
    for (int n = 0; n < 1'000'000; n += 4'999) candidates.push_back(n);
    candidates.push_back(truth);
    for (int n : candidates) {
        const auto digits = codeOf(n).asciiDigits();
        const cp::Point g = cp::calculateGenerator(digits, std::span(reinterpret_cast<const std::uint8_t*>(kMultiViewLinkName.data()), kMultiViewLinkName.size()), sid);
        // Without either secret scalar, the keys the attacker can form are
        // products of public points with known scalars (one stands for them all).
        const cp::Scalar one = arr<32>("0100000000000000000000000000000000000000000000000000000000000000");
        for (const cp::Point& k : {*cp::scalarMultVfy(one, yr), *cp::scalarMultVfy(one, yi), g}) {
            const auto isk = cp::intermediateSessionKey(sid, k, cp::prefixFreeCat({yr, {}}), cp::prefixFreeCat({yi, {}}));
            if (c::constantTimeEqual(confirmationTag(isk, true, transcript), ti)) confirmed.insert(n);
        }
    }
    EXPECT_TRUE(confirmed.empty());
    // And the recorded messages replayed to a master with the right code prove nothing.
    MasterHandshake replayTarget(codeOf(truth), 10);
    (void)replayTarget.feed(rec.hello, 10);
    EXPECT_TRUE(replayTarget.feed(rec.share, 10).empty());
    EXPECT_EQ(replayTarget.state(), HandshakeState::Failed);
}

// A fake master runs one session with a wrong guess. It holds its own scalar,
// so it can check exactly one code: the one it guessed. Every other candidate,
// the true one included, gives the same failing confirmation.
TEST(PairingAttacks, AWrongGuessTestsOnlyThatGuess) {
    const int truth = 271'828, guess = 314'159;
    auto attack = [](int slaveCode, int guessed, const std::vector<int>& candidates) {
        SlaveHandshake honest(codeOf(slaveCode), 0);
        const Bytes hello = honest.hello();
        const Nonce nr = nonce(0x40);
        const Bytes sid = cat({std::span(hello).subspan(5, kNonceSize), nr});
        const auto link = std::span(reinterpret_cast<const std::uint8_t*>(kMultiViewLinkName.data()), kMultiViewLinkName.size());
        const auto gd = codeOf(guessed).asciiDigits();
        const cp::Scalar yr = cp::sampleScalar();
        const cp::Point yrPoint = *cp::scalarMultVfy(yr, cp::calculateGenerator(gd, link, sid));
        Bytes reply = {'V', 'D', 'M', 'P', kHandshakeVersion};
        reply.insert(reply.end(), nr.begin(), nr.end());
        reply.insert(reply.end(), yrPoint.begin(), yrPoint.end());
        const Bytes share = honest.feed(reply, 0);
        EXPECT_EQ(share.size(), kShareSize);
        const auto yi = arr<32>(hex(std::span(share).first(kPointSize)));
        const auto ti = std::span(share).subspan(kPointSize, kTagSize);
        const Bytes transcript = cat({hello, reply, yi});
        // The only key the attacker can form is yr * Yi; a candidate code
        // changes nothing in it, so it confirms all of them or none.
        const auto k = *cp::scalarMultVfy(yr, yi);
        const auto isk = cp::intermediateSessionKey(sid, k, cp::prefixFreeCat({yrPoint, {}}), cp::prefixFreeCat({yi, {}}));
        const bool match = c::constantTimeEqual(confirmationTag(isk, true, transcript), ti);
        std::set<int> confirmed;
        for (int n : candidates) {
            // Another candidate's generator is unrelated to the guess's: the
            // attacker's scalar gives no key under it.
            const auto cd = codeOf(n).asciiDigits();
            const cp::Point gn = cp::calculateGenerator(cd, link, sid);
            const auto kn = *cp::scalarMultVfy(yr, gn);
            const auto iskn = cp::intermediateSessionKey(sid, kn, cp::prefixFreeCat({yrPoint, {}}), cp::prefixFreeCat({yi, {}}));
            if (c::constantTimeEqual(confirmationTag(iskn, true, transcript), ti)) confirmed.insert(n);
        }
        return std::pair{match, confirmed};
    };
    std::vector<int> candidates;
    for (int n = 0; n < 1'000'000; n += 3'331) candidates.push_back(n);
    candidates.push_back(truth);
    const auto [wrongMatch, wrongConfirmed] = attack(truth, guess, candidates);
    EXPECT_FALSE(wrongMatch);
    EXPECT_TRUE(wrongConfirmed.empty());
    // Had the guess been right, that one session would have told it: the one test it gets.
    const auto [rightMatch, rightConfirmed] = attack(truth, truth, candidates);
    EXPECT_TRUE(rightMatch);
    EXPECT_TRUE(rightConfirmed.empty());
}

// The channel gives the same bytes whatever cuts the deliveries make: a
// length cut in two, a record in many pieces, several records at once.
TEST(PairingChannel, RecordsOpenWhereverTheDeliveriesCut) {
    Bytes big(150'000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 29 + 7);
    const Bytes small = text("a command");
    for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{21},
                            std::size_t{65'557}, std::size_t{65'559}, std::size_t{140'000}, std::size_t{400'000}}) {
        SlaveHandshake s(code({1, 2, 3, 4, 5, 6}), 0);
        MasterHandshake m(code({1, 2, 3, 4, 5, 6}), 0);
        run(s, m);
        Bytes wire = s.seal(big);
        for (const Bytes& more : {s.seal(small), s.keepAlive(), s.seal(big)}) wire.insert(wire.end(), more.begin(), more.end());
        Bytes got;
        for (std::size_t at = 0; at < wire.size(); at += cut) {
            const Bytes p = m.open(std::span(wire).subspan(at, std::min(cut, wire.size() - at)));
            got.insert(got.end(), p.begin(), p.end());
        }
        EXPECT_EQ(got, cat({big, small, big})) << cut;
        EXPECT_FALSE(m.damaged()) << cut;
        // A length out of range in a header cut in two damages it as a whole one does.
        const Bytes bad = {0x00, 0x01, 0x00, 0x12};  // 65,554: a byte more than a full record
        EXPECT_TRUE(m.open(std::span(bad).first(2)).empty());
        EXPECT_TRUE(m.open(std::span(bad).subspan(2)).empty());
        EXPECT_TRUE(m.damaged()) << cut;
        EXPECT_TRUE(m.open(s.seal(small)).empty()) << cut;
    }
}

// One byte flipped anywhere in the stream, a replayed, dropped or reordered
// record: the channel is damaged and gives nothing more.
TEST(PairingChannel, AnyChangedByteOrRecordOrderDamagesIt) {
    auto proved = [] {
        auto s = std::make_unique<SlaveHandshake>(code({1, 2, 3, 4, 5, 6}), 0);
        auto m = std::make_unique<MasterHandshake>(code({1, 2, 3, 4, 5, 6}), 0);
        run(*s, *m);
        return std::pair{std::move(s), std::move(m)};
    };
    const Bytes msg1 = text("first message"), msg2 = text("second message");
    for (int direction = 0; direction < 2; ++direction) {
        auto [s0, m0] = proved();
        HandshakeSide& tx0 = direction ? static_cast<HandshakeSide&>(*m0) : *s0;
        const std::size_t wireSize = tx0.seal(msg1).size() + tx0.seal(msg2).size();
        for (std::size_t at = 0; at < wireSize; ++at) {
            auto [s, m] = proved();
            HandshakeSide& tx = direction ? static_cast<HandshakeSide&>(*m) : *s;
            HandshakeSide& rx = direction ? static_cast<HandshakeSide&>(*s) : *m;
            Bytes wire = tx.seal(msg1);
            const Bytes w2 = tx.seal(msg2);
            wire.insert(wire.end(), w2.begin(), w2.end());
            wire[at] ^= 0x01;
            const Bytes got = rx.open(wire);
            // What comes before the changed record opens; the changed one never
            // does (a longer length only waits for more), nor anything after it.
            EXPECT_TRUE(got.empty() || got == msg1) << at;
            EXPECT_TRUE(rx.open(Bytes(70'000, 0)).empty()) << at;
            EXPECT_TRUE(rx.damaged()) << at;
        }
    }
    struct Case { const char* name; std::vector<int> order; };
    for (const Case& t : {Case{"replayed", {0, 0}}, Case{"reordered", {1, 0}}, Case{"one dropped", {1}}}) {
        auto [s, m] = proved();
        const std::vector<Bytes> recs = {s->seal(msg1), s->seal(msg2)};
        Bytes got;
        for (int i : t.order) {
            const Bytes p = m->open(recs[static_cast<std::size_t>(i)]);
            got.insert(got.end(), p.begin(), p.end());
        }
        EXPECT_TRUE(m->damaged()) << t.name;
        EXPECT_NE(got, cat({msg1, msg2})) << t.name;
    }
}

TEST(FailedProofLimiter, ThreeFailuresPerMinutePerAddressAndALimitForAll) {
    FailedProofLimiter l;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(l.blocked("127.0.0.1", i));
        l.recordFailure("127.0.0.1", i);
    }
    EXPECT_TRUE(l.blocked("127.0.0.1", 10));
    EXPECT_FALSE(l.blocked("10.0.0.2", 10));
    EXPECT_TRUE(l.blocked("127.0.0.1", 59.9));
    EXPECT_FALSE(l.blocked("127.0.0.1", 60.0));  // the first failure has aged out
    // Many addresses together: past the global limit every address waits.
    FailedProofLimiter g;
    for (std::size_t i = 0; i < FailedProofLimiter::kMaxGlobalFailures; ++i)
        g.recordFailure("10.0.1." + std::to_string(i), 1.0);
    EXPECT_TRUE(g.blocked("10.0.9.9", 2.0));
    EXPECT_FALSE(g.blocked("10.0.9.9", 61.0));
}
