// The device's viewer link with a viewer in the same process over the
// in-process registry and loopback sockets.
#include <gtest/gtest.h>

#include <optional>

#include "multiview/viewer/DeviceViewerLink.h"
#include "multiview/viewer/RunReceiver.h"
#include "platform/net/peer/PeerFrames.h"
#include "platform/foundation/Files.h"
#include "../UnprovedFlood.h"
#include "support/TestMain.h"

namespace net = platform::net;
using namespace vd::mvc::viewer;
using vd::mvc::FailedProofLimiter;
using vd::mvc::kMaxUnprovedPerAddress;
using Bytes = std::vector<std::uint8_t>;

namespace {
constexpr double kWait = 30.0;

// A viewer as the desktop program runs it: finds the instance, proves the
// code, reads packets and acknowledges each whole one.
struct Viewer {
    std::unique_ptr<net::Browser> browser;
    std::unique_ptr<PeerSession> session;
    std::optional<net::ServiceEndpoint> found;
    std::vector<Bytes> texts;
    std::string streamName;
    PacketReader reader;
    std::vector<PacketReader::Packet> packets;
    // Set when the session reports Connected; acknowledgements travel on this stream of the
    // viewer's own, apart from the one the photos arrive on.
    std::uint16_t ackStream = 0;
    // Has no effect once a receiver is set, because the receiver then decides what is
    // acknowledged.
    bool acknowledge = true;
    std::unique_ptr<RunReceiver> receiver;

    // Runs the loop until the instance is found or the wait ends. connect dereferences found, so
    // it needs a search that succeeded.
    Viewer(net::ServiceRegistry& reg, platform::dispatch::ManualMainLoop& loop) {
        browser = std::make_unique<net::Browser>(reg, kViewerServiceType, "local", loop);
        browser->setResultsHandler([this](unsigned change, const net::ServiceEndpoint& e) {
            if (change == net::kBrowseResultAdded) found = e;
        });
        browser->start();
        loop.runUntil([this] { return found.has_value(); }, kWait);
    }
    // The handlers use session through this, which works because the pointer is assigned before
    // start is called. The viewer must not move afterwards.
    void connect(platform::dispatch::ManualMainLoop& loop, const std::string& code) {
        PeerSession::Handlers h;
        h.state = [this](PeerSessionState s) {
            if (s == PeerSessionState::Connected) ackStream = session->openStream("acks");
        };
        h.data = [this](const Bytes& b) { texts.push_back(b); };
        h.streamOpened = [this](std::uint16_t, const std::string& n) { streamName = n; };
        h.streamData = [this](std::uint16_t, const Bytes& b) {
            // One chunk can complete no packet, one or several; the reader holds the unfinished
            // rest for the next chunk.
            for (auto& p : reader.feed(b)) {
                if (receiver) {
                    // take returns a header only for packets that are to be acknowledged. The
                    // continue below keeps the plain path from answering the same packet a second
                    // time.
                    if (auto a = receiver->take(p)) session->writeStream(ackStream, *a);
                    packets.push_back(std::move(p));
                    continue;
                }
                // The header-only packet announces a run's photo count and gets no answer. For the
                // others the answer is a bare header with the packet's own id.
                if (acknowledge && p.id != kHeaderOnlyId) {
                    const auto a = embedPktHdr(p.id, 0);
                    session->writeStream(ackStream, a);
                }
                packets.push_back(std::move(p));
            }
        };
        session = std::make_unique<PeerSession>(PeerSession::Role::Inviter, std::make_unique<net::Connection>(*found, loop),
                                                code, Bytes{'1', '0', '.', '2', '7'}, loop, h);
        session->start();
    }
};

struct Instance {
    int shutters = 0, connects = 0;
    // The link reads this through a callback, so a test can change it while the link is running.
    bool remoteShutter = true;
    std::unique_ptr<DeviceViewerLink> link;
    Instance(net::ServiceRegistry& reg, platform::dispatch::ManualMainLoop& loop) {
        DeviceViewerLink::Events ev;
        // Adds 1 when a viewer connects and 0 when it leaves, so the count does not fall and a
        // second viewer shows as 2.
        ev.viewer = [this](bool on) { connects += on; };
        ev.shutter = [this] { ++shutters; };
        link = std::make_unique<DeviceViewerLink>(
            reg, loop, DeviceViewerLink::Config{"Instance", "Up Tide Up !", {"10.27", 0, 5, true}, [this] { return remoteShutter; }},
            ev);
        link->start();
    }
};

// Four bytes a pixel without row padding, so the row stride passed along with it is w * 4.
Bytes frame(int w, int h) {
    Bytes px(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i % 251);
    return px;
}
}  // namespace

// Takes one proved viewer through the whole link: a preview, a run of photos, then the trigger
// text with the remote shutter on and off.
TEST(DeviceViewerLink, AProvedViewerGetsPreviewsAndARunAndFiresTheShutter) {
    vdtest::ManualLoopScope scope;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    Instance inst(*reg, loop);
    Viewer viewer(*reg, loop);
    ASSERT_TRUE(viewer.found);
    viewer.connect(loop, "Up Tide Up !");
    ASSERT_TRUE(loop.runUntil([&] {
        return inst.connects == 1 && inst.link->indicator() == DeviceViewerLink::Indicator::Green;
    }, kWait));
    EXPECT_EQ(inst.link->viewerSessionCount(), 1);
    const Bytes px = frame(64, 48);
    ASSERT_TRUE(inst.link->sendPreview(px, 64, 48, 64 * 4, 6));
    ASSERT_TRUE(loop.runUntil([&] { return viewer.packets.size() == 1; }, kWait));
    EXPECT_EQ(viewer.streamName, "Vududadoro MVC : LIVE PREVIEW");
    EXPECT_EQ(viewer.packets[0].id, kLivePreviewId);
    ASSERT_GE(viewer.packets[0].payload.size(), 2u);
    // FF D8 is the start of a JPEG, so the preview was encoded and not sent as raw pixels.
    EXPECT_EQ(viewer.packets[0].payload[0], 0xFF);
    EXPECT_EQ(viewer.packets[0].payload[1], 0xD8);

    // A run of 5 HEIC photos, each acknowledged by the viewer.
    inst.link->startRun(StreamFormat::Heic, 5);
    int fed = 0;
    // The run feeds itself: each photo is handed over with next as its callback, and the link
    // calls it when it can take another. The lambda refers to itself by reference, so next has to
    // outlive the run. Sizes of 20,001 to 20,005 make a swapped photo visible.
    std::function<void()> next = [&] {
        if (fed == 5) return;
        ++fed;
        inst.link->photo(fed, Bytes(20'000 + fed, static_cast<std::uint8_t>(fed)), next);
    };
    next();
    // Seven packets: the preview, the header-only packet with the count, and five photos. Photo n
    // is therefore at index n + 1.
    ASSERT_TRUE(loop.runUntil([&] { return viewer.packets.size() == 7; }, kWait));
    EXPECT_EQ(viewer.packets[1].id, kHeaderOnlyId);
    EXPECT_EQ(viewer.packets[1].count, 5u);
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(viewer.packets[n + 1].payload, Bytes(20'000 + n, static_cast<std::uint8_t>(n)));
    EXPECT_FALSE(inst.link->run()->stoppedEarly());

    const std::string trigger(textOf(TextCommand::Trigger));
    viewer.session->sendData(Bytes(trigger.begin(), trigger.end()));
    ASSERT_TRUE(loop.runUntil([&] { return inst.shutters == 1; }, kWait));
    // With the remote shutter off the trigger must do nothing, and a text that is no command must
    // do nothing either, so the count stays at 1.
    inst.remoteShutter = false;
    viewer.session->sendData(Bytes(trigger.begin(), trigger.end()));
    viewer.session->sendData(Bytes{'x'});
    const std::size_t before = viewer.packets.size();
    ASSERT_TRUE(inst.link->sendPreview(px, 64, 48, 64 * 4, 6));  // a marker that the texts were read
    ASSERT_TRUE(loop.runUntil([&] { return viewer.packets.size() == before + 1; }, kWait));
    EXPECT_EQ(inst.shutters, 1);
}

TEST(DeviceViewerLink, AWrongCodeGetsNothingAndTheOnePlaceIsFreedOnLeaving) {
    vdtest::ManualLoopScope scope;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    Instance inst(*reg, loop);
    Viewer wrong(*reg, loop);
    // The code lacks its last two characters. This is one failed proof, fewer than the three that
    // close an address, so the viewers below can still connect from the same one.
    wrong.connect(loop, "Up Tide Up");
    ASSERT_TRUE(loop.runUntil([&] { return wrong.session->end() == PeerEnd::Refused; }, kWait));
    EXPECT_EQ(inst.link->viewerSessionCount(), 0);
    EXPECT_FALSE(inst.link->sendPreview(frame(8, 8), 8, 8, 32, 1));
    EXPECT_TRUE(wrong.packets.empty());

    Viewer first(*reg, loop), second(*reg, loop);
    first.connect(loop, "Up Tide Up !");
    ASSERT_TRUE(loop.runUntil([&] { return inst.connects == 1; }, kWait));
    second.connect(loop, "Up Tide Up !");
    // The second viewer has the right code and is declined because the place is taken, which is a
    // different end from the refusal of a wrong code.
    ASSERT_TRUE(loop.runUntil([&] { return second.session->end() == PeerEnd::Declined; }, kWait));
    first.session->cancel();
    // The device learns of the cancel over the socket, so the test waits until the place is free
    // before the third viewer tries.
    ASSERT_TRUE(loop.runUntil([&] { return !inst.link->viewerConnected(); }, kWait));
    Viewer third(*reg, loop);
    third.connect(loop, "Up Tide Up !");
    ASSERT_TRUE(loop.runUntil([&] { return inst.connects == 2; }, kWait));
    // The first and third viewers count as sessions; the refused and the declined one do not.
    EXPECT_EQ(inst.link->viewerSessionCount(), 2);
}

TEST(DeviceViewerLink, AViewerThatStopsAcknowledgingEndsTheRunEarly) {
    vdtest::ManualLoopScope scope;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    Instance inst(*reg, loop);
    Viewer viewer(*reg, loop);
    viewer.acknowledge = false;
    viewer.connect(loop, "Up Tide Up !");
    ASSERT_TRUE(loop.runUntil([&] { return inst.connects == 1; }, kWait));
    inst.link->startRun(StreamFormat::Heic, 3);
    int nexts = 0;
    inst.link->photo(1, Bytes(100, 1), [&] { ++nexts; });
    // The count and photo 1 have arrived before the clock is moved, so the acknowledgement is the
    // one thing missing.
    ASSERT_TRUE(loop.runUntil([&] { return viewer.packets.size() == 2; }, kWait));
    // Moves the manual clock just past the last long poll, so the run gives up without a real
    // wait.
    loop.advance(PhotoStreamRun::kPollSeconds * PhotoStreamRun::kLongPolls + 0.1);
    // Giving up has several effects that land on different turns: the photo's callback still runs,
    // once, the indicator leaves green, and both ends see the session closed.
    ASSERT_TRUE(loop.runUntil([&] {
        return nexts == 1 && inst.link->indicator() != DeviceViewerLink::Indicator::Green &&
               !inst.link->viewerConnected() && viewer.session->state() == PeerSessionState::NotConnected;
    }, kWait));
    EXPECT_TRUE(inst.link->run()->stoppedEarly());
    const std::string early(textOf(TextCommand::ExitingEarly));
    // The early-exit text must reach the viewer before the connection goes, and it is the only
    // text sent.
    ASSERT_EQ(viewer.texts.size(), 1u);
    EXPECT_EQ(viewer.texts[0], Bytes(early.begin(), early.end()));
    EXPECT_EQ(viewer.packets.size(), 2u);  // photos 2 and 3 never go
}

TEST(DeviceViewerLink, TheViewerSavesEveryPhotoOfARunByteForByte) {
    vdtest::ManualLoopScope scope;
    vdtest::TempDir out;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    Instance inst(*reg, loop);
    Viewer viewer(*reg, loop);
    // The name tries to step out of the output directory. The run is expected under "_Instance"
    // inside it, as checked below.
    viewer.receiver = std::make_unique<RunReceiver>(out.path(), "../Instance");
    int previews = 0;
    viewer.receiver->preview = [&](const Bytes&) { ++previews; };
    viewer.connect(loop, "Up Tide Up !");
    ASSERT_TRUE(loop.runUntil([&] { return inst.connects == 1; }, kWait));
    ASSERT_TRUE(inst.link->sendPreview(frame(32, 32), 32, 32, 128, 1));
    ASSERT_TRUE(loop.runUntil([&] { return previews == 1; }, kWait));

    // Each photo has its own length, from 30,997 to 59,910 bytes, and its own fill value. The
    // first two bytes mark it as JPEG, which is what gives the saved files their .jpg ending.
    auto photo = [](int n) {
        Bytes b(30'000 + 997 * n, static_cast<std::uint8_t>(n));
        b[0] = 0xFF, b[1] = 0xD8;
        return b;
    };
    inst.link->startRun(StreamFormat::Jpeg, 30);
    int fed = 0;
    std::function<void()> next = [&] {
        if (fed == 30) return;
        ++fed;
        inst.link->photo(fed, photo(fed), next);
    };
    next();
    ASSERT_TRUE(loop.runUntil([&] { return !viewer.receiver->runs().empty() && viewer.receiver->runs()[0].received == 30; }, kWait));
    EXPECT_FALSE(inst.link->run()->stoppedEarly());  // every photo was acknowledged in time
    const auto& run = viewer.receiver->runs()[0];
    EXPECT_EQ(run.status(), "Run 1: 30 of 30");
    EXPECT_EQ(run.dir, out.path() / "_Instance" / "run_001");
    for (int n = 1; n <= 30; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.jpg", n);
        auto bytes = platform::files::readAll(run.dir / name);
        ASSERT_TRUE(bytes) << name;
        EXPECT_EQ(*bytes, photo(n)) << name;
    }
    // Exactly 30 entries: no temporary or doubled file is left beside the photos.
    EXPECT_EQ(platform::files::listDirectory(run.dir).size(), 30u);
}

TEST(RunReceiver, ACutRunLeavesNoPartialPhotoAndEarlyExitMarksTheRun) {
    vdtest::TempDir out;
    RunReceiver r(out.path(), "Inst");
    PacketReader reader;
    Bytes wire;
    PacketWriter w;
    // Takes every byte offered, so a single pump writes out the whole packet that was loaded.
    auto sink = [&](std::span<const std::uint8_t> b) { wire.insert(wire.end(), b.begin(), b.end()); return b.size(); };
    w.loadHeaderOnly(3);
    w.pump(sink);
    w.load(1, Bytes(1000, 7));
    w.pump(sink);
    w.load(2, Bytes(5000, 9));
    w.pump(sink);
    // The connection ends halfway through photo 2.
    std::vector<PktHdr> acks;
    // Photo 2 has 5000 payload bytes and the last 2500 are cut off. The reader hands out the count
    // and photo 1 and keeps the rest as a partial packet.
    for (auto& p : reader.feed(std::span(wire).first(wire.size() - 2500)))
        if (auto a = r.take(p)) acks.push_back(*a);
    EXPECT_TRUE(reader.partial());
    // One acknowledgement, for photo 1: the header-only packet yields none.
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(pktId(acks[0]), 1);
    r.exitingEarly();
    EXPECT_TRUE(r.runs()[0].stoppedEarly);
    EXPECT_FALSE(r.inRun());
    // The 1000 bytes of photo 1 have no known signature and divide by 4, hence .bgra. Nothing of
    // photo 2 was written.
    EXPECT_EQ(platform::files::listDirectory(r.runs()[0].dir), std::vector<std::string>{"01.bgra"});

    // A signature decides first: FF D8 for JPEG, "ftyp" at offset 4 for HEIC. Otherwise the length
    // does: 12 bytes divide by 4 and count as BGRA, 9 do not and count as RGB.
    struct Case { Bytes b; const char* ext; } cases[] = {
        {{0xFF, 0xD8, 0xFF}, ".jpg"}, {{0, 0, 0, 24, 'f', 't', 'y', 'p', 'h'}, ".heic"},
        {Bytes(12), ".bgra"}, {Bytes(9), ".rgb"},
        // Full-size frames by their length: a 12 Mpx RGB888 slot is a multiple of 4 too.
        {Bytes(4032u * 3024 * 3), ".rgb"}, {Bytes(4032u * 3024 * 4), ".bgra"}, {Bytes(3840u * 2160 * 3), ".rgb"},
        {Bytes(3088u * 2316 * 4), ".bgra"}};
    for (const auto& c : cases) EXPECT_EQ(photoExtension(c.b), c.ext) << c.b.size();
    // Slashes and control characters become underscores and leading dots are dropped. A name of
    // which nothing remains, such as "..", becomes "instance".
    EXPECT_EQ(safeInstanceDirName("../../etc"), "_.._etc");
    EXPECT_EQ(safeInstanceDirName(".."), "instance");
    EXPECT_EQ(safeInstanceDirName("Cam\n1/2"), "Cam_1_2");
}

// The uncompressed photos as the viewer shows them: RGB888 or BGRA, every
// k-th pixel into the box, alpha 255; bytes that are not the frame show nothing.
TEST(RunReceiver, UncompressedPhotosShowAsBgraScaledIntoTheBox) {
    // The fields are width, height and bytes per pixel, so the two frames hold 24 and 32 bytes.
    const RawFrame rgb{4, 2, 3}, bgra{4, 2, 4};
    Bytes rp(rgb.bytes()), bp(bgra.bytes());
    for (std::size_t i = 0; i < rp.size(); ++i) rp[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < bp.size(); ++i) bp[i] = static_cast<std::uint8_t>(100 + i);
    auto full = rawPhotoImage(rp, rgb, 4, 2);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, 4);
    EXPECT_EQ(full->height, 2);
    EXPECT_EQ(full->layout, platform::imageio::PixelLayout::BGRA);
    // Pixel (1, 1) of RGB888 is bytes 15..17 (R, G, B).
    EXPECT_EQ((Bytes(full->pixels.begin() + 20, full->pixels.begin() + 24)), (Bytes{17, 16, 15, 255}));
    // Four pixels into a box of width 2 needs every second one, and the same step applies to the
    // rows, so 2 rows become 1.
    auto half = rawPhotoImage(bp, bgra, 2, 2);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->width, 2);
    EXPECT_EQ(half->height, 1);
    // Pixels (0, 0) and (2, 0): BGRA bytes as they are, alpha made opaque.
    EXPECT_EQ(half->pixels, (Bytes{100, 101, 102, 255, 108, 109, 110, 255}));
    // Refused input: one byte short of the frame, a pixel size of 2 bytes, and a box without
    // width.
    EXPECT_FALSE(rawPhotoImage(std::span(rp).first(rp.size() - 1), rgb, 4, 2));
    EXPECT_FALSE(rawPhotoImage(rp, RawFrame{4, 2, 2}, 4, 2));
    EXPECT_FALSE(rawPhotoImage(rp, rgb, 0, 2));
    // By length: a 12 Mpx RGB888 slot fits a 160 x 120 thumbnail at every 26th pixel.
    Bytes slot(4032u * 3024 * 3, 0x40);
    // Without a RawFrame the format is worked out from the length. 4032 / 160 and 3024 / 120 are
    // both 25.2, rounded up to a step of 26, and 4032 / 26 and 3024 / 26 give 155 by 116.
    auto thumb = rawPhotoImage(slot, 160, 120);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width, 155);
    EXPECT_EQ(thumb->height, 116);
    EXPECT_FALSE(rawPhotoImage(Bytes(1000), 160, 120));
}

// From one address the fourth wrong proof within a minute is closed before its
// handshake, the right code included; a minute later the right code connects.
TEST(DeviceViewerLink, ThreeWrongProofsAMinuteCloseTheAddress) {
    vdtest::ManualLoopScope scope;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    Instance inst(*reg, loop);
    for (int i = 0; i < 3; ++i) {
        Viewer wrong(*reg, loop);
        wrong.connect(loop, "guess " + std::to_string(i));
        // Each refusal is awaited before the next viewer starts, so the three failures are all
        // counted before the fourth connects.
        ASSERT_TRUE(loop.runUntil([&] { return wrong.session->end() == PeerEnd::Refused; }, kWait));
    }
    Viewer fourth(*reg, loop);
    fourth.connect(loop, "Up Tide Up !");
    ASSERT_TRUE(loop.runUntil([&] { return fourth.session->end() != PeerEnd::None; }, kWait));
    EXPECT_EQ(fourth.session->end(), PeerEnd::Closed);  // closed before any handshake
    EXPECT_EQ(inst.connects, 0);
    // The limiter's window runs on the loop's clock, so moving that clock past it lets the address
    // in again.
    loop.advance(FailedProofLimiter::kWindowSeconds + 1);
    Viewer later(*reg, loop);
    later.connect(loop, "Up Tide Up !");
    ASSERT_TRUE(loop.runUntil([&] { return inst.connects == 1; }, kWait));
}

// A viewer made of a bare connection: it proves the code, invites, then sends nothing.
struct SilentViewer {
    std::unique_ptr<net::Connection> conn;
    std::unique_ptr<vd::mvc::SlaveHandshake> hs;
    bool ended = false;
    SilentViewer(const net::ServiceEndpoint& to, platform::dispatch::ManualMainLoop& loop, const std::string& code) {
        conn = std::make_unique<net::Connection>(to, loop);
        // The handshake is keyed with the secret derived from the code, as a session's is, so this
        // viewer passes the proof without a PeerSession.
        hs = std::make_unique<vd::mvc::SlaveHandshake>(peerSessionSecret(code), loop.now(), vd::mvc::freshNonce());
        conn->setStateHandler([this, &loop](net::ConnectionState s) {
            if (s == net::ConnectionState::Ready) { conn->send(hs->hello()); read(loop); }
            if (s == net::ConnectionState::Failed || s == net::ConnectionState::Cancelled) ended = true;
        });
        conn->start();
    }
    void read(platform::dispatch::ManualMainLoop& loop) {
        // The handshake is fed only while it is running, so the invite goes out once, on the step
        // that proves it. Later bytes are dropped unopened, but reading goes on because that is
        // how the close is seen.
        conn->receive(65'536, [this, &loop](Bytes b, bool ok) {
            if (!ok) { ended = true; return; }
            if (hs->state() == vd::mvc::HandshakeState::Running) {
                const Bytes share = hs->feed(b, loop.now());
                if (!share.empty()) conn->send(share);
                if (hs->state() == vd::mvc::HandshakeState::Proved)
                    conn->send(hs->seal(*platform::net::peer::encodeFrame({platform::net::peer::FrameType::Invite, 0, Bytes{'v'}})));
            }
            read(loop);
        });
    }
};

// A proved viewer that goes silent frees the one place within 15 s; a
// connected session sends keep-alives, so an idle honest viewer stays.
TEST(DeviceViewerLink, ASilentViewerIsClosedAndAnIdleHonestOneStays) {
    vdtest::ManualLoopScope scope;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    Instance inst(*reg, loop);
    // Thirty steps are 15 seconds on the loop's clock. One jump of 15 seconds would leave the
    // sockets no turn in which to exchange keep-alives, and the honest viewer would look silent
    // too.
    auto steps = [&](int n) {  // half seconds, the sockets running between them
        for (int i = 0; i < n; ++i) {
            loop.advance(0.5);
            loop.runUntil([] { return false; }, 0.01);
        }
    };
    Viewer honest(*reg, loop);
    honest.connect(loop, "Up Tide Up !");
    ASSERT_TRUE(loop.runUntil([&] { return inst.connects == 1; }, kWait));
    steps(30);
    EXPECT_TRUE(inst.link->viewerConnected());
    EXPECT_EQ(honest.session->state(), PeerSessionState::Connected);
    honest.session->cancel();
    ASSERT_TRUE(loop.runUntil([&] { return !inst.link->viewerConnected(); }, kWait));

    // SilentViewer does no search of its own, so the endpoint is found through the registry. The
    // callback writes to found, and the browse is stopped before found goes out of scope.
    std::optional<net::ServiceEndpoint> found;
    const auto id = reg->browse(kViewerServiceType, "local", [&](unsigned c, const net::ServiceEndpoint& e) {
        if (c == net::kBrowseResultAdded) found = e;
    });
    ASSERT_TRUE(loop.runUntil([&] { return found.has_value(); }, kWait));
    SilentViewer silent(*found, loop, "Up Tide Up !");
    // The count reaches 2, so the silent viewer really held the place before its silence was
    // measured.
    ASSERT_TRUE(loop.runUntil([&] { return inst.connects == 2; }, kWait));
    steps(30);
    EXPECT_FALSE(inst.link->viewerConnected());
    // The device has let go already; this waits for the close to arrive at the viewer's end.
    ASSERT_TRUE(loop.runUntil([&] { return silent.ended; }, kWait));
    reg->stopBrowse(id);
}

// Many connections that never prove: only a few wait at once, the rest are
// closed on arrival, and once they go an honest viewer connects at once.
TEST(DeviceViewerLink, AFloodOfUnprovedConnectionsIsBoundedAndTheNextViewerGetsIn) {
    vdtest::ManualLoopScope scope;
    auto& loop = scope.loop();
    auto reg = net::makeInProcessRegistry();
    Instance inst(*reg, loop);
    std::optional<net::ServiceEndpoint> found;
    const auto id = reg->browse(kViewerServiceType, "local", [&](unsigned c, const net::ServiceEndpoint& e) {
        if (c == net::kBrowseResultAdded) found = e;
    });
    ASSERT_TRUE(loop.runUntil([&] { return found.has_value(); }, kWait));
    // The flood's callbacks count into this by reference. It is declared before flood and so
    // outlives the connections.
    int ended = 0;
    constexpr int kFlood = 40;  // within the listen backlog, so each reaches the link at once
    const auto flood = vdtest::floodWithUnprovedConnections(*found, loop, kFlood, ended);
    // All but the few the address may hold unproved are closed by the instance.
    ASSERT_TRUE(loop.runUntil([&] { return ended >= kFlood - static_cast<int>(kMaxUnprovedPerAddress); }, kWait));
    loop.runUntil([] { return false; }, 0.05);
    EXPECT_LE(kFlood - ended, static_cast<int>(kMaxUnprovedPerAddress));
    // The honest viewer comes from the same address as the flood, so the unproved connections
    // still held there are given up first. The short run after this lets the device see them
    // close.
    for (auto& c : flood) c->cancel();
    loop.runUntil([] { return false; }, 0.05);
    Viewer honest(*reg, loop);
    honest.connect(loop, "Up Tide Up !");
    ASSERT_TRUE(loop.runUntil([&] { return inst.connects == 1; }, kWait));
    reg->stopBrowse(id);
}
