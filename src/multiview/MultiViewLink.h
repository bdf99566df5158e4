// The multi-view capture link over TCP: a master's listener with its advert
// and its two slave slots, or a slave's browser with its command connection.
//
// Every connection opens with the pairing handshake; only a proved one is
// ready. The master reads each proved slave's preview stream through a
// FrameReader and sends the start command when its own run is armed; a
// slave streams its previews to a proved master and acts on at most one
// command per armed receive. A hostile stream ends its connection.
//
// Main thread only, except the stream flags, which the frame queue reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "multiview/Admission.h"
#include "multiview/Handshake.h"
#include "multiview/MasterSlots.h"
#include "multiview/Messages.h"
#include "multiview/PairingCode.h"
#include "multiview/PreviewStream.h"
#include "platform/dispatch/Context.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/Net.h"

namespace vd::mvc {

inline constexpr const char* kServiceName = "MVC-Server";
inline constexpr const char* kServiceType = "_vududadoro-mvc._tcp";
inline constexpr const char* kServiceDomain = "local";
inline constexpr const char* kMasterEndpointText = "MVC-Server._vududadoro-mvc._tcp.local.";

// The colours of the three status indicators.
enum class IndicatorColour { Neutral, Blue, Yellow, Green, Red, Orange, White };

class LinkObserver {
  public:
    virtual ~LinkObserver() = default;
    // Indicator 1, 2 or 3 takes a colour.
    virtual void indicatorChanged(int indicator, IndicatorColour colour) = 0;
    // Master: a checked preview of the slave in `slot` (1 or 2), w x h x 3 RGB bytes.
    virtual void remotePreview(int slot, const MvcPreviewHeader& header, std::vector<std::uint8_t> rgb) = 0;
    // Slave: a command with the code arrived on an armed receive.
    virtual void startRunCommand(const MvcCommandMessage& command) = 0;
    // Slave: the master's advert was found.
    virtual void masterFound() = 0;
    // Master: the registry confirmed the advert under the masters' name.
    virtual void advertConfirmed() {}
};

// What the slave's frame queue and the main thread share about the stream.
struct StreamFlags {
    std::atomic<bool> ccReady{false};             // a proved master is connected
    std::atomic<bool> sendOpInProgress{false};    // a frame's pieces are being sent
    std::atomic<bool> firstPieceError{false};     // a frame's first piece failed: the stream stops
    std::atomic<std::int64_t> framesSent{0};
};

class MultiViewLink {
  public:
    struct Options {
        std::string bindAddress = "0.0.0.0";
    };
    MultiViewLink(platform::net::ServiceRegistry& registry, LinkObserver& observer,
                  platform::dispatch::MainLoop& loop = platform::dispatch::mainLoop());
    MultiViewLink(platform::net::ServiceRegistry& registry, LinkObserver& observer, Options options,
                  platform::dispatch::MainLoop& loop = platform::dispatch::mainLoop());
    ~MultiViewLink();
    MultiViewLink(const MultiViewLink&) = delete;
    MultiViewLink& operator=(const MultiViewLink&) = delete;

    // Starts the role, ending whatever ran before (its listener, browser and
    // connections are cancelled, not leaked).
    void startMaster(const MvcPairingCode& code);
    void startSlave(const MvcPairingCode& code);
    void stop();
    MvcRole role() const { return role_; }

    // ---- master
    // The advertised endpoint text once the registry confirmed it.
    const std::string& advertisedEndpointString() const { return advertised_; }
    bool advertising() const { return advertised_ == kMasterEndpointText; }
    // Sends the start command to each proved slave.
    void sendStartRunToSlaves();
    // The proved slave in `slot`, if any.
    bool slotTaken(int slot) const { return slots_.peerIn(slot).has_value(); }
    std::int64_t previewsReceived(int slot) const;
    // The bounds on connections still in their handshake.
    Admission& admission() { return admission_; }
    // The counter of the last preview from `slot`.
    int lastPreviewCounter(int slot) const { return slot >= 1 && slot <= 2 ? lastCounter_[static_cast<std::size_t>(slot)] : 0; }

    // ---- slave
    StreamFlags& stream() { return stream_; }
    const StreamFlags& stream() const { return stream_; }
    // Arms one command receive (the next command that arrives acts).
    void armCommandReceive() { commandArmed_ = true; }
    // Sends the frame's pieces on the command connection; completions clear
    // or stop the stream as the flags say.
    void sendPreviewPieces(std::vector<std::vector<std::uint8_t>> pieces);
    // Leaving the camera: the cancel code, then the browser and the connection end.
    void sendCancelCode();
    std::size_t maximumDatagramSize() const;
    // An advert held back by the limit on masters that failed to prove.
    bool advertHeld() const { return heldAdvert_.has_value(); }

  private:
    struct Peer;
    void tick();
    void closePeer(std::uint64_t id, bool failed);
    void readPeer(std::uint64_t id);
    void peerBytes(std::uint64_t id, std::vector<std::uint8_t> bytes, bool ok);
    void connectToMaster(const platform::net::ServiceEndpoint& e);
    void readMaster(std::uint64_t gen);
    void masterBytes(std::uint64_t gen, std::vector<std::uint8_t> bytes, bool ok);
    void failMaster(std::uint64_t gen);
    void closeMaster();
    // The connection to the master ends unproved: counted when it took our share.
    void countUnprovedMaster();
    void buryLater(std::unique_ptr<platform::net::Connection> c);
    void setIndicator(int n, IndicatorColour c) { observer_.indicatorChanged(n, c); }
    int freeSlotIndicator() const;

    platform::net::ServiceRegistry& registry_;
    LinkObserver& observer_;
    Options options_;
    platform::dispatch::MainLoop& loop_;
    // Ended first when the link goes: its timer, posted blocks and the
    // connections' completions do nothing then.
    platform::dispatch::Context context_;
    MvcRole role_ = MvcRole::None;
    std::optional<MvcPairingCode> code_;
    std::optional<platform::dispatch::TimerId> timer_;

    // master
    std::unique_ptr<platform::net::Listener> listener_;
    std::string advertised_;
    std::map<std::uint64_t, std::unique_ptr<Peer>> peers_;
    std::uint64_t nextPeer_ = 1;
    MasterSlots slots_;
    Admission admission_;
    std::array<std::int64_t, 3> previews_{};
    std::array<int, 3> lastCounter_{};

    // slave
    std::unique_ptr<platform::net::Browser> browser_;
    std::unique_ptr<platform::net::Connection> cc_;
    std::unique_ptr<SlaveHandshake> slaveHs_;
    // Masters that took the share and did not prove; an advert seen while
    // they are past the limit waits here for the window to pass.
    FailedProofLimiter masterLimiter_ = connectingSideLimiter();
    std::optional<platform::net::ServiceEndpoint> heldAdvert_;
    std::string ccHost_;
    double lastHeldLog_ = -1e9;
    std::uint64_t ccGen_ = 0;
    bool ccProved_ = false;
    double ccLastHeard_ = 0, ccLastKeepAlive_ = 0;
    CommandReader commands_;
    bool commandArmed_ = false;
    StreamFlags stream_;
    std::vector<std::unique_ptr<platform::net::Connection>> graveyard_;
};

}  // namespace vd::mvc
