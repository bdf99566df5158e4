// The device's end of the desktop-viewer link: advertises the viewer
// service, takes one proved viewer at a time, streams live previews and the
// photos of a run to it, reads its acknowledgements and text commands.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "multiview/Admission.h"
#include "multiview/viewer/PeerSession.h"
#include "multiview/viewer/PhotoStreaming.h"
#include "multiview/viewer/ViewerPackets.h"
#include "platform/dispatch/Context.h"

namespace vd::mvc::viewer {

inline constexpr const char* kViewerServiceType = "_vududadoro-mc-2._tcp";
inline constexpr const char* kPeerServiceType = "_vududadoro-mc-1._tcp";

class DeviceViewerLink {
  public:
    enum class Indicator { None, Yellow, Blue, Green, Red };
    struct Config {
        std::string instanceName;
        std::string sessionCode;
        DiscoveryInfo info;
        std::function<bool()> remoteShutterEn;  // "Remote Shutter via Mac"
    };
    struct Events {
        std::function<void(bool connected)> viewer;
        std::function<void()> shutter;
        std::function<void(Indicator)> indicator;
        std::function<void()> streamed;  // the viewer's stream took more bytes
    };
    DeviceViewerLink(platform::net::ServiceRegistry& registry, platform::dispatch::MainLoop& loop, Config config,
                     Events events);
    ~DeviceViewerLink();

    void start();
    bool viewerConnected() const;
    int viewerSessionCount() const { return viewerCount_; }
    Indicator indicator() const { return indicator_; }

    // A camera frame (4 bytes a pixel); halved, encoded and sent as packet 1
    // when a viewer is connected and nothing else is on the way.
    bool sendPreview(std::span<const std::uint8_t> pixels, int width, int height, std::size_t stride, int orientation);
    // The photo streaming of a run of `photoCount`; photos then go to photo().
    void startRun(StreamFormat format, int photoCount);
    void photo(int n, std::vector<std::uint8_t> bytes, std::function<void()> next);
    const PhotoStreamRun* run() const { return run_.get(); }
    // The open run streams no more: the viewer is told, the indicator turns red.
    void stopRunEarly();
    // One text command to the viewer; false without one.
    bool sendText(TextCommand t);

  private:
    void onConnection(std::unique_ptr<platform::net::Connection> c);
    void onViewerState(PeerSession* s, PeerSessionState st);
    void queuePacket(PacketWriter w, std::function<void()> written = nullptr);
    void fill();
    void drain();
    void setIndicator(Indicator i);
    void dropEnded();

    platform::net::ServiceRegistry& registry_;
    platform::dispatch::MainLoop& loop_;
    Config config_;
    Events events_;
    std::unique_ptr<platform::net::Listener> listener_;
    std::vector<std::unique_ptr<PeerSession>> sessions_;
    Admission admission_;
    PeerSession* viewer_ = nullptr;
    int viewerCount_ = 0;
    std::uint16_t outStream_ = 0;
    bool inStream_ = false, inFlight_ = false;
    std::unique_ptr<OutputQueue> queue_;
    std::deque<std::pair<PacketWriter, std::function<void()>>> pending_;  // each with its `written`
    AckGatherer acks_;
    std::unique_ptr<PhotoStreamRun> run_;
    Indicator indicator_ = Indicator::None;
    // Ended first when the link goes: its posted blocks and the sessions'
    // handlers and completions do nothing then.
    platform::dispatch::Context context_;
};

}  // namespace vd::mvc::viewer
