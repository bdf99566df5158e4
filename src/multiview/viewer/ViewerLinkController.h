// The desktop-viewer link as the controller runs it on the instance: the
// viewer format, stream, role and switches that the settings page shows, the
// viewer session started by "Start", its dialogs (session code, disabled,
// streaming enabled, instructions, not detected), the camera screen's label,
// link indicator and status label, the live-preview step on the frame queue
// and the photo streaming of a run on the post-capture worker.
//
// Main thread, except previewStep (the frame queue) and the photo-streaming
// port (the worker), which share the state through atomics and the main loop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/SettingsCatalogue.h"
#include "multiview/viewer/DeviceViewerLink.h"
#include "multiview/viewer/PeerMultiViewLink.h"
#include "platform/ui/PeerBrowserDialog.h"
#include "platform/av/SampleBuffer.h"
#include "platform/dispatch/Context.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ViewController.h"

namespace vd::mvc::viewer {

class ViewerLinkHost {
  public:
    virtual ~ViewerLinkHost() = default;
    virtual std::shared_ptr<platform::ui::ScrollView> containerView2() = 0;
    virtual platform::ui::ViewController& presenter() = 0;
    virtual platform::ui::Size inSize() = 0;
    virtual std::int64_t deviceOrientation() = 0;
    virtual bool iPhone6P() const { return false; }
    virtual std::string instanceName() const = 0;
    virtual std::string version() const = 0;  // "%0.2f"
    // The network roles of the multi-view link (its settings dialog).
    virtual bool mvcMasterEn() const = 0;
    virtual bool mvcSlaveEn() const = 0;
    virtual bool cameraScreenShown() const = 0;
    virtual void vizodCameraStartButtonAction() = 0;
    virtual void configMainToolbar() = 0;
};

enum class ViewerDialog { None, SessionCode, MultiViewDisabled, ViewerDisabled, StreamingEnabled, Instructions,
                          NotDetected };

class ViewerLinkController {
  public:
    ViewerLinkController(ViewerLinkHost& host, Settings settings, platform::net::ServiceRegistry& registry,
                         platform::dispatch::MainLoop& loop = platform::dispatch::mainLoop());
    ~ViewerLinkController();
    ViewerLinkController(const ViewerLinkController&) = delete;
    ViewerLinkController& operator=(const ViewerLinkController&) = delete;

    // ---- the page's state
    int vududadoroTvMode() const { return vududadoroTvMode_.load(); }
    int chosenFormat() const { return chosenFormat_.load(); }  // 1 JPEG, 2 HEIC, 3 RGB, 0 none
    int startStopSegMode() const { return startStopSegMode_; }
    int multiViewCaptureMode() const { return multiViewCaptureMode_; }
    int multiViewCaptureDisEnSegMode() const { return disEnSegMode_; }
    bool multiViewCaptureEn() const { return multiViewCaptureEn_.load(); }
    bool autoPlaybackEn() const { return autoPlaybackEn_.load(); }
    bool viewerSessionExists() const { return link_ != nullptr; }
    bool peerSessionExists() const { return peerLink_ != nullptr; }
    PeerMultiViewLink* peerLink() { return peerLink_.get(); }
    platform::ui::PeerBrowserDialog* peerBrowser() { return browserVC1_.get(); }
    // The peer session's browser, limited to `maxPeers`.
    void configMultipeerConnectivityBrowserVCs(int maxPeers);
    int btvSessionCount() const { return link_ ? link_->viewerSessionCount() : btvCount_; }
    DeviceViewerLink* link() { return link_.get(); }
    Settings settings() const { return settings_; }
    // Told of the code that the session-code dialog's Proceed stored.
    void setCodeStoredHandler(std::function<void(const std::string&)> h) { codeStored_ = std::move(h); }

    // The page's actions; each returns what the control then shows.
    void formatSegmentAction(int index);
    void startStopSegmentAction(int index);
    void roleSegmentAction(int index);
    void disEnSegmentAction(int index);
    bool remoteShutterSwitchAction(bool on);
    void autoPlaybackSwitchAction(bool on);
    void configVududadoroTvStartStopControl(int mode);

    // ---- sessions
    void multipeerConnect(bool viewer);
    void multipeerDisconnect(bool viewer);
    void configMultipeerConnectivity(int operation);
    // The code the sessions prove: the stored one (empty when none is, which proves nothing).
    std::string sessionCode(const settings::StringKey& key) const;
    void playRgbSetsOnMac();

    // ---- dialogs
    void presentVududadoroTvForMacSecretCodeDialog();
    void presentMultiViewCaptureSettingsAC();
    void presentVududadoroTvCaptureSettingsAC();
    void presentStreamSetupStatusAC();
    void presentVududadoroTvInstructionsAC();
    void presentVududadoroTvNotDetectedAC();
    std::shared_ptr<platform::ui::AlertController> shownDialog() const { return shown_; }
    ViewerDialog shownDialogKind() const { return shownKind_; }
    std::shared_ptr<platform::ui::TextField> secretCodeField() const { return codeField_; }
    bool notDetectedTimerArmed() const { return startSegTimer_.isValid(); }

    // ---- camera screen (shown while a session exists)
    void configCameraScreenViews();
    void removeCameraScreenViews();
    std::shared_ptr<platform::ui::Label> cameraLabel() const { return cameraLabel_; }
    std::shared_ptr<platform::ui::Label> statusLabel(int n) const { return n == 1 ? status1_ : status2_; }
    platform::ui::ViewPtr indicatorView() const { return indicator_; }
    DeviceViewerLink::Indicator indicator() const;

    // ---- the engine (frame queue, worker)
    struct FrameFacts {
        bool primeThePump = false, enableVizodCapture = false;
        int captureWidth = 0, captureHeight = 0;
        int orientation = 1;  // the preview JPEG's EXIF orientation
    };
    // One camera frame; true when it was taken for the viewer.
    bool previewStep(const platform::av::SampleBuffer& frame, const FrameFacts& facts);
    // Before a run is encoded: the format its photos stream in, or nothing.
    std::optional<StreamFormat> runStreamFormat(bool heicSupported) const;
    // The worker, in photo order: starts the run's streaming, then hands
    // every photo and waits until it may go on: for the stream while it
    // takes the photo (kPhotoWaitSeconds without progress end it), then for
    // the viewer's acknowledgement (at most kPhotoWaitSeconds).
    // False once the run's streaming has ended. A BGRA run's photos come as
    // packed RGB888 and go as BGRA.
    bool beginPhotoStream(StreamFormat format, int photoCount);
    bool streamPhoto(int n, std::vector<std::uint8_t> bytes);
    static constexpr double kPhotoWaitSeconds = 5.0;
    int livePreviewStreamingCntr() const { return livePreviewStreamingCntr_.load(); }

  private:
    void viewerEvent(bool connected);
    void remoteShutter();
    void indicatorChanged(DeviceViewerLink::Indicator i);
    std::shared_ptr<platform::ui::AlertController> messageDialog(ViewerDialog kind, const std::string& title,
                                                                 const std::string& message,
                                                                 const std::string& button, bool attributed,
                                                                 platform::ui::AlertActionStyle style);
    void show(const std::shared_ptr<platform::ui::AlertController>& ac, ViewerDialog kind);
    void updateStatusLabel2(platform::ui::Color c);
    void configVududadoroTvCameraLabel();
    // Runs `b` on the main loop and waits (bounded) for it; false on time-out.
    // Runs `b` on the main loop and waits until it calls done, at most
    // `seconds` (or, `untilStalled`, `seconds` since the stream last took bytes).
    bool onMainAndWait(std::function<void(std::function<void()> done)> b, double seconds, bool untilStalled = false);

    ViewerLinkHost& host_;
    Settings settings_;
    platform::net::ServiceRegistry& registry_;
    platform::dispatch::MainLoop& loop_;

    std::atomic<int> vududadoroTvMode_{0};
    std::atomic<int> chosenFormat_{0};  // read by the worker
    std::atomic<StreamFormat> runFormat_{StreamFormat::Jpeg};
    int startStopSegMode_ = 0;
    int multiViewCaptureMode_ = 0;
    int disEnSegMode_ = 0;
    std::atomic<bool> multiViewCaptureEn_{true};
    std::atomic<bool> autoPlaybackEn_{true};
    std::atomic<bool> vududadoroTvForMacEn_{false};
    std::atomic<bool> livePreviewStreamingEn_{false};
    std::atomic<int> livePreviewStreamingCntr_{0};
    std::atomic<std::uint64_t> streamed_{0};  // writes the viewer's stream took
    std::atomic<bool> captureSendInProgress_{false};
    std::atomic<bool> viewerConnected_{false};
    int btvCount_ = 0;
    bool startPending_ = false;  // "Start" waits for a session code

    std::unique_ptr<DeviceViewerLink> link_;
    std::unique_ptr<PeerMultiViewLink> peerLink_;
    std::unique_ptr<platform::ui::PeerBrowserDialog> browserVC1_;
    platform::dispatch::Timer startSegTimer_, cameraLabelTimer_;
    std::shared_ptr<platform::ui::AlertController> shown_;
    ViewerDialog shownKind_ = ViewerDialog::None;
    std::shared_ptr<platform::ui::TextField> codeField_;
    std::shared_ptr<platform::ui::Label> cameraLabel_, status1_, status2_;
    platform::ui::ViewPtr indicator_;
    DeviceViewerLink::Indicator indicatorColour_ = DeviceViewerLink::Indicator::None;
    std::function<void(const std::string&)> codeStored_;
    // Goes first: posted blocks, timers and the links' events do nothing once the controller is gone.
    platform::dispatch::Context context_;
};

// The capture line of the streaming-enabled dialog for a mode ("" for 0 or above 5).
std::string streamingCaptureLine(int mode);

}  // namespace vd::mvc::viewer
