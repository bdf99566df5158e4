/*
 * Runs one role at a time on the main loop: a master that accepts slaves and reads their previews,
 * or a slave that finds the master and streams to it. Each connection first feeds its bytes to a
 * handshake; once that succeeds, the same handshake object seals and opens the traffic. Reads are
 * re-armed one at a time from the byte handlers, while tick() handles timeouts, keep-alives and
 * held adverts. Peers are found by id and the master connection by generation number, so that late
 * callbacks for a closed connection do nothing. Both start functions call stop() first.
 */
#include "multiview/MultiViewLink.h"

#include <algorithm>

#include "platform/foundation/Log.h"

namespace vd::mvc {
namespace net = platform::net;
using Bytes = std::vector<std::uint8_t>;

namespace {
inline constexpr platform::log::Category kLogMvc{"multiview"};
// A proved peer sends a keep-alive every kKeepAliveSeconds; one not heard
// from for kIdleSeconds is closed.
constexpr double kKeepAliveSeconds = 3.0;
constexpr double kIdleSeconds = 10.0;
// How often overdue handshake steps and frames are looked for.
constexpr double kTickSeconds = 0.5;
}  // namespace

// One accepted connection on the master side. slot is set only after the proof, so code that
// dereferences it must run behind the proved check in peerBytes().
struct MultiViewLink::Peer {
    std::unique_ptr<net::Connection> conn;
    std::unique_ptr<MasterHandshake> hs;
    FrameReader reader;
    std::string address;
    bool proved = false;
    std::optional<int> slot;
    double lastHeard = 0, lastKeepAlive = 0;
    // Lasts as long as the peer: the bounds count it while it is unproved.
    platform::dispatch::Context life;
};

MultiViewLink::MultiViewLink(net::ServiceRegistry& registry, LinkObserver& observer,
                             platform::dispatch::MainLoop& loop)
    : MultiViewLink(registry, observer, Options{}, loop) {}

MultiViewLink::MultiViewLink(net::ServiceRegistry& registry, LinkObserver& observer, Options options,
                             platform::dispatch::MainLoop& loop)
    : registry_(registry), observer_(observer), options_(std::move(options)), loop_(loop),
      admission_(loop, kLogMvc, "slave") {}

MultiViewLink::~MultiViewLink() {
    context_.end();
    stop();
}

// Leaves code_ and masterLimiter_ alone, so that startSlave() can compare codes and a restart
// under the same code keeps the failures already counted. Raising ccGen_ makes callbacks that
// captured the old generation return early.
void MultiViewLink::stop() {
    if (timer_) loop_.cancel(*timer_);
    timer_.reset();
    if (listener_) listener_->cancel();
    listener_.reset();
    for (auto& [id, p] : peers_) p->conn->cancel();
    peers_.clear();
    slots_ = MasterSlots{};
    advertised_.clear();
    if (browser_) browser_->cancel();
    browser_.reset();
    if (cc_) cc_->cancel();
    cc_.reset();
    slaveHs_.reset();
    heldAdvert_.reset();
    ccProved_ = false;
    ++ccGen_;
    stream_.ccReady = false;
    role_ = MvcRole::None;
}

void MultiViewLink::tick() {
    // The timer that led here has fired, so its id must not be cancelled later. The start
    // functions also call tick() directly to set the first timer.
    timer_.reset();
    const double now = loop_.now();
    // closePeer() erases from peers_, which would break the loop below, so ids are collected first
    // and closed afterwards.
    std::vector<std::uint64_t> overdue;
    for (auto& [id, p] : peers_) {
        if (!p->proved) {
            p->hs->checkTime(now);
            if (p->hs->state() == HandshakeState::Failed) overdue.push_back(id);
        } else {
            p->reader.checkTime(now);
            if (p->reader.fault() != StreamFault::None) {
                overdue.push_back(id);
            } else if (now - p->lastHeard > kIdleSeconds) {
                // Silent past its keep-alives: it would hold a slot for good.
                VD_LOG(kLogMvc, Info, "slave %d sent nothing for %d s; it is closed", p->slot.value_or(0),
                       static_cast<int>(kIdleSeconds));
                overdue.push_back(id);
            } else if (now - p->lastKeepAlive >= kKeepAliveSeconds) {
                // Sending does not touch lastHeard: keep-alives from this side cannot hide a
                // silent peer. With a tick every 0.5 s, one goes out about every 3 s, so a peer
                // misses several before the 10 s limit closes it.
                p->lastKeepAlive = now;
                p->conn->send(p->hs->keepAlive());
            }
        }
    }
    for (auto id : overdue) closePeer(id, true);
    if (heldAdvert_ && role_ == MvcRole::Slave && !masterLimiter_.blocked(heldAdvert_->host, now)) {
        // connectToMaster() takes a reference and resets heldAdvert_ itself, so it must be given a
        // copy.
        const net::ServiceEndpoint e = *heldAdvert_;
        heldAdvert_.reset();
        connectToMaster(e);
    }
    if (slaveHs_ && !ccProved_) {
        slaveHs_->checkTime(now);
        // Before the proof a timeout goes through failMaster(), which may count against the host;
        // after it, silence goes through closeMaster(), which counts nothing.
        if (slaveHs_->state() == HandshakeState::Failed) failMaster(ccGen_);
    } else if (slaveHs_ && cc_ && ccProved_) {
        if (now - ccLastHeard_ > kIdleSeconds) {
            VD_LOG(kLogMvc, Info, "the master sent nothing for %d s; the connection is closed",
                   static_cast<int>(kIdleSeconds));
            closeMaster();
        } else if (now - ccLastKeepAlive_ >= kKeepAliveSeconds) {
            ccLastKeepAlive_ = now;
            cc_->send(slaveHs_->keepAlive());
        }
    }
    // An observer called during this tick may have called stop(), which leaves the role at None;
    // the timer is then not set again.
    if (role_ == MvcRole::None) return;
    timer_ = loop_.schedule(kTickSeconds, context_.wrap([this] { tick(); }));
}

// ---------------------------------------------------------------- master

void MultiViewLink::startMaster(const MvcPairingCode& code) {
    // Ends the old role before code_ is replaced. All handlers are installed before the listener
    // starts, so that no state, advert or connection is missed.
    stop();
    role_ = MvcRole::Master;
    code_ = code;
    previews_ = {};
    net::Listener::Options o;
    o.serviceName = kServiceName;
    o.serviceType = kServiceType;
    o.domain = kServiceDomain;
    o.txt = {};  // the code is never published
    o.bindAddress = options_.bindAddress;
    listener_ = std::make_unique<net::Listener>(registry_, o, loop_);
    listener_->setStateHandler([this](net::ListenerState s) {
        switch (s) {
            case net::ListenerState::Invalid: setIndicator(1, IndicatorColour::Blue); break;
            case net::ListenerState::Waiting: setIndicator(1, IndicatorColour::Yellow); break;
            case net::ListenerState::Ready:
                // Listening, but not findable while the registry waits for its daemon.
                setIndicator(1, advertising() || registry_.available() ? IndicatorColour::Green
                                                                       : IndicatorColour::Yellow);
                break;
            case net::ListenerState::Failed: setIndicator(1, IndicatorColour::Red); break;
            case net::ListenerState::Cancelled: setIndicator(1, IndicatorColour::Orange); break;
        }
    });
    listener_->setAdvertHandler([this](const net::ServiceEndpoint& e, bool added) {
        if (!added || advertising()) return;
        // Must be set before the second test, because advertising() compares this string with
        // kMasterEndpointText. Slaves compare the same text, so the indicators turn only on an
        // exact match.
        advertised_ = e.text();
        if (!advertising()) {
            VD_LOG(kLogMvc, Warning, "the master is advertised as \"%s\"; slaves look for another name",
                   e.name.c_str());
            return;
        }
        setIndicator(1, IndicatorColour::Green);
        setIndicator(2, IndicatorColour::White);
        setIndicator(3, IndicatorColour::White);
        observer_.advertConfirmed();
    });
    listener_->setNewConnectionHandler([this](std::unique_ptr<net::Connection> c) {
        const std::string address = c->remoteAddress();
        const double now = loop_.now();
        // Checked before a Peer or handshake is made, so a refused connection takes no id and no
        // entry in peers_.
        if (!admission_.admit(address)) {
            admission_.refuse(std::move(c));
            return;
        }
        auto p = std::make_unique<Peer>();
        p->conn = std::move(c);
        p->hs = std::make_unique<MasterHandshake>(*code_, now);
        p->address = address;
        // Handlers capture the id and not the Peer. Ids only count up and are not reset by stop(),
        // so a late callback cannot reach a newer peer.
        const std::uint64_t id = nextPeer_++;
        p->conn->setStateHandler([this, id](net::ConnectionState s) {
            if (s == net::ConnectionState::Failed || s == net::ConnectionState::Cancelled) {
                auto it = peers_.find(id);
                if (it == peers_.end()) return;
                closePeer(id, !it->second->proved);
            }
        });
        p->conn->start();
        Peer* raw = p.get();
        // The predicate turns false as soon as peerBytes() sets proved; the refresh() call there
        // follows that change.
        admission_.track(address, raw->life.watch(), [raw] { return !raw->proved; });
        // readPeer() looks the id up in peers_, so the peer has to be stored before the first
        // read.
        peers_[id] = std::move(p);
        readPeer(id);
    });
    admission_.attach(*listener_);
    listener_->start();
    tick();
}

// Slot 1 shows on indicator 2 and slot 2 on indicator 3. With only slot 1 taken this returns 3;
// with both taken it returns 0, which closePeer() reads as no indicator to change.
int MultiViewLink::freeSlotIndicator() const {
    for (int s = 1; s <= MasterSlots::kSlots; ++s)
        if (!slots_.peerIn(s)) return s + 1;
    return 0;
}

// Asks for a single read. peerBytes() calls this again only on the paths that keep the peer, so
// closing a peer also ends its read chain.
void MultiViewLink::readPeer(std::uint64_t id) {
    auto it = peers_.find(id);
    if (it == peers_.end()) return;
    it->second->conn->receive(net::kMaxReceiveSize,
                              context_.wrap([this, id](Bytes b, bool ok) { peerBytes(id, std::move(b), ok); }));
}

// Takes a peer from handshake to preview stream. Any call to closePeer() destroys the Peer behind
// p, so each one is followed by a return or uses only values copied beforehand.
void MultiViewLink::peerBytes(std::uint64_t id, Bytes bytes, bool ok) {
    auto it = peers_.find(id);
    if (it == peers_.end()) return;
    Peer& p = *it->second;
    const double now = loop_.now();
    if (!ok) {
        // A peer lost before its proof counts as failed and shows red; a proved one that goes away
        // turns its indicator white.
        closePeer(id, !p.proved);
        return;
    }
    if (!p.proved) {
        const Bytes reply = p.hs->feed(bytes, now);
        if (!reply.empty()) p.conn->send(reply);
        if (p.hs->state() == HandshakeState::Failed) {
            // Only a wrong proof is reported against the address. Other handshake failures, such
            // as running out of time, just close the peer.
            if (p.hs->wrongProof()) admission_.wrongProof(p.address);
            closePeer(id, true);
            return;
        }
        if (p.hs->state() == HandshakeState::Running) {
            readPeer(id);
            return;
        }
        p.proved = true;
        admission_.refresh();
        p.lastHeard = p.lastKeepAlive = now;
        // take() gives nothing when both slots are held. The extra peer is then closed as not
        // failed and has no slot, so no indicator changes.
        p.slot = slots_.take(id);
        if (!p.slot) {
            VD_LOG(kLogMvc, Info, "a third proved slave is closed: both slots are taken");
            closePeer(id, false);
            return;
        }
        setIndicator(*p.slot + 1, IndicatorColour::Green);
        // The read that completed the handshake may also hold the first stream bytes. They
        // continue through the same checks as later reads and would be lost if dropped here.
        bytes = p.hs->takeRest();
    } else {
        bytes = p.hs->open(bytes);
    }
    // Tested before lastHeard and the reader, so that damaged input neither extends the peer's
    // life nor yields a frame.
    if (p.hs->damaged()) {
        VD_LOG(kLogMvc, Info, "the channel of slave %d is damaged; it is closed", *p.slot);
        closePeer(id, true);
        return;
    }
    p.lastHeard = now;
    for (auto& ev : p.reader.feed(bytes, now)) {
        if (ev.kind == FrameReader::Event::Kind::Cancel) {
            // Copied first because closePeer() destroys p.
            const int slot = *p.slot;
            closePeer(id, false);
            setIndicator(slot + 1, IndicatorColour::White);
            return;
        }
        if (ev.kind == FrameReader::Event::Kind::Frame) {
            // Slots are 1 and 2, so these arrays have three elements and element 0 stays unused.
            ++previews_[static_cast<std::size_t>(*p.slot)];
            lastCounter_[static_cast<std::size_t>(*p.slot)] = ev.header.counter;
            observer_.remotePreview(*p.slot, ev.header, std::move(ev.rgb));
            // The observer may have stopped the link or restarted it, which clears peers_ and
            // leaves p dangling. The id is looked up again before p is used.
            if (!peers_.count(id)) return;
        }
    }
    // Looked at after the loop, so frames completed ahead of the fault in the same read are still
    // delivered.
    if (p.reader.fault() != StreamFault::None) {
        VD_LOG(kLogMvc, Info, "the stream of slave %d ends: %s", *p.slot,
               std::string(faultName(p.reader.fault())).c_str());
        closePeer(id, true);
        return;
    }
    readPeer(id);
}

// Takes the peer out of peers_ before cancelling, so that a Cancelled state raised by cancel()
// finds no entry and does not close it again. The slot is released first, then the colour chosen:
// a failed slave in slot 2 turns indicator 3 red, while a failed one without a slot marks the
// first free slot.
void MultiViewLink::closePeer(std::uint64_t id, bool failed) {
    auto it = peers_.find(id);
    if (it == peers_.end()) return;
    std::unique_ptr<Peer> p = std::move(it->second);
    peers_.erase(it);
    const std::optional<int> slot = slots_.release(id);
    const int indicator = slot ? *slot + 1 : (failed ? freeSlotIndicator() : 0);
    if (indicator) setIndicator(indicator, failed ? IndicatorColour::Red : IndicatorColour::White);
    p->conn->cancel();
    // The connection may be inside its own handler: it goes on the next turn.
    buryLater(std::move(p->conn));
    // A proved peer was already dealt with by refresh() in peerBytes().
    if (!p->proved) admission_.ended();
}

void MultiViewLink::buryLater(std::unique_ptr<net::Connection> c) {
    graveyard_.push_back(std::move(c));
    // Several connections buried in one turn all go with the first clear; the later posts find the
    // list empty.
    loop_.post(context_.wrap([this] { graveyard_.clear(); }));
}

void MultiViewLink::sendStartRunToSlaves() {
    if (role_ != MvcRole::Master || !code_) return;
    const auto msg = startRunCommand(*code_).encode();
    for (int s = 1; s <= MasterSlots::kSlots; ++s) {
        auto id = slots_.peerIn(s);
        if (!id) continue;
        auto it = peers_.find(*id);
        // The message is encoded once but sealed for each slave, since every peer has its own
        // handshake and so its own channel.
        if (it != peers_.end()) it->second->conn->send(it->second->hs->seal(msg));
    }
}

std::int64_t MultiViewLink::previewsReceived(int slot) const {
    return slot >= 1 && slot <= 2 ? previews_[static_cast<std::size_t>(slot)] : 0;
}

// ---------------------------------------------------------------- slave

void MultiViewLink::startSlave(const MvcPairingCode& code) {
    // Failures under another code say nothing about this one.
    if (code_ && !code_->matches(code.wireBytes())) masterLimiter_ = connectingSideLimiter();
    // Has to follow the comparison above and precede the assignment below, as code_ still holds
    // the previous code until then.
    stop();
    role_ = MvcRole::Slave;
    code_ = code;
    stream_.sendOpInProgress = false;
    stream_.firstPieceError = false;
    browser_ = std::make_unique<net::Browser>(registry_, kServiceType, kServiceDomain, loop_);
    browser_->setStateHandler([this](net::BrowserState s) {
        switch (s) {
            case net::BrowserState::Invalid: setIndicator(1, IndicatorColour::Blue); break;
            case net::BrowserState::Ready:
                setIndicator(1, registry_.available() ? IndicatorColour::Green : IndicatorColour::Yellow);
                break;
            case net::BrowserState::Failed: setIndicator(1, IndicatorColour::Red); break;
            case net::BrowserState::Cancelled:
                setIndicator(1, IndicatorColour::Orange);
                if (cc_) {
                    // The slave leaves: its connection ends as cancelled, however the master closed its side.
                    ++ccGen_;
                    stream_.ccReady = false;
                    cc_->cancel();
                    buryLater(std::move(cc_));
                    setIndicator(2, IndicatorColour::Orange);
                }
                break;
            case net::BrowserState::Waiting: setIndicator(1, IndicatorColour::Yellow); break;
        }
    });
    browser_->setResultsHandler([this](unsigned change, const net::ServiceEndpoint& e) {
        // Only an added result with the exact endpoint text counts. A withdrawn advert is ignored
        // and leaves a running connection alone.
        if (change != net::kBrowseResultAdded || e.text() != kMasterEndpointText) return;
        observer_.masterFound();
        connectToMaster(e);
    });
    browser_->start();
    tick();
}

// Several paths report the same ending, so clearing the share flag makes one share count at most
// once. It must run while slaveHs_ and ccHost_ still belong to the connection that ended.
void MultiViewLink::countUnprovedMaster() {
    if (!slaveHs_ || ccProved_ || !slaveHs_->shareSent()) return;
    slaveHs_->clearShareSent();
    masterLimiter_.recordFailure(ccHost_, loop_.now());
    VD_LOG(kLogMvc, Info, "a master at %s took the share and did not prove the code", ccHost_.c_str());
}

// Replaces any current connection, a proved one included, unless the host is over its limit; then
// the advert is kept for tick() and the current connection stays.
void MultiViewLink::connectToMaster(const net::ServiceEndpoint& e) {
    const double now = loop_.now();
    if (masterLimiter_.blocked(e.host, now)) {
        // One guess a connection: a stranger advertising again and again gets no more.
        heldAdvert_ = e;
        if (now - lastHeldLog_ >= 1.0) {
            lastHeldLog_ = now;
            VD_LOG(kLogMvc, Info, "the master at %s is tried again later: too many failed proofs",
                   e.host.c_str());
        }
        return;
    }
    heldAdvert_.reset();
    if (cc_) {
        // Counted before ccHost_ is overwritten below, so that the failure goes to the old host
        // and not to the new one.
        countUnprovedMaster();
        cc_->cancel();
        buryLater(std::move(cc_));
    }
    ccHost_ = e.host;
    // The handlers made below keep this number; once ccGen_ moves on, they no longer match and
    // return.
    const std::uint64_t gen = ++ccGen_;
    ccProved_ = false;
    commands_ = CommandReader{};
    stream_.ccReady = false;
    cc_ = std::make_unique<net::Connection>(e, loop_);
    slaveHs_ = std::make_unique<SlaveHandshake>(*code_, loop_.now());
    cc_->setStateHandler([this, gen](net::ConnectionState s) {
        if (gen != ccGen_) return;
        // Any state change takes the stream down; only a completed proof in masterBytes() sets the
        // flag again.
        stream_.ccReady = false;
        switch (s) {
            case net::ConnectionState::Waiting: setIndicator(2, IndicatorColour::Yellow); break;
            case net::ConnectionState::Ready:
                // Ready for us only once the master has proved the code.
                slaveHs_ = std::make_unique<SlaveHandshake>(*code_, loop_.now());
                cc_->send(slaveHs_->hello());
                readMaster(gen);
                break;
            case net::ConnectionState::Failed:
                countUnprovedMaster();
                setIndicator(2, IndicatorColour::Red);
                break;
            case net::ConnectionState::Cancelled:
                countUnprovedMaster();
                setIndicator(2, IndicatorColour::Orange);
                break;
            default: break;
        }
    });
    cc_->start();
}

void MultiViewLink::readMaster(std::uint64_t gen) {
    if (gen != ccGen_ || !cc_) return;
    cc_->receive(net::kMaxReceiveSize,
                 context_.wrap([this, gen](Bytes b, bool ok) { masterBytes(gen, std::move(b), ok); }));
}

// For a master that fails before its proof. The failure is counted while slaveHs_ exists, and the
// generation rises before cancel() so that the Cancelled handler cannot paint orange over the red
// set here.
void MultiViewLink::failMaster(std::uint64_t gen) {
    if (gen != ccGen_ || !cc_) return;
    VD_LOG(kLogMvc, Info, "the master failed the pairing proof; it is tried again when it is advertised anew");
    countUnprovedMaster();
    ++ccGen_;
    stream_.ccReady = false;
    cc_->cancel();
    buryLater(std::move(cc_));
    slaveHs_.reset();
    setIndicator(2, IndicatorColour::Red);
}

// The counterpart of failMaster() for a proved master: nothing is counted, and ccProved_ is
// cleared because it was set.
void MultiViewLink::closeMaster() {
    if (!cc_) return;
    ++ccGen_;
    stream_.ccReady = false;
    ccProved_ = false;
    cc_->cancel();
    buryLater(std::move(cc_));
    slaveHs_.reset();
    setIndicator(2, IndicatorColour::Red);
}

void MultiViewLink::masterBytes(std::uint64_t gen, Bytes bytes, bool ok) {
    if (gen != ccGen_) return;
    if (!ok) return;  // the state handler reports the end
    if (!ccProved_) {
        const Bytes share = slaveHs_->feed(bytes, loop_.now());
        // Tested before the share is sent, so a master that fails at this step does not receive
        // it.
        if (slaveHs_->state() == HandshakeState::Failed) {
            failMaster(gen);
            return;
        }
        if (!share.empty()) cc_->send(share);
        if (slaveHs_->state() == HandshakeState::Running) {
            readMaster(gen);
            return;
        }
        ccProved_ = true;
        ccLastHeard_ = ccLastKeepAlive_ = loop_.now();
        // A stream stopped by a send error starts again on a ready connection.
        stream_.firstPieceError = false;
        stream_.sendOpInProgress = false;
        // Set last: the frame queue reads these flags on another thread and must find the other
        // two already cleared once it sees ccReady.
        stream_.ccReady = true;
        setIndicator(2, IndicatorColour::Green);
        bytes = slaveHs_->takeRest();
    } else {
        bytes = slaveHs_->open(bytes);
    }
    ccLastHeard_ = loop_.now();
    if (slaveHs_->damaged()) {
        VD_LOG(kLogMvc, Info, "the channel from the master is damaged; it is closed");
        closeMaster();
        return;
    }
    for (const auto& m : commands_.feed(bytes)) {
        if (!commandArmed_) continue;  // one command per armed receive; the rest are dropped
        // Disarmed before the code is compared, so the first command uses up the arm whether or
        // not it starts a run.
        commandArmed_ = false;
        if (code_ && commandStartsRun(m, *code_, true)) observer_.startRunCommand(m);
    }
    readMaster(gen);
}

std::size_t MultiViewLink::maximumDatagramSize() const {
    return cc_ ? cc_->maximumDatagramSize() : net::kMaxDatagramSize;
}

// Expects sendOpInProgress to be set by the caller and clears it when nothing can be sent, since
// no completion would come to do so.
void MultiViewLink::sendPreviewPieces(std::vector<Bytes> pieces) {
    if (!cc_ || !ccProved_ || pieces.empty()) {
        stream_.sendOpInProgress = false;
        return;
    }
    const std::size_t n = pieces.size();
    for (std::size_t i = 0; i < n; ++i) {
        // With three pieces, a failure of piece 0 sets firstPieceError, and success of piece 2
        // counts the frame and allows the next. If the last piece fails, the flag stays set until
        // a new proof or startSlave() clears it.
        cc_->send(slaveHs_->seal(pieces[i]), context_.wrap([this, i, n](bool ok) {
            if (!ok) {
                setIndicator(3, IndicatorColour::Red);
                if (i == 0) stream_.firstPieceError = true;
            }
            if (i + 1 == n && ok) {
                ++stream_.framesSent;
                stream_.sendOpInProgress = false;
            }
        }));
    }
}

void MultiViewLink::sendCancelCode() {
    if (!cc_) return;
    if (!ccProved_ || !slaveHs_) {
        // Nothing was proved: there is no channel to carry the cancel.
        if (browser_) browser_->cancel();
        return;
    }
    const auto c = cancelCode();
    // The browser is cancelled from the completion because its Cancelled handler also ends cc_;
    // cancelling earlier could cut off the code still being sent. The result is ignored, so a
    // failed send ends the browser too.
    cc_->send(slaveHs_->seal(c), context_.wrap([this](bool) {
        if (browser_) browser_->cancel();
    }));
}

}  // namespace vd::mvc
