/*
 * Runs the viewer's side of a link. Browsing fills instances_, connect() opens a session to the
 * chosen one, and the session's handlers pass stream bytes through reader_ as packets to
 * receiver_, which saves photos, hands out previews and returns acknowledgements. Apart from
 * destruction and a fresh connect(), a session ends through endSession(), which also drops the
 * reader, so handlers test both pointers before use. runs_ holds copies of the receiver's runs
 * beside their photo paths and must be refreshed when the receiver's record changes. Playback
 * walks those paths on its own timer, and notify() may re-enter the controller.
 */
#include "viewer/ViewerController.h"

#include <cstdio>
#include <utility>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/imageio/Decode.h"

namespace vd::viewer {

namespace net = platform::net;
namespace io = platform::imageio;
namespace mv = vd::mvc::viewer;
using Bytes = std::vector<std::uint8_t>;

namespace {
inline constexpr platform::log::Category kLogViewer{"viewer"};
// A live preview or a played photo is decoded no larger than this many pixels.
constexpr std::int64_t kMaxShownPixels = 40'000'000;
// Bounds both the width and the height of a played photo, so landscape and portrait photos are
// limited alike.
constexpr int kPlaybackSide = 1600;
}  // namespace

// The extension alone picks the decoder and is compared as written, so ".JPG" gives nothing.
// Compressed files are scaled by the decoder; raw frames are read whole first and then converted.
std::optional<io::Image> loadSavedPhoto(const std::filesystem::path& photo, int maxWidth, int maxHeight) {
    const auto ext = photo.extension();
    if (ext == ".jpg" || ext == ".heic") {
        io::DecodeOptions o;
        o.maxPixels = kMaxShownPixels;
        return io::decodeImageScaled(photo, maxWidth, maxHeight, o);
    }
    if (ext != ".rgb" && ext != ".bgra") return std::nullopt;
    // No file larger than the largest frame is read.
    const auto bytes = platform::files::readAll(photo, mv::RawFrame{4032, 3024, 4}.bytes());
    if (!bytes) return std::nullopt;
    return mv::rawPhotoImage(*bytes, maxWidth, maxHeight);
}

// Entries a second old or older leave from the front, which works because times arrive in order.
// After adds at 0.0, 0.5 and 1.0 the first is dropped (0.0 <= 0.0) and two remain.
void RateMeter::add(double now) {
    times_.push_back(now);
    while (!times_.empty() && times_.front() <= now - 1.0) times_.pop_front();
}

// Filters again instead of returning the queue's size, since nothing is removed while no previews
// arrive. With entries at 0.5 and 1.0, rate(1.2) is 2, rate(1.6) is 1 and rate(2.0) is 0.
double RateMeter::rate(double now) const {
    double n = 0;
    for (double t : times_)
        if (t > now - 1.0) ++n;
    return n;
}

ViewerController::ViewerController(net::ServiceRegistry& registry, platform::dispatch::MainLoop& loop,
                                   vd::Settings settings, Config config)
    : registry_(registry), loop_(loop), settings_(settings), config_(std::move(config)) {}

ViewerController::~ViewerController() {
    // Must come first: handlers wrapped by the context do nothing from here on, so tearing down
    // the timer, the session and the browser cannot call back into a half-destroyed controller.
    context_.end();
    stopPlayback();
    session_.reset();
    if (browser_) browser_->cancel();
}

void ViewerController::notify() {
    if (changed) changed();
}

void ViewerController::start() {
    browser_ = std::make_unique<net::Browser>(registry_, mv::kViewerServiceType, "local", loop_);
    browser_->setResultsHandler(
        context_.wrap([this](unsigned change, const net::ServiceEndpoint& ep) { onBrowse(change, ep); }));
    browser_->start();
}

void ViewerController::onBrowse(unsigned change, const net::ServiceEndpoint& ep) {
    // The selection is remembered by name because the erase and append below shift the indices.
    // With A, B, C and A selected, a new announcement of A gives B, C, A and selected_ becomes 2;
    // if A was removed instead, selected_ ends at -1.
    const std::string chosen = selected_ >= 0 ? instances_[static_cast<std::size_t>(selected_)].name : "";
    // Done for additions as well as removals, so a repeated announcement replaces the old entry
    // and a name appears once at most.
    std::erase_if(instances_, [&](const Instance& i) { return i.name == ep.name; });
    if (change & net::kBrowseResultAdded) {
        Instance i{ep.name, "", ep};
        if (auto txt = mv::decodeTxt(ep.txt)) {
            auto v = txt->find("version");
            // The text record comes from the network, so a version that is not valid UTF-8 is left
            // empty. The instance is still listed.
            if (v != txt->end() && mv::validUtf8({reinterpret_cast<const std::uint8_t*>(v->second.data()), v->second.size()}))
                i.version = v->second.substr(0, 16);
        }
        instances_.push_back(std::move(i));
    }
    selected_ = -1;
    for (std::size_t k = 0; k < instances_.size(); ++k)
        if (instances_[k].name == chosen) selected_ = static_cast<int>(k);
    notify();
}

void ViewerController::select(int index) {
    // Selecting the current index again returns without notifying. A `changed` callback that
    // itself calls select() relies on this to stop recursing.
    if (index < 0 || index >= static_cast<int>(instances_.size()) || index == selected_) return;
    selected_ = index;
    notify();
}

std::string ViewerController::secretCode() const { return settings_.get(settings::kViewerSecretCode); }

// The new code is used by the next connect(), which reads it afresh; a session already running
// keeps the one it was given. A failed save is only logged.
void ViewerController::setSecretCode(const std::string& code) {
    settings_.set(settings::kViewerSecretCode, code);
    if (!settings_.synchronize()) VD_LOG(kLogViewer, Warning, "the viewer's settings could not be saved");
}

bool ViewerController::connect() {
    if (instances_.empty()) return false;
    if (selected_ < 0) selected_ = 0;
    const Instance& target = instances_[static_cast<std::size_t>(selected_)];
    // Any earlier session goes before its reader and stream ids are replaced, so nothing from it
    // can reach the new state.
    session_.reset();
    reader_ = std::make_unique<mv::PacketReader>();
    ackStream_ = inStream_ = 0;
    streamName_.clear();
    joined_ = target.name;
    // Rejoining the same instance keeps its receiver and the runs that it has recorded. Another
    // name gets a new receiver with its own directory, while runs_ keeps the earlier instance's
    // runs for display and playback.
    if (!receiver_ || receiverFor_ != target.name) {
        receiver_ = std::make_unique<mv::RunReceiver>(config_.outputDir, target.name);
        receiverFor_ = target.name;
        // These two callbacks hold a plain `this` without the context's guard, because the
        // controller owns the receiver. The directory is compared because onPacket adds a new run
        // to runs_ only after take() has returned, so the last entry may still be the previous
        // run.
        receiver_->saved = [this](const mv::RunReceiver::Run& r, const std::filesystem::path& photo) {
            if (!runs_.empty() && runs_.back().run.dir == r.dir) runs_.back().photos.push_back(photo);
        };
        receiver_->preview = [this](const Bytes& jpeg) {
            io::DecodeOptions o;
            o.maxPixels = kMaxShownPixels;
            auto img = io::decodeImage(jpeg.data(), jpeg.size(), o);
            if (!img) return;  // a preview that does not decode is dropped; it was still whole
            preview_ = std::move(*img);
            ++previewCount_;
            // Reached only for previews that decoded, so the count and the rate leave out dropped
            // ones, and the last good image stays on show.
            rate_.add(loop_.now());
        };
    }
    // The invitation carries the viewer's info; the code is proved, never sent.
    Bytes info = mv::encodeTxt({{"version", config_.version}});
    mv::PeerSession::Handlers h;
    h.state = context_.wrap([this](mv::PeerSessionState s) { onState(s); });
    h.data = context_.wrap([this](const Bytes& m) { onData(m); });
    h.streamOpened = context_.wrap([this](std::uint16_t id, const std::string& name) { onStreamOpened(id, name); });
    h.streamData = context_.wrap([this](std::uint16_t id, const Bytes& b) { onStreamData(id, b); });
    h.streamClosed = context_.wrap([this](std::uint16_t id) { onStreamClosed(id); });
    session_ = std::make_unique<mv::PeerSession>(mv::PeerSession::Role::Inviter,
                                                 std::make_unique<net::Connection>(target.endpoint, loop_),
                                                 secretCode(), std::move(info), loop_, std::move(h));
    // Set before start(), because endSession() records a reason only while the link is Connecting
    // or Connected. A failure reported during start() would otherwise lose its reason.
    link_ = Link::Connecting;
    session_->start();
    notify();
    return true;
}

void ViewerController::disconnect() {
    if (!session_) return;
    endSession(Link::Closed);
}

// Shared end for a user's disconnect, a peer's close and a damaged stream. A final state already
// in link_ is kept, and an open run is marked as ended early before its record is copied into
// runs_, so the copy shows it.
void ViewerController::endSession(Link why) {
    if (link_ == Link::Connecting || link_ == Link::Connected) link_ = why;
    if (receiver_ && receiver_->inRun()) receiver_->exitingEarly();
    if (receiver_ && !receiver_->runs().empty() && !runs_.empty()) runs_.back().run = receiver_->runs().back();
    reader_.reset();
    ackStream_ = inStream_ = 0;
    // The session may be the caller; it goes once its handler has returned.
    if (session_) {
        // release() empties session_ before cancel() runs, so a NotConnected report caused by the
        // cancel fails the session_ test in onState() and does not end things twice.
        auto dying = std::shared_ptr<mv::PeerSession>(session_.release());
        dying->cancel();
        loop_.post([dying] {});
    }
    notify();
}

void ViewerController::onState(mv::PeerSessionState s) {
    if (s == mv::PeerSessionState::Connected) {
        link_ = Link::Connected;
        // If no stream could be opened and the id is 0, onPacket() still takes packets but sends
        // no acknowledgements.
        ackStream_ = session_->openStream(kAckStreamName);
        // The name comes from the network: logged without its control bytes.
        VD_LOG(kLogViewer, Info, "joined \"%s\"", mv::safeInstanceDirName(joined_).c_str());
        notify();
    } else if (s == mv::PeerSessionState::NotConnected && session_) {
        Link why = Link::Closed;
        // The reason and the reader's partial state must be read here, since endSession() discards
        // both. An ending outside the four named ones counts as Damaged if a packet was half
        // received, and as Closed otherwise.
        switch (session_->end()) {
            case mv::PeerEnd::Refused: why = Link::Refused; break;
            case mv::PeerEnd::Damaged: why = Link::Damaged; break;
            case mv::PeerEnd::Declined: why = Link::Declined; break;
            case mv::PeerEnd::TimedOut: why = Link::TimedOut; break;
            default: why = (reader_ && reader_->partial()) ? Link::Damaged : Link::Closed;
        }
        if (why == Link::Damaged) VD_LOG(kLogViewer, Warning, "the instance's stream was damaged; the connection ended");
        endSession(why);
    }
}

void ViewerController::onData(const Bytes& message) {
    const auto t = mv::parseTextCommand(message);  // anything else, and non-UTF-8 bytes, are ignored
    if (t == mv::TextCommand::ExitingEarly && receiver_) {
        receiver_->exitingEarly();
        // RunView holds a copy of the run, so the early stop has to be copied over before the
        // screen is told.
        if (!runs_.empty() && !receiver_->runs().empty()) runs_.back().run = receiver_->runs().back();
        notify();
    } else if (t == mv::TextCommand::PlaySets) {
        playSets();
    }
}

void ViewerController::onStreamOpened(std::uint16_t id, const std::string& name) {
    // One stream of packets at a time; a new one starts over at a packet boundary.
    if (inStream_ && reader_ && reader_->partial()) return damaged();
    // From here data and close events for the former stream's id are ignored, because both
    // handlers compare against inStream_.
    inStream_ = id;
    reader_ = std::make_unique<mv::PacketReader>();
    streamName_ = mv::validUtf8({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()}) ? name : "";
    notify();
}

void ViewerController::onStreamClosed(std::uint16_t id) {
    if (id != inStream_) return;
    if (reader_ && reader_->partial()) return damaged();  // a packet cut short
    inStream_ = 0;
}

void ViewerController::onStreamData(std::uint16_t id, const Bytes& bytes) {
    if (id != inStream_ || !reader_) return;
    bytesIn_ += bytes.size();
    // Packets returned by this feed are handled before the failure test below, so whole ones that
    // came ahead of the damage are still saved and acknowledged.
    auto packets = reader_->feed(bytes);
    for (auto& p : packets) {
        // Handling a packet notifies the owner, who may disconnect in response; the remaining
        // packets are then dropped.
        if (!session_) return;
        onPacket(std::move(p));
    }
    if (reader_ && reader_->failed()) damaged();
}

void ViewerController::onPacket(mv::PacketReader::Packet p) {
    // Read before the packet is moved from. A header that adds no run must not refresh the last
    // entry of runs_, so the branch below needs to know what kind of packet it was.
    const bool opensRun = p.id == mv::kHeaderOnlyId;
    const std::size_t before = receiver_->runs().size();
    const auto ack = receiver_->take(std::move(p));
    // A changed count means that the packet opened a run. Going from 2 to 3, runs()[1] is copied
    // into the last view with its final state, then runs()[2] is appended with an empty photo
    // list. The receiver must exist here, which connect() ensures before any session starts.
    if (receiver_->runs().size() != before) {
        // The run before, which a new one may have ended early.
        if (before > 0 && !runs_.empty()) runs_.back().run = receiver_->runs()[before - 1];
        runs_.push_back({receiver_->runs().back(), {}});
    } else if (!opensRun && !runs_.empty() && !receiver_->runs().empty()) runs_.back().run = receiver_->runs().back();
    // Counts only acknowledgements that the session accepted for writing.
    if (ack && ackStream_ && session_->writeStream(ackStream_, *ack)) ++acksSent_;
    notify();
}

void ViewerController::damaged() {
    // A second report after the session has ended does nothing, so callers need not check.
    if (!session_) return;
    VD_LOG(kLogViewer, Warning, "the instance's stream was damaged; the connection ended");
    endSession(Link::Damaged);
}

bool ViewerController::shutter() {
    if (link_ != Link::Connected || !session_) return false;
    const auto t = mv::textOf(mv::TextCommand::Trigger);
    return session_->sendData(Bytes(t.begin(), t.end()));
}

std::string ViewerController::statusText() const {
    switch (link_) {
        case Link::Idle: return instances_.empty() ? "Looking for instances ..." : "Choose an instance and Connect";
        case Link::Connecting: return "Connecting to " + joined_ + " ...";
        case Link::Connected: return "Connected to " + joined_;
        case Link::Refused: return "Refused: wrong secret code";
        case Link::Damaged: return "Connection closed: damaged stream";
        case Link::Closed: return "Connection closed";
        case Link::Declined: return "Declined: " + joined_ + " has a viewer already";
        case Link::TimedOut: return "No answer from " + joined_;
    }
    return {};
}

std::string ViewerController::runStripText() const {
    if (runs_.empty()) return {};
    const auto& r = runs_.back().run;
    std::string s = r.status();
    if (r.stoppedEarly) s += ", stopped early";
    if (r.failed) s += ", not saved";
    return s;
}

// Starts over from the first photo even if playback is running. The list is a snapshot, so photos
// that arrive later wait for the next call, and only extensions that loadSavedPhoto() accepts are
// taken.
void ViewerController::playSets() {
    stopPlayback();
    playList_.clear();
    for (const auto& r : runs_)
        for (const auto& p : r.photos) {
            const auto ext = p.extension();
            if (ext == ".jpg" || ext == ".heic" || ext == ".rgb" || ext == ".bgra") playList_.push_back(p);
        }
    playAt_ = 0;
    if (playList_.empty()) return notify();
    playStep();
}

void ViewerController::stopPlayback() {
    if (playTimer_) loop_.cancel(playTimer_);
    playTimer_ = 0;
}

// Shows one photo and schedules the next step. Three photos take four steps: the last finds
// playAt_ at 3, sets no timer and so makes playing() false.
void ViewerController::playStep() {
    playTimer_ = 0;
    if (playAt_ >= playList_.size()) return notify();
    // A photo that cannot be loaded leaves the previous frame up but still uses its turn, so one
    // bad file does not stop playback.
    if (auto img = loadSavedPhoto(playList_[playAt_], kPlaybackSide, kPlaybackSide)) playFrame_ = std::move(*img);
    ++playAt_;
    // The 0.1 second wait starts after the decode, so slow decoding lowers the rate instead of
    // piling up timers.
    playTimer_ = loop_.schedule(1.0 / kPlaybackFps, context_.wrap([this] { playStep(); }));
    notify();
}

std::string ViewerController::playbackText() const {
    if (playList_.empty() || playAt_ == 0) return {};
    char s[64];
    // playStep() has already moved playAt_ past the photo on show, so it serves as a one-based
    // position: the first of 12 reads "Playing 1 of 12".
    std::snprintf(s, sizeof s, "Playing %d of %d", static_cast<int>(playAt_), static_cast<int>(playList_.size()));
    return s;
}

}  // namespace vd::viewer
