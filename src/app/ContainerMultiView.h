// The multi-view capture link as the shell wires it: the link's controller
// with the controller's container view, presenter, camera and settings, the
// engine's events (run armed, camera ready, camera left) and the slave's
// live-preview step on the frame queue.
#pragma once

#include <memory>

#include "app/Services.h"
#include "multiview/MultiViewController.h"
#include "multiview/viewer/ViewerLinkController.h"
#include "platform/dispatch/Context.h"
#include "settings/SettingsPage.h"

namespace vd {

// Only a reference to it is stored here, so the forward declaration is enough; code that calls
// into it needs the full header.
class ContainerVC;

// One object stands between the shell and the link and answers in both directions. Calls from the
// shell, made through MultiViewServices, are mostly passed to controller_, while the two Host
// interfaces and PhotoStreamPort are for the link's side and the post-capture worker to call back
// on. The inline forwards use controller_ without a null or alive() check, so it has to be set for
// as long as this object can be reached.
class ContainerMultiView : public MultiViewServices,
                           public mvc::MultiViewHost,
                           public mvc::viewer::ViewerLinkHost,
                           public PhotoStreamPort {
  public:
    // The controller and its context are kept by reference, not copied, so both must exist
    // whenever a method here reads them.
    ContainerMultiView(ContainerVC& vc, const platform::dispatch::Context& context,
                       platform::net::ServiceRegistry& registry);
    ~ContainerMultiView() override;

    // The three accessors return references into objects owned here; a caller must not keep one
    // beyond this object's life.
    mvc::MultiViewController& controller() { return *controller_; }
    mvc::viewer::ViewerLinkController& viewerLink() { return *viewerLink_; }
    menu::SettingsPage& settingsPage() { return *settingsPage_; }
    // Follows the engine's events once the camera exists.
    void connectEngine();

    // ---- MultiViewServices
    bool multiViewCaptureViewIsPresented() const override { return controller_->multiViewCaptureViewIsPresented(); }
    void clearForTransition() override { controller_->clearForTransition(); }
    void configMultiViewControllerView(std::int32_t mode) override;
    // The argument is passed through unchanged even though it is named unused.
    void configForMvcNetworking(std::int32_t unused) override { controller_->configForMvcNetworking(unused); }
    bool mvcCCReady() const override { return controller_->mvcCCReady(); }
    void dismissWaitingForMvcMasterAC() override { controller_->dismissWaitingForMvcMasterAC(); }
    void configCameraMvcButton() override { controller_->configCameraMvcButton(); }
    bool livePreviewStep(const platform::av::SampleBufferRef& frame) override;
    bool mvcLiveStreamEn() const override { return controller_->streamer().liveStreamEn(); }
    // Width comes first and height second. Each is read from the streamer at the time of the call,
    // and nothing is cached here.
    std::pair<std::int32_t, std::int32_t> mvcLiveStreamSize() const override {
        return {controller_->streamer().liveStreamWidth(), controller_->streamer().liveStreamHeight()};
    }
    void presentMultiViewCaptureSettingsDialog() override { controller_->presentMultiViewCaptureSettingsDialog(); }
    std::shared_ptr<platform::ui::Button> toolbarSettingsButton(double side) override;
    void cameraScreenChanged(bool shown) override;
    // The pointer does not own anything: it is this same object, valid only while the object
    // lives.
    PhotoStreamPort* photoStreamPort() override { return this; }

    // ---- PhotoStreamPort (the post-capture worker)
    std::optional<PhotoStreamFormat> photoStreamRun(bool heicSupported) override;
    bool beginPhotoStream(PhotoStreamFormat format, std::int32_t photoCount) override;
    bool streamPhoto(std::int32_t n, std::vector<std::uint8_t> bytes) override;

    // ---- mvc::MultiViewHost
    std::shared_ptr<platform::ui::ScrollView> containerView2() override;
    // It returns a reference, so unlike the pointer-returning host methods it cannot report a
    // missing controller with null.
    platform::ui::ViewController& presenter() override;
    platform::ui::Size inSize() override;
    platform::ui::Size outSize() override;
    std::int64_t deviceOrientation() override;
    std::string platformString() const override;
    bool appleSiMacEn() const override;
    bool iPhone6P() const override;
    float dialogVertAdjust() const override;
    void vizodCameraStartButtonAction() override;
    void cameraSwipeRight() override;
    platform::ui::ViewPtr cameraShutterButton() override;
    void removeCameraHomeAndWysiwygButtons() override;
    void placeCameraPreviewIn(const platform::ui::ViewPtr& subView1) override;
    void restoreCameraScreen() override;
    void rolesChanged(bool masterEn, bool slaveEn, bool networkingEn) override;
    void configMainToolbar() override;
    void startTheCameraForTheLink(std::int32_t proceedCode, bool advert) override;

    // ---- mvc::viewer::ViewerLinkHost
    std::string instanceName() const override;
    std::string version() const override;
    // Both roles are read from controller_ at each call rather than copied, so the viewer link and
    // the shell cannot see different roles.
    bool mvcMasterEn() const override { return controller_->mvcMasterEn(); }
    bool mvcSlaveEn() const override { return controller_->mvcSlaveEn(); }
    bool cameraScreenShown() const override;

  private:
    // Turns false once the controller's destructor has ended the context; from then on vc_ must
    // not be touched.
    bool alive() const { return !context_.ended(); }
    ContainerVC& vc_;
    const platform::dispatch::Context& context_;
    // Declared before the viewer link and the settings page, so it is destroyed after them. Keep
    // this order: the link's role questions, mvcMasterEn() and mvcSlaveEn(), are answered from
    // controller_.
    std::unique_ptr<mvc::MultiViewController> controller_;
    std::unique_ptr<mvc::viewer::ViewerLinkController> viewerLink_;
    std::unique_ptr<menu::SettingsPage> settingsPage_;
    int events_ = 0;
    std::shared_ptr<platform::ui::ViewController> orphanPresenter_;
};

}  // namespace vd
