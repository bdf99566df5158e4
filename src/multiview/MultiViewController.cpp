/*
 * Connects the multi-view link with the settings, the camera screen and the dialogs.
 * configForMvcNetworking turns the role flags and the stored code into a running master, a running
 * slave or no link. On a slave, livePreviewStep feeds camera frames to the streamer, whose pieces
 * are posted to the main loop for the link; on a master, remotePreview puts received pixels into
 * the second sub view. The config methods rebuild their views from scratch, and presented_ and
 * buttonMode_ record whether the multi-view view is open, so they must follow every way it closes.
 */
#include "multiview/MultiViewController.h"

#include <algorithm>

#include "common/DialogSwitch.h"
#include "common/Palette.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Image.h"

namespace vd::mvc {
namespace ui = platform::ui;

namespace {
inline constexpr platform::log::Category kLogMvc{"multiview"};

ui::Font bold(double size) { return ui::Font::withName("helveticaNeue-Bold", size); }

// Accepts null because the views do not exist before their first configuration. It only detaches
// the view; the caller's pointer still holds it until it is replaced or reset.
void takeOff(const ui::ViewPtr& v) {
    if (v) v->removeFromSuperview();
}

std::shared_ptr<ui::Label> switchLabel(const std::string& text, ui::Point center) {
    auto l = std::make_shared<ui::Label>(ui::Rect(0, 0, 150, 30));
    l->setText(text);
    l->setTextColor(ui::Color::black());
    l->setFont(bold(16));
    l->setTextAlignment(ui::TextAlignment::Center);
    l->setCenter(center);
    return l;
}

void styleSegment(ui::SegmentedControl& s, bool iPhone6P) {
    // Attribute set 0 dresses the unselected segments and set 1 the selected one.
    const SegmentTitleAttributes a0 = getUserInterfaceAttributes(0), a1 = getUserInterfaceAttributes(1);
    s.setTitleTextAttributes({a0.font, a0.foregroundColor}, ui::StateNormal);
    s.setTitleTextAttributes({a1.font, a1.foregroundColor}, ui::StateSelected);
    s.setSelectedSegmentTintColor(CustomColors::customColorSilver());
    s.setBackgroundColor(CustomColors::customColorDarkModeLight());
    s.setBorderColor(CustomColors::customColorBorders());
    s.setBorderWidth(iPhone6P ? 0.67 : 1.0);
    s.setCornerRadius(iPhone6P ? 3.3 : 5.0);
    s.setMasksToBounds(true);
}
}  // namespace

// streamer_ keeps a reference to the flags that link_.stream() returns, so link_ must be built
// before it and outlive it. The streamer calls its callbacks on the frame queue; both send and
// armReceive therefore only post to the main loop, where the link is used.
MultiViewController::MultiViewController(MultiViewHost& host, Settings settings,
                                         platform::net::ServiceRegistry& registry, platform::dispatch::MainLoop& loop,
                                         MultiViewLink::Options options)
    : host_(host),
      settings_(settings),
      loop_(loop),
      link_(registry, *this, std::move(options), loop),
      streamer_(
          link_.stream(),
          [this](std::vector<std::vector<std::uint8_t>> pieces) {
              // Held through a shared pointer, so that copying the posted closure copies a pointer
              // and not a whole frame of pieces.
              auto shared = std::make_shared<std::vector<std::vector<std::uint8_t>>>(std::move(pieces));
              loop_.post(context_.wrap([this, shared] { link_.sendPreviewPieces(std::move(*shared)); }));
          },
          [this] { loop_.post(context_.wrap([this] { link_.armCommandReceive(); })); },
          [] { return platform::net::kMaxDatagramSize; }) {
    masterEn_ = settings_.get(settings::kMvcMasterEn);
    slaveEn_ = settings_.get(settings::kMvcSlaveEn);
    networkingEn_ = settings_.get(settings::kMvcNetworkingSwitchEn);
}

// The wrapped callbacks capture this, so their context is ended in the destructor's body, before
// any member is destroyed.
MultiViewController::~MultiViewController() { context_.end(); }

// Reads the six stored digits; the settings keys run from 1 to 6, the array from 0 to 5. The range
// is tested on the 64-bit value before it is narrowed, since 4294967301 would otherwise shrink to
// a valid-looking 5. Anything outside 0 to 9 is passed on as -1.
std::optional<MvcPairingCode> MultiViewController::storedCode() const {
    std::array<int, 6> f{};
    for (int i = 1; i <= 6; ++i) {
        const std::int64_t v = settings_.get(settings::kMvcSecretCodeTF[static_cast<std::size_t>(i)]);
        f[static_cast<std::size_t>(i - 1)] = v < 0 || v > 9 ? -1 : static_cast<int>(v);
    }
    return MvcPairingCode::fromStored(f);
}

// A stored 0 counts as not set and gives 2; other values are held to 1 to 4, so 7 becomes 4 and -3
// becomes 1.
float MultiViewController::scaleDownFactor() const {
    const std::int64_t v = settings_.get(settings::kMvcScaleDownFactorSliderValue);
    return static_cast<float>(std::clamp<std::int64_t>(v == 0 ? 2 : v, 1, 4));
}

// ---------------------------------------------------------------- roles and start

void MultiViewController::configForMvcNetworking(std::int32_t) {
    // Only the networking switch is read again here. The master and slave flags come from memory,
    // where the constructor and the role switches put them.
    networkingEn_ = settings_.get(settings::kMvcNetworkingSwitchEn);
    const std::optional<MvcPairingCode> code = storedCode();
    if (!code) {
        // No code: the roles end in memory; the stored keys stay for the next launch.
        masterEn_ = slaveEn_ = networkingEn_ = false;
        link_.stop();
        host_.rolesChanged(masterEn_, slaveEn_, networkingEn_);
        // The camera starts without any networking.
        host_.startTheCameraForTheLink(10, false);
        return;
    }
    const MvcRole role = activeRole(masterEn_, slaveEn_, networkingEn_, code);
    // All three conditions are needed: a link in another role, or a master that no longer
    // advertises, goes through a full start below.
    if (role == MvcRole::Master && link_.role() == MvcRole::Master && link_.advertising()) {
        // The listener runs on with its slaves.
        host_.startTheCameraForTheLink(11, false);
        configMvcIndicatorViews();
        return;
    }
    if (role == MvcRole::None) {
        // Networking off: the link ends and the camera is a plain one.
        link_.stop();
        // The views are only detached; indicatorChanged may still colour them until
        // configMvcIndicatorViews replaces them.
        for (auto& v : indicatorViews_) takeOff(v);
        dismissWaitingForMvcMasterAC();
        return;
    }
    // This sets all three indicators to neutral, so it has to come before the start. Done
    // afterwards, it would wipe a colour reported while the link was starting.
    configMvcIndicatorViews();
    if (role == MvcRole::Master) {
        link_.startMaster(*code);
    } else {
        // None and Master are dealt with by now, so the role left is the slave's.
        link_.startSlave(*code);
    }
}

ui::Color MultiViewController::colourOf(IndicatorColour c) const {
    // With no default case, a compiler that checks enum switches can point out a colour added
    // later; until it gets a case of its own it would show as neutral.
    switch (c) {
        case IndicatorColour::Blue: return ui::Color::blue();
        case IndicatorColour::Yellow: return ui::Color::yellow();
        case IndicatorColour::Green: return ui::Color::green();
        case IndicatorColour::Red: return ui::Color::red();
        case IndicatorColour::Orange: return ui::Color::orange();
        case IndicatorColour::White: return ui::Color::white();
        case IndicatorColour::Neutral: break;
    }
    return CustomColors::customColorDarkModeLighter();
}

// Builds the three round indicators, in array places 1 to 3 so that the index is the indicator's
// number. Without a container they are still made and coloured, but appear nowhere.
void MultiViewController::configMvcIndicatorViews() {
    auto c2 = host_.containerView2();
    for (int n = 1; n <= 3; ++n) {
        auto& v = indicatorViews_[static_cast<std::size_t>(n)];
        takeOff(v);
        v = std::make_shared<ui::View>(ui::Rect(0, 0, 10, 10));
        v->setZPosition(100);
        // The centres lie 15 points apart: x is 40, 55 and 70 for n = 1, 2 and 3.
        v->setCenter({25.0 + 15.0 * n, 25});
        v->setCornerRadius(5);
        v->setMasksToBounds(true);
        v->setBorderWidth(1);
        v->setBorderColor(CustomColors::customColorBorders());
        v->setBackgroundColor(CustomColors::customColorDarkModeLighter());
        v->setAccessibilityIdentifier("mvcIndicatorView" + std::to_string(n));
        colours_[static_cast<std::size_t>(n)] = IndicatorColour::Neutral;
        if (c2) c2->addSubview(v);
    }
}

// Numbers outside 1 to 3 are ignored. The colour is recorded even while there is no view to show
// it.
void MultiViewController::indicatorChanged(int n, IndicatorColour colour) {
    if (n < 1 || n > 3) return;
    colours_[static_cast<std::size_t>(n)] = colour;
    if (auto& v = indicatorViews_[static_cast<std::size_t>(n)]) v->setBackgroundColor(colourOf(colour));
}

// ---------------------------------------------------------------- the engine's events

void MultiViewController::runArmed() {
    // Only a networked master passes its run on; on a slave or a plain camera, arming a run sends
    // nothing.
    if (masterEn_ && networkingEn_) link_.sendStartRunToSlaves();
}

void MultiViewController::cameraReady() {
    // While the view is open the MVC button sits inside it as the X button. Rebuilding it then
    // would pull it out and reset buttonMode_, so an open view is left alone.
    if (masterEn_ && !presented_) configCameraMvcButton();
    // The dialog is for a slave whose command connection is not ready yet. Testing waitingAC_
    // keeps repeated camera starts from stacking a second one.
    if (slaveEn_ && networkingEn_ && link_.role() == MvcRole::Slave && !mvcCCReady() && !waitingAC_)
        presentWaitingForMvcMasterDialog();
}

void MultiViewController::leavingTheCamera() {
    dismissWaitingForMvcMasterAC();
    // A run taken from the open view leaves the view off the screen with its
    // flags set and the home button back; leaving the camera closes the view,
    // so that the next camera start rebuilds the MVC button and the swipes work.
    presented_ = false;
    buttonMode_ = false;
    takeOff(view_);
    view_.reset();
    // This also asks the link for its role, since the flags may have changed after the link was
    // started. The cancel code lets the master free this slave's slot.
    if ((masterEn_ || slaveEn_) && networkingEn_ && link_.role() == MvcRole::Slave) link_.sendCancelCode();
}

void MultiViewController::startRunCommand(const MvcCommandMessage&) {
    // The message itself is not looked at here; the setting alone decides whether the start
    // button's action runs.
    if (settings_.get(settings::kProCaptureEn)) host_.vizodCameraStartButtonAction();
}

void MultiViewController::masterFound() { dismissWaitingForMvcMasterAC(); }

void MultiViewController::advertConfirmed() {
    if (masterEn_ && networkingEn_) host_.startTheCameraForTheLink(10, true);
}

bool MultiViewController::livePreviewStep(const LivePreviewInputs& in, const platform::av::SampleBuffer& frame,
                                          LivePreviewOutput& out) {
    // Runs on the frame queue, unlike the view code in this class, so nothing that touches views
    // belongs here.
    return streamer_.step(in, frame, out);
}

// ---------------------------------------------------------------- waiting dialog

void MultiViewController::presentWaitingForMvcMasterDialog() {
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    // A non-null waitingAC_ is what marks the dialog as open, for cameraReady and for the
    // dismissal.
    waitingAC_ = ac;
    ac->addAction(ui::AlertAction::actionWithTitle("Exit the Camera", ui::AlertActionStyle::Default,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       // Dismissing first empties waitingAC_, so if leaving
                                                       // the camera asks for the dismissal again, that call
                                                       // finds nothing to do.
                                                       dismissWaitingForMvcMasterAC();
                                                       host_.cameraSwipeRight();
                                                   })));
    ac->setAttributedTitle({"\nWaiting for MVC Master", bold(18), ui::Color::blue()});
    ac->setAttributedMessage({std::string("\nNO action necessary.") +
                                  "\n\nYou can simply wait for the MVC Master to become active." +
                                  "\n\nOR, chose the option below.\n",
                              bold(16), ui::Color::black()});
    ac->view()->setTintColor(ui::Color::blue());
    host_.presenter().presentViewController(ac, false);
    if (auto bg = ac->backgroundView()) {
        bg->setBackgroundColor(CustomColors::customColorTextLight());
        bg->setBorderColor(CustomColors::customColorAppIcon());
        bg->setBorderWidth(host_.iPhone6P() ? 3.33 : 5);
        bg->setCornerRadius(host_.iPhone6P() ? 6.67 : 10);
    }
}

void MultiViewController::dismissWaitingForMvcMasterAC() {
    if (!waitingAC_) return;
    // The member is emptied before the dismissal starts, so a call that comes back here meanwhile
    // returns at once.
    auto ac = std::move(waitingAC_);
    ac->dismissViewControllerAnimated(false);
}

// ---------------------------------------------------------------- the master's remote preview

void MultiViewController::remotePreview(int slot, const MvcPreviewHeader& h, std::vector<std::uint8_t> rgb) {
    // The second proved slave's previews are checked but shown nowhere.
    if (slot != 1 || !presented_ || !subView2IV_ || !subView2_) return;
    // The loops below index the pixels by the header's size, so rgb has to hold at least width x
    // height x 3 bytes.
    int w = h.width, hh = h.height;
    const std::int64_t o = host_.deviceOrientation();
    if (o == 1 || o == 2) {
        // A portrait master shows the slave's sensor-oriented frame turned right.
        std::vector<std::uint8_t> turned(rgb.size());
        // A quarter turn clockwise: source column x becomes row x, and source row y becomes column
        // hh - 1 - y. In a frame 3 wide and 2 high, pixel (0, 0) moves to row 0, column 1, and
        // pixel (2, 1) to row 2, column 0, which is place 4 of the new frame.
        for (int y = 0; y < hh; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* src = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
                std::uint8_t* dst = &turned[(static_cast<std::size_t>(x) * hh + (hh - 1 - y)) * 3];
                dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
            }
        rgb.swap(turned);
        // The turned frame is as wide as the old one was high, and the image has to be built with
        // the new sizes.
        std::swap(w, hh);
    }
    ui::Image img = ui::Image::fromRGB(rgb.data(), w, hh);
    if (img.isNull()) return;
    subView2IV_->setImage(std::move(img));
    // The border shows which colour the slave was given: 0 red, 1 green, 2 blue. Any other tag
    // falls back to the app's own colour.
    const ui::Color border = h.tag == 0   ? ui::Color::red()
                             : h.tag == 1 ? ui::Color::green()
                             : h.tag == 2 ? ui::Color::blue()
                                          : CustomColors::customColorVududadoro();
    subView2_->setBorderColor(border);
    // Counts only previews that reached the screen; those dropped above are left out.
    ++previewsShown_;
}

// ---------------------------------------------------------------- the multi-view view

void MultiViewController::configCameraMvcButton() {
    // The old button goes before the role is tested, so a device that is no longer a master also
    // loses its button.
    takeOff(mvcButton_);
    buttonMode_ = false;
    if (!masterEn_ || host_.appleSiMacEn()) return;
    const ui::Size out = host_.outSize();
    const std::int64_t o = host_.deviceOrientation();
    auto b = std::make_shared<ui::Button>(ui::Rect(0, 0, 60, 60), ui::ButtonType::System);
    b->setTitle("MVC");
    b->setZPosition(101);
    // The button sits at mid-height near a side edge. On a screen 800 wide its centre is at x =
    // 730 for orientation 4, at 70 for orientation 3 and at 760 for the others.
    b->setCenter(o == 4 ? ui::Point{out.width - 70, out.height / 2}
                 : o == 3 ? ui::Point{70, out.height / 2}
                          : ui::Point{out.width - 40, out.height / 2});
    b->titleLabel()->setFont(bold(10));
    b->setTintColor(CustomColors::customColorText());
    b->setBackgroundColor(CustomColors::customColorDarkModeLighter());
    b->setBorderColor(CustomColors::customColorDarkModeDark());
    b->setBorderWidth(1);
    b->setCornerRadius(30);
    b->setMasksToBounds(true);
    b->setAccessibilityIdentifier("cameraMvcButton");
    b->addTarget(
        this, "cameraMvcButtonAction:", context_.wrap([this](ui::Control&) { cameraMvcButtonAction(); }),
        ui::TouchUpInside);
    mvcButton_ = b;
    if (auto c2 = host_.containerView2()) c2->addSubview(b);
}

void MultiViewController::cameraMvcButtonAction() {
    // The mode flips at once, but the screen changes in a posted step, so the view holding the
    // button is not rebuilt or removed while the button's own event is being handled. The step
    // reads the mode when it runs, so after two quick taps both steps see the final state.
    buttonMode_ = !buttonMode_;
    loop_.post(context_.wrap([this] {
        if (!mvcButton_) return;
        if (buttonMode_) {
            mvcButton_->setTitle("X");
            mvcButton_->titleLabel()->setFont(bold(20));
            mvcButton_->setBackgroundColor(CustomColors::customColorDarkModeDark());
            host_.removeCameraHomeAndWysiwygButtons();
            // Opening starts with layout 0, whichever layout was shown last. This call also moves
            // the button from the camera screen into the new view.
            configMultiViewControllerView(0);
        } else {
            mvcButton_->setTitle("MVC");
            mvcButton_->titleLabel()->setFont(bold(10));
            mvcButton_->setBackgroundColor(CustomColors::customColorDarkModeLighter());
            presented_ = false;
            // The button is inside view_ at this point and leaves the screen with it. The pointer
            // mvcButton_ still keeps it alive.
            takeOff(view_);
            view_.reset();
            host_.restoreCameraScreen();
        }
    }));
}

// Clears the flags but leaves the views in place. From then on remotePreview drops its frames, and
// the next cameraReady may build the button again.
void MultiViewController::clearForTransition() {
    presented_ = false;
    buttonMode_ = false;
}

void MultiViewController::configMultiViewControllerView(int layout) {
    // Serves both the first opening and each change of layout. The earlier views are taken off and
    // replaced, so pointers to the old sub views must not be kept across this call.
    presented_ = true;
    takeOff(view_);
    takeOff(subView1_);
    takeOff(subView2_);
    const ui::Size in = host_.inSize();
    const double W = in.width, H = in.height;
    const bool six = host_.iPhone6P();
    const MultiViewGeometry g = multiViewGeometry(layout, W, H, static_cast<long>(host_.deviceOrientation()));
    view_ = std::make_shared<ui::View>(ui::Rect(0, 0, W, H));
    view_->setCenter({W / 2, H / 2});
    view_->setBackgroundColor(CustomColors::customColorDarkModeDark());
    view_->setBorderColor(CustomColors::customColorAppIcon());
    view_->setBorderWidth(six ? 0.67 : 1.0);
    view_->setCornerRadius(six ? 3.33 : 5.0);
    view_->setClipsToBounds(true);
    view_->setAccessibilityIdentifier("multiViewCaptureView");
    // Both sub views share this look; only their size and centre come from the geometry.
    auto sub = [six](const SubViewFrame& f) {
        auto v = std::make_shared<ui::View>(ui::Rect(0, 0, f.width, f.height));
        v->setBorderWidth(six ? 0.67 : 1.0);
        v->setCornerRadius(six ? 3.33 : 5.0);
        v->setClipsToBounds(true);
        v->setCenter(f.center);
        return v;
    };
    subView1_ = sub(g.first);
    subView2_ = sub(g.second);
    subView2IV_ = std::make_shared<ui::ImageView>(ui::Rect(0, 0, g.second.width, g.second.height));
    // The image view is centred in its parent's own coordinates, so this is half the sub view's
    // size and not g.second.center, which is a place within view_.
    subView2IV_->setCenter({g.second.width / 2, g.second.height / 2});
    subView2IV_->setContentMode(ui::ContentMode::ScaleAspectFit);
    subView2IV_->setAccessibilityIdentifier("subView2IV");
    subView2_->addSubview(subView2IV_);
    // Needs view_ and both sub views to exist already, because it reads the frames of the sub
    // views and adds controls to all three.
    configMultiViewCaptureControls();
    view_->addSubview(subView1_);
    view_->addSubview(subView2_);
    if (auto c2 = host_.containerView2()) c2->addSubview(view_);
    // Added after the sub views, and with a higher z position than the other controls, so that it
    // stays on top where they overlap.
    configMvcViewLayoutSegment();
    // Comes last, once the new first sub view is part of the screen, so each change of layout
    // moves the camera's preview into the newly built view.
    host_.placeCameraPreviewIn(subView1_);
}

void MultiViewController::configMultiViewCaptureControls() {
    const ui::Size in = host_.inSize();
    const std::int64_t o = host_.deviceOrientation();
    for (int n = 1; n <= 2; ++n) {
        auto& sw = subViewSwitches_[static_cast<std::size_t>(n)];
        takeOff(sw);
        sw = std::make_shared<ui::Switch>(ui::Rect(0, 0, 150, 30));
        sw->setZPosition(101);
        styleDialogSwitch(*sw);
        const auto& parent = n == 1 ? subView1_ : subView2_;
        // Centred across its sub view and 60 points above the bottom edge: in one of 400 x 300 the
        // centre is at (200, 240).
        sw->setCenter({0.5 * parent->frame().width(), parent->frame().height() - 60});
        // The handler captures this reference and runs long after the method has returned. That
        // works because both keys are constants that live as long as the program; a local key
        // would dangle.
        const settings::BoolKey& key = n == 1 ? settings::kMvc1SwitchEn : settings::kMvc2SwitchEn;
        sw->setOn(settings_.get(key));
        sw->addTarget(
            this, n == 1 ? "mvc1SwitchAction:" : "mvc2SwitchAction:",
            [this, &key](ui::Control& c) {
                settings_.set(key, static_cast<ui::Switch&>(c).isOn());
                settings_.synchronize();
            },
            ui::ValueChanged);
        parent->addSubview(sw);
    }
    // The shutter is on the left for orientation 4 and otherwise on the right, 46 points in from
    // the edge.
    const double x = o == 4 ? 46 : in.width - 46;
    if (auto shutter = host_.cameraShutterButton()) {
        // The camera's own shutter button is moved into the view, not copied, so its target and
        // state stay the same.
        shutter->removeFromSuperview();
        shutter->setCenter({x, in.height / 2});
        view_->addSubview(shutter);
    }
    if (mvcButton_) {
        mvcButton_->removeFromSuperview();
        // Same column as the shutter, 82 points above it: in a view 400 high the shutter is at 200
        // and this button at 118.
        mvcButton_->setCenter({x, in.height / 2 - 82});
        view_->addSubview(mvcButton_);
    }
}

void MultiViewController::configMvcViewLayoutSegment() {
    takeOff(layoutSeg_);
    // The order of the titles is the layout number: the selected index goes unchanged to
    // multiViewGeometry, so the two have to be changed together.
    auto s = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"L+L", "L+P", "P+P", "P+L"});
    s->setZPosition(201);
    styleSegment(*s, host_.iPhone6P());
    const ui::Size out = host_.outSize();
    const double w = layoutSegmentWidth(out.width);
    for (int i = 0; i < 4; ++i) s->setWidth(w, i);
    s->setFrame(ui::Rect(0, 0, 4 * w, 30));
    s->setCenter({out.width / 2, out.height / 2});
    // Only the height is stretched, from 30 to about 40 points; the segment widths stay as set.
    s->setTransform(ui::AffineTransform::makeScale(1.0, 1.33));
    s->setAccessibilityIdentifier("mvcViewLayoutSeg");
    s->addTarget(
        this, "mvcViewLayoutSegmentAction:",
        context_.wrap([this](ui::Control& c) {
            const int i = static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex();
            // The control reports a negative index when no segment is selected.
            if (i < 0 || i > 3) return;
            // Posted because the rebuild takes off this very control, whose event is still being
            // handled here.
            loop_.post(context_.wrap([this, i] { configMultiViewControllerView(i); }));
        }),
        ui::ValueChanged);
    layoutSeg_ = s;
    view_->addSubview(s);
}

// ---------------------------------------------------------------- the settings dialog

void MultiViewController::presentMultiViewCaptureSettingsDialog() {
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    // Kept while the dialog is open. The completion below and the Dismiss action both work through
    // this pointer.
    settingsAC_ = ac;
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       // Ends an edit still under way, so a digit typed
                                                       // just before Dismiss is stored as well. It has to
                                                       // come before synchronize.
                                                       mvcNumberPadDoneAction();
                                                       settings_.synchronize();
                                                       settingsAC_.reset();
                                                       host_.configMainToolbar();
                                                   })));
    // The controls reach down to the slider's row at 300; the allowance keeps
    // the "Dismiss" row below it.
    ac->setMaximumHeight(static_cast<double>(host_.dialogVertAdjust() + 300.0f));
    ac->setAttributedTitle({"", bold(18), ui::Color::blue()});
    // The message is nothing but line breaks; they make the alert tall enough for the controls
    // placed over it.
    ac->setAttributedMessage({std::string(23, '\n'), bold(16), ui::Color::black()});
    ac->view()->setTintColor(ui::Color::blue());
    host_.presenter().presentViewController(ac, false, context_.wrap([this] {
        // The dialog may have been dismissed before this completion runs, and then there is no
        // view to fill.
        if (!settingsAC_) return;
        // The controls take their widths from this subview, which is why they are built after the
        // presentation and not before. The config methods use 270 when it is not set.
        settingsFirstSubview_ = settingsAC_->view()->subviews().at(0);
        auto v = settingsAC_->view();
        // The master's call must come first: it reads slaveEn_ from the settings, and the slave's
        // call then shows that value.
        configRoleSwitch(true);
        v->addSubview(masterSwitch_);
        v->addSubview(masterLabel_);
        configRoleSwitch(false);
        v->addSubview(slaveSwitch_);
        v->addSubview(slaveLabel_);
        configMvcTextFields();
        v->addSubview(codeLabel_);
        for (int i = 1; i <= 6; ++i) v->addSubview(codeFields_[static_cast<std::size_t>(i)]);
        v->addSubview(numberPad_);
        configMvcRedGreenBlueSegment();
        v->addSubview(rgbSeg_);
        configMvcScaleDownFactorSlider();
        v->addSubview(slider_);
    }));
    if (auto bg = ac->backgroundView()) {
        bg->setBackgroundColor(CustomColors::customColorTextLight());
        bg->setBorderColor(CustomColors::customColorAppIcon());
        bg->setBorderWidth(host_.iPhone6P() ? 3.33 : 5);
        bg->setCornerRadius(host_.iPhone6P() ? 6.67 : 10);
    }
}

void MultiViewController::configRoleSwitch(bool master) {
    auto& sw = master ? masterSwitch_ : slaveSwitch_;
    auto& label = master ? masterLabel_ : slaveLabel_;
    takeOff(sw);
    takeOff(label);
    const double W = settingsFirstSubview_ ? settingsFirstSubview_->frame().width() : 270;
    const double y = master ? 50 : 100;
    sw = std::make_shared<ui::Switch>(ui::Rect(0, 0, 150, 30));
    sw->setCenter({0.75 * W, y});
    styleDialogSwitch(*sw);
    sw->setAccessibilityIdentifier(master ? "mvcMasterSwitch" : "mvcSlaveSwitch");
    sw->addTarget(
        this, master ? "mvcMasterSwitchAction:" : "mvcSlaveSwitchAction:",
        context_.wrap([this, master](ui::Control& c) { roleSwitchAction(master, static_cast<ui::Switch&>(c)); }),
        ui::ValueChanged);
    label = switchLabel(master ? "MVC Master" : "MVC Slave", {0.375 * W, y});
    if (master) {
        slaveEn_ = settings_.get(settings::kMvcSlaveEn);
        // The master switch starts off each time the dialog is built. Only the flag in memory is
        // cleared; the stored key keeps its value until the switch is used.
        masterEn_ = false;
        sw->setOn(false);
    } else if (host_.appleSiMacEn()) {
        slaveEn_ = false;
        sw->setOn(false);
    } else {
        sw->setOn(slaveEn_);
    }
    host_.rolesChanged(masterEn_, slaveEn_, networkingEn_);
}

void MultiViewController::roleSwitchAction(bool master, ui::Switch& sw) {
    // The roles exclude each other. A master also needs a platform string that begins with
    // "iPad16,", so "iPad16,3" passes and "iPad14,3" does not; the rfind from position 0 is a test
    // for that prefix. A slave may be any device but the Mac.
    const bool allowed = master ? !slaveEn_ && host_.platformString().rfind("iPad16,", 0) == 0
                                : !host_.appleSiMacEn() && !masterEn_;
    bool& field = master ? masterEn_ : slaveEn_;
    if (allowed) {
        field = sw.isOn();
        settings_.set(master ? settings::kMvcMasterEn : settings::kMvcSlaveEn, field);
        settings_.synchronize();
    } else {
        // A refused change springs the switch back and clears the flag in memory, but writes
        // nothing to the settings.
        field = false;
        sw.setOn(false);
    }
    host_.rolesChanged(masterEn_, slaveEn_, networkingEn_);
}

namespace {
// Stores a code digit when the editing of its field ends. One object serves all six fields and
// tells them apart by their tags, 101 to 106 for digits 1 to 6.
class CodeFieldDelegate : public ui::TextFieldDelegate {
  public:
    explicit CodeFieldDelegate(Settings s) : settings_(s) {}
    bool textFieldShouldBeginEditing(ui::TextField&) override { return true; }
    void textFieldDidEndEditing(ui::TextField& f) override {
        const int i = f.tag() - 100;
        if (i < 1 || i > 6) return;
        // One digit typed is stored; an empty field, anything else or a
        // cancelled edit stores nothing, and the stored digit shows again.
        if (!cancelling) {
            if (auto d = codeDigitForText(f.text())) {
                settings_.set(settings::kMvcSecretCodeTF[static_cast<std::size_t>(i)], *d);
                settings_.synchronize();
                f.setPlaceholder(platform::str::format("%0d", *d));
            }
        }
        // The text is cleared in every case, because the digit is shown as the placeholder and
        // typed text would hide it.
        f.setText("");
    }
    // Set by mvcNumberPadCancelAction only while it ends the editing.
    bool cancelling = false;

  private:
    Settings settings_;
};
}  // namespace

void MultiViewController::configMvcTextFields() {
    const double W = settingsFirstSubview_ ? settingsFirstSubview_->frame().width() : 270;
    const bool six = host_.iPhone6P();
    takeOff(codeLabel_);
    codeLabel_ = std::make_shared<ui::Label>(ui::Rect(0, 0, 100, 30));
    codeLabel_->setText("MVC Secret Code");
    codeLabel_->setTextColor(ui::Color::black());
    codeLabel_->setFont(bold(11));
    codeLabel_->setTextAlignment(ui::TextAlignment::Center);
    codeLabel_->setCenter({0.5 * W, 135});
    auto delegate = std::make_shared<CodeFieldDelegate>(settings_);
    // Six equal fields share the middle 80 percent of the width. For a width of 270 each is 36
    // wide, with centres from 45 to 225.
    const double fw = 0.8 * W / 6;
    for (int i = 1; i <= 6; ++i) {
        auto& f = codeFields_[static_cast<std::size_t>(i)];
        takeOff(f);
        f = std::make_shared<ui::TextField>(ui::Rect(0, 0, fw, 50));
        f->setCenter({0.1 * W + (i - 0.5) * fw, 175});
        f->keyboardType = ui::KeyboardType::NumberPad;
        // The delegate subtracts the same 100 to find the digit, so the two must agree.
        f->setTag(100 + i);
        f->setBackgroundColor(ui::Color::white());
        f->setTextColor(ui::Color::black());
        f->setTintColor(CustomColors::customColorBorders());
        f->setFont(bold(30));
        f->setTextAlignment(ui::TextAlignment::Center);
        const std::int64_t stored = settings_.get(settings::kMvcSecretCodeTF[static_cast<std::size_t>(i)]);
        f->setPlaceholder(platform::str::format("%0d", static_cast<int>(stored)));
        f->setBorderColor(CustomColors::customColorAppIcon());
        f->setBorderWidth(six ? 3.33 : 5);
        f->setCornerRadius(six ? 6.67 : 10);
        f->setMasksToBounds(true);
        f->setAccessibilityIdentifier("mvcSecretCodeTF_" + std::to_string(i));
        f->setDelegate(delegate.get());
    }
    // The fields are given only a raw pointer, so this member has to keep the delegate alive. It
    // is replaced after the loop, when the fields that used the former delegate are already gone
    // from the dialog.
    fieldDelegate_ = delegate;
    // "Cancel" and "Done" above the number pad: both end the editing; only Done keeps what was typed.
    takeOff(numberPad_);
    numberPad_ = std::make_shared<ui::View>(ui::Rect(0, 0, W, 30));
    numberPad_->setCenter({0.5 * W, 215});
    for (const char* t : {"Cancel", "Done"}) {
        auto b = std::make_shared<ui::Button>(ui::Rect(0, 0, 70, 30), ui::ButtonType::System);
        b->setTitle(t);
        // Each button's centre is 45 points from its own side: 45 and 225 for a width of 270.
        b->setCenter({std::string(t) == "Cancel" ? 45.0 : W - 45.0, 15});
        b->setAccessibilityIdentifier(std::string("mvcNumberPad") + t);
        b->addTarget(
            this, std::string(t) == "Cancel" ? "mvcNumberPadCancelAction" : "mvcNumberPadDoneAction",
            context_.wrap([this, cancel = std::string(t) == "Cancel"](ui::Control&) {
                if (cancel) mvcNumberPadCancelAction(); else mvcNumberPadDoneAction();
            }),
            ui::TouchUpInside);
        numberPad_->addSubview(b);
    }
}

// Finds a button by the identifier that configMvcTextFields gave it, so the title must be "Cancel"
// or "Done". Returns null while there is no number pad or when nothing matches.
std::shared_ptr<ui::Button> MultiViewController::numberPadButton(const std::string& title) const {
    if (!numberPad_) return nullptr;
    for (const auto& v : numberPad_->subviews())
        if (v->accessibilityIdentifier() == "mvcNumberPad" + title) return std::dynamic_pointer_cast<ui::Button>(v);
    return nullptr;
}

void MultiViewController::mvcNumberPadCancelAction() {
    auto* d = dynamic_cast<CodeFieldDelegate*>(fieldDelegate_.get());
    // Cancel takes the same path as Done with the delegate told to store nothing. This relies on
    // the delegate being called while the editing is ended, before the flag is cleared again.
    if (d) d->cancelling = true;
    mvcNumberPadDoneAction();
    if (d) d->cancelling = false;
}

void MultiViewController::mvcNumberPadDoneAction() {
    for (int i = 1; i <= 6; ++i)
        if (auto& f = codeFields_[static_cast<std::size_t>(i)]) {
            // Giving up the focus is what ends the editing and makes the delegate store the digit.
            // Fields without the focus have nothing pending.
            if (f->isFirstResponder()) f->resignFirstResponder();
        }
}

void MultiViewController::configMvcRedGreenBlueSegment() {
    takeOff(rgbSeg_);
    const double W = settingsFirstSubview_ ? settingsFirstSubview_->frame().width() : 270;
    auto s = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"Red", "Green", "Blue"});
    styleSegment(*s, host_.iPhone6P());
    // Cut to whole points, so the three segments stay equally wide: a dialog width of 275 gives
    // 82.5, hence 82 each and 246 in all.
    const double w = static_cast<int>(static_cast<float>(0.9 * W) / 3.0f);
    for (int i = 0; i < 3; ++i) s->setWidth(w, i);
    s->setFrame(ui::Rect(0, 0, 3 * w, 30));
    s->setCenter({0.5 * W, 250});
    s->setAccessibilityIdentifier("mvcRedGreenBlueSeg");
    const std::int64_t tag = settings_.get(settings::kMvcRedGreenBlueSegMode);
    // A stored value outside 0 to 2 leaves all segments unselected.
    if (tag >= 0 && tag <= 2) s->setSelectedSegmentIndex(static_cast<int>(tag));
    s->setTransform(ui::AffineTransform::makeScale(1.0, 1.33));
    s->addTarget(
        this, "mvcRedGreenBlueSegmentAction:",
        [this](ui::Control& c) {
            const int i = static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex();
            if (i < 0 || i > 2) return;
            // The index stored here follows the same numbering that remotePreview uses for its
            // border colours.
            settings_.set(settings::kMvcRedGreenBlueSegMode, i);
            settings_.synchronize();
        },
        ui::ValueChanged);
    rgbSeg_ = s;
}

void MultiViewController::configMvcScaleDownFactorSlider() {
    takeOff(slider_);
    const double W = settingsFirstSubview_ ? settingsFirstSubview_->frame().width() : 270;
    const bool six = host_.iPhone6P();
    auto s = std::make_shared<ui::Slider>(ui::Rect(0, 0, W - 30, 30));
    s->setCenter({0.5 * W, 300});
    s->setMinimumValue(1);
    s->setMaximumValue(4);
    s->setContinuous(true);
    s->setThumbTintColor(CustomColors::customColorBorders());
    s->setBackgroundColor(CustomColors::customColorDarkModeLighter());
    s->setMaximumTrackTintColor(ui::Color::yellow());
    s->setMinimumTrackTintColor(CustomColors::customColorBorders());
    s->setBorderWidth(six ? 0.67 : 1);
    s->setCornerRadius(six ? 3.33 : 5);
    s->setMasksToBounds(true);
    s->setAccessibilityIdentifier("mvcScaleDownFactorSlider");
    // Starts from the clamped factor, so a setting that is missing or out of range still puts the
    // thumb between 1 and 4.
    s->setValue(scaleDownFactor());
    s->addTarget(
        this, "mvcScaleDownFactorSliderAction:",
        [this](ui::Control& c) {
            // The slider is continuous, so this runs during the drag and not only at its end. The
            // stored value is the converted one; the thumb itself is not moved to match it.
            settings_.set(settings::kMvcScaleDownFactorSliderValue,
                          scaleDownFactorForSlider(static_cast<ui::Slider&>(c).value()));
            settings_.synchronize();
        },
        ui::ValueChanged);
    slider_ = s;
}

}  // namespace vd::mvc
