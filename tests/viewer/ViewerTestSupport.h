// Instances for the viewer's tests, made from the link's own units on the
// in-process registry and loopback sockets: the device's real viewer link,
// and a scripted one that proves the code and accepts, then writes whatever
// bytes a test gives it.
#pragma once

#include <filesystem>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "multiview/Handshake.h"
#include "multiview/viewer/DeviceViewerLink.h"
#include "multiview/viewer/PeerSession.h"
#include "multiview/viewer/ViewerPackets.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/imageio/Encode.h"
#include "platform/net/Net.h"
#include "platform/net/peer/PeerFrames.h"

namespace viewertest {

using Bytes = std::vector<std::uint8_t>;
namespace mv = vd::mvc::viewer;
namespace net = platform::net;
namespace pn = platform::net::peer;

// Test pictures and two kinds of instance for a viewer to find on the registry and join with
// kCode. LinkInstance wraps the real DeviceViewerLink and counts what the viewer does.
// ScriptedInstance plays the same role by hand: it listens, runs the handshake, answers the
// invitation and sends a test's prepared bytes through the sealed channel, recording what comes
// back. Both act only while the test runs the loop, and kWait is the limit in seconds the tests
// give such waits.
inline constexpr double kWait = 30.0;
inline const std::string kCode = "Up Tide Up !";

// A test pattern of 4 bytes a pixel.
inline Bytes frame(int w, int h, int seed = 0) {
    Bytes px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            // A checkerboard of 8-pixel squares. An odd seed swaps light and dark, and a higher
            // one lightens the dark squares: seed 3 gives 40 + 60 = 100 against 220.
            p[2] = static_cast<std::uint8_t>(((x / 8 + y / 8 + seed) % 2) ? 220 : 40 + 20 * seed);
            p[3] = 255;
        }
    return px;
}

inline Bytes jpeg(int w, int h, int seed, int orientation = 1) {
    const Bytes px = frame(w, h, seed);
    platform::imageio::EncodeOptions o;
    o.quality = 0.9;
    o.orientation = orientation;
    auto j = platform::imageio::encodeJpeg({px.data(), w, h, 0, platform::imageio::PixelLayout::BGRA}, o);
    // A failed encoding comes back as empty bytes, not as an error.
    return j ? Bytes(j->begin(), j->end()) : Bytes{};
}

// The device's viewer link as an instance runs it.
struct LinkInstance {
    int shutters = 0, connects = 0;
    // The link asks for this through a callback, so a test may change it after the link has
    // started.
    bool remoteShutter = true;
    std::unique_ptr<mv::DeviceViewerLink> link;
    LinkInstance(net::ServiceRegistry& reg, platform::dispatch::MainLoop& loop, std::string name = "Instance") {
        mv::DeviceViewerLink::Events ev;
        // `on` adds 1 when a viewer joins and 0 when it leaves, so `connects` counts joins and
        // never falls.
        ev.viewer = [this](bool on) { connects += on; };
        ev.shutter = [this] { ++shutters; };
        // The callbacks hold `this`, so an instance must stay where it was built for as long as
        // its link lives.
        link = std::make_unique<mv::DeviceViewerLink>(
            reg, loop, mv::DeviceViewerLink::Config{std::move(name), kCode, {"10.27", 0, 5, true}, [this] { return remoteShutter; }},
            ev);
        link->start();
    }
};

// Proves the code and accepts the invitation, opens stream 1 named
// "Vududadoro MVC : LIVE PREVIEW", then sends `script` (raw bytes after the
// proof) and, when `closeAfter`, ends the connection once they are out.
// Frames and acknowledgements from the viewer are gathered.
struct ScriptedInstance {
    std::unique_ptr<net::Listener> listener;
    std::unique_ptr<net::Connection> conn;
    std::unique_ptr<vd::mvc::MasterHandshake> hs;
    pn::FrameReader frames;
    mv::AckGatherer acks;
    std::vector<int> ackIds;
    Bytes invite;
    std::vector<Bytes> texts;
    bool accepted = false, closed = false;
    // Must be filled before the invitation arrives, because it is sent once, right after the
    // acceptance. With an empty script `closeAfter` has no effect, as the closing hangs on the
    // last block.
    std::vector<Bytes> script;
    bool closeAfter = false;
    platform::dispatch::MainLoop& loop;

    ScriptedInstance(net::ServiceRegistry& reg, platform::dispatch::MainLoop& l, const std::string& name) : loop(l) {
        net::Listener::Options o;
        o.serviceName = name;
        o.serviceType = mv::kViewerServiceType;
        o.domain = "local";
        o.txt = mv::encodeTxt(mv::discoveryEntries({"10.27", 0, 5, true}));
        listener = std::make_unique<net::Listener>(reg, o, loop);
        listener->setNewConnectionHandler([this](std::unique_ptr<net::Connection> c) {
            // Only the first viewer is served; a later connection is dropped when `c` goes out of
            // scope.
            if (conn) return;
            conn = std::move(c);
            vd::mvc::Nonce n{};
            // Made before the connection starts, since read() uses it as soon as the state is
            // Ready.
            hs = std::make_unique<vd::mvc::MasterHandshake>(mv::peerSessionSecret(kCode), loop.now(), n);
            conn->setStateHandler([this](net::ConnectionState s) {
                if (s == net::ConnectionState::Ready) read();
                if (s == net::ConnectionState::Failed || s == net::ConnectionState::Cancelled) closed = true;
            });
            conn->start();
        });
        listener->start();
    }
    ~ScriptedInstance() {
        // `conn` is null if no viewer ever connected, while the listener exists from the
        // constructor on.
        if (conn) conn->cancel();
        listener->cancel();
    }
    static Bytes frameBytes(pn::FrameType t, std::uint16_t id, Bytes body) {
        return *pn::encodeFrame({t, id, std::move(body)});
    }
    static Bytes streamData(std::uint16_t id, const Bytes& b) { return frameBytes(pn::FrameType::StreamData, id, b); }
    // Commands travel as Data frames with id 0, apart from the preview stream, which is opened as
    // id 1.
    static Bytes text(mv::TextCommand t) {
        const auto s = mv::textOf(t);
        return frameBytes(pn::FrameType::Data, 0, Bytes(s.begin(), s.end()));
    }
    static Bytes packet(int id, const Bytes& payload) {
        Bytes out;
        const auto h = mv::embedPktHdr(id, static_cast<std::uint32_t>(payload.size()));
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }
    // `count` takes the place of the payload size in the header, and no payload follows.
    static Bytes headerOnly(std::uint32_t count) {
        const auto h = mv::embedPktHdr(mv::kHeaderOnlyId, count);
        return Bytes(h.begin(), h.end());
    }
    // Keeps one receive outstanding: each callback deals with its bytes and then asks for more.
    // Until the code is proved the bytes belong to the handshake; after that they are opened and
    // split into frames.
    void read() {
        conn->receive(65'536, [this](Bytes b, bool ok) {
            if (!ok) {
                closed = true;
                return;
            }
            if (hs->state() != vd::mvc::HandshakeState::Proved) {
                const Bytes out = hs->feed(b, loop.now());
                if (!out.empty()) conn->send(out);
                if (hs->state() == vd::mvc::HandshakeState::Failed) return conn->cancel();
                if (hs->state() == vd::mvc::HandshakeState::Running) return read();
                // The chunk that finishes the proof may already carry the first bytes of the
                // session. They go on to the frame reader below, as dropping them could lose the
                // invitation.
                b = hs->takeRest();
            } else {
                b = hs->open(b);
            }
            for (auto& f : frames.feed(b)) onFrame(std::move(f));
            read();
        });
    }
    void onFrame(pn::Frame f) {
        // A repeated invitation matches none of the branches and is ignored, so the script cannot
        // go out twice.
        if (f.type == pn::FrameType::Invite && !accepted) {
            accepted = true;
            invite = f.body;
            // The order is fixed: acceptance, then the opening of stream 1, then the script, whose
            // stream data needs an open stream.
            send(frameBytes(pn::FrameType::Accept, 0, {}));
            const std::string name = "Vududadoro MVC : LIVE PREVIEW";
            send(frameBytes(pn::FrameType::StreamOpen, 1, Bytes(name.begin(), name.end())));
            sendScript();
        } else if (f.type == pn::FrameType::StreamData) {
            for (int id : acks.feed(f.body)) ackIds.push_back(id);
        } else if (f.type == pn::FrameType::Data) {
            texts.push_back(f.body);
        }
    }
    void sendScript() {
        for (std::size_t i = 0; i < script.size(); ++i) {
            const bool last = i + 1 == script.size();
            // Closing waits for the last block's completion, so the bytes are out before the
            // cancel. `last` is captured by value because the callback may run after the loop has
            // ended.
            conn->send(sealed(script[i]), [this, last](bool) {
                if (last && closeAfter) conn->cancel();
            });
        }
        script.clear();
    }
    // More bytes once the session runs, through the channel; `flipAt`
    // changes one byte of what travels.
    Bytes sealed(const Bytes& b) {
        Bytes wire = hs->seal(b);
        if (flipAt && !wire.empty()) {
            // The flip comes after sealing, so it damages the bytes on the wire and not the plain
            // text. The position wraps: 1000 in a 300-byte block hits byte 100. It works once, and
            // if set before the viewer joins it strikes the acceptance, the first block sealed.
            wire[*flipAt % wire.size()] ^= 0x01;
            flipAt.reset();
        }
        return wire;
    }
    // Usable only once the handshake has proved the code, since everything here passes through its
    // seal.
    void send(Bytes b) { conn->send(sealed(b)); }
    std::optional<std::size_t> flipAt;
};

// Every regular file below `dir`.
inline std::vector<std::filesystem::path> filesBelow(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // Errors go to `ec` instead of being thrown, so a directory that does not exist gives an empty
    // list. The order of the paths is unspecified.
    for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) out.push_back(it->path());
    return out;
}

}  // namespace viewertest
