/*
 * Runs two links over one service registry: the multi-view controller with its master and slave
 * roles, and the viewer link with its settings page. It is the host of both, so their requests for
 * views, sizes and camera actions are answered from ContainerVC and Camera. Camera events reach
 * them through connectEngine(). Frames enter at livePreviewStep(), where multi-view comes first
 * and the viewer sees only frames it did not take. The settings page refers to the viewer link, so
 * it is made after the link and released before it.
 */
#include "app/ContainerMultiView.h"

#include "app/CommandLine.h"
#include "camera/Camera.h"
#include "app/ContainerVC.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureRunner.h"
#include "platform/av/CaptureSession.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Strings.h"

namespace vd {
namespace ui = platform::ui;
namespace av = platform::av;

namespace {
// The camera output as the live-preview step switches it.
class PreviewOutput : public mvc::LivePreviewOutput {
  public:
    PreviewOutput(std::shared_ptr<av::VideoDataOutput> out, int captureWidth, int captureHeight)
        : out_(std::move(out)), w_(captureWidth), h_(captureHeight) {}
    std::optional<std::pair<int, int>> previewSize() const override {
        // No output and an output without a preview size look the same to the caller: both give
        // nullopt.
        auto d = out_ ? out_->previewSize() : std::nullopt;
        if (!d) return std::nullopt;
        return std::pair<int, int>{d->width, d->height};
    }
    void setPreviewSized(bool on) override {
        if (!out_) return;
        if (!on) {
            out_->setPreviewSize(std::nullopt);
            return;
        }
        // Worked out from the capture size given to the constructor, not from the output's present
        // preview size, so switching on twice does not shrink it twice.
        const auto [w, h] = mvc::previewSizeFor(w_, h_);
        out_->setPreviewSize(av::Dimensions{w, h});
    }

  private:
    std::shared_ptr<av::VideoDataOutput> out_;
    int w_, h_;
};
}  // namespace

ContainerMultiView::ContainerMultiView(ContainerVC& vc, const platform::dispatch::Context& context,
                                       platform::net::ServiceRegistry& registry)
    : vc_(vc), context_(context) {
    controller_ = std::make_unique<mvc::MultiViewController>(*this, vc_.userSettings(), registry);
    // Brings the controller's copy of the roles in step with those the new multi-view controller
    // starts with.
    rolesChanged(controller_->mvcMasterEn(), controller_->mvcSlaveEn(), controller_->mvcNetworkingSwitchEn());
    viewerLink_ = std::make_unique<mvc::viewer::ViewerLinkController>(*this, vc_.userSettings(), registry);
    menu::SettingsPageHost h;
    h.containerView2 = [this] { return vc_.containerView2(); };
    h.inSize = [this] { return inSize(); };
    h.deviceOrientation = [this] { return vc_.getInterfaceOrientation(); };
    h.iPad = [this] { return vc_.deviceModels().iPad; };
    h.iPhone6P = [this] { return vc_.deviceModels().iPhone6P; };
    h.iPhone5s = [this] { return vc_.deviceModels().iPhone5s; };
    // Swipes are off while the page is open. Closing it has to undo that, so the closed callback
    // restores the home swipes along with the toolbar.
    h.opened = context_.wrap([this] { vc_.configSwipeGestureRecognizers(ViewIndex::none); });
    h.closed = context_.wrap([this] {
        configMainToolbar();
        vc_.configSwipeGestureRecognizers(ViewIndex::home);
    });
    // The page works on the viewer link itself, so the link must already exist here and must
    // outlive the page.
    settingsPage_ = std::make_unique<menu::SettingsPage>(std::move(h), *viewerLink_);
}

std::shared_ptr<ui::Button> ContainerMultiView::toolbarSettingsButton(double side) {
    return settingsPage_->configToolbarSettingsButton(side);
}

void ContainerMultiView::cameraScreenChanged(bool shown) {
    if (shown)
        viewerLink_->configCameraScreenViews();
    else
        viewerLink_->removeCameraScreenViews();
}

std::optional<PhotoStreamFormat> ContainerMultiView::photoStreamRun(bool heicSupported) {
    using F = mvc::viewer::StreamFormat;
    const auto f = viewerLink_->runStreamFormat(heicSupported);
    // No value means this run does not stream its photos, which differs from streaming them as
    // JPEG.
    if (!f) return std::nullopt;
    switch (*f) {
        case F::Heic: return PhotoStreamFormat::heic;
        case F::Rgb: return PhotoStreamFormat::rgb;
        case F::Bgra: return PhotoStreamFormat::bgra;
        case F::Jpeg: break;
    }
    return PhotoStreamFormat::jpeg;
}

bool ContainerMultiView::beginPhotoStream(PhotoStreamFormat format, std::int32_t photoCount) {
    using F = mvc::viewer::StreamFormat;
    // The reverse of the mapping in photoStreamRun(), with JPEG as the starting value. A format
    // added to either enum needs a case in both functions, or it is treated as JPEG.
    F f = F::Jpeg;
    switch (format) {
        case PhotoStreamFormat::heic: f = F::Heic; break;
        case PhotoStreamFormat::rgb: f = F::Rgb; break;
        case PhotoStreamFormat::bgra: f = F::Bgra; break;
        case PhotoStreamFormat::jpeg: break;
    }
    return viewerLink_->beginPhotoStream(f, photoCount);
}

bool ContainerMultiView::streamPhoto(std::int32_t n, std::vector<std::uint8_t> bytes) {
    return viewerLink_->streamPhoto(n, std::move(bytes));
}

std::string ContainerMultiView::instanceName() const {
    // A name given in the services wins and is returned uncut. Next comes the host name, shortened
    // to kMaxPeerNameBytes, and the platform string is used only if that is empty.
    if (!vc_.services().peerName.empty()) return vc_.services().peerName;
    // A host name can be one byte longer than a DNS-SD label; host names are ASCII.
    std::string host = platform::Device::hostName().substr(0, kMaxPeerNameBytes);
    return host.empty() ? "Vududadoro " + vc_.deviceModels().platformString : host;
}

std::string ContainerMultiView::version() const {
    // Two decimals at all times: 3.1 becomes "3.10".
    return platform::str::format("%0.2f", static_cast<double>(vc_.appVerFloat()));
}

bool ContainerMultiView::cameraScreenShown() const {
    return vc_.services().camera && vc_.services().camera->cameraScreenFlags().vizodCameraUserInterfaceIsPresented;
}

ContainerMultiView::~ContainerMultiView() {
    // Unsubscribing comes first because the event handler holds bare pointers to the two link
    // controllers released below.
    if (events_ && vc_.camera()) vc_.camera()->engine().events().unsubscribe(events_);
    settingsPage_.reset();
    viewerLink_.reset();
    controller_.reset();
}

void ContainerMultiView::connectEngine() {
    Camera* camera = vc_.camera();
    // Connecting again is harmless: a token that is set means the handler is already in place.
    if (!camera || events_) return;
    mvc::MultiViewController* c = controller_.get();
    mvc::viewer::ViewerLinkController* v = viewerLink_.get();
    events_ = camera->engine().events().subscribe([c, v](const CaptureEvent& e) {
        // The handler uses the two pointers without a check; they hold because both controllers
        // are made in the constructor and kept until the destructor has unsubscribed.
        switch (e.kind) {
            case CaptureEventKind::runArmed: c->runArmed(); break;
            case CaptureEventKind::cameraReady:
                c->cameraReady();
                v->configCameraScreenViews();
                break;
            case CaptureEventKind::cameraLeft:
                c->leavingTheCamera();
                v->removeCameraScreenViews();
                break;
            default: break;
        }
    });
}

void ContainerMultiView::startTheCameraForTheLink(std::int32_t proceedCode, bool advert) {
    Camera* camera = vc_.camera();
    if (!alive() || !camera || !vc_.cameraUseIsAuthorized()) return;
    // One camera start: the link's caller starts it as well, and an advert
    // confirmed while the camera runs changes nothing.
    if (camera->cameraScreenFlags().vizodCameraUserInterfaceIsPresented || camera->screen().cameraStartQueued())
        return;
    // When the app was launched into the camera, an advert starts it with the stored startup
    // camera and resolution, and proceedCode is not used.
    if (advert && vc_.launchedIntoTheCamera()) {
        Settings d = vc_.userSettings();
        camera->triggerCameraAtStartup(std::int32_t(d.get(settings::kCameraStartupCamera)),
                                       std::int32_t(d.get(settings::kBackCameraStartupResolution)));
        return;
    }
    // The in-app settings are brought over first, so that the proceed action starts the camera
    // with them.
    camera->screen().alignCameraSettingsWithInAppSettings();
    camera->screen().executeCameraSettingsProceedAction(proceedCode);
}

void ContainerMultiView::configMultiViewControllerView(std::int32_t mode) {
    controller_->configMultiViewControllerView(mode);
}

bool ContainerMultiView::livePreviewStep(const av::SampleBufferRef& frame) {
    Camera* camera = vc_.camera();
    if (!frame || !camera) return false;
    const CaptureState& s = camera->engine().state();
    mvc::LivePreviewInputs in;
    in.slaveEn = controller_->mvcSlaveEn();
    in.networkingEn = controller_->mvcNetworkingSwitchEn();
    // The run's flags are read once into `in`. The viewer's step below reuses those copies, so
    // both steps judge the frame by the same values even if the engine changes them meanwhile.
    in.primeThePump = s.run.primeThePump.load();
    in.primeThePump_1 = s.run.primeThePump_1.load();
    in.intelligentCameraStartupEn = s.run.intelligentCameraStartupEn.load();
    in.enableVizodCapture = s.run.enableVizodCapture.load();
    in.deviceOrientation = static_cast<int>(vc_.rootFrame().deviceOrientation);
    in.captureWidth = s.device.imageCaptureWidth.load();
    in.captureHeight = s.device.imageCaptureHeight.load();
    in.tag = controller_->tag();
    in.factor = controller_->scaleDownFactor();
    // Unlike the other inputs, this is the address of the engine's own flag, so the step works on
    // the live value.
    in.divideResBy4InProgress = &camera->engine().state().run.divideResBy4InProgress;
    PreviewOutput out(s.device.videoDataOutput, in.captureWidth, in.captureHeight);
    // True tells the caller that multi-view took the frame, and the viewer's preview is then
    // skipped.
    if (controller_->livePreviewStep(in, *frame, out)) return true;
    // Then the desktop viewer's preview, which never ends the frame's handling.
    mvc::viewer::ViewerLinkController::FrameFacts f;
    f.primeThePump = in.primeThePump;
    f.enableVizodCapture = in.enableVizodCapture;
    f.captureWidth = in.captureWidth;
    f.captureHeight = in.captureHeight;
    const int o = s.run.vizodCaptureOrientation.load();
    // Capture orientation 0 gives 6, 2 gives 3, and any other value, such as 1, gives 1.
    f.orientation = o == 0 ? 6 : (o == 2 ? 3 : 1);  // right, up, down
    viewerLink_->previewStep(*frame, f);
    return false;
}

std::shared_ptr<ui::ScrollView> ContainerMultiView::containerView2() { return vc_.containerView2(); }

ui::ViewController& ContainerMultiView::presenter() {
    if (auto p = vc_.viewController()) return *p;
    // The caller needs a reference even when the controller has no view controller. The substitute
    // is a member, so the reference stays valid after the call and later calls return the same
    // object.
    if (!orphanPresenter_) orphanPresenter_ = std::make_shared<ui::ViewController>();
    return *orphanPresenter_;
}

// The sizes as the views have them now (a rotation lays them out anew).
ui::Size ContainerMultiView::inSize() {
    // Before the view exists, the root frame's stored width and height serve instead.
    if (auto c2 = vc_.containerView2()) return c2->bounds().size;
    return {vc_.rootFrame().inWidth, vc_.rootFrame().inHeight};
}
ui::Size ContainerMultiView::outSize() {
    if (auto v = vc_.view()) return v->bounds().size;
    return {vc_.rootFrame().outWidth, vc_.rootFrame().outHeight};
}
std::int64_t ContainerMultiView::deviceOrientation() { return vc_.getInterfaceOrientation(); }
std::string ContainerMultiView::platformString() const { return vc_.deviceModels().platformString; }
bool ContainerMultiView::appleSiMacEn() const { return vc_.deviceModels().appleSiMacEn; }
bool ContainerMultiView::iPhone6P() const { return vc_.deviceModels().iPhone6P; }
float ContainerMultiView::dialogVertAdjust() const {
    // The same rule as in the menu's host: 0 or less means not set and gives 95.
    return vc_.dialogVertAdjust() > 0 ? vc_.dialogVertAdjust() : 95.0f;
}

void ContainerMultiView::vizodCameraStartButtonAction() {
    if (alive() && vc_.camera()) vc_.camera()->run().vizodCameraStartButtonAction();
}

void ContainerMultiView::cameraSwipeRight() {
    if (alive()) vc_.cameraSwipeRight();
}

ui::ViewPtr ContainerMultiView::cameraShutterButton() {
    // Without a camera there is no button to return, so callers have to expect null.
    if (!vc_.camera()) return nullptr;
    return vc_.camera()->vizodCameraStartButton();
}

void ContainerMultiView::removeCameraHomeAndWysiwygButtons() {
    if (!vc_.camera()) return;
    vc_.camera()->removeCameraHomeAndWysiwygButtons();
}

void ContainerMultiView::placeCameraPreviewIn(const ui::ViewPtr& v) {
    if (!vc_.camera() || !v) return;
    auto p = vc_.camera()->capturePreviewLayer();
    if (!p) return;
    p->removeFromSuperview();
    const ui::Rect b = v->bounds();
    const std::int64_t o = vc_.getInterfaceOrientation();
    // Portrait takes the view's width and makes the height 4/3 of it; otherwise the height is kept
    // and the width is 4/3 of it. In a 300 by 300 view a portrait preview is 300 by 400 and, once
    // centred, reaches 50 past the top and the bottom.
    const bool portrait = o == 1 || o == 2;
    // A frame is only meaningful under the identity transform, so one left from the camera screen
    // is cleared before the frame is set.
    p->setTransform(ui::AffineTransform::identity());
    p->setFrame(portrait ? ui::Rect(0, 0, b.width(), b.width() * 4.0 / 3.0)
                         : ui::Rect(0, 0, b.height() * 4.0 / 3.0, b.height()));
    p->setCenter(b.center());
    // Index 0 puts the preview behind the views already there, so controls in `v` stay visible.
    v->insertSubview(p, 0);
}

void ContainerMultiView::restoreCameraScreen() {
    if (vc_.camera()) vc_.camera()->screen().configCameraUserInterfaceControls(5);
}

void ContainerMultiView::rolesChanged(bool masterEn, bool slaveEn, bool networkingEn) {
    // The constructor calls this too, before the viewer link and settings page exist, so nothing
    // here may use them.
    vc_.setMultiViewRoles(masterEn, slaveEn, networkingEn);
}

void ContainerMultiView::configMainToolbar() {
    // Also reached from the settings page's closed callback; an ended context or an absent home
    // service makes it do nothing.
    if (alive() && vc_.services().home) vc_.services().home->configMainToolbar();
}

}  // namespace vd
