// The multi-view capture link as the controller runs it: the roles and the
// code from the settings, the link's start when the camera starts, the three
// status indicators, the slave's live-preview step, the master's remote
// preview, the waiting dialog, the multi-view view with its MVC button and
// the multi-view settings dialog with its role switches.
//
// Main thread, except livePreviewStep (the frame queue).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/SettingsCatalogue.h"
#include "multiview/LivePreviewStep.h"
#include "multiview/MultiViewGeometry.h"
#include "multiview/MultiViewLink.h"
#include "platform/dispatch/Context.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ViewController.h"

namespace vd::mvc {

// What the link asks of the shell.
class MultiViewHost {
  public:
    virtual ~MultiViewHost() = default;
    virtual std::shared_ptr<platform::ui::ScrollView> containerView2() = 0;
    virtual platform::ui::ViewController& presenter() = 0;
    // Screen facts: the home container's and the screen's size in points, the orientation (1..4, 0 unknown).
    virtual platform::ui::Size inSize() = 0;
    virtual platform::ui::Size outSize() = 0;
    virtual std::int64_t deviceOrientation() = 0;
    virtual std::string platformString() const = 0;
    virtual bool appleSiMacEn() const = 0;
    virtual bool iPhone6P() const { return false; }
    // The vertical allowance of the tall dialogs (points).
    virtual float dialogVertAdjust() const = 0;
    // The shutter, as a tap on it.
    virtual void vizodCameraStartButtonAction() = 0;
    // Leaves the camera for the home screen.
    virtual void cameraSwipeRight() = 0;
    // The camera screen's controls while the multi-view view is open (its
    // shutter moves into the view; the preview size and home buttons go).
    virtual platform::ui::ViewPtr cameraShutterButton() = 0;
    virtual void removeCameraHomeAndWysiwygButtons() = 0;
    // Puts the camera's preview into the view's first sub-view (nothing where there is no camera).
    virtual void placeCameraPreviewIn(const platform::ui::ViewPtr& subView1) = 0;
    // Lays the camera screen out again after the view closes.
    virtual void restoreCameraScreen() = 0;
    // The role fields changed (the shell keeps its copy).
    virtual void rolesChanged(bool masterEn, bool slaveEn, bool networkingEn) = 0;
    // The main toolbar comes back when the settings dialog closes.
    virtual void configMainToolbar() = 0;
    // The link starts the camera: the in-app settings aligned, then the
    // Proceed with `proceedCode` (10: its own advert seen or no code, 11: the
    // master already advertising); for a confirmed advert on a launch into
    // the camera (`advert`), the start-up camera instead. Nothing happens
    // while the camera runs or a start is queued.
    virtual void startTheCameraForTheLink(std::int32_t proceedCode, bool advert) = 0;
};

class MultiViewController : public LinkObserver {
  public:
    MultiViewController(MultiViewHost& host, Settings settings, platform::net::ServiceRegistry& registry,
                        platform::dispatch::MainLoop& loop = platform::dispatch::mainLoop(),
                        MultiViewLink::Options options = {});
    ~MultiViewController() override;

    // ---- roles and start
    bool mvcMasterEn() const { return masterEn_; }
    bool mvcSlaveEn() const { return slaveEn_; }
    bool mvcNetworkingSwitchEn() const { return networkingEn_; }
    bool mvcCCReady() const { return link_.stream().ccReady.load(); }
    // Starts the configured role, or switches the link off without a code.
    // Without a code and on a master already advertising it starts the
    // camera itself (Proceed 10 and 11); a master's confirmed advert starts
    // it too (10). Its callers also start the camera right after: the host
    // sets the camera up once.
    void configForMvcNetworking(std::int32_t unused);
    void configMvcIndicatorViews();
    IndicatorColour indicator(int n) const { return colours_.at(static_cast<std::size_t>(n)); }
    platform::ui::ViewPtr indicatorView(int n) const { return indicatorViews_.at(static_cast<std::size_t>(n)); }
    MultiViewLink& link() { return link_; }

    // ---- the engine's events
    void runArmed();
    void cameraReady();
    // At the start of leaving the camera.
    void leavingTheCamera();

    // ---- the slave's stream (frame queue)
    bool livePreviewStep(const LivePreviewInputs& in, const platform::av::SampleBuffer& frame,
                         LivePreviewOutput& out);
    const LivePreviewStreamer& streamer() const { return streamer_; }
    int tag() const { return static_cast<int>(settings_.get(settings::kMvcRedGreenBlueSegMode)); }
    float scaleDownFactor() const;

    // ---- waiting dialog
    void presentWaitingForMvcMasterDialog();
    void dismissWaitingForMvcMasterAC();
    const std::shared_ptr<platform::ui::AlertController>& waitingForMvcMasterAC() const { return waitingAC_; }

    // ---- the multi-view view
    void configCameraMvcButton();
    void cameraMvcButtonAction();
    void configMultiViewControllerView(int layout);
    bool multiViewCaptureViewIsPresented() const { return presented_; }
    bool cameraMvcButtonMode() const { return buttonMode_; }
    void clearForTransition();
    const platform::ui::ViewPtr& multiViewCaptureView() const { return view_; }
    const std::shared_ptr<platform::ui::ImageView>& subView2IV() const { return subView2IV_; }
    const std::shared_ptr<platform::ui::Button>& cameraMvcButton() const { return mvcButton_; }
    const platform::ui::ViewPtr& subView1() const { return subView1_; }
    const platform::ui::ViewPtr& subView2() const { return subView2_; }
    const std::shared_ptr<platform::ui::SegmentedControl>& layoutSegment() const { return layoutSeg_; }
    std::int64_t previewsShown() const { return previewsShown_; }

    // ---- the settings dialog
    void presentMultiViewCaptureSettingsDialog();
    const std::shared_ptr<platform::ui::AlertController>& settingsAC() const { return settingsAC_; }
    std::shared_ptr<platform::ui::Switch> masterSwitch() const { return masterSwitch_; }
    std::shared_ptr<platform::ui::Switch> slaveSwitch() const { return slaveSwitch_; }
    std::shared_ptr<platform::ui::TextField> codeField(int i) const { return codeFields_.at(static_cast<std::size_t>(i)); }
    std::shared_ptr<platform::ui::SegmentedControl> colourSegment() const { return rgbSeg_; }
    std::shared_ptr<platform::ui::Slider> scaleSlider() const { return slider_; }
    std::shared_ptr<platform::ui::Button> numberPadButton(const std::string& title) const;
    void mvcNumberPadDoneAction();
    void mvcNumberPadCancelAction();

    // ---- LinkObserver
    void indicatorChanged(int indicator, IndicatorColour colour) override;
    void remotePreview(int slot, const MvcPreviewHeader& header, std::vector<std::uint8_t> rgb) override;
    void startRunCommand(const MvcCommandMessage& command) override;
    void masterFound() override;
    void advertConfirmed() override;

  private:
    void configMultiViewCaptureControls();
    void configMvcViewLayoutSegment();
    void configRoleSwitch(bool master);
    void roleSwitchAction(bool master, platform::ui::Switch& sw);
    void configMvcTextFields();
    void configMvcRedGreenBlueSegment();
    void configMvcScaleDownFactorSlider();
    std::optional<MvcPairingCode> storedCode() const;
    platform::ui::Color colourOf(IndicatorColour c) const;

    MultiViewHost& host_;
    Settings settings_;
    platform::dispatch::MainLoop& loop_;
    platform::dispatch::Context context_;  // before the stream's handlers that post through it
    MultiViewLink link_;
    LivePreviewStreamer streamer_;
    bool masterEn_ = false, slaveEn_ = false, networkingEn_ = false;

    std::array<IndicatorColour, 4> colours_{};
    std::array<platform::ui::ViewPtr, 4> indicatorViews_{};
    std::shared_ptr<platform::ui::AlertController> waitingAC_;

    bool presented_ = false, buttonMode_ = false;
    platform::ui::ViewPtr view_, subView1_, subView2_;
    std::shared_ptr<platform::ui::ImageView> subView2IV_;
    std::shared_ptr<platform::ui::Button> mvcButton_;
    std::shared_ptr<platform::ui::SegmentedControl> layoutSeg_;
    std::array<std::shared_ptr<platform::ui::Switch>, 3> subViewSwitches_{};
    std::int64_t previewsShown_ = 0;

    std::shared_ptr<platform::ui::AlertController> settingsAC_;
    platform::ui::ViewPtr settingsFirstSubview_;
    std::shared_ptr<platform::ui::Switch> masterSwitch_, slaveSwitch_;
    std::shared_ptr<platform::ui::Label> masterLabel_, slaveLabel_, codeLabel_;
    std::array<std::shared_ptr<platform::ui::TextField>, 7> codeFields_{};
    std::shared_ptr<platform::ui::View> numberPad_;
    std::shared_ptr<platform::ui::TextFieldDelegate> fieldDelegate_;
    std::shared_ptr<platform::ui::SegmentedControl> rgbSeg_;
    std::shared_ptr<platform::ui::Slider> slider_;
};

}  // namespace vd::mvc
