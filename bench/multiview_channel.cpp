// The cost of the links' encrypted channel, against the same messages over
// the same loopback socket pair without it, in the same run:
// - live previews at 30 fps for 10 s: the slave's pieces of a 1920 x 1440
//   frame (halved) to the master's frame reader, which checks and decodes
//   each; previews shown per second and capture-to-display p95 (the frame in
//   hand to its decoded preview);
// - a run of 30 photos of 3 MB as the viewer link streams it: writes of
//   256 KiB in STREAM-DATA frames of 16 KiB (one sealed send a write; the
//   baseline sends each frame) to the viewer's frame reader; the time from
//   the first byte queued to the last photo whole. Measured with both ends
//   in this process (sealing, opening and both sockets' work on one main
//   loop and one network thread), with the receiving end alone (the writes
//   sealed ahead), and with the receiving end in a process of its own, as
//   between the application and the desktop viewer. The floor beside them
//   is the cipher alone: the same writes sealed and opened in memory.
// The channel's two ends come from a real handshake: in memory for the
// runs in this process, over the socket for the run across processes.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "multiview/Handshake.h"
#include "multiview/LivePreviewStep.h"
#include "multiview/PreviewStream.h"
#include "platform/net/Net.h"
#include "platform/net/peer/PeerFrames.h"

namespace {
using namespace vd::mvc;
namespace net = platform::net;
namespace pn = platform::net::peer;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr int kPhotos = 30;
constexpr std::size_t kPhoto = 3u << 20;
constexpr std::size_t kWrite = 256 * 1024;
constexpr std::size_t kRunBytes = static_cast<std::size_t>(kPhotos) * kPhoto;

const Bytes& photoBytes() {
    static const Bytes photo = [] {
        Bytes p(kPhoto);
        for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
        return p;
    }();
    return photo;
}

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }
double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// A connected loopback pair and, for the encrypted runs, both ends of a proved channel.
struct Pair {
    platform::dispatch::ManualMainLoop loop;
    std::unique_ptr<net::ServiceRegistry> registry = net::makeInProcessRegistry();
    std::unique_ptr<net::Listener> listener;
    std::unique_ptr<net::Connection> out, in;
    std::unique_ptr<SlaveHandshake> sender;
    std::unique_ptr<MasterHandshake> receiver;

    Pair() {
        listener = std::make_unique<net::Listener>(*registry, net::Listener::Options{"Bench", "_bench._tcp", "local", {}, "127.0.0.1"}, loop);
        std::optional<net::ServiceEndpoint> ep;
        listener->setAdvertHandler([&](const net::ServiceEndpoint& e, bool) { ep = e; });
        listener->setNewConnectionHandler([&](std::unique_ptr<net::Connection> c) {
            in = std::move(c);
            in->start();
        });
        listener->start();
        loop.runUntil([&] { return ep.has_value(); }, 5);
        ep->host = "127.0.0.1";
        out = std::make_unique<net::Connection>(*ep, loop);
        bool ready = false;
        out->setStateHandler([&](net::ConnectionState s) { ready = ready || s == net::ConnectionState::Ready; });
        out->start();
        loop.runUntil([&] { return ready && in; }, 5);
        const auto code = *MvcPairingCode::fromStored({1, 2, 3, 4, 5, 6});
        sender = std::make_unique<SlaveHandshake>(code, 0.0);
        receiver = std::make_unique<MasterHandshake>(code, 0.0);
        const Bytes reply = receiver->feed(sender->hello(), 0.0);
        const Bytes share = sender->feed(reply, 0.0);
        const Bytes confirm = receiver->feed(share, 0.0);
        sender->feed(confirm, 0.0);
        out->setStateHandler({});
    }
    // What goes on the wire for `plain`, and what the receiver makes of it.
    Bytes wire(const Bytes& plain, bool encrypted) { return encrypted ? sender->seal(plain) : plain; }
    Bytes unwire(const Bytes& bytes, bool encrypted) { return encrypted ? receiver->open(bytes) : bytes; }
    void read(bool encrypted, std::function<void(const Bytes&)> take) {
        in->receive(net::kMaxReceiveSize, [this, encrypted, take](Bytes b, bool ok) {
            if (!ok) return;
            take(unwire(b, encrypted));
            read(encrypted, take);
        });
    }
};

// Previews at 30 fps for 10 s; counters named with `tag`.
void previews(benchmark::State& state, Pair& p, bool encrypted, const char* tag) {
    const int W = 1920, H = 1440;
    Bytes bgra(static_cast<std::size_t>(W) * H * 4);
    for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<std::uint8_t>((i / 4) % W / 8 + (i % 4) * 40);
    FrameReader reader;
    std::map<int, Clock::time_point> sentAt;
    std::vector<double> latency;
    int shown = 0;
    bool inFlight = false;
    p.read(encrypted, [&](const Bytes& b) {
        for (auto& ev : reader.feed(b, 0.0)) {
            if (ev.kind != FrameReader::Event::Kind::Frame) continue;
            ++shown;
            if (auto it = sentAt.find(ev.header.counter); it != sentAt.end()) latency.push_back(ms(it->second, Clock::now()));
        }
    });
    const auto start = Clock::now();
    auto next = start;
    int counter = 0;
    while (Clock::now() - start < std::chrono::seconds(10)) {
        p.loop.runUntil([&] { return Clock::now() >= next; }, 0.05);
        next += std::chrono::microseconds(33333);
        ++counter;
        // One frame in two at most, and none while one is on its way (as the live-preview step).
        if ((counter % 2 && counter != 1) || inFlight) continue;
        MvcPreviewHeader h;
        h.counter = static_cast<std::uint16_t>(counter);
        h.captureWidth = 4032;
        h.captureHeight = 3024;
        sentAt[counter] = Clock::now();
        const auto pieces = LivePreviewStreamer::makePieces(bgra.data(), W * 4, W, H, 2, h, net::kMaxDatagramSize);
        inFlight = true;
        for (std::size_t i = 0; i < pieces.size(); ++i)
            p.out->send(p.wire(pieces[i], encrypted), [&, last = i + 1 == pieces.size()](bool) {
                if (last) inFlight = false;
            });
    }
    p.loop.runUntil([] { return false; }, 0.3);
    state.counters[std::string(tag) + "previews_per_s"] = shown / 10.0;
    state.counters[std::string(tag) + "capture_to_display_p95_ms"] = percentile(latency, 0.95);
}

// Calls `write` with the bytes of each write of the run: 256 KiB at a time,
// as one buffer of STREAM-DATA frames (the link's encrypted write), or with
// `eachFrame` each frame alone (the plain baseline).
template <class F>
void runWrites(bool eachFrame, F&& write) {
    const Bytes& photo = photoBytes();
    for (int n = 0; n < kPhotos; ++n)
        for (std::size_t w = 0; w < kPhoto; w += kWrite) {
            const std::span<const std::uint8_t> part(photo.data() + w, std::min(kWrite, kPhoto - w));
            if (!eachFrame) {
                write(pn::encodeStreamData(1, part));
                continue;
            }
            for (std::size_t at = 0; at < part.size(); at += pn::kMaxStreamChunk)
                write(pn::encodeStreamData(1, part.subspan(at, std::min(pn::kMaxStreamChunk, part.size() - at))));
        }
}

// Counts the stream bytes of whole frames in what arrives.
struct RunCounter {
    pn::FrameReader reader;
    std::size_t received = 0;
    void take(const Bytes& b) {
        for (const auto& f : reader.feed(b)) received += f.body.size();
    }
    bool whole() const { return received >= kRunBytes; }
};

// A 30-photo run of 3 MB photos in 16 KiB STREAM-DATA frames; returns ms.
// With `ahead`, the writes are made (and sealed) before the clock starts:
// the sender's share, which another process does in parallel.
double photoRun(Pair& p, bool encrypted, bool ahead = false) {
    RunCounter counter;
    p.read(encrypted, [&](const Bytes& b) { counter.take(b); });
    std::vector<Bytes> made;
    auto t0 = Clock::now();
    runWrites(!encrypted, [&](Bytes b) {
        if (encrypted) b = p.wire(b, true);
        if (ahead)
            made.push_back(std::move(b));
        else
            p.out->send(std::move(b));
    });
    if (ahead) {
        t0 = Clock::now();
        for (auto& b : made) p.out->send(std::move(b));
    }
    p.loop.runUntil([&] { return counter.whole(); }, 60);
    return ms(t0, Clock::now());
}

// The floor: the cipher alone, the same writes (made ahead) sealed and
// opened in memory, no socket and no frame reader; ms.
double cipherAlone() {
    Pair p;  // for its handshake
    std::vector<Bytes> writes;
    runWrites(false, [&](Bytes b) { writes.push_back(std::move(b)); });
    std::size_t opened = 0, made = 0;
    for (const auto& w : writes) made += w.size();
    const auto t0 = Clock::now();
    for (const auto& w : writes) opened += p.unwire(p.wire(w, true), true).size();
    const double t = ms(t0, Clock::now());
    return opened == made ? t : 0;
}

// ---- the receiving end in a process of its own

const MvcPairingCode& benchCode() {
    static const MvcPairingCode code = *MvcPairingCode::fromStored({1, 2, 3, 4, 5, 6});
    return code;
}

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The child: listens on loopback, tells its port on stdout, takes one
// connection (proving it first when `encrypted`), reads the run and says
// "done" when it is whole. Returns the exit status.
int receiveRun(bool encrypted) {
    platform::dispatch::ManualMainLoop loop;
    auto registry = net::makeInProcessRegistry();
    net::Listener listener(*registry, net::Listener::Options{"BenchRx", "_benchrx._tcp", "local", {}, "127.0.0.1"}, loop);
    std::optional<net::ServiceEndpoint> ep;
    std::unique_ptr<net::Connection> in;
    listener.setAdvertHandler([&](const net::ServiceEndpoint& e, bool) { ep = e; });
    listener.setNewConnectionHandler([&](std::unique_ptr<net::Connection> c) {
        if (in) return;
        in = std::move(c);
        in->start();
    });
    listener.start();
    if (!loop.runUntil([&] { return ep.has_value(); }, 10)) return 2;
    char port[16];
    auto [end, ec] = std::to_chars(port, port + sizeof port, ep->port);
    writeAll(1, std::string(port, end) + "\n");
    if (!loop.runUntil([&] { return in != nullptr; }, 30)) return 3;
    MasterHandshake hs(benchCode(), 0.0);
    RunCounter counter;
    bool failed = false;
    std::function<void()> read = [&] {
        in->receive(net::kMaxReceiveSize, [&](Bytes b, bool ok) {
            if (!ok) {
                failed = true;
                return;
            }
            if (!encrypted) {
                counter.take(b);
            } else if (hs.state() != HandshakeState::Proved) {
                const Bytes reply = hs.feed(b, 0.0);
                if (hs.state() == HandshakeState::Failed) {
                    failed = true;
                    return;
                }
                if (!reply.empty()) in->send(reply);
                if (hs.state() == HandshakeState::Proved) counter.take(hs.takeRest());
            } else {
                counter.take(hs.open(b));
                if (hs.damaged()) {
                    failed = true;
                    return;
                }
            }
            if (!counter.whole()) read();
        });
    };
    read();
    if (!loop.runUntil([&] { return failed || counter.whole(); }, 120) || failed) return 4;
    writeAll(1, "done\n");
    return 0;
}

std::string selfPath() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Reads one line from `fd`, waiting at most `seconds` while `loop` runs.
std::optional<std::string> readLine(int fd, platform::dispatch::ManualMainLoop& loop, double seconds) {
    std::string line;
    bool ended = false;
    loop.runUntil(
        [&] {
            pollfd pfd{fd, POLLIN, 0};
            while (::poll(&pfd, 1, 0) > 0) {
                char c;
                if (::read(fd, &c, 1) != 1) return ended = true;
                if (c == '\n') return ended = true;
                line.push_back(c);
            }
            return false;
        },
        seconds);
    if (!ended || line.empty()) return std::nullopt;
    return line;
}

// The run to a receiving end in a process of its own; ms from the first
// byte queued to the child's word that the run is whole (0 when it failed).
double photoRunAcrossProcesses(bool encrypted) {
    int out[2];
    if (::pipe(out) != 0) return 0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const std::string self = selfPath();
    std::string flag = encrypted ? "--receive-run=encrypted" : "--receive-run=plain";
    char* argv[] = {const_cast<char*>(self.c_str()), flag.data(), nullptr};
    pid_t child = 0;
    const int rc = posix_spawn(&child, self.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    double t = 0;
    if (rc == 0) {
        platform::dispatch::ManualMainLoop loop;
        if (auto port = readLine(out[0], loop, 20)) {
            net::ServiceEndpoint ep{"BenchRx", "_benchrx._tcp", "local", "127.0.0.1", 0, {}};
            std::from_chars(port->data(), port->data() + port->size(), ep.port);
            net::Connection conn(ep, loop);
            bool ready = false, ended = false;
            conn.setStateHandler([&](net::ConnectionState s) {
                ready = ready || s == net::ConnectionState::Ready;
                ended = ended || s == net::ConnectionState::Failed;
            });
            conn.start();
            SlaveHandshake hs(benchCode(), 0.0);
            if (loop.runUntil([&] { return ready || ended; }, 10) && ready) {
                if (encrypted) {
                    conn.send(hs.hello());
                    std::function<void()> read = [&] {
                        conn.receive(net::kMaxReceiveSize, [&](Bytes b, bool ok) {
                            if (!ok) return;
                            const Bytes share = hs.feed(b, 0.0);
                            if (!share.empty()) conn.send(share);
                            if (hs.state() == HandshakeState::Running) read();
                        });
                    };
                    read();
                    loop.runUntil([&] { return hs.state() != HandshakeState::Running; }, 10);
                }
                if (!encrypted || hs.state() == HandshakeState::Proved) {
                    const auto t0 = Clock::now();
                    runWrites(!encrypted, [&](Bytes b) { conn.send(encrypted ? hs.seal(b) : std::move(b)); });
                    if (auto word = readLine(out[0], loop, 120); word && *word == "done") t = ms(t0, Clock::now());
                }
            }
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) t = 0;
    }
    ::close(out[0]);
    return t;
}

void BM_ChannelAgainstPlainLoopback(benchmark::State& state) {
    for (auto _ : state) {
        {
            Pair plain;
            previews(state, plain, false, "plain_");
        }
        {
            Pair sealed;
            previews(state, sealed, true, "encrypted_");
        }
        state.counters["previews_per_s_ratio"] =
            state.counters["encrypted_previews_per_s"] / std::max(1e-6, double(state.counters["plain_previews_per_s"]));
        state.counters["capture_to_display_p95_ratio"] = state.counters["encrypted_capture_to_display_p95_ms"] /
                                                         std::max(1e-6, double(state.counters["plain_capture_to_display_p95_ms"]));
        double plainMs = 0, sealedMs = 0;
        for (int i = 0; i < 3; ++i) {  // interleaved, the best of three each
            Pair a;
            const double x = photoRun(a, false);
            Pair b;
            const double y = photoRun(b, true);
            plainMs = i ? std::min(plainMs, x) : x;
            sealedMs = i ? std::min(sealedMs, y) : y;
        }
        state.counters["plain_30_photo_run_ms"] = plainMs;
        state.counters["encrypted_30_photo_run_ms"] = sealedMs;
        state.counters["photo_run_ratio"] = sealedMs / std::max(1e-6, plainMs);
        // The receiving end's share: the writes made (and sealed) ahead, as the sending process does.
        double plainAhead = 0, sealedAhead = 0;
        for (int i = 0; i < 3; ++i) {
            Pair a;
            const double x = photoRun(a, false, true);
            Pair b;
            const double y = photoRun(b, true, true);
            plainAhead = i ? std::min(plainAhead, x) : x;
            sealedAhead = i ? std::min(sealedAhead, y) : y;
        }
        state.counters["receiving_end_photo_run_ratio"] = sealedAhead / std::max(1e-6, plainAhead);
        // The floor: the plain run plus the cipher alone over the same writes.
        double cipher = 0;
        for (int i = 0; i < 3; ++i) cipher = i ? std::min(cipher, cipherAlone()) : cipherAlone();
        state.counters["cipher_alone_ms"] = cipher;
        state.counters["floor_photo_run_ratio"] = (plainMs + cipher) / std::max(1e-6, plainMs);
        state.counters["photo_run_over_floor"] = sealedMs / std::max(1e-6, plainMs + cipher);
        // The receiving end in a process of its own: sealing and opening overlap.
        double plainApart = 0, sealedApart = 0;
        for (int i = 0; i < 3; ++i) {
            const double x = photoRunAcrossProcesses(false);
            const double y = photoRunAcrossProcesses(true);
            plainApart = i ? std::min(plainApart, x) : x;
            sealedApart = i ? std::min(sealedApart, y) : y;
        }
        state.counters["plain_30_photo_run_two_processes_ms"] = plainApart;
        state.counters["encrypted_30_photo_run_two_processes_ms"] = sealedApart;
        state.counters["two_processes_photo_run_ratio"] = sealedApart / std::max(1e-6, plainApart);
        if (plainApart <= 0 || sealedApart <= 0 || cipher <= 0) state.SkipWithError("a run did not complete");
    }
}
BENCHMARK(BM_ChannelAgainstPlainLoopback)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The receiving end of the run across processes.
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--receive-run=encrypted") return receiveRun(true);
        if (a == "--receive-run=plain") return receiveRun(false);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
