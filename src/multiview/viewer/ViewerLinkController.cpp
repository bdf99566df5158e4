/*
 * Runs the camera side of two sessions, the viewer link (link_) and the multi-view peer link
 * (peerLink_), and shows their state in dialogs and on the camera screen. Page actions lead to
 * multipeerConnect and multipeerDisconnect, which create and destroy the links; link events come
 * back through viewerEvent, remoteShutter and indicatorChanged. The engine methods at the end read
 * atomics and post to the main loop whatever touches link_. A photo run needs beginPhotoStream
 * first, which opens the run and fixes its format, and then streamPhoto for each photo until it
 * returns false.
 */
#include "multiview/viewer/ViewerLinkController.h"

#include <algorithm>

#include "common/Palette.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace vd::mvc::viewer {

namespace ui = platform::ui;
using Bytes = std::vector<std::uint8_t>;

namespace {
ui::Font bold(double size) { return ui::Font::withName("helveticaNeue-Bold", size); }
ui::Font plain(double size) { return ui::Font::withName("helveticaNeue", size); }

const char* kT1 = "\nMulti-View Capture\nis currently set to Disabled !";
const char* kT2 = "\nDaruzevodo ZA\nis currently set to Disabled !";
const char* kM1 = "\nPlease tap the Settings Icon, & select one of the available options.";
const char* kT3 = "\"Streaming\" to Daruzevodo ZA now Enabled !";
const char* kT4 = "\nStreaming to \"Daruzevodo ZA\"";
const char* kT5 = "\nNO Daruzevodo ZA detected !";
const char* kM5 = "\n\xE2\x80\xA2 Please note that Vududadoro v5.6+ requires Daruzevodo ZA v2.0+.\n";
// The instructions: the photos stay in the set as well, so the paragraph
// that says they are only streamed is left out.
const char* kP1 =
    "\n\xE2\x80\xA2 When enabled, Vududadoro \"streams\" both your Live Preview & your Captured Photos to the "
    "\"Daruzevodo ZA\" app running on your Mac computer.";
const char* kP3 =
    "\n\n\xE2\x80\xA2 Multi-View Capture is a SUPER-set of the Daruzevodo ZA feature, that enables you to Remotely "
    "Trigger the Camera's Shutter via the \"Daruzevodo ZA\" app.\n";
}  // namespace

// Modes 1 to 3 are the page's format segments plus one, and 5 is the mode multipeerConnect sets.
// An unknown mode adds no line to the dialog.
std::string streamingCaptureLine(int mode) {
    switch (mode) {
        case 1: return "\n\n\xE2\x80\xA2 Capture = Full-Res JPEG";
        case 2: return "\n\n\xE2\x80\xA2 Capture = Full-Res HEIC";
        case 3: return "\n\n\xE2\x80\xA2 Capture = Full-Res\n UN-compressed RGB";
        case 4: return "\n\n\xE2\x80\xA2 Capture = Full-Res BGRA";
        case 5: return "\n\n\xE2\x80\xA2 Capture = Full-Res\n UN-compressed RGB in ZLTX";
        default: return "";
    }
}

ViewerLinkController::ViewerLinkController(ViewerLinkHost& host, Settings settings,
                                           platform::net::ServiceRegistry& registry,
                                           platform::dispatch::MainLoop& loop)
    : host_(host), settings_(settings), registry_(registry), loop_(loop) {}

// The timers stop first, so neither fires during teardown. link_ is destroyed here by hand because
// its unwrapped callbacks use members of this object, which must still be alive then.
ViewerLinkController::~ViewerLinkController() {
    startSegTimer_.invalidate();
    cameraLabelTimer_.invalidate();
    link_.reset();
}

// ---------------------------------------------------------------- page actions

void ViewerLinkController::formatSegmentAction(int index) {
    if (index < 0 || index > 2) return;
    // Segments 0, 1 and 2 are stored as 1, 2 and 3, which leaves 0 to mean no format chosen.
    // chosenFormat_ keeps the user's pick after multipeerConnect has overwritten the mode.
    chosenFormat_ = index + 1;
    vududadoroTvMode_.store(index + 1);
}

void ViewerLinkController::startStopSegmentAction(int index) {
    if (index < 0 || index > 2) return;
    startStopSegMode_ = index;
    configVududadoroTvStartStopControl(index);
}

void ViewerLinkController::configVududadoroTvStartStopControl(int mode) {
    // Any choice but Start cancels a Start that is still waiting for a code, so storing a code
    // later does not resume it.
    if (mode != 1) startPending_ = false;
    switch (mode) {
        case 2: multipeerDisconnect(true); break;
        case 1:
            // With no format chosen nothing starts; the dialog sends the user to the settings
            // instead.
            if (vududadoroTvMode_.load() < 1) {
                presentVududadoroTvCaptureSettingsAC();
                return;
            }
            multipeerConnect(true);
            // link_ is still null when multipeerConnect had to ask for a code. The code dialog
            // calls this method again with mode 1, and only then does the timer begin.
            if (!link_) return;  // waiting for a session code
            startSegTimer_.invalidate();
            // A viewer has two seconds to connect before the not-detected dialog appears;
            // viewerEvent(true) stops the timer. The invalidate above makes a repeated Start begin
            // a fresh two seconds.
            startSegTimer_.schedule(2.0, context_.wrap([this] { presentVududadoroTvNotDetectedAC(); }));
            break;
        case 0:
            // Mode 0 makes previewStep and runStreamFormat decline, while the session itself stays
            // up.
            vududadoroTvMode_.store(0);
            chosenFormat_ = 0;
            break;
        default: break;
    }
}

void ViewerLinkController::roleSegmentAction(int index) {
    if (index < 0 || index > 2) return;
    // Roles are stored from 1 up; multipeerConnect refuses a peer session while the value is below
    // 1.
    multiViewCaptureMode_ = index + 1;
}

void ViewerLinkController::disEnSegmentAction(int index) {
    if (index == 1) {
        disEnSegMode_ = 1;
        // The same flag lets a viewer trigger the shutter, see remoteShutter().
        multiViewCaptureEn_.store(true);
        multipeerConnect(false);
    } else if (index == 0) {
        disEnSegMode_ = 0;
    }
}

// Returns the state the switch should show: asking for on without a viewer session gives false,
// and the stored flag is cleared too.
bool ViewerLinkController::remoteShutterSwitchAction(bool on) {
    const bool v = link_ ? on : false;
    multiViewCaptureEn_.store(v);
    return v;
}

void ViewerLinkController::autoPlaybackSwitchAction(bool on) { autoPlaybackEn_.store(on); }

// ---------------------------------------------------------------- sessions

std::string ViewerLinkController::sessionCode(const settings::StringKey& key) const {
    // A code shipped in every copy would be no secret: only a stored one proves.
    return settings_.get(key);
}

// Starts the viewer session when viewer is true, the peer session otherwise. It reports nothing:
// it returns quietly when the session already exists or a code is missing, so a caller that needs
// to know tests link_ or peerLink_ afterwards.
void ViewerLinkController::multipeerConnect(bool viewer) {
    // The link runs in mode 5 whatever the page chose, and btvSetting below advertises that value.
    // Code that needs the user's format must read chosenFormat_.
    vududadoroTvMode_.store(5);
    DiscoveryInfo info;
    info.version = host_.version();
    info.mvcSetting = multiViewCaptureMode_;
    info.btvSetting = vududadoroTvMode_.load();
    info.autoPlaybackEn = autoPlaybackEn_.load();
    if (viewer) {
        if (link_) return;
        if (sessionCode(settings::kVududadoroTvSecretCode).empty()) {
            // Nothing is advertised until a code is stored.
            startPending_ = true;
            presentVududadoroTvForMacSecretCodeDialog();
            return;
        }
        DeviceViewerLink::Config c;
        c.instanceName = host_.instanceName();
        c.sessionCode = sessionCode(settings::kVududadoroTvSecretCode);
        c.info = info;
        // This callback and ev.streamed are not wrapped by context_; they touch atomics only, so
        // they do not depend on running on the main loop.
        c.remoteShutterEn = [this] { return multiViewCaptureEn_.load(); };
        DeviceViewerLink::Events ev;
        ev.viewer = context_.wrap([this](bool on) { viewerEvent(on); });
        ev.shutter = context_.wrap([this] { remoteShutter(); });
        ev.indicator = context_.wrap([this](DeviceViewerLink::Indicator i) { indicatorChanged(i); });
        // Counts stream progress. onMainAndWait compares the count between waits to tell a slow
        // viewer from a stalled one.
        ev.streamed = [this] { streamed_.fetch_add(1); };
        link_ = std::make_unique<DeviceViewerLink>(registry_, loop_, std::move(c), std::move(ev));
        link_->start();
        // btvCount_ keeps the count of an ended session, so a new session clears it.
        btvCount_ = 0;
        // The colour is recorded even when no dot is on screen yet; configCameraScreenViews
        // applies it once the dot is built.
        indicatorChanged(DeviceViewerLink::Indicator::Yellow);
        VD_LOG(platform::log::kLogApp, Info, "the viewer session advertises as \"%s\"", host_.instanceName().c_str());
    } else {
        // A peer session needs a role, and a running one is left alone.
        if (peerLink_ || multiViewCaptureMode_ < 1) return;
        if (sessionCode(settings::kMultiViewCaptureSecretCode).empty()) {
            presentVududadoroTvForMacSecretCodeDialog();
            return;
        }
        PeerMultiViewLink::Events ev;
        ev.peersChanged = context_.wrap([this] {
            if (!browserVC1_ || !peerLink_) return;
            std::vector<ui::PeerBrowserDialog::Peer> v;
            // The cast relies on the link's peer states and the dialog's PeerState having the same
            // values in the same order. A state added to one must be added to the other.
            for (const auto& p : peerLink_->peers())
                v.push_back({p.name, static_cast<ui::PeerBrowserDialog::PeerState>(p.state)});
            browserVC1_->setPeers(std::move(v));
        });
        ev.connected = context_.wrap([this](int n) {
            // The label exists only while the camera views are built; a count that arrives earlier
            // is read from the link by configCameraScreenViews.
            if (status1_) {
                status1_->setText(platform::str::format("MVC: %0d", n));
                status1_->setTextColor(ui::Color::green());
            }
        });
        peerLink_ = std::make_unique<PeerMultiViewLink>(registry_, loop_, host_.instanceName(),
                                                        sessionCode(settings::kMultiViewCaptureSecretCode), info,
                                                        multiViewCaptureMode_, std::move(ev));
        peerLink_->start();
        // Must follow the creation of peerLink_, without which no browser is opened.
        configMultipeerConnectivityBrowserVCs(kMaxMultiViewPeers);
    }
    // Rebuilds the views when the camera screen is already up, since the labels and the dot depend
    // on which links exist.
    if (host_.cameraScreenShown()) configCameraScreenViews();
}

void ViewerLinkController::multipeerDisconnect(bool viewer) {
    if (viewer) {
        // The count is taken before the link goes, because afterwards there is nothing left to
        // ask.
        if (link_) btvCount_ = link_->viewerSessionCount();
        link_.reset();
        // With these flags down, previewStep and runStreamFormat decline from the next call on.
        viewerConnected_.store(false);
        vududadoroTvForMacEn_.store(false);
        livePreviewStreamingEn_.store(false);
        captureSendInProgress_.store(false);
        indicatorColour_ = DeviceViewerLink::Indicator::None;
        if (indicator_) indicator_->removeFromSuperview();
    } else {
        browserVC1_.reset();
        peerLink_.reset();
    }
    // Both sessions share the status labels, so they go only when neither session is left.
    if (!link_ && !peerLink_) removeCameraScreenViews();
}

// Operation codes: 0 starts and 1 ends the peer session, 2 starts and 3 ends the viewer session. A
// start is skipped when the session exists or when no role or mode is set; an end may be repeated
// without harm.
void ViewerLinkController::configMultipeerConnectivity(int op) {
    switch (op) {
        case 0:
            if (!peerLink_ && multiViewCaptureMode_ >= 1) multipeerConnect(false);
            break;
        case 1: multipeerDisconnect(false); break;
        case 2:
            if (!link_ && vududadoroTvMode_.load() >= 1) multipeerConnect(true);
            break;
        case 3: multipeerDisconnect(true); break;
        default: break;
    }
}

void ViewerLinkController::viewerEvent(bool connected) {
    viewerConnected_.store(connected);
    if (connected) {
        vududadoroTvForMacEn_.store(true);
        livePreviewStreamingEn_.store(true);
        // From zero, the first frame is skipped and the second is the first one sent, see
        // previewStep().
        livePreviewStreamingCntr_.store(0);
        captureSendInProgress_.store(false);
        // A viewer came: the not-detected dialog no longer applies.
        startSegTimer_.invalidate();
        presentStreamSetupStatusAC();
        updateStatusLabel2(ui::Color::green());
        if (host_.cameraScreenShown()) configVududadoroTvCameraLabel();
    } else {
        // Only the streaming flags fall; link_ stays until multipeerDisconnect, so a later connect
        // event can raise them again.
        vududadoroTvForMacEn_.store(false);
        livePreviewStreamingEn_.store(false);
        updateStatusLabel2(ui::Color::red());
    }
}

void ViewerLinkController::remoteShutter() {
    // The flag is tested when the event is handled, so a switch turned off in the meantime still
    // blocks the shutter.
    if (multiViewCaptureEn_.load()) host_.vizodCameraStartButtonAction();
}

void ViewerLinkController::playRgbSetsOnMac() {
    // Also reached from streamPhoto after a whole run, when the viewer may have left in the
    // meantime; the user then gets the not-detected dialog.
    if (!link_ || !link_->viewerConnected()) {
        presentVududadoroTvNotDetectedAC();
        return;
    }
    link_->sendText(TextCommand::PlaySets);
}

void ViewerLinkController::configMultipeerConnectivityBrowserVCs(int maxPeers) {
    if (browserVC1_ || !peerLink_) return;
    ui::PeerBrowserDialog::Handlers h;
    h.invite = context_.wrap([this](const std::string& name) {
        if (peerLink_) peerLink_->invite(name);
    });
    // Closing the browser ends the session when no peer joined.
    auto closed = context_.wrap([this] {
        // Posted instead of done at once, because the reset destroys the dialog whose own handler
        // is running at this point.
        loop_.post(context_.wrap([this] {
            browserVC1_.reset();
            if (peerLink_ && peerLink_->connectedCount() == 0) multipeerDisconnect(false);
        }));
    });
    h.done = closed;
    h.cancelled = closed;
    browserVC1_ = std::make_unique<ui::PeerBrowserDialog>(maxPeers, std::move(h));
    browserVC1_->present(host_.presenter());
}

// ---------------------------------------------------------------- dialogs

void ViewerLinkController::show(const std::shared_ptr<ui::AlertController>& ac, ViewerDialog kind) {
    // One dialog at a time: the old one leaves without animation before the caller presents the
    // new one.
    if (shown_ && shown_->isPresented()) shown_->dismissViewControllerAnimated(false);
    shown_ = ac;
    shownKind_ = kind;
}

// Asks for one code and stores it for both sessions. Proceed then brings each session in line with
// the host's flags and takes up a Start that was waiting for the code.
void ViewerLinkController::presentVududadoroTvForMacSecretCodeDialog() {
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    ac->addAction(ui::AlertAction::actionWithTitle("Proceed", ui::AlertActionStyle::Default, context_.wrap([this](ui::AlertAction&) {
        const std::string code = codeField_ ? codeField_->text() : std::string();
        if (codeField_) codeField_->resignFirstResponder();
        // Cleared before the sessions are touched, since those calls may raise dialogs of their
        // own, and show() must not take this one for the dialog still on screen.
        shown_.reset();
        shownKind_ = ViewerDialog::None;
        settings_.set(settings::kVududadoroTvSecretCode, code);
        settings_.set(settings::kMultiViewCaptureSecretCode, code);
        settings_.synchronize();
        if (codeStored_) codeStored_(code);
        // A role picked on the page counts as master even when the host's flag is off.
        const bool master = host_.mvcMasterEn() || multiViewCaptureMode_ >= 1;
        const bool slave = host_.mvcSlaveEn();
        // Each session is either started or ended here. With master true and slave false, the peer
        // session starts and the viewer session ends.
        configMultipeerConnectivity(master ? 0 : 1);
        configMultipeerConnectivity(slave ? 2 : 3);
        // The Start that asked for the code goes on once one is stored.
        const bool resume = startPending_ && !code.empty();
        if (resume) startPending_ = false;
        // The viewer session may already have been started by operation 2 above; Start is repeated
        // only when it was not.
        if (resume && !link_) configVududadoroTvStartStopControl(1);
        host_.configMainToolbar();
        if (!master && !slave) presentMultiViewCaptureSettingsAC();
    })));
    ac->setAttributedTitle({"Your Custom\n\"Secret Code\"", bold(18), ui::Color::blue()});
    // The blank lines at the end make room for the text field, which is placed 90 above the lower
    // edge.
    ac->setAttributedMessage({"\nFor\nMVC Master\n&\nMVC Slave\n\n\n\n", bold(16), ui::Color::black()});
    ac->view()->setTintColor(ui::Color::blue());
    auto f = std::make_shared<ui::TextField>(ui::Rect(0, 0, 200, 30));
    f->setTextColor(CustomColors::customColorAppIcon());
    f->setTintColor(CustomColors::customColorBorders());
    f->setFont(bold(15));
    f->setTextAlignment(ui::TextAlignment::Center);
    f->contentVerticalAlignment = ui::ContentVerticalAlignment::Center;
    f->returnKeyType = ui::ReturnKeyType::Done;
    f->clearButtonMode = ui::TextFieldViewMode::Always;
    f->autocapitalization = false;
    f->autocorrection = false;
    f->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    f->setBackgroundColor(ui::Color::white());
    f->setPlaceholder("M1 Secret Code");
    f->setAccessibilityIdentifier("sessionCodeField");
    const std::string stored = settings_.get(settings::kVududadoroTvSecretCode);
    if (!stored.empty()) f->setText(stored);
    codeField_ = f;
    show(ac, ViewerDialog::SessionCode);
    // The field is positioned in the completion because its centre depends on the bounds of the
    // presented view.
    host_.presenter().presentViewController(ac, false, context_.wrap([this, ac] {
        const double w = ac->view()->bounds().width();
        codeField_->setCenter({w / 2, ac->view()->bounds().height() - 90});
        ac->view()->addSubview(codeField_);
        codeField_->becomeFirstResponder();
    }));
    if (auto bg = ac->backgroundView()) {
        bg->setBackgroundColor(CustomColors::customColorTextLight());
        bg->setBorderColor(CustomColors::customColorAppIcon());
        bg->setBorderWidth(host_.iPhone6P() ? 3.33 : 5);
        bg->setCornerRadius(host_.iPhone6P() ? 6.67 : 10);
    }
}

// Builds, records and presents a one-button dialog. The dialogs below differ only in kind, texts,
// button and style.
std::shared_ptr<ui::AlertController> ViewerLinkController::messageDialog(ViewerDialog kind, const std::string& title,
                                                                         const std::string& message,
                                                                         const std::string& button, bool attributed,
                                                                         ui::AlertActionStyle style) {
    (void)attributed;  // every message dialog is drawn in the link's colours
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    // The dialog owns its action, so a strong pointer captured in the handler would keep the
    // dialog alive in a cycle.
    std::weak_ptr<ui::AlertController> weak = ac;
    ac->addAction(ui::AlertAction::actionWithTitle(button, style, context_.wrap([this, weak](ui::AlertAction&) {
        // Clears the record only while this dialog is still the current one; a dialog that has
        // replaced it stays recorded.
        if (shown_ == weak.lock()) {
            shown_.reset();
            shownKind_ = ViewerDialog::None;
        }
    })));
    // A short landscape screen keeps the dialog's button on screen.
    ac->setMaximumHeight(std::max(200.0, host_.inSize().height - 20));
    // Has to come before the present call, since it dismisses the dialog that is still up.
    show(ac, kind);
    host_.presenter().presentViewController(ac, false);
    ac->setAttributedTitle({title, bold(17), ui::Color::white()});
    ac->setAttributedMessage({message, plain(17), ui::Color::white()});
    ac->view()->setTintColor(ui::Color::white());
    if (auto bg = ac->backgroundView()) {
        bg->setBackgroundColor(CustomColors::customColorVududadoro());
        bg->setBorderColor(CustomColors::customColorBorders());
        bg->setBorderWidth(host_.iPhone6P() ? 1.33 : 2);
        bg->setCornerRadius(host_.iPhone6P() ? 6.67 : 10);
    }
    return ac;
}

void ViewerLinkController::presentMultiViewCaptureSettingsAC() {
    messageDialog(ViewerDialog::MultiViewDisabled, kT1, kM1, "OK", false, ui::AlertActionStyle::Default);
}

void ViewerLinkController::presentVududadoroTvCaptureSettingsAC() {
    messageDialog(ViewerDialog::ViewerDisabled, kT2, kM1, "OK", false, ui::AlertActionStyle::Default);
}

void ViewerLinkController::presentStreamSetupStatusAC() {
    startSegTimer_.invalidate();
    // The format chosen on the page, not the link's forced mode, names what a run streams.
    const int chosen = chosenFormat_.load();
    // With HEIC chosen and the link in mode 5, chosen is 2 and the HEIC line is shown. With
    // nothing chosen the link's own mode decides.
    const int line = chosen >= 1 ? chosen : vududadoroTvMode_.load();
    messageDialog(ViewerDialog::StreamingEnabled, kT3,
                  std::string("\n\xE2\x80\xA2 Live Preview = Qtr-Res JPEG") + streamingCaptureLine(line) + "\n", "OK",
                  false, ui::AlertActionStyle::Default);
}

void ViewerLinkController::presentVududadoroTvInstructionsAC() {
    messageDialog(ViewerDialog::Instructions, kT4, std::string(kP1) + kP3, "Proceed", true,
                  ui::AlertActionStyle::Cancel);
}

void ViewerLinkController::presentVududadoroTvNotDetectedAC() {
    // Shown for any reason, the dialog ends the wait begun by Start, so it does not come up a
    // second time.
    startSegTimer_.invalidate();
    messageDialog(ViewerDialog::NotDetected, kT5, kM5, "Dismiss", true, ui::AlertActionStyle::Cancel);
}

// ---------------------------------------------------------------- camera screen

DeviceViewerLink::Indicator ViewerLinkController::indicator() const { return indicatorColour_; }

void ViewerLinkController::indicatorChanged(DeviceViewerLink::Indicator i) {
    // Stored before the view is checked, so that a dot built later starts in the right colour.
    indicatorColour_ = i;
    if (!indicator_) return;
    using I = DeviceViewerLink::Indicator;
    switch (i) {
        case I::Yellow: indicator_->setBackgroundColor(ui::Color::yellow()); break;
        case I::Blue: indicator_->setBackgroundColor(ui::Color::blue()); break;
        case I::Green: indicator_->setBackgroundColor(ui::Color::green()); break;
        case I::Red: indicator_->setBackgroundColor(ui::Color::red()); break;
        case I::None: indicator_->setBackgroundColor(ui::Color::clear()); break;
    }
}

void ViewerLinkController::updateStatusLabel2(ui::Color c) {
    if (!status2_) return;
    status2_->setText(platform::str::format("BTV: %0d", btvSessionCount()));
    status2_->setTextColor(c);
}

// Rebuilds the labels and the dot from the current state. The old views go first, so repeated
// calls do not stack them.
void ViewerLinkController::configCameraScreenViews() {
    removeCameraScreenViews();
    if (!link_ && !peerLink_) return;
    auto c2 = host_.containerView2();
    // Without a container the view pointers stay null, which the update methods check for.
    if (!c2) return;
    const ui::Size in = host_.inSize();
    const std::int64_t o = host_.deviceOrientation();
    // The fractions below keep the dot at a similar height in both orientations: 0.03125 of 800
    // and 0.0625 of 400 are both 25.
    const bool portrait = o == 1 || o == 2;
    auto label = [&](const std::string& text, double y, const char* id) {
        auto l = std::make_shared<ui::Label>(ui::Rect(0, 0, 60, 30));
        l->setText(text);
        l->setFont(plain(16));
        l->setTextAlignment(ui::TextAlignment::Center);
        l->setTextColor(CustomColors::customColorText());
        // The two labels are 30 high and centred 15 above and below three quarters of the height,
        // so they meet without overlapping: at 800 the centres are 585 and 615.
        l->setCenter({0.125 * in.width, y});
        l->setAccessibilityIdentifier(id);
        l->setZPosition(102);
        c2->addSubview(l);
        return l;
    };
    status1_ = label(platform::str::format("MVC: %0d", peerLink_ ? peerLink_->connectedCount() : 0),
                     0.75 * in.height - 15, "mcSessionLinkStatusLabel1");
    // New labels start in the plain text colour, so an existing connection has to be coloured
    // again here and for status2_ below.
    if (peerLink_ && peerLink_->connectedCount() > 0) status1_->setTextColor(ui::Color::green());
    status2_ = label(platform::str::format("BTV: %0d", btvSessionCount()), 0.75 * in.height + 15,
                     "mcSessionLinkStatusLabel2");
    if (viewerConnected_.load()) status2_->setTextColor(ui::Color::green());
    if (link_) {
        auto v = std::make_shared<ui::View>(ui::Rect(0, 0, 15, 15));
        v->setCenter({35, in.height * (portrait ? 0.03125 : 0.0625)});
        // Half the side of 15 makes the square a circle.
        v->setCornerRadius(7.5);
        v->setClipsToBounds(true);
        v->setBorderWidth(1.0);
        v->setBorderColor(CustomColors::customColorBorders());
        v->setAccessibilityIdentifier("vududadoroTvCaptureIndicatorView");
        v->setZPosition(102);
        indicator_ = v;
        indicatorChanged(indicatorColour_);
        c2->addSubview(v);
    }
    if (viewerConnected_.load()) configVududadoroTvCameraLabel();
}

void ViewerLinkController::removeCameraScreenViews() {
    for (auto* v : {static_cast<ui::View*>(status1_.get()), static_cast<ui::View*>(status2_.get()), indicator_.get(),
                    static_cast<ui::View*>(cameraLabel_.get())})
        if (v) v->removeFromSuperview();
    status1_.reset();
    status2_.reset();
    indicator_.reset();
    cameraLabel_.reset();
    // The timer serves cameraLabel_ only, so it ends along with the label.
    cameraLabelTimer_.invalidate();
}

void ViewerLinkController::configVududadoroTvCameraLabel() {
    auto c2 = host_.containerView2();
    if (!c2) return;
    // A viewer that reconnects within the five seconds replaces the label instead of adding a
    // second one; the timer is restarted below for the new label.
    if (cameraLabel_) cameraLabel_->removeFromSuperview();
    const ui::Size in = host_.inSize();
    auto l = std::make_shared<ui::Label>(ui::Rect(0, 0, 200, 30));
    l->setCenter({in.width / 2, 0.75 * in.height});
    l->setText("Daruzevodo ZA ready ...");
    l->setFont(plain(16));
    l->setTextAlignment(ui::TextAlignment::Center);
    l->setTextColor(ui::Color::green());
    l->setBackgroundColor(CustomColors::customColorDarkModeLighter());
    l->setBorderColor(ui::Color::black());
    l->setBorderWidth(host_.iPhone6P() ? 0.67 : 1.0);
    l->setCornerRadius(host_.iPhone6P() ? 3.33 : 5.0);
    l->setClipsToBounds(true);
    l->setZPosition(102);
    l->setAccessibilityIdentifier("vududadoroTvCameraLabel");
    cameraLabel_ = l;
    c2->addSubview(l);
    cameraLabelTimer_.invalidate();
    cameraLabelTimer_.schedule(5.0, context_.wrap([this] {
        // The label may have been removed with the other camera views already.
        if (!cameraLabel_) return;
        cameraLabel_->removeFromSuperview();
        cameraLabel_.reset();
    }));
}

// ---------------------------------------------------------------- engine

bool ViewerLinkController::previewStep(const platform::av::SampleBuffer& frame, const FrameFacts& f) {
    if (f.primeThePump || f.enableVizodCapture) {
        // Re-armed below: the preview resumes whenever the camera is ready again.
        livePreviewStreamingCntr_.store(0);
        // No preview goes out while the camera prepares or takes a photo.
        return false;
    }
    if (!vududadoroTvForMacEn_.load() || vududadoroTvMode_.load() < 1) return false;
    livePreviewStreamingEn_.store(true);
    // Every second frame is a candidate: n = 1 is skipped, 2 may be sent, 3 is skipped. Frames are
    // counted even while a preview is pending.
    const int n = livePreviewStreamingCntr_.fetch_add(1) + 1;
    if (captureSendInProgress_.load() || n % 2 == 1) return false;
    auto pb = frame.imageBuffer;
    // sendPreview gets one base address and one row stride, which cannot describe a planar buffer.
    if (!pb || pb->isPlanar()) return false;
    // Raised here and lowered on the main loop, so a slow loop makes frames drop out instead of
    // piling up.
    captureSendInProgress_.store(true);
    const int orientation = f.orientation;
    loop_.post(context_.wrap([this, pb, orientation] {
        // The session may have ended before this block runs. The flag is cleared either way; left
        // up, it would hold back the previews that follow.
        if (link_) {
            // Halves the frame it was given, whatever its size.
            const std::span<const std::uint8_t> px(pb->baseAddress(), pb->bytesAvailable());
            link_->sendPreview(px, pb->width(), pb->height(), pb->bytesPerRow(), orientation);
        }
        captureSendInProgress_.store(false);
    }));
    return true;
}

// The format for the next run, or nothing when no viewer is connected or streaming is off. It goes
// by chosenFormat_, since the mode is forced to 5 while a link runs.
std::optional<StreamFormat> ViewerLinkController::runStreamFormat(bool heicSupported) const {
    if (!vududadoroTvForMacEn_.load() || !viewerConnected_.load() || vududadoroTvMode_.load() < 1) return std::nullopt;
    switch (chosenFormat_.load()) {
        // HEIC falls back to JPEG where it cannot be encoded.
        case 2: return heicSupported ? StreamFormat::Heic : StreamFormat::Jpeg;
        case 3: return StreamFormat::Rgb;
        default: return StreamFormat::Jpeg;
    }
}

// Posts b to the main loop and blocks until b calls done, giving true, or until the time is up,
// giving false. Do not call it on the main loop's own thread: the wait would hold up the very
// block it waits for. After false, b may still run, so it must not refer to the caller's locals.
bool ViewerLinkController::onMainAndWait(std::function<void(std::function<void()> done)> b, double seconds,
                                         bool untilStalled) {
    struct Wait {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
    };
    // Shared with the posted block, because done may be called after this method has returned.
    auto w = std::make_shared<Wait>();
    loop_.post([alive = context_.watch(), b = std::move(b), w] {
        auto finish = [w] {
            std::lock_guard lock(w->mu);
            w->done = true;
            w->cv.notify_all();
        };
        // If the controller is gone, b must not run; finishing at once spares the waiting thread
        // the full timeout.
        if (alive.expired()) return finish();
        b(finish);
    });
    // The wait ends `seconds` after the stream last took bytes.
    std::unique_lock lock(w->mu);
    // With seconds at 10 and untilStalled set, a counter that goes from 4 to 7 during the first
    // wait earns another 10 seconds; still at 7 after the second, the result is false.
    for (std::uint64_t seen = streamed_.load();;) {
        if (w->cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return w->done; })) return true;
        const std::uint64_t now = streamed_.load();
        if (!untilStalled || now == seen) return false;
        seen = now;
    }
}

// Opens a run on the link and tells whether photos may follow. The format is stored first, since
// streamPhoto reads it to decide on the BGRA conversion.
bool ViewerLinkController::beginPhotoStream(StreamFormat format, int photoCount) {
    runFormat_.store(format);
    // Held by a shared pointer because the block may still write to it after the wait has timed
    // out.
    auto ok = std::make_shared<std::atomic<bool>>(false);
    const bool inTime = onMainAndWait(
        [this, format, photoCount, ok](std::function<void()> done) {
            if (link_ && link_->viewerConnected()) {
                link_->startRun(format, photoCount);
                // startRun returns nothing that is used here; a run on the link afterwards is the
                // sign that it began.
                ok->store(link_->run() != nullptr);
            }
            done();
        },
        kPhotoWaitSeconds);
    return inTime && ok->load();
}

// Sends one photo and blocks until the link has dealt with it. True means the run wants more
// photos; false comes after a failure, but also after the last photo, when the run is done.
bool ViewerLinkController::streamPhoto(int n, Bytes bytes) {
    // Bgra runs are fed RGB888 photos and convert them here, on the calling thread. An empty
    // result ends the call before anything is sent.
    if (runFormat_.load() == StreamFormat::Bgra && (bytes = bgraOfRgb888(bytes)).empty()) return false;
    auto goOn = std::make_shared<std::atomic<bool>>(false);
    const bool inTime = onMainAndWait(
        [this, n, goOn, bytes = std::move(bytes)](std::function<void()> done) mutable {
            // Without a run goOn stays false, and calling done at once keeps the caller from
            // waiting for nothing.
            if (!link_ || !link_->run()) return done();
            // done is handed on to the link's callback instead of being called here, which is what
            // makes the calling thread wait for the photo to finish.
            link_->photo(n, std::move(bytes), [this, goOn, done] {
                const PhotoStreamRun* run = link_ ? link_->run() : nullptr;
                goOn->store(run && !run->done());
                // A whole run streamed: the viewer plays it when asked to.
                if (run && run->done() && !run->stoppedEarly() && autoPlaybackEn_.load()) playRgbSetsOnMac();
                done();
            });
        },
        2 * kPhotoWaitSeconds + 1.0, true);  // the photo written, then its acknowledgement
    if (inTime) return goOn->load();
    // The viewer took too long: the run's streaming ends, the viewer hears of it.
    loop_.post(context_.wrap([this] {
        // Runs on the main loop like every other use of link_, and the caller does not wait for
        // it.
        if (link_) link_->stopRunEarly();
    }));
    // Tells the caller to send no further photos of this run.
    return false;
}

}  // namespace vd::mvc::viewer
