// The PDF viewer and user guide, the Tech Specs dialog and the table viewer
// with their house, Next and Prev/Next/Home controls.
#include <algorithm>
#include <cmath>

#include "common/Palette.h"
#include "common/SettingsCatalogue.h"
#include "platform/foundation/UrlOpener.h"
#include "platform/pdf/PdfView.h"
#include "platform/resources/BundleResources.h"
#include "settings/SettingsMenu.h"
#include "settings/info/InfoScreens.h"
#include "settings/info/StorageSnapshot.h"

namespace vd::menu {
namespace ui = platform::ui;

namespace {

// Maps a document number to its PDF's resource name, without the extension. Any other number gives
// nullptr, which presentPdfView turns into an empty viewer.
const char* documentName(std::int32_t d) {
    switch (d) {
        case 1:
            return "techSpecs";
        case 2:
            return "whatsNew";
        case 3:
            return "supportByTier";
        default:
            return nullptr;
    }
}

// The look shared by the user guide's bar and the table viewer's bar. With six set, the border and
// corner radius shrink to about two thirds: 1.0 becomes 0.67 and 5.0 becomes 3.3.
void styleSegment(ui::SegmentedControl& seg, bool six) {
    SegmentTitleAttributes normal = getUserInterfaceAttributes(0), selected = getUserInterfaceAttributes(1);
    seg.setTitleTextAttributes({normal.font, normal.foregroundColor}, ui::StateNormal);
    seg.setTitleTextAttributes({selected.font, selected.foregroundColor}, ui::StateSelected);
    seg.setSelectedSegmentTintColor(CustomColors::customColorSilver());
    seg.setBackgroundColor(CustomColors::customColorDarkModeLight());
    seg.setBorderColor(CustomColors::customColorBorders());
    seg.setBorderWidth(six ? 0.67 : 1.0);
    seg.setCornerRadius(six ? 3.3 : 5.0);
    seg.setClipsToBounds(true);
}

// The round base of the house and Next buttons: a radius of 25 on a 50 point square makes the
// circle. The caller still has to add the image or title, the identifier and the action, and put
// the button into a view.
std::shared_ptr<ui::Button> circleButton(double centreX, double centreY) {
    auto b = ui::Button::buttonWithType(ui::ButtonType::System);
    b->setZPosition(201);
    b->setTintColor(CustomColors::customColorText());
    b->setBackgroundColor(CustomColors::customColorDarkModeDark());
    b->setFrame(ui::Rect(0, 0, 50, 50));
    b->setCenter({centreX, centreY});
    b->setBorderColor(CustomColors::customColorBorders());
    b->setBorderWidth(3);
    b->setCornerRadius(25);
    b->setClipsToBounds(true);
    return b;
}

}  // namespace

// Width of one segment: 180 above 400 points, otherwise 45 % of the screen width with the fraction
// cut off. A width of 393 gives 353.7, then 176.85, so 176.
std::int32_t userGuideSegmentWidth(double inWidth) {
    return inWidth > 400 ? 180 : std::int32_t(float(float(inWidth) * 0.9f) * 0.5f);
}

// Prev stops at table 1. The bar's Next runs 1, 2, 3 and back to 1, while the round button goes
// back to 1 from table 2, so the step from 3 to 4 is the round button's alone. From 4 on both
// simply add one. No upper limit is kept here; presentTechSpecsScrollView checks the range before
// it loads a picture.
std::int32_t nextTechSpecTable(std::int32_t n, TableStep step) {
    switch (step) {
        case TableStep::Prev:
            return n == 1 ? 1 : n - 1;
        case TableStep::SegmentNext:
            return n == 3 ? 1 : n + 1;
        case TableStep::NextButton:
            return n == 2 ? 1 : n + 1;
    }
    return n;
}

// ---------------------------------------------------------------- PDF viewer

void InfoScreens::presentPdfView(std::int32_t document) {
    // Lays a viewer over the whole home view and keeps the document number in pdfViewIsActive_,
    // from which homeDidTransition opens the same document again. Without a home view nothing
    // changes, the number included.
    MenuHost& h = menu_.host();
    auto home = h.homeScrollView ? h.homeScrollView() : nullptr;
    if (!home) return;
    pdfViewIsActive_ = document;
    // The old viewer has to leave its superview before pdfView_ is overwritten; otherwise a
    // repeated call would leave it lying in the home view with no pointer to remove it by.
    if (pdfView_) pdfView_->removeFromSuperview();
    if (h.removeMainToolbar) h.removeMainToolbar();
    const ui::Size out = h.screenSize ? h.screenSize() : ui::Size(393, 852);
    auto view = std::make_shared<platform::pdf::PdfView>(ui::Rect(0, 0, out.width, out.height));
    // The render scale follows the screen but is capped at 3; without a screenScale callback it is
    // 2.
    view->setRenderScale(h.screenScale ? std::min(3.0, h.screenScale()) : 2.0);
    view->setAccessibilityIdentifier("pdfView");
    pdfView_ = view;
    home->addSubview(view);
    // Dropped first, so that a number without a name or a missing file shows an empty viewer and
    // not the document opened before.
    pdfDocument_.reset();
    if (const char* name = documentName(document)) {
        if (auto file = platform::bundle::pathForResource(name, "pdf")) {
            if (auto doc = platform::pdf::PdfDocument::open(*file))
                pdfDocument_ = std::make_shared<platform::pdf::PdfDocument>(std::move(*doc));
        }
    }
    // A document that cannot be opened leaves the viewer empty.
    view->setDocument(pdfDocument_);
    // Added after the viewer, which it has to lie on: the house button is the way out of it.
    configBackToHomeButton();
}

// Rebuilds an open PDF viewer for the new screen size. backToHomeButtonAction sets
// pdfViewIsActive_ to 0, so a closed viewer stays closed.
void InfoScreens::homeDidTransition() {
    MenuHost& h = menu_.host();
    if (pdfViewIsActive_ >= 1) {
        auto home = std::dynamic_pointer_cast<ui::ScrollView>(h.homeScrollView ? h.homeScrollView() : nullptr);
        // The content size is set to the new bounds first, so the home view does not keep scroll
        // room from the old orientation under the viewer.
        if (home) home->setContentSize(home->bounds().size);
        presentPdfView(pdfViewIsActive_);
    }
}

// Replaces the house button and clears backToHomeButtonMode_, which readies the next tap to close
// the viewer. At a width of 393 the centre lies at about 356, so the button spans 331 to 381.
void InfoScreens::configBackToHomeButton() {
    MenuHost& h = menu_.host();
    if (backToHomeButton_) backToHomeButton_->removeFromSuperview();
    backToHomeButtonMode_ = false;
    const ui::Size in = h.screenSize ? h.screenSize() : ui::Size(393, 852);
    auto b = circleButton(0.90625 * in.width, 60);
    b->setImage(ui::Image::systemImage("house"), ui::StateNormal);
    b->setAccessibilityIdentifier("backToHomeButton");
    b->addTarget(this,
                 "backToHomeButtonAction:", context_.wrap([this](ui::Control&) { backToHomeButtonAction(); }),
                 ui::TouchUpInside);
    backToHomeButton_ = b;
    if (auto home = h.homeScrollView ? h.homeScrollView() : nullptr) home->addSubview(b);
}

// backToHomeButtonMode_ works as a toggle: a call that finds it false closes the viewer, and a
// call that finds it true only flips it back. configBackToHomeButton clears it for each new
// button.
void InfoScreens::backToHomeButtonAction() {
    const bool was = backToHomeButtonMode_;
    backToHomeButtonMode_ = !backToHomeButtonMode_;
    if (was) return;
    // The pointers have different types, so they are cast to ViewPtr to share one list. Null
    // entries are skipped, which lets the same code clear away a PDF viewer, a table viewer or
    // both.
    for (ui::ViewPtr v : {ui::ViewPtr(backToHomeButton_), ui::ViewPtr(nextTechSpecTableButton_),
                          ui::ViewPtr(techSpecsIV_), ui::ViewPtr(techSpecsScrollView_), techSpecsBackingView_,
                          ui::ViewPtr(pdfView_)})
        if (v) v->removeFromSuperview();
    backToHomeButton_.reset();
    nextTechSpecTableButton_.reset();
    techSpecsIV_.reset();
    techSpecsScrollView_.reset();
    techSpecsBackingView_.reset();
    pdfView_.reset();
    // Zero tells homeDidTransition that there is no viewer to bring back; it is set before the
    // home screen is rebuilt.
    pdfViewIsActive_ = 0;
    pdfDocument_.reset();
    if (menu_.host().rebuildHome) menu_.host().rebuildHome();
}

// ---------------------------------------------------------------- user guide

void InfoScreens::presentUserGuide() {
    // Builds the guide as a full-screen view with a scroll view on top and the Dismiss bar below.
    // The order matters: configUserGuideSegment reads userGuideView_'s frame to place the bar, and
    // the scroll view's height is worked out from the finished bar.
    MenuHost& h = menu_.host();
    auto home = h.homeScrollView ? h.homeScrollView() : nullptr;
    if (!home) return;
    if (userGuideView_) userGuideView_->removeFromSuperview();
    if (h.removeMainToolbar) h.removeMainToolbar();
    const ui::Size in = h.screenSize ? h.screenSize() : ui::Size(393, 852);
    auto v = std::make_shared<ui::View>(ui::Rect(0, 0, in.width, in.height));
    v->setZPosition(103);
    v->setCenter({float(in.width) * 0.5f, float(in.height) * 0.5f});
    v->setBackgroundColor(CustomColors::customColorAppIcon());
    v->setAccessibilityIdentifier("userGuideView");
    userGuideView_ = v;
    home->addSubview(v);
    configUserGuideSegment(0);
    v->addSubview(userGuideSeg_);
    // Three bar heights stay free at the bottom, so the text does not run under the bar.
    const double W = v->frame().width(), H = v->frame().height() - 3 * userGuideSeg_->frame().height();
    auto sv = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, W, H));
    sv->setZPosition(103);
    sv->setCenter({W * 0.5, H * 0.5});
    sv->setBackgroundColor(CustomColors::customColorBorders());
    userGuideScrollView_ = sv;
    v->addSubview(sv);
    auto label = std::make_shared<ui::Label>(ui::Rect(0, 0, in.width, 0));
    // Zero lines means no limit, so the text wraps to as many lines as it needs.
    label->setNumberOfLines(0);
    label->setTextColor(ui::Color::black());
    label->setFont(ui::Font::withName("helveticaNeue-Bold", 15));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setText(userGuideText());
    // The height of 1e6 stands for no limit: the label is measured at the screen's width, and the
    // height found becomes its frame.
    ui::Size fit = label->sizeThatFits(ui::Size(in.width, 1e6));
    label->setFrame(ui::Rect(0, 0, in.width, fit.height));
    userGuideLabel_ = label;
    // The content is at least as high as the screen, so a short text is centred on it and a long
    // one scrolls.
    const double contentH = std::max(label->frame().height(), in.height);
    sv->setContentSize({in.width, contentH});
    label->setCenter({sv->frame().width() * 0.5, contentH * 0.5});
    sv->addSubview(label);
}

// Joins the photo limits, the navigation part of navigationText() and the video maker's text into
// one string.
std::string InfoScreens::userGuideText() {
    const std::string b = kBullet;
    std::string t = "User Guide\n\n\nVizod Photo Camera\n\n(Max # of photos/set)";
    for (const char* l : {"6-15 \"pseudo 48 Mpx\" @ 30 fps", "12-30 \"pseudo 8K\" @ 30-60 fps",
                          "18-45 \"12 Mpx\" @ 30 fps", "24-60 \"4K\" @ 30-60 fps", "24-60 \"8 Mpx\" @ 30 fps"})
        t += "\n\n" + b + " " + l;
    std::string nav = navigationText();
    // Keeps navigationText() from its "App Navigation" heading on and drops what stands before it.
    // The heading must be there with its three line breaks: if find() fails, substr() throws
    // std::out_of_range.
    t += nav.substr(nav.find("\n\n\nApp Navigation"));
    t += "\n\n\nmulti-scene A/V-enabled Video Maker";
    t += "\n\nThe video maker turns a set, or a story of up to 60 sets, into an MP4 video with the audio "
         "captured during the runs.";
    t += "\n\nTo move sets between devices, share them as ZLTX containers: turn \"AirDrop with ZLTX\" on in "
         "the in-app settings first.\n\n";
    return t;
}

// Makes the guide's bar, with Dismiss alone for mode 0 and with Make PDF beside it for mode 1. It
// only stores the bar in userGuideSeg_; the caller adds it to a view.
void InfoScreens::configUserGuideSegment(std::int32_t mode) {
    MenuHost& h = menu_.host();
    if (userGuideSeg_) userGuideSeg_->removeFromSuperview();
    std::vector<std::string> items;
    if (mode == 0) items = {"Dismiss"};
    if (mode == 1) items = {"Dismiss", "Make PDF"};
    auto seg = std::make_shared<ui::SegmentedControl>(items);
    styleSegment(*seg, h.device && h.device().iPhone6P);
    const ui::Size in = h.screenSize ? h.screenSize() : ui::Size(393, 852);
    const int w = userGuideSegmentWidth(in.width);
    for (int i = 0; i < seg->numberOfSegments(); ++i) seg->setWidth(w, i);
    // The frame is as wide as its segments together: on a 393 point screen one item gives 176, two
    // give 352.
    seg->setFrame(ui::Rect(0, 0, double(w) * seg->numberOfSegments(), 30));
    const ui::Rect gv = userGuideView_ ? userGuideView_->frame() : ui::Rect(0, 0, in.width, in.height);
    // The bar's centre lies two bar heights above the bottom edge: 60 points, or y 792 on a screen
    // 852 high.
    seg->setCenter({gv.width() * 0.5, gv.height() - 2 * seg->frame().height()});
    for (const auto& sub : seg->subviews()) sub->setTintColor(ui::Color::white());
    seg->addTarget(this, "userGuideSegmentAction:", context_.wrap([this](ui::Control& c) {
        // Only Dismiss, at index 0, acts. It closes the guide and brings back the toolbar that
        // presentUserGuide removed.
        if (static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex() != 0) return;
        if (userGuideView_) userGuideView_->removeFromSuperview();
        userGuideView_.reset();
        toolbar();
    }),
                   ui::ValueChanged);
    // With nothing selected, the first tap on a segment counts as a change and so sends
    // ValueChanged.
    seg->setSelectedSegmentIndex(ui::SegmentedControl::kNoSegment);
    // Stretches the bar about its centre, from 30 to 39.9 points high. It follows the frame and
    // centre, which are worked out from the plain 30.
    seg->setTransform(ui::AffineTransform::makeScale(1.0, 1.33));
    seg->setAccessibilityIdentifier("userGuideSeg");
    userGuideSeg_ = seg;
}

// ---------------------------------------------------------------- Tech Specs

void InfoScreens::presentTechSpecsDialog() {
    // Offers the built-in tables and, if the setting holds an address that the system can open,
    // the website too. Each button either opens a screen or brings the toolbar back.
    const std::string address = menu_.settings().get(settings::kUserGuideWebAddress);
    platform::UrlOpener& opener = platform::urlOpener();
    std::vector<Action> a = {{"In App Tables", false, [this] {
                                  // The counter is set along with the table shown, because Prev
                                  // and Next step on from it.
                                  techSpecTableNum_ = 1;
                                  presentTechSpecsScrollView(1);
                              }}};
    if (!address.empty() && opener.canOpenURL(address))
        a.push_back({"Website User Guide", false, [this, address] {
                         platform::urlOpener().openURL(address);
                         toolbar();
                     }});
    a.push_back({"Dismiss", true, [this] { toolbar(); }});
    presentDialog(Look::Accent, "\nTech Specs", "", a);
    // Three actions means that the website button was added, and it then stands at index 1.
    // presentDialog has just stored the dialog in current_, so its colour can still be changed
    // here.
    if (current_ && a.size() == 3) {
        auto action = current_->actions()[1];
        action->setTitleTextColor(CustomColors::customColorAppIcon());
        current_->relayout();
    }
}

// Builds the table viewer anew for table n: the home view holds the backing, that holds the scroll
// view, and that the picture. It does not touch techSpecTableNum_; the callers set it before they
// call.
void InfoScreens::presentTechSpecsScrollView(std::int32_t n) {
    MenuHost& h = menu_.host();
    auto home = h.homeScrollView ? h.homeScrollView() : nullptr;
    if (!home) return;
    for (ui::ViewPtr v : {ui::ViewPtr(techSpecsIV_), ui::ViewPtr(techSpecsScrollView_), techSpecsBackingView_})
        if (v) v->removeFromSuperview();
    if (h.removeMainToolbar) h.removeMainToolbar();
    const ui::Size out = h.screenSize ? h.screenSize() : ui::Size(393, 852);
    const float W = float(out.width), H = float(out.height);
    const bool six = h.device && h.device().iPhone6P;
    auto backing = std::make_shared<ui::View>(ui::Rect(0, 0, W, H));
    backing->setCenter({W / 2, H / 2});
    backing->setBackgroundColor(CustomColors::customColorBorders());
    auto sv = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, W, H));
    sv->setCenter({W / 2, H / 2});
    // The content is half a screen higher than the view, 1278 points for 852, so the page can
    // scroll although the picture fills just one screen.
    sv->setContentSize({W, 1.5f * H});
    sv->setAccessibilityIdentifier("techSpecsScrollView");
    auto iv = std::make_shared<ui::ImageView>(ui::Rect(0, 0, W, H));
    // Image views ignore touches by default; without this the pinch and the pan below would get
    // none.
    iv->setUserInteractionEnabled(true);
    iv->setZPosition(101);
    iv->setCenter({W / 2, H / 2});
    iv->setContentMode(ui::ContentMode::ScaleAspectFit);
    iv->setBackgroundColor(ui::Color::white());
    iv->setBorderColor(CustomColors::customColorVududadoro());
    iv->setBorderWidth(six ? 1.33 : 2.0);
    iv->setCornerRadius(six ? 3.33 : 5.0);
    iv->setClipsToBounds(true);
    iv->setAccessibilityIdentifier("techSpecsIV");
    // Stays 0 unless n lies in 1 to 14 and its picture is found in the bundle; in the other cases
    // the white frame is shown empty.
    shownTable_ = 0;
    if (n >= 1 && n <= 14) {
        if (auto file = platform::bundle::pathForResource("techSpecs_" + std::to_string(n) + ".PNG", "")) {
            iv->setImage(ui::Image::fromFile(*file));
            shownTable_ = n;
        }
        // A negative offset moves the content down, so table 1 starts 50 points lower.
        if (n == 1) sv->setContentOffset({0, -50});
    }
    auto pinch = std::make_shared<ui::PinchGestureRecognizer>();
    pinch->addTarget(this, "pinchDetected:", context_.wrap([this](ui::GestureRecognizer& g) {
        if (!techSpecsIV_) return;
        const double s = static_cast<ui::PinchGestureRecognizer&>(g).scale;
        // The scale replaces the old transform and is not multiplied onto it: 2 means twice the
        // plain size, whatever the zoom was before.
        techSpecsIV_->setTransform(ui::AffineTransform::makeScale(s, s));
    }));
    iv->addGestureRecognizer(pinch);
    pinchGR_ = pinch;
    // The pan moves the table only while it is zoomed; at its plain size a drag scrolls the page.
    auto pan = std::make_shared<ui::PanGestureRecognizer>();
    // This callback has to return a value, so it checks the context itself through watch(). alive
    // is tested first, because this must not be used once the context has ended.
    pan->shouldBegin = [this, alive = context_.watch()](ui::GestureRecognizer&) {
        if (alive.expired() || !techSpecsIV_) return false;
        const ui::AffineTransform t = techSpecsIV_->transform();
        return t.a != 1.0 || t.d != 1.0;
    };
    pan->addTarget(this, "panDetected:", context_.wrap([this](ui::GestureRecognizer& g) {
        panDetected(static_cast<ui::PanGestureRecognizer&>(g));
    }));
    iv->addGestureRecognizer(pan);
    panGR_ = pan;
    sv->addSubview(iv);
    backing->addSubview(sv);
    home->addSubview(backing);
    techSpecsIV_ = iv;
    techSpecsScrollView_ = sv;
    techSpecsBackingView_ = backing;
    // The bar and the round button are made again for each table and go in after the backing view,
    // so that they lie over it.
    configTechSpecsPrevNextHomeSegment();
    // The circular Next button comes with the viewer: the one way on to tables 8 to 14.
    configNextTechSpecTableButton();
}

// Moves the table along with the finger and, when the finger lifts, lets it glide on in the same
// direction.
void InfoScreens::panDetected(ui::PanGestureRecognizer& r) {
    ui::View* v = r.view();
    if (!v) return;
    // Touches arrive in the root view's coordinates.
    const ui::Point t = r.translationInView(nullptr);
    v->setCenter({v->center().x + t.x, v->center().y + t.y});
    // Set back to zero so that the next call reads just the new part of the drag. For a drag of 10
    // and then 15 points, the calls add 10 and 5; without the reset they would add 10 and 15.
    r.setTranslation({0, 0});
    if (r.state() != ui::GestureState::Ended) return;
    const ui::Point vel = r.velocityInView(nullptr);
    // The glide grows with the square of the speed, since f itself is the speed over 2000. A
    // velocity of (300, 400) gives m = 500 and f = 0.25: the table glides by (75, 100) in 0.5
    // seconds.
    const float m = std::sqrt(float(vel.x) * float(vel.x) + float(vel.y) * float(vel.y));
    const float f = (m / 200.0f) * 0.1f;
    const ui::Size bounds = menu_.host().screenSize ? menu_.host().screenSize() : ui::Size(393, 852);
    // The target centre is held inside the screen, so a hard flick cannot carry the table out of
    // reach.
    const ui::Point target{std::clamp(v->center().x + vel.x * f, 0.0, bounds.width),
                           std::clamp(v->center().y + vel.y * f, 0.0, bounds.height)};
    // A weak pointer, because Next or Home can take the table away while it still glides.
    std::weak_ptr<ui::View> view = v->shared_from_this();
    ui::View::animate(2.0 * f, [view, target] {
        if (auto w = view.lock()) w->setCenter(target);
    });
}

void InfoScreens::configTechSpecsPrevNextHomeSegment() {
    MenuHost& h = menu_.host();
    if (techSpecsPrevNextHomeSeg_) techSpecsPrevNextHomeSeg_->removeFromSuperview();
    auto seg = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"Prev", "Next", "Home"});
    seg->setZPosition(201);
    styleSegment(*seg, h.device && h.device().iPhone6P);
    const ui::Size out = h.screenSize ? h.screenSize() : ui::Size(393, 852);
    const float w = 0.9f * float(out.width);
    // Segments are 90 wide once 90 % of the screen exceeds 362 points, otherwise a quarter of that
    // share. A width of 393 gives 353.7, then 88, and so a bar of 264.
    const int segW = w > 362 ? 90 : int(w * 0.25f);
    for (int i = 0; i < 3; ++i) seg->setWidth(segW, i);
    seg->setFrame(ui::Rect(0, 0, 3.0 * segW, 30));
    seg->setCenter({0.5 * out.width, out.height - 50});
    for (const auto& sub : seg->subviews()) sub->setTintColor(ui::Color::white());
    seg->addTarget(this, "techSpecsPrevNextHomeSegmentAction:", context_.wrap([this](ui::Control& c) {
        techSpecsPrevNextHomeSegmentAction(static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex());
    }),
                   ui::ValueChanged);
    // The bar is rebuilt with each table and starts unselected, so tapping Next twice in a row
    // counts as a change both times.
    seg->setSelectedSegmentIndex(ui::SegmentedControl::kNoSegment);
    seg->setTransform(ui::AffineTransform::makeScale(1.0, 1.33));
    seg->setAccessibilityIdentifier("techSpecsPrevNextHomeSeg");
    techSpecsPrevNextHomeSeg_ = seg;
    if (auto home = h.homeScrollView ? h.homeScrollView() : nullptr) home->addSubview(seg);
}

// Prev and Next move the counter first and then rebuild the viewer from it; Prev on table 1 shows
// table 1 again. Home takes the whole viewer down, and any other index, such as no selection, does
// nothing.
void InfoScreens::techSpecsPrevNextHomeSegmentAction(int index) {
    switch (index) {
        case 0:
            techSpecTableNum_ = nextTechSpecTable(techSpecTableNum_, TableStep::Prev);
            return presentTechSpecsScrollView(techSpecTableNum_);
        case 1:
            techSpecTableNum_ = nextTechSpecTable(techSpecTableNum_, TableStep::SegmentNext);
            return presentTechSpecsScrollView(techSpecTableNum_);
        case 2:
            for (ui::ViewPtr v :
                 {ui::ViewPtr(techSpecsIV_), ui::ViewPtr(techSpecsScrollView_), techSpecsBackingView_,
                  ui::ViewPtr(techSpecsPrevNextHomeSeg_), ui::ViewPtr(nextTechSpecTableButton_)})
                if (v) v->removeFromSuperview();
            // The pointers are cleared as well, so the pinch and pan callbacks, which test
            // techSpecsIV_, find no table.
            techSpecsIV_.reset();
            techSpecsScrollView_.reset();
            techSpecsBackingView_.reset();
            techSpecsPrevNextHomeSeg_.reset();
            nextTechSpecTableButton_.reset();
            if (menu_.host().rebuildHome) menu_.host().rebuildHome();
            return;
        default:
            return;
    }
}

// Replaces the round Next button. It sits 60 points below the place of the house button; as both
// are 50 high, a gap of 10 stays between them.
void InfoScreens::configNextTechSpecTableButton() {
    MenuHost& h = menu_.host();
    if (nextTechSpecTableButton_) nextTechSpecTableButton_->removeFromSuperview();
    const ui::Size in = h.screenSize ? h.screenSize() : ui::Size(393, 852);
    auto b = circleButton(0.90625 * in.width, 120);
    b->setTitle("Next", ui::StateNormal);
    b->titleLabel()->setFont(ui::Font::withName("helveticaNeue", 20));
    b->setAccessibilityIdentifier("nextTechSpecTableButton");
    b->addTarget(this, "nextTechSpecTableButtonAction:", context_.wrap([this](ui::Control&) {
        techSpecTableNum_ = nextTechSpecTable(techSpecTableNum_, TableStep::NextButton);
        presentTechSpecsScrollView(techSpecTableNum_);
    }),
                 ui::TouchUpInside);
    nextTechSpecTableButton_ = b;
    if (auto home = h.homeScrollView ? h.homeScrollView() : nullptr) home->addSubview(b);
}

}  // namespace vd::menu
