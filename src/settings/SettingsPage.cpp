/*
 * Builds a settings page that slides over the home screen as a scroll view, opened by a round
 * toolbar button and closed by a right swipe. The button's action computes the geometry, presents
 * the empty page, fills it with controls and then asks the link controller for its instructions.
 * The controls hold no state of their own: they are set from the link controller and its settings
 * when built, and their handlers pass each change back to it. Control positions derive from two
 * anchor heights in the shared geometry, so that must be computed before anything is laid out.
 */
#include "settings/SettingsPage.h"

#include <algorithm>

#include "common/DialogSwitch.h"
#include "common/Palette.h"

namespace vd::menu {

namespace ui = platform::ui;

// Orientations 1 and 2 count as portrait; any other value takes the landscape branch. The two
// section anchors are fractions of h, which is doubled in landscape because the page there scrolls
// over twice the screen height. A 390 x 844 phone gives h = 844, anchors 158.25 and 422, width 390
// and content height 1266. Turned to 844 x 390 it gives h = 780, anchors 146.25 and 390, width
// capped at 734 and content height 780.
SettingsPageGeometry settingsPageGeometry(double inWidth, double inHeight, std::int64_t orientation, bool iPad) {
    SettingsPageGeometry g;
    const bool portrait = orientation == 1 || orientation == 2;
    const float h = static_cast<float>(portrait ? inHeight : 2 * inHeight);
    g.heightOfVududadoroTv = h * 0.1875f;
    g.heightOfMultiViewCapture = h * 0.5f;
    if (portrait) {
        g.width = static_cast<float>(iPad ? inWidth - 200 : std::min(inWidth, 412.0));
        g.contentHeight = static_cast<float>(iPad ? inHeight : 1.5 * inHeight);
    } else {
        g.resetHomeContentSize = true;
        g.width = static_cast<float>(iPad ? inWidth - 400 : std::min(inWidth, 734.0));
        g.contentHeight = static_cast<float>(2 * inHeight);
    }
    return g;
}

SettingsPage::SettingsPage(SettingsPageHost host, mvc::viewer::ViewerLinkController& link)
    : host_(std::move(host)), link_(link) {}

// Unlike the swipe, this takes the page down without calling the host's closed callback.
SettingsPage::~SettingsPage() {
    // Ended first: the button, swipe and control callbacks as well as the stored-code handler
    // capture this and are wrapped in this context.
    context_.end();
    // The fields hold this object as their delegate and are shared with the view tree, so they
    // could outlive it with a dangling pointer.
    for (auto* f : {viewerCodeField.get(), multiViewCodeField.get()})
        if (f) f->setDelegate(nullptr);
    if (page_) page_->removeFromSuperview();
}

// Replaces any earlier button, taking the old one out of its view. The new one is only returned,
// not added to a view here, so the caller places it. A radius of half the side makes it a circle,
// for example 20 for a side of 40, while the icon stays 30 x 30 whatever the side.
std::shared_ptr<ui::Button> SettingsPage::configToolbarSettingsButton(double side) {
    if (button_) button_->removeFromSuperview();
    auto b = ui::Button::buttonWithType(ui::ButtonType::System);
    b->setFrame(ui::Rect(0, 0, side, side));
    b->setBorderWidth(1.0);
    b->setBorderColor(ui::Color::black());
    b->setCornerRadius(side / 2);
    b->setClipsToBounds(true);
    b->setBackgroundColor(CustomColors::customColorAppIcon());
    b->setImage(ui::Image::named("AppIcon300").scaled(30, 30), ui::StateNormal);
    b->setAccessibilityIdentifier("toolbarSettingsButton");
    b->addTarget(this, "toolbarSettingsButtonAction",
                 context_.wrap([this](ui::Control&) { toolbarSettingsButtonAction(); }), ui::TouchUpInside);
    button_ = b;
    return b;
}

// The order matters: presenting reads geom_, and building the controls adds them to page_, which
// presenting creates. The geometry is recomputed on every tap, so a rotation since the last
// opening is picked up.
void SettingsPage::toolbarSettingsButtonAction() {
    const ui::Size in = host_.inSize();
    geom_ = settingsPageGeometry(in.width, in.height, host_.deviceOrientation(), host_.iPad());
    presentInAppSettingsScrollView();
    buildControls();
    link_.presentVududadoroTvInstructionsAC();
}

// Puts up an empty page, replacing one that is still showing. Its frame is one screen high and the
// taller content height makes it scroll. Without a container view the page is still created, so
// the controls can be built, but it is not shown.
void SettingsPage::presentInAppSettingsScrollView() {
    auto c2 = host_.containerView2();
    const ui::Size in = host_.inSize();
    if (page_) page_->removeFromSuperview();
    presented_ = true;
    if (geom_.resetHomeContentSize && c2) c2->setContentSize(in);
    auto p = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, geom_.width, in.height));
    p->setContentSize(ui::Size(geom_.width, geom_.contentHeight));
    p->setZPosition(101);
    const ui::Point offset = c2 ? c2->contentOffset() : ui::Point();
    // The page is a subview of the scrolling home view, so its centre is in content coordinates.
    // Adding the offset centres it on what is visible: on 390 x 844 scrolled down by 300, the
    // centre is (195, 722).
    p->setCenter({in.width * 0.5 + offset.x, in.height * 0.5 + offset.y});
    p->setBackgroundColor(CustomColors::customColorDarkModeLight());
    const bool six = host_.iPhone6P();
    p->setBorderColor(CustomColors::customColorVududadoro());
    p->setBorderWidth(six ? 0.67 : 1.0);
    p->setCornerRadius(six ? 3.33 : 5.0);
    p->setClipsToBounds(true);
    p->setAccessibilityIdentifier("inAppSettingsScrollView");
    page_ = p;
    if (c2) c2->addSubview(p);
    swipe_ = std::make_shared<ui::SwipeGestureRecognizer>();
    swipe_->direction = ui::SwipeRight;
    swipe_->numberOfTouchesRequired = 1;
    swipe_->debugName = "inAppSettingsScrollViewSwipeRight";
    swipe_->addTarget(this, "inAppSettingsScrollViewSwipeRight:",
                      context_.wrap([this](ui::GestureRecognizer&) { inAppSettingsScrollViewSwipeRight(); }));
    p->addGestureRecognizer(swipe_);
    // Runs before buildControls, so on a fresh opening the control members are still null when the
    // host is told.
    if (host_.opened) host_.opened();
}

// Closes the page and drops every control. The null control members then mark the page as closed,
// which the stream segment's handler and the stored-code handler test for.
void SettingsPage::inAppSettingsScrollViewSwipeRight() {
    presented_ = false;
    if (page_) {
        if (swipe_) page_->removeGestureRecognizer(swipe_);
        page_->removeFromSuperview();
    }
    for (auto* f : {viewerCodeField.get(), multiViewCodeField.get()})
        if (f) f->setDelegate(nullptr);
    page_.reset();
    swipe_.reset();
    formatSegment.reset();
    streamSegment.reset();
    roleSegment.reset();
    onOffSegment.reset();
    viewerCodeField.reset();
    multiViewCodeField.reset();
    remoteShutterSwitch.reset();
    autoPlaybackSwitch.reset();
    // Called last, when no reference to the old page remains. It is called even if no page was
    // open.
    if (host_.closed) host_.closed();
}

// ---------------------------------------------------------------- controls

std::shared_ptr<ui::SegmentedControl> SettingsPage::segment(const std::vector<std::string>& items, double fontSize,
                                                           double y, const char* id) {
    // Items have a fixed width, so the total follows their number: three items take 270, or 225 on
    // the narrower phone. The control is centred on the page at height y and added to page_, which
    // must exist.
    auto s = std::make_shared<ui::SegmentedControl>(items);
    const double w = host_.iPhone5s() ? 75 : 90;
    for (int i = 0; i < s->numberOfSegments(); ++i) s->setWidth(w, i);
    s->setFrame(ui::Rect(0, 0, w * s->numberOfSegments(), 30));
    s->setCenter({geom_.width / 2.0, y});
    s->setBackgroundColor(CustomColors::customColorDarkModeLight());
    const bool six = host_.iPhone6P();
    s->setBorderColor(CustomColors::customColorBorders());
    s->setBorderWidth(six ? 0.67 : 1.0);
    s->setCornerRadius(six ? 3.3 : 5.0);
    s->setClipsToBounds(true);
    s->setTintColor(CustomColors::customColorText());
    s->setTitleTextAttributes({ui::Font::boldSystemFont(fontSize), CustomColors::customColorText()}, ui::StateNormal);
    // The selected item's title stays readable on its light thumb.
    s->setTitleTextAttributes({ui::Font::boldSystemFont(fontSize), ui::Color::black()}, ui::StateSelected);
    s->setAccessibilityIdentifier(id);
    page_->addSubview(s);
    return s;
}

std::shared_ptr<ui::Label> SettingsPage::label(const std::string& text, double w, double y, bool accent) {
    auto l = std::make_shared<ui::Label>(ui::Rect(0, 0, w, 30));
    l->setText(text);
    l->setTextAlignment(ui::TextAlignment::Center);
    if (accent) {
        l->setTextColor(CustomColors::customColorAppIcon());
        l->setFont(ui::Font::withName("helveticaNeue-Bold", 16));
    } else {
        l->setTextColor(ui::Color::white());
        l->setFont(ui::Font::withName("helveticaNeue", host_.iPhone6P() ? 16 : 24));
    }
    l->setCenter({geom_.width / 2.0, y});
    page_->addSubview(l);
    return l;
}

// Shows the code stored under key, or a placeholder when none is stored. Being the delegate lets
// textFieldShouldBeginEditing refuse typing, so the text changes only through setText.
std::shared_ptr<ui::TextField> SettingsPage::codeField(int tag, const settings::StringKey& key, double y,
                                                       const char* id) {
    auto f = std::make_shared<ui::TextField>(ui::Rect(0, 0, 200, 30));
    f->setDelegate(this);
    f->setTag(tag);
    f->setTintColor(CustomColors::customColorVududadoro());
    f->setTextColor(ui::Color::black());
    f->setBackgroundColor(CustomColors::customColorBorders());
    f->setFont(ui::Font::withName("helveticaNeue", 15));
    f->setTextAlignment(ui::TextAlignment::Center);
    f->contentVerticalAlignment = ui::ContentVerticalAlignment::Center;
    f->keyboardType = ui::KeyboardType::Default;
    f->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    f->clearButtonMode = ui::TextFieldViewMode::WhileEditing;
    f->returnKeyType = ui::ReturnKeyType::Done;
    f->autocapitalization = false;
    f->autocorrection = false;
    const Settings s = link_.settings();
    if (s.has(key))
        f->setText(s.get(key));
    else
        f->setPlaceholder("Secret Code");
    f->setCenter({geom_.width / 2.0, y});
    f->setAccessibilityIdentifier(id);
    page_->addSubview(f);
    return f;
}

std::shared_ptr<ui::Switch> SettingsPage::toggle(bool on, double y, const char* id) {
    auto s = std::make_shared<ui::Switch>(ui::Rect(0, 0, 150, 30));
    styleDialogSwitch(*s);
    s->setOn(on);
    s->setCenter({geom_.width / 2.0, y});
    s->setAccessibilityIdentifier(id);
    page_->addSubview(s);
    return s;
}

// Allows only the next sensible step of Off, Start, Stop; mode is the index now in effect. With no
// format chosen only Off is available. From Off one can go to Start, from Start only to Stop, and
// from Stop only to Off, so a new start passes through Off. The current item stays enabled in each
// case.
void SettingsPage::configStreamSegmentEnabling(int mode) {
    auto& s = *streamSegment;
    if (link_.vududadoroTvMode() == 0) {
        s.setEnabled(true, 0);
        s.setEnabled(false, 1);
        s.setEnabled(false, 2);
        return;
    }
    // An index outside the three items, such as -1 for no selection, leaves the enabling as it
    // was.
    if (mode < 0 || mode > 2) return;
    s.setEnabled(mode != 1, 0);
    s.setEnabled(mode != 2, 1);
    s.setEnabled(mode != 0, 2);
}

// Without a role the segment is held at Off and On is disabled. With one, both items are enabled
// and any stored mode other than 1 shows as Off.
void SettingsPage::configOnOffSegment() {
    auto& s = *onOffSegment;
    if (link_.multiViewCaptureMode() == 0) {
        s.setSelectedSegmentIndex(0);
        s.setEnabled(false, 1);
        return;
    }
    s.setSelectedSegmentIndex(link_.multiViewCaptureDisEnSegMode() == 1 ? 1 : 0);
    s.setEnabled(true, 0);
    s.setEnabled(true, 1);
}

// Lays out two sections around the anchors B and M. With M = 422 the second has its title at 372,
// the code field at 422, the switches at 527 and 647, and the two segments at 702 and 762. Each
// control gets its stored value before its target is added, so restoring a value does not reach
// the handler.
void SettingsPage::buildControls() {
    const double B = geom_.heightOfVududadoroTv, M = geom_.heightOfMultiViewCapture;
    auto guard = [this](auto f) { return context_.wrap(std::move(f)); };

    viewerCodeField = codeField(9, settings::kVududadoroTvSecretCode, B, "vududadoroTvTextField");
    label("Daruzevodo ZA", 200, B - 50, true);
    formatSegment = segment({"JPEG", "HEIC", "RGB"}, 15, B + 60, "vududadoroTvSeg");
    const int mode = link_.vududadoroTvMode();
    // Formats are stored from 1 and segments count from 0, so 2 selects HEIC at index 1. Any value
    // outside 1 to 3, including 0 for none, selects nothing.
    formatSegment->setSelectedSegmentIndex(mode >= 1 && mode <= 3 ? mode - 1 : -1);
    formatSegment->addTarget(this, "vududadoroTvSegmentAction:", guard([this](ui::Control&) {
        link_.formatSegmentAction(formatSegment->selectedSegmentIndex());
        // Choosing a format lifts the lock that left only Off available. When the stream mode is
        // not Off, its enabling is left alone.
        if (link_.startStopSegMode() == 0) {
            streamSegment->setEnabled(true, 0);
            streamSegment->setEnabled(true, 1);
            streamSegment->setEnabled(false, 2);
        }
    }), ui::ValueChanged);

    streamSegment = segment({"Off", "Start", "Stop"}, 17, B + 120, "vududadoroTvStartStopSeg");
    if (link_.vududadoroTvMode() == 0) {
        streamSegment->setSelectedSegmentIndex(0);
    } else if (link_.startStopSegMode() >= 0 && link_.startStopSegMode() <= 2) {
        streamSegment->setSelectedSegmentIndex(link_.startStopSegMode());
    }
    configStreamSegmentEnabling(link_.startStopSegMode());
    streamSegment->addTarget(this, "vududadoroTvStartStopSegmentAction:", guard([this](ui::Control&) {
        const int i = streamSegment->selectedSegmentIndex();
        link_.startStopSegmentAction(i);
        // Tested again because the page may have been closed during the call, which resets the
        // segment.
        if (streamSegment) configStreamSegmentEnabling(i);
    }), ui::ValueChanged);

    multiViewCodeField = codeField(10, settings::kMultiViewCaptureSecretCode, M, "multiViewCaptureTextField");
    label("Multi-View Capture", 200, M - 50, true);
    // The role and on/off segments sit below the code field, above the switches' labels.
    roleSegment = segment({"Master", "Slave", "M / S"}, 17, M + 280, "multiViewCaptureSeg");
    // The third role cannot be tapped, yet a stored role of 3 is still shown as selected.
    roleSegment->setEnabled(false, 2);
    const int role = link_.multiViewCaptureMode();
    roleSegment->setSelectedSegmentIndex(role >= 1 && role <= 3 ? role - 1 : -1);
    roleSegment->addTarget(this, "multiViewCaptureSegmentAction:", guard([this](ui::Control&) {
        link_.roleSegmentAction(roleSegment->selectedSegmentIndex());
        if (link_.multiViewCaptureDisEnSegMode() == 0) {
            onOffSegment->setEnabled(true, 0);
            onOffSegment->setEnabled(true, 1);
        }
    }), ui::ValueChanged);
    onOffSegment = segment({"Off", "On"}, 17, M + 340, "multiViewCaptureDisEnSeg");
    configOnOffSegment();
    onOffSegment->addTarget(this, "multiViewCaptureDisEnSegmentAction:", guard([this](ui::Control&) {
        link_.disEnSegmentAction(onOffSegment->selectedSegmentIndex());
    }), ui::ValueChanged);

    label("Remote Shutter via Mac", 300, M + 60, false);
    remoteShutterSwitch = toggle(link_.multiViewCaptureEn(), M + 105, "multiViewCaptureEnSwitch");
    remoteShutterSwitch->addTarget(this, "multiViewCaptureEnSwitchAction:", guard([this](ui::Control&) {
        // The link controller decides the final state. If it answers false to a switch just turned
        // on, the switch is set back to off.
        const bool v = link_.remoteShutterSwitchAction(remoteShutterSwitch->isOn());
        if (v != remoteShutterSwitch->isOn()) remoteShutterSwitch->setOn(v);
    }), ui::ValueChanged);
    label("Auto Playback on Mac", 300, M + 180, false);
    autoPlaybackSwitch = toggle(link_.autoPlaybackEn(), M + 225, "vududadoroTvAutoPlaybackEnSwitch");
    autoPlaybackSwitch->addTarget(this, "vududadoroTvAutoPlaybackEnSwitchAction:", guard([this](ui::Control&) {
        link_.autoPlaybackSwitchAction(autoPlaybackSwitch->isOn());
    }), ui::ValueChanged);
}

// Tapping either code field opens the link controller's code dialog instead of the keyboard;
// returning false stops the editing. Any other field may be edited.
bool SettingsPage::textFieldShouldBeginEditing(ui::TextField& f) {
    if (&f == viewerCodeField.get() || &f == multiViewCodeField.get()) {
        // Installed before the dialog appears, so a stored code finds its receiver. One code fills
        // both fields, and each is checked because the page may be closed by then.
        link_.setCodeStoredHandler(context_.wrap([this](const std::string& code) {
            if (viewerCodeField) viewerCodeField->setText(code);
            if (multiViewCodeField) multiViewCodeField->setText(code);
        }));
        link_.presentVududadoroTvForMacSecretCodeDialog();
        return false;
    }
    return true;
}

}  // namespace vd::menu
