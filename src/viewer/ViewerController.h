// The desktop viewer's controller: finds the instances that advertise the
// viewer service, keeps the secret code in the viewer's own settings file,
// joins one instance by proving the code, shows its live preview, saves the
// photos of its runs as they stream in, acknowledges every whole packet,
// fires the instance's shutter and plays the received runs.
//
// Everything runs on the main loop it is given; the screen reads its state
// and redraws on `changed`.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/SettingsCatalogue.h"
#include "multiview/viewer/DeviceViewerLink.h"
#include "multiview/viewer/PeerSession.h"
#include "multiview/viewer/RunReceiver.h"
#include "multiview/viewer/ViewerPackets.h"
#include "platform/dispatch/Context.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/imageio/Image.h"
#include "platform/net/Net.h"

namespace vd::viewer {

inline constexpr const char* kViewerVersion = "1.00";
inline constexpr const char* kAckStreamName = "Daruzevodo ZA : ACK";
inline constexpr double kPlaybackFps = 10.0;

// Previews shown in the last second, by the main loop's clock.
class RateMeter {
  public:
    void add(double now);
    double rate(double now) const;

  private:
    std::deque<double> times_;
};

// A saved photo no larger than maxWidth x maxHeight, upright for JPEG and
// HEIC, as it is for the uncompressed ones (.rgb, .bgra); nothing for
// anything else or a file that does not read.
std::optional<platform::imageio::Image> loadSavedPhoto(const std::filesystem::path& photo, int maxWidth,
                                                       int maxHeight);

class ViewerController {
  public:
    struct Config {
        std::filesystem::path outputDir;
        std::string peerName;
        std::string version = kViewerVersion;
    };
    struct Instance {
        std::string name, version;
        platform::net::ServiceEndpoint endpoint;
    };
    enum class Link { Idle, Connecting, Connected, Refused, Damaged, Closed, Declined, TimedOut };
    struct RunView {
        mvc::viewer::RunReceiver::Run run;
        std::vector<std::filesystem::path> photos;
    };

    // `settings` is the viewer's own store (not owned).
    ViewerController(platform::net::ServiceRegistry& registry, platform::dispatch::MainLoop& loop, vd::Settings settings,
                     Config config);
    ~ViewerController();
    ViewerController(const ViewerController&) = delete;
    ViewerController& operator=(const ViewerController&) = delete;

    // Starts browsing for instances.
    void start();

    const std::vector<Instance>& instances() const { return instances_; }
    int selected() const { return selected_; }
    void select(int index);

    std::string secretCode() const;
    // Stored in the settings file at once.
    void setSecretCode(const std::string& code);

    // Joins the selected instance (the first when none is selected).
    bool connect();
    void disconnect();
    Link link() const { return link_; }
    std::string instanceName() const { return joined_; }
    // "Connected to ...", "Refused: wrong secret code", "Connection closed: damaged stream", ...
    std::string statusText() const;

    // "Trigger...StartButtonAction:" to the instance; false when not connected.
    bool shutter();

    // The last live preview, upright (EXIF orientation applied).
    const std::optional<platform::imageio::Image>& preview() const { return preview_; }
    int previewCount() const { return previewCount_; }
    double previewRate() const { return rate_.rate(loop_.now()); }
    const std::string& streamName() const { return streamName_; }

    const std::vector<RunView>& runs() const { return runs_; }
    // "Run %d: %d of %d" of the newest run, with ", stopped early" when it was; empty before any.
    std::string runStripText() const;

    // Plays every received photo of every run (of every format) at 10 frames a second, once.
    void playSets();
    void stopPlayback();
    bool playing() const { return playTimer_ != 0; }
    const std::optional<platform::imageio::Image>& playbackFrame() const { return playFrame_; }
    std::string playbackText() const;

    // Bytes taken from the instance's stream, and acknowledgements sent.
    std::uint64_t bytesReceived() const { return bytesIn_; }
    int acksSent() const { return acksSent_; }

    // This viewer's display name.
    const std::string& peerName() const { return config_.peerName; }

    std::function<void()> changed;

  private:
    void onBrowse(unsigned change, const platform::net::ServiceEndpoint& ep);
    void onState(mvc::viewer::PeerSessionState s);
    void onData(const std::vector<std::uint8_t>& message);
    void onStreamOpened(std::uint16_t id, const std::string& name);
    void onStreamData(std::uint16_t id, const std::vector<std::uint8_t>& bytes);
    void onStreamClosed(std::uint16_t id);
    void onPacket(mvc::viewer::PacketReader::Packet p);
    void damaged();
    void endSession(Link why);
    void playStep();
    void notify();

    platform::net::ServiceRegistry& registry_;
    platform::dispatch::MainLoop& loop_;
    vd::Settings settings_;
    Config config_;
    std::unique_ptr<platform::net::Browser> browser_;
    std::vector<Instance> instances_;
    int selected_ = -1;

    std::unique_ptr<mvc::viewer::PeerSession> session_;
    Link link_ = Link::Idle;
    std::string joined_;
    std::uint16_t ackStream_ = 0, inStream_ = 0;
    std::unique_ptr<mvc::viewer::PacketReader> reader_;
    std::unique_ptr<mvc::viewer::RunReceiver> receiver_;
    std::string receiverFor_;
    std::vector<RunView> runs_;

    std::optional<platform::imageio::Image> preview_;
    int previewCount_ = 0;
    RateMeter rate_;
    std::string streamName_;
    std::uint64_t bytesIn_ = 0;
    int acksSent_ = 0;

    std::vector<std::filesystem::path> playList_;
    std::size_t playAt_ = 0;
    std::uint64_t playTimer_ = 0;
    std::optional<platform::imageio::Image> playFrame_;
    // Ended first when the controller goes: the browser's results, the
    // session's handlers (a closed session may outlast it by a turn) and the
    // playback timer do nothing then.
    platform::dispatch::Context context_;
};

}  // namespace vd::viewer
