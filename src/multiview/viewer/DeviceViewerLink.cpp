/*
 * Serves one viewer at a time over peer sessions driven by a main loop. The first session to be
 * invited becomes viewer_; once it is connected, an outgoing stream and a queue are opened for it.
 * Packets wait in pending_, fill moves them into queue_, and drain writes the queue to the stream,
 * one write at a time, with each successful write calling fill again. Acknowledgements come back
 * on the viewer's own stream and go to run_. When the viewer's session ends, the stream state is
 * reset and the place is free again.
 */
#include "multiview/viewer/DeviceViewerLink.h"

#include "platform/foundation/Log.h"
#include "platform/imageio/Encode.h"

namespace vd::mvc::viewer {

namespace net = platform::net;
using Bytes = std::vector<std::uint8_t>;

DeviceViewerLink::DeviceViewerLink(net::ServiceRegistry& registry, platform::dispatch::MainLoop& loop, Config config,
                                   Events events)
    : registry_(registry), loop_(loop), config_(std::move(config)), events_(std::move(events)),
      admission_(loop, platform::log::kLogApp, "viewer") {}

DeviceViewerLink::~DeviceViewerLink() {
    context_.end();
    // The run goes before the sessions because its port works through viewer_, a bare pointer into
    // sessions_.
    run_.reset();
    sessions_.clear();
    if (listener_) listener_->cancel();
}

void DeviceViewerLink::start() {
    net::Listener::Options o;
    o.serviceName = config_.instanceName;
    o.serviceType = kViewerServiceType;
    o.domain = "local";
    o.txt = encodeTxt(discoveryEntries(config_.info));  // the code is proved, never published
    listener_ = std::make_unique<net::Listener>(registry_, o, loop_);
    listener_->setNewConnectionHandler([this](std::unique_ptr<net::Connection> c) { onConnection(std::move(c)); });
    // The connection handler and the admission are both in place before the listener starts, so no
    // connection can arrive ahead of them.
    admission_.attach(*listener_);
    listener_->start();
}

bool DeviceViewerLink::viewerConnected() const {
    // viewer_ is set when the invitation is accepted, which comes before the session is connected,
    // so both tests are needed.
    return viewer_ && viewer_->state() == PeerSessionState::Connected;
}

void DeviceViewerLink::setIndicator(Indicator i) {
    if (i == indicator_) return;
    indicator_ = i;
    if (events_.indicator) events_.indicator(i);
}

void DeviceViewerLink::dropEnded() {
    std::erase_if(sessions_, [this](const std::unique_ptr<PeerSession>& s) {
        // The current viewer is spared even when it has ended: viewer_ still points at it until
        // onViewerState clears the pointer.
        return s.get() != viewer_ && s->state() == PeerSessionState::NotConnected;
    });
}

void DeviceViewerLink::onConnection(std::unique_ptr<net::Connection> c) {
    dropEnded();
    // Read before c is moved into the session; the handlers below keep their own copy.
    const std::string address = c->remoteAddress();
    if (!admission_.admit(address)) {
        admission_.refuse(std::move(c));
        return;
    }
    // The session starts with empty handlers because the real ones capture its pointer. They are
    // set further down, before start().
    auto session = std::make_unique<PeerSession>(PeerSession::Role::Acceptor, std::move(c), config_.sessionCode,
                                                 Bytes{}, loop_, PeerSession::Handlers{});
    PeerSession* self = session.get();
    PeerSession::Handlers h;
    // Called from inside the session, which stays alive until dropEnded runs later.
    h.state = context_.wrap([this, self, address](PeerSessionState st) {
        if (st == PeerSessionState::NotConnected) {
            if (self->wrongProof()) admission_.wrongProof(address);
            admission_.ended();
        }
        onViewerState(self, st);
    });
    // The first invitation takes the place. Others are refused as long as viewer_ is set, even
    // while that session is still connecting.
    h.invitation = [this, self](const Bytes&) {
        if (viewer_) return false;
        viewer_ = self;
        ++viewerCount_;
        return true;
    };
    h.data = [this, self](const Bytes& m) {
        if (self != viewer_) return;
        const auto t = parseTextCommand(m);
        if (t == TextCommand::Trigger && config_.remoteShutterEn && config_.remoteShutterEn() && events_.shutter)
            events_.shutter();
    };
    h.streamOpened = [this, self](std::uint16_t, const std::string&) {
        if (self != viewer_) return;
        inStream_ = true;
        // The two streams may open in either order. Green needs both; with only the incoming one
        // the colour is Yellow, with only the outgoing one Blue (see onViewerState). An outStream_
        // of 0 means not open.
        setIndicator(outStream_ ? Indicator::Green : Indicator::Yellow);
    };
    h.streamData = [this, self](std::uint16_t, const Bytes& b) {
        if (self != viewer_) return;
        // One chunk may complete several acknowledgements or none. They can also arrive with no
        // run open, as previews are sent outside runs; such ids are dropped.
        for (int id : acks_.feed(b))
            if (run_) run_->ack(id);
    };
    h.streamClosed = [this, self](std::uint16_t) {
        if (self == viewer_) inStream_ = false;
    };
    session->setHandlers(std::move(h));
    session->start();
    // The predicate holds true while the session is open but has not yet proved the code.
    admission_.track(address, self->life(), [self] {
        return !self->proved() && self->state() != PeerSessionState::NotConnected;
    });
    sessions_.push_back(std::move(session));
}

void DeviceViewerLink::onViewerState(PeerSession* s, PeerSessionState st) {
    if (s != viewer_) return;
    // The test of outStream_ keeps a repeated Connected from opening a second stream and replacing
    // the queue.
    if (st == PeerSessionState::Connected && !outStream_) {
        outStream_ = s->openStream(streamNameForMode(config_.info.btvSetting, "Vududadoro MVC : LIVE PREVIEW"));
        queue_ = std::make_unique<OutputQueue>([this] { fill(); });
        queue_->open();
        setIndicator(inStream_ ? Indicator::Green : Indicator::Blue);
        VD_LOG(platform::log::kLogApp, Info, "viewer connected from %s", s->remoteAddress().c_str());
        if (events_.viewer) events_.viewer(true);
    } else if (st == PeerSessionState::NotConnected) {
        // Leaving frees the place for the next viewer.
        viewer_ = nullptr;
        // Everything tied to the old session goes, so the next viewer gets no leftover packets and
        // no half-read acknowledgement. Callbacks of packets still in pending_ are dropped
        // uncalled.
        outStream_ = 0;
        inStream_ = false;
        inFlight_ = false;
        pending_.clear();
        acks_ = AckGatherer{};
        queue_.reset();
        // Red stays until a viewer comes again: the last one stopped answering.
        if (indicator_ != Indicator::Red) setIndicator(Indicator::Yellow);
        if (events_.viewer) events_.viewer(false);
        // Posted because this runs inside a handler of the very session that is to be destroyed.
        loop_.post(context_.wrap([this] { dropEnded(); }));
    }
}

void DeviceViewerLink::queuePacket(PacketWriter w, std::function<void()> written) {
    if (!queue_) return;
    pending_.emplace_back(std::move(w), std::move(written));
    fill();
}

// Moves packets into the queue in order. When pump returns false the packet stays at the front for
// the next fill, so a later one cannot overtake it. The written callback means that the packet is
// wholly in the queue, not that the viewer has it.
void DeviceViewerLink::fill() {
    while (queue_ && !pending_.empty()) {
        if (!pending_.front().first.pump([this](std::span<const std::uint8_t> b) { return queue_->write(b); })) break;
        // Told on the next turn: the callback may queue the next packet.
        if (auto written = std::move(pending_.front().second)) loop_.post(std::move(written));
        pending_.pop_front();
    }
    drain();
}

void DeviceViewerLink::drain() {
    // inFlight_ allows one write at a time; bytes queued meanwhile wait and leave together in the
    // next one.
    if (!queue_ || inFlight_ || !viewerConnected() || queue_->queued() == 0) return;
    inFlight_ = true;
    // All that is queued goes in one write (as stream frames of at most
    // kMaxStreamChunk): a photo moves in a few round trips, not thousands.
    const Bytes chunk = queue_->take(OutputQueue::kCapacity);
    viewer_->writeStream(outStream_, chunk, context_.wrap([this](bool ok) {
        inFlight_ = false;
        if (!ok) return;
        if (run_) run_->streamed();
        if (events_.streamed) events_.streamed();
        // Refills the room that take() made and calls drain again, so the cycle runs until both
        // pending_ and the queue are empty.
        fill();
    }));
}

bool DeviceViewerLink::sendPreview(std::span<const std::uint8_t> px, int width, int height, std::size_t stride,
                                   int orientation) {
    // A preview is dropped rather than queued while a packet waits, the queue holds bytes or a run
    // is open. Old previews therefore cannot pile up or delay photos.
    if (!viewerConnected() || !pending_.empty() || (queue_ && queue_->queued() != 0) || (run_ && !run_->done()))
        return false;
    const Bytes half = halveFrame(px, width, height, stride);
    if (half.empty()) return false;
    // Sizes round down, so a 1921 x 1081 frame is viewed as 960 x 540; this must agree with the
    // pixels that halveFrame wrote.
    platform::imageio::ImageView v{half.data(), width / 2, height / 2, 0, platform::imageio::PixelLayout::BGRA};
    platform::imageio::EncodeOptions o;
    o.quality = 1.0;
    o.orientation = orientation;
    auto jpeg = platform::imageio::encodeJpeg(v, o);
    if (!jpeg) return false;
    PacketWriter w;
    if (!w.load(kLivePreviewId, Bytes(jpeg->begin(), jpeg->end()))) return false;
    queuePacket(std::move(w));
    return true;
}

void DeviceViewerLink::startRun(StreamFormat format, int photoCount) {
    // An earlier run is dropped even when no viewer is connected; photo() then finds no run and
    // just calls next.
    run_.reset();
    if (!viewerConnected()) return;
    PhotoStreamRun::Port port;
    port.send = [this](PacketWriter& w, std::function<void()> written) { queuePacket(std::move(w), std::move(written)); };
    // The session restarts once the text before it has gone out.
    auto textGone = std::make_shared<bool>(true);
    // Both flags are shared because the port's functions and the text's completion use them after
    // startRun has returned.
    auto restartWanted = std::make_shared<bool>(false);
    // The cancel takes one more turn of the loop so that it does not happen inside a completion of
    // the same session. The viewer may have left by then, hence the test.
    const std::function<void()> restart = context_.wrap([this] {
        loop_.post(context_.wrap([this] {
            if (viewer_) viewer_->cancel();
        }));
    });
    port.sendText = [this, textGone, restartWanted, restart](TextCommand t) {
        if (!viewer_) return;
        *textGone = false;
        const bool queued = viewer_->sendData(Bytes(textOf(t).begin(), textOf(t).end()),
                                              [textGone, restartWanted, restart](bool) {
                                                  *textGone = true;
                                                  if (*restartWanted) restart();
                                              });
        // A text that was not queued must not hold back a restart, so the flag is set back here.
        if (!queued) *textGone = true;
    };
    port.indicatorRed = [this] { setIndicator(Indicator::Red); };
    port.restartSession = [textGone, restartWanted, restart] {
        *restartWanted = true;
        // While a text is still going out only the wish is recorded, and the text's completion
        // carries out the restart.
        if (*textGone) restart();
    };
    run_ = std::make_unique<PhotoStreamRun>(loop_, format, photoCount, std::move(port));
}

void DeviceViewerLink::stopRunEarly() {
    if (!run_ || run_->done()) return;
    run_.reset();
    setIndicator(Indicator::Red);
    if (!viewerConnected()) return;
    // As after a missing acknowledgement: the viewer is told, then the session restarts.
    const std::string_view text = textOf(TextCommand::ExitingEarly);
    // Remembered so that the posted block cancels this viewer only, and not another one that took
    // the place in the meantime.
    PeerSession* viewer = viewer_;
    auto restart = context_.wrap([this, viewer](bool) {
        loop_.post(context_.wrap([this, viewer] {
            if (viewer_ == viewer && viewer_) viewer_->cancel();
        }));
    });
    // If the text cannot be queued, the restart is set off by hand so that the session still ends.
    if (!viewer_->sendData(Bytes(text.begin(), text.end()), restart)) restart(false);
}

bool DeviceViewerLink::sendText(TextCommand t) {
    if (!viewerConnected()) return false;
    const std::string_view text = textOf(t);
    return viewer_->sendData(Bytes(text.begin(), text.end()));
}

void DeviceViewerLink::photo(int n, Bytes bytes, std::function<void()> next) {
    if (!run_) {
        // Without a run the photo is discarded, but next is still called so that the caller's
        // sequence goes on.
        if (next) next();
        return;
    }
    run_->photo(n, std::move(bytes), std::move(next));
}

}  // namespace vd::mvc::viewer
