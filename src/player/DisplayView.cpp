/*
 * Shows the current photo of a set with its transport bar, corner labels, adjusting sliders and
 * trim timeline. The controls are built once in init, while configAll makes the photo view and its
 * tap recognisers. Each photo comes in through updateDisplay, which stores it and queues one
 * drawRect on the main loop; drawRect then reads the stored members to fill the views. Taps and
 * sliders change the zoom and the offsets, which end up in the photo view's frame. Bar commands go
 * out through delegate2, and trim and mark choices through delegate4. Nothing is drawn until photo
 * 1 has arrived, because that photo sets destFrameWidth.
 */
#include "player/DisplayView.h"

#include <algorithm>
#include <cmath>

#include "common/Palette.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Window.h"

namespace vd {
namespace ui = platform::ui;
using namespace vd::player;

namespace {

// Values other than 1 and 2 count as not portrait, including the 0 that getInterfaceOrientation
// gives without a main window.
bool isPortrait(std::int64_t o) {
    return o == 1 || o == 2;
}

// The large-phone layout: screen scale 3, or scale 2 with a longer side of 896 points.
bool largePhoneLayout() {
    // The longer side is compared, so the answer is the same in both rotations: a scale 2 screen
    // of 414 by 896 points gives true either way round.
    platform::DeviceProfile d = platform::Device::current();
    const double longer = std::max(std::trunc(d.screenWidth), std::trunc(d.screenHeight));
    return d.screenScale == 3.0 || (d.screenScale == 2.0 && longer == 896);
}

// Draws the timeline's elements; rendered once into an image per redraw.
class TimelineCanvas : public ui::View {
  public:
    // One vertical bar centred on x. The outline lies 3 points to each side and its stroke of 3
    // adds 1.5 more, so the bar is 9 points wide.
    struct Marker {
        double x, y1, y2;
        ui::Color color;
    };
    using View::View;
    // Starting values only: getUpdatedTimelineImage sets all four before it renders the canvas.
    double m = 10, cy = 15, w = 0, xp = 0;
    std::vector<Marker> markers;
    void draw(ui::Canvas& c, const ui::Rect&) override {
        ui::Path base;
        base.moveTo(ui::Point(m, cy)).lineTo(ui::Point(w - m, cy)).close();
        c.strokePath(base, CustomColors::customColorText(), 3);
        for (const Marker& k : markers) {
            ui::Path p;
            p.moveTo(ui::Point(k.x - 3, k.y1))
                .lineTo(ui::Point(k.x + 3, k.y1))
                .lineTo(ui::Point(k.x + 3, k.y2))
                .lineTo(ui::Point(k.x - 3, k.y2))
                .close();
            c.strokePath(p, k.color, 3);
            c.fillPath(p, k.color);
        }
        // Drawn last so that the playhead stays visible over a marker at the same photo. It is
        // shorter than the markers: with m = 10 and cy = 15 it runs from 8.33 to 21.67, a marker
        // from 5 to 25.
        c.drawLine(ui::Point(xp, cy + 2 * m / 3), ui::Point(xp, cy - 2 * m / 3), ui::Color::systemGreen(), 3);
    }
};

}  // namespace

DisplayView::DisplayView(ui::Rect frame) : View(frame) {}

// Construction takes two steps because init calls shared_from_this through configTransportBar, and
// that works only once a shared_ptr owns the object. A view made with the constructor alone has
// none of its controls.
std::shared_ptr<DisplayView> DisplayView::create(ui::Rect frame) {
    auto v = std::make_shared<DisplayView>(frame);
    v->init();
    return v;
}

std::int64_t DisplayView::getInterfaceOrientation() {
    ui::Window* w = ui::Window::mainWindow();
    return w ? w->interfaceOrientation() : 0;
}

// The order matters: the layout flag, the orientation and the size come first because the config
// methods below compute their frames from them. Each slider's stored value is likewise set before
// its slider is made, since it becomes the starting position. The photo view is not made here;
// until configAll has run, imageView is empty and is checked before use.
void DisplayView::init() {
    iPhone6P = largePhoneLayout();
    iPhonePlusFontSize = 13.125f;
    deviceOrientation = getInterfaceOrientation();
    setBackgroundColor(CustomColors::customColorDarkModeLight());
    inWidth = static_cast<float>(bounds().width());
    inHeight = static_cast<float>(bounds().height());

    configTransportBar(false);

    photoCntrLabel = ui::make<ui::Label>(ui::Rect(0, 0, 40, 30));
    photoCntrLabel->setZPosition(1000);
    photoCntrLabel->setAccessibilityIdentifier("photoCntrLabel");
    fpsRateLabel = ui::make<ui::Label>(ui::Rect(0, 0, 40, 30));
    fpsRateLabel->setZPosition(1000);
    fpsRateLabel->setAccessibilityIdentifier("fpsRateLabel");

    configUserSelectedSegment();
    updateTrimBegin = updateTrimEnd = updateMIP = false;
    usBegin = usMIP = usEnd = kNotChosen;
    configTimelineView();
    showTrimAndMIPTimelineAndControls = false;

    zoomInSliderValue = 1.0f;
    configZoomInSlider();
    slidersArePresented = false;
    horizAdjustSliderValue = 0;
    configHorizAdjustSlider();
    vertAdjustSliderValue = 0;
    configVertAdjustSlider();
    imageOffsetX = imageOffsetY = 0;

    indexOfMip.fill(kNotChosen);
    configListOfFavoritesLabel();
}

// Makes a new bar at creation (rebuild false) or in place of the old one (rebuild true). Only the
// first call works out the frame and the scale; a rebuild uses the stored ones again and takes its
// own shift and centre.
void DisplayView::configTransportBar(bool rebuild) {
    const TransportBarLayout l = transportBarLayout(inWidth);
    if (!rebuild) {
        pbCtlrFrame = ui::Rect(0, 0, l.width, 50);
        horizScaleFactor = static_cast<float>(l.horizScaleFactor);
        scaleDownNeeded = l.scaleDownNeeded;
    }
    if (pbCtlrView) pbCtlrView->removeFromSuperview();
    pbCtlrView = ui::make<PbCtlrView>(pbCtlrFrame);
    pbCtlrView->setAccessibilityIdentifier("pbCtlrView");
    pbCtlrView->delegate = std::static_pointer_cast<DisplayView>(shared_from_this());
    pbCtlrView->setZPosition(1000);
    pbCtlrView->shiftAdjust =
        static_cast<float>(rebuild ? l.shiftAdjustWhenRebuilt : l.shiftAdjustAtCreation);
    // At creation the bar's centre is about 26 points above the bottom edge. A rebuilt bar sits
    // higher: with a height of 800 in portrait it moves from 773 (774.67 in the large layout) to
    // 730.67.
    double cy;
    if (!rebuild)
        cy = iPhone6P ? inHeight - 25.33 : inHeight - 27;
    else
        cy = isPortrait(deviceOrientation) ? inHeight - 69.33 : inHeight - 47.33;
    pbCtlrView->setCenter(ui::Point(inWidth / 2.0, cy));
    pbCtlrView->setBorderColor(CustomColors::customColorBorders());
    pbCtlrView->setBorderWidth(iPhone6P ? 2 : 3);
    pbCtlrView->setCornerRadius(iPhone6P ? 3.33 : 5);
    pbCtlrView->setMasksToBounds(true);
    pbCtlrView->iPhone6P = iPhone6P;
    pbCtlrView->configTheCtlr(inWidth, horizScaleFactor);
    // A bar made at creation is not added here; drawRect adds it once controls are to be shown.
    // While the sliders are up a rebuilt bar stays out too, and removeTheSliders adds it later.
    if (rebuild && !slidersArePresented) addSubview(pbCtlrView);
}

void DisplayView::styleCornerLabel(ui::Label& l) {
    l.setFont(ui::Font::withName("helveticaNeue", iPhone6P ? iPhonePlusFontSize - 1 : 12));
    l.setBorderWidth(iPhone6P ? 0.67 : 1.0);
    l.setCornerRadius(iPhone6P ? 1.33 : 2.0);
    l.setTextColor(CustomColors::customColorText());
    l.setBackgroundColor(CustomColors::customColorDarkModeLight());
    l.setBorderColor(CustomColors::customColorVududadoro());
    l.setTextAlignment(ui::TextAlignment::Center);
    l.setMasksToBounds(true);
}

// Builds one of the three sliders, which differ only in position, range, value, name and the
// member function they call. The action is passed as a member pointer so that the styling and the
// wiring exist once.
std::shared_ptr<ui::Slider> DisplayView::makeAdjustSlider(double centreX, float min, float max, float value,
                                                          void (DisplayView::*action)(), const char* name) {
    // The length is the height less 50, at most 400: a height of 390 gives 340, a height of 800
    // gives 400. It is given as a width because the slider is laid out flat and then turned a
    // quarter.
    const double len = inHeight - 50 > 400 ? 400 : inHeight - 50;
    auto s = ui::make<ui::Slider>(ui::Rect(0, 0, len, 45));
    s->setTransform(ui::AffineTransform::makeRotation(-M_PI / 2));
    s->setZPosition(1000);
    s->setCenter(ui::Point(centreX, inHeight / 2.0));
    s->setContinuous(true);
    s->setMinimumValue(min);
    s->setMaximumValue(max);
    s->setValue(value);
    s->setThumbTintColor(CustomColors::customColorBorders());
    s->setMinimumTrackTintColor(CustomColors::customColorBorders());
    s->setMaximumTrackTintColor(ui::Color::systemYellow());
    s->setBackgroundColor(CustomColors::customColorDarkModeLighter());
    s->setBorderColor(CustomColors::customColorBorders());
    s->setBorderWidth(iPhone6P ? 0.67 : 1.0);
    s->setCornerRadius(iPhone6P ? 3.33 : 5.0);
    s->setMasksToBounds(true);
    s->setAccessibilityIdentifier(name);
    s->addTarget(
        this, name, [this, action](ui::Control&) { (this->*action)(); }, ui::ValueChanged);
    return s;
}

// The three sliders stand side by side around the middle: at 0.25, 0.5 and 0.75 of the width in
// portrait, and closer together at 0.375, 0.5 and 0.625 otherwise. A width of 800 in landscape
// gives 300, 400 and 500.
void DisplayView::configZoomInSlider() {
    const double x = isPortrait(deviceOrientation) ? 0.25 * inWidth : 0.375 * inWidth;
    zoomInSlider =
        makeAdjustSlider(x, 1.0f, 3.0f, zoomInSliderValue, &DisplayView::zoomInSliderAction, "zoomInSlider");
}
// The value is a fraction of the view's width, not points, so the photo can be shifted by about a
// third of the view either way.
void DisplayView::configHorizAdjustSlider() {
    horizAdjustSlider = makeAdjustSlider(inWidth / 2.0, -0.333f, 0.333f, horizAdjustSliderValue,
                                         &DisplayView::horizAdjustSliderAction, "horizAdjustSlider");
}
void DisplayView::configVertAdjustSlider() {
    const double x = isPortrait(deviceOrientation) ? 0.75 * inWidth : 0.625 * inWidth;
    vertAdjustSlider = makeAdjustSlider(x, -0.333f, 0.333f, vertAdjustSliderValue,
                                        &DisplayView::vertAdjustSliderAction, "vertAdjustSlider");
}

// Can be called again: it replaces the photo view and the set number label. The new photo view
// starts at full size, and a zoom or shift still in force is put back by the next drawRect.
void DisplayView::configAll() {
    // Only the newest photo view shows photos and takes taps: the earlier
    // one of this view goes, with its recognisers.
    if (imageView) imageView->removeFromSuperview();
    if (setNumLabel) setNumLabel->removeFromSuperview();
    imageView = ui::make<ui::ImageView>(ui::Rect(0, 0, inWidth, inHeight));
    imageView->setUserInteractionEnabled(true);
    // The photo lies at 100, the set number at 101 and the controls at 1000, so the controls stay
    // above the photo whatever the order in which drawRect adds them.
    imageView->setZPosition(100);
    imageView->setBackgroundColor(CustomColors::customColorDarkModeLight());
    imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    imageView->setAccessibilityIdentifier("photoView");
    addSubview(imageView);

    // The recognisers belong to a view inside this one, so a strong pointer in their closures
    // would form a cycle and keep this view alive for ever.
    std::weak_ptr<DisplayView> weak = std::static_pointer_cast<DisplayView>(shared_from_this());
    singleTapGR = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto s = weak.lock()) s->singleTapDetected();
    });
    singleTapGR->numberOfTapsRequired = 1;
    doubleTapGR = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto s = weak.lock()) s->doubleTapDetected();
    });
    doubleTapGR->numberOfTapsRequired = 2;
    // Without this the first tap of a double tap would already count as a single tap and bring up
    // the sliders. The price is that a single tap is reported only after the double tap has
    // failed.
    singleTapGR->requireGestureRecognizerToFail(doubleTapGR);
    imageView->addGestureRecognizer(singleTapGR);
    imageView->addGestureRecognizer(doubleTapGR);

    // Only made here; drawRect adds it together with the timeline and refreshes its text from
    // setNum.
    setNumLabel = ui::make<ui::Label>(ui::Rect(0, 0, 40, 30));
    setNumLabel->setZPosition(101);
    setNumLabel->setCenter(ui::Point(40, inHeight * 0.8125));
    setNumLabel->setText(platform::str::format("%0d", setNum));
    setNumLabel->setTextColor(ui::Color::systemYellow());
    setNumLabel->setFont(ui::Font::withName("helveticaNeue-Bold", 15));
    setNumLabel->setTextAlignment(ui::TextAlignment::Center);
    setNumLabel->setBackgroundColor(CustomColors::customColorDarkModeLighter());
    setNumLabel->setAccessibilityIdentifier("setNumLabel");
}

// Stores the photo p, its number c (from 1), the count n, the rate r and whether controls are
// shown (u), then asks for a redraw. Photo 1 also does the work needed once per run: the bar's
// rebuild where iPhoneXstyle is set, and destFrameWidth, without which drawRect returns at once.
void DisplayView::updateDisplay(const ui::Image& p, std::int32_t c, std::int32_t n, std::int32_t r, bool,
                                bool u) {
    if (c == 1 && iPhoneXstyle) requestTransportBarRebuild();
    // A null image has width 0, so it never counts as a focus photo. That flag makes
    // singleTapDetected return before it adds the sliders.
    const double pw = p ? p.size().width : 0;
    focusPhotoDetected = pw == 1440 || pw == 1280;
    photoCntr = photoCntrFromVC = c;
    if (c == 1) destFrameWidth = static_cast<float>(frame().width());
    numOfPhotosToDisplay = n;
    showUIControls = u;
    fpsRate = r;
    image_0 = p;
    if (c == 1 && zoomedOrShifted()) updateImageViewSizeAndOrPos();
    requestRedraw();
}

void DisplayView::requestTransportBarRebuild() {
    // Photo 1 is often shown from a tap on the bar itself (go to the
    // beginning, step back): the bar and its buttons are replaced on the main
    // loop's next turn, after the button's action has returned.
    if (barRebuildPending_) return;
    // Several requests in the same turn of the main loop lead to a single rebuild. The closure
    // clears the flag, so a later photo 1 can ask again.
    barRebuildPending_ = true;
    std::weak_ptr<DisplayView> weak = std::static_pointer_cast<DisplayView>(shared_from_this());
    platform::dispatch::mainAsync([weak] {
        if (auto s = weak.lock()) {
            s->barRebuildPending_ = false;
            const bool playing = s->pbCtlrView && s->pbCtlrView->iconIsAtPause;
            s->configTransportBar(true);
            // The new bar shows what the old one showed at the moment it goes.
            s->pbCtlrView->configPlayResume(0, false, true, playing);
        }
    });
}

void DisplayView::requestRedraw() {
    // The redraw is queued before the window's refresh, so that one refresh
    // shows the new photo (not one for the old picture and one for the new).
    if (!redrawPending_) {
        redrawPending_ = true;
        std::weak_ptr<DisplayView> weak = std::static_pointer_cast<DisplayView>(shared_from_this());
        platform::dispatch::mainAsync([weak] {
            if (auto s = weak.lock()) {
                // Cleared before drawing, so that a request made from then on queues a redraw of
                // its own instead of being taken for this one.
                s->redrawPending_ = false;
                s->drawRect();
            }
        });
    }
    setNeedsDisplay();
}

// Brings the views in line with the stored state. It runs on the main loop some time after the
// request, so if two photos arrive in one turn only the newer one is drawn.
void DisplayView::drawRect() {
    if (destFrameWidth == 0) return;
    ++redrawCount_;
    if (imageView) imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    // Read before the end of this method sets showTrimAndMIPTimelineAndControls, so the first
    // redraw with controls still leaves the timeline out and the next one draws it.
    addCoreGraphicsTimeline = showTrimAndMIPTimelineAndControls;
    if (zoomedOrShifted()) updateImageViewSizeAndOrPos();
    if (imageView) imageView->setImage(image_0);
    if (addCoreGraphicsTimeline) {
        timelineImageView->setImage(getUpdatedTimelineImage());
        addSubview(timelineImageView);
        if (setNumLabel) {
            setNumLabel->setText(platform::str::format("%0d", setNum));
            addSubview(setNumLabel);
        }
        // The segment is kept off while the sliders are up. Its enables are worked out again at
        // each such redraw because they depend on the photo now shown.
        if (!slidersArePresented) {
            addSubview(timelineImageView);
            addSubview(usSegment);
            updateUserSelectedSegmentEnables(1);
        }
    }
    // The corner labels are placed and styled only for photo 1; for later photos just the text
    // changes. On a width of 390 the counter's centre is at 365, or at 345 with iPhoneXstyle.
    if (photoCntr == 1) {
        photoCntrLabel->setCenter(ui::Point(iPhoneXstyle ? inWidth - 45 : inWidth - 25, inHeight - 20));
        styleCornerLabel(*photoCntrLabel);
    }
    photoCntrLabel->setText(platform::str::format("%0d/%0d", photoCntrFromVC, numOfPhotosToDisplay));
    if (showUIControls) {
        if (!slidersArePresented) addSubview(pbCtlrView);
        if (photoCntr == 1) {
            fpsRateLabel->setCenter(ui::Point(iPhoneXstyle ? 45 : 25, inHeight - 20));
            styleCornerLabel(*fpsRateLabel);
        }
        fpsRateLabel->setText(platform::str::format("%0d", fpsRate));
        addSubview(fpsRateLabel);
        addSubview(photoCntrLabel);
        showTrimAndMIPTimelineAndControls = true;
        updateListOfFavoritesLabel();
    }
}

// The removal lasts only as long as showUIControls is false: a redraw with it set adds the labels
// again, and the bar too unless the sliders are up.
void DisplayView::cleanupUI() {
    if (pbCtlrView) pbCtlrView->removeFromSuperview();
    photoCntrLabel->removeFromSuperview();
    fpsRateLabel->removeFromSuperview();
}

// The command is passed on unchanged, and dropped if the delegate no longer exists.
void DisplayView::toDisplayViewFromPbCtlrView(PbCtlrView&, std::int32_t command) {
    if (auto d = delegate2.lock()) d->triggerDisplayVCWithPlaybackNum(command);
}

// The old timer is cancelled first, so the three seconds count from the last touch. Without that,
// a timer from an earlier touch would remove the sliders in the middle of a drag.
void DisplayView::restartSliderTimer() {
    zoomInSliderTimer.invalidate();
    std::weak_ptr<DisplayView> weak = std::static_pointer_cast<DisplayView>(shared_from_this());
    zoomInSliderTimer.schedule(3.0, [weak] {
        if (auto s = weak.lock()) s->removeTheSliders();
    });
}

void DisplayView::singleTapDetected() {
    slidersArePresented = true;
    restartSliderTimer();
    if (focusPhotoDetected) return;
    // Read again here because the stored value dates from the view's creation or from the last
    // tap.
    deviceOrientation = getInterfaceOrientation();
    if (!isPortrait(deviceOrientation)) {
        timelineImageView->removeFromSuperview();
        usSegment->removeFromSuperview();
        pbCtlrView->removeFromSuperview();
    }
    addSubview(zoomInSlider);
    addSubview(horizAdjustSlider);
    addSubview(vertAdjustSlider);
    requestRedraw();
}

// Back to the whole photo: zoom 1 and no offset. The stored values are set before the sliders, so
// an action that fired for the same value would return at its comparison.
void DisplayView::doubleTapDetected() {
    slidersArePresented = true;
    restartSliderTimer();
    zoomInSliderValue = 1.0f;
    zoomInSlider->setValue(1.0f);
    horizAdjustSliderValue = vertAdjustSliderValue = 0;
    horizAdjustSlider->setValue(0);
    vertAdjustSlider->setValue(0);
    imageOffsetX = imageOffsetY = 0;
    // Needed here because drawRect sets the frame only when zoomedOrShifted() holds, so it cannot
    // be relied on to bring back the full size.
    updateImageViewSizeAndOrPos();
    requestRedraw();
}

void DisplayView::zoomInSliderAction() {
    const float v = zoomInSlider->value();
    // An unchanged value neither redraws nor restarts the timer, so the sliders still go away on
    // time.
    if (v == zoomInSliderValue) return;
    zoomInSliderValue = v;
    restartSliderTimer();
    updateImageViewSizeAndOrPos();
    requestRedraw();
}

void DisplayView::horizAdjustSliderAction() {
    const float v = horizAdjustSlider->value();
    if (v == horizAdjustSliderValue) return;
    horizAdjustSliderValue = v;
    restartSliderTimer();
    // Turns the fraction into points: 0.2 on a width of 390 moves the photo 78 points to the
    // right.
    imageOffsetX = v * inWidth;
    updateImageViewSizeAndOrPos();
    requestRedraw();
}

void DisplayView::vertAdjustSliderAction() {
    const float v = vertAdjustSlider->value();
    if (v == vertAdjustSliderValue) return;
    vertAdjustSliderValue = v;
    restartSliderTimer();
    // Turns the fraction into points of height: -0.1 on a height of 800 moves the photo up by 80.
    imageOffsetY = v * inHeight;
    updateImageViewSizeAndOrPos();
    requestRedraw();
}

// Run by the timer. The flag is cleared first, and then the controls that a tap may have taken
// away are put back.
void DisplayView::removeTheSliders() {
    slidersArePresented = false;
    zoomInSlider->removeFromSuperview();
    horizAdjustSlider->removeFromSuperview();
    vertAdjustSlider->removeFromSuperview();
    addSubview(timelineImageView);
    addSubview(usSegment);
    addSubview(pbCtlrView);
}

// The offsets are the frame's origin, so zooming grows the photo view to the right and downwards
// from its top left corner. With a view of 390 by 800, zoom 2 and a horizontal offset of 78, the
// frame is (78, 0, 780, 1600).
void DisplayView::updateImageViewSizeAndOrPos() {
    if (!imageView) return;
    imageView->setFrame(
        ui::Rect(imageOffsetX, imageOffsetY, inWidth * zoomInSliderValue, inHeight * zoomInSliderValue));
}

// ---------------------------------------------------------------- trim and marks

void DisplayView::configUserSelectedSegment() {
    // The order of the titles is binding: userSelectedSegmentAction switches on these positions,
    // and updateUserSelectedSegmentEnables uses them as indices into the result of segmentEnables.
    usSegment = ui::make<ui::SegmentedControl>(std::vector<std::string>{
        "\u2523\uFE0E", "\u2605\uFE0E", "\u252B\uFE0E", " Reset ", " Apply ", " Save "});
    for (int mode : {0, 1}) {
        SegmentTitleAttributes a = getUserInterfaceAttributes(mode);
        usSegment->setTitleTextAttributes({a.font, a.foregroundColor},
                                          mode == 0 ? ui::StateNormal : ui::StateSelected);
    }
    usSegment->setSelectedSegmentTintColor(CustomColors::customColorSilver());
    usSegment->setTintColor(CustomColors::customColorText());
    usSegment->setBackgroundColor(CustomColors::customColorDarkModeLighter());
    usSegment->setZPosition(1000);
    usSegment->setBorderColor(CustomColors::customColorBorders());
    usSegment->setBorderWidth(iPhone6P ? 0.67 : 1.0);
    usSegment->setCornerRadius(iPhone6P ? 3.33 : 5.0);
    usSegment->setMasksToBounds(true);
    usSegment->setAccessibilityIdentifier("usSegment");
    usSegment->addTarget(
        this, "userSelectedSegmentAction", [this](ui::Control&) { userSelectedSegmentAction(); },
        ui::ValueChanged);
    const double w = trimSegmentItemWidth(inWidth);
    for (int i = 0; i < 6; ++i) usSegment->setWidth(w, i);
    usSegment->setFrame(ui::Rect(0, 0, w * 6, 30));
    // Stretches the control's height from 30 to 45 points around its centre; the width stays the
    // same.
    usSegment->setTransform(ui::AffineTransform::makeScale(1.0, 1.5));
    // With an orientation outside 1 to 4, such as 0 without a window, no centre is set and the
    // control stays where its frame put it.
    if (isPortrait(deviceOrientation))
        usSegment->setCenter(ui::Point(inWidth / 2.0, inHeight * 0.125));
    else if (deviceOrientation == 3 || deviceOrientation == 4)
        usSegment->setCenter(ui::Point(inWidth / 2.0, inHeight * 0.1875));
}

void DisplayView::configTimelineView() {
    // The width less 60, at most 362: a width of 390 gives 330, a width of 430 gives 362.
    const double w = inWidth - 60 > 362 ? 362 : inWidth - 60;
    timelineFrame = ui::Rect(0, 0, w, 30);
    timelineImageView = ui::make<ui::ImageView>(timelineFrame);
    timelineImageView->setZPosition(1000);
    timelineImageView->setCenter(ui::Point(inWidth / 2.0, inHeight * 0.0625));
    timelineImageView->setBackgroundColor(CustomColors::customColorDarkModeLighter());
    timelineImageView->setBorderColor(ui::Color::black());
    timelineImageView->setBorderWidth(iPhone6P ? 0.67 : 1);
    timelineImageView->setCornerRadius(iPhone6P ? 2 : 3);
    timelineImageView->setMasksToBounds(true);
    timelineImageView->setAccessibilityIdentifier("timeline");
}

void DisplayView::configListOfFavoritesLabel() {
    listOfFavoritesLabel = ui::make<ui::Label>(ui::Rect(0, 0, 300, 30));
    listOfFavoritesLabel->setZPosition(1000);
    // Leaves room for the segment above: at a height of 800 in portrait the segment ends at 122.5
    // and this label begins at 135.
    if (isPortrait(deviceOrientation))
        listOfFavoritesLabel->setCenter(ui::Point(inWidth / 2.0, inHeight * 0.1875));
    else if (deviceOrientation == 3 || deviceOrientation == 4)
        listOfFavoritesLabel->setCenter(ui::Point(inWidth / 2.0, inHeight * 0.3125));
    listOfFavoritesLabel->setTextColor(ui::Color::white());
    listOfFavoritesLabel->setFont(ui::Font::withName("helveticaNeue-Bold", 30));
    listOfFavoritesLabel->setTextAlignment(ui::TextAlignment::Center);
    listOfFavoritesLabel->setAccessibilityIdentifier("listOfFavoritesLabel");
    addSubview(listOfFavoritesLabel);
}

// The first three segments only note the number of the photo now shown; the delegate hears of the
// choices when Reset, Apply or Save is tapped.
void DisplayView::userSelectedSegmentAction() {
    const std::int32_t p = photoCntrFromVC;
    switch (usSegment->selectedSegmentIndex()) {
        case 0:
            usBegin = p;
            updateTrimBegin = true;
            updateUserSelectedSegmentEnables(1);
            break;
        case 1:
            usMIP = p;
            updateMIP = true;
            updateUserSelectedSegmentEnables(1);
            break;
        case 2:
            usEnd = p;
            updateTrimEnd = true;
            updateUserSelectedSegmentEnables(1);
            break;
        case 3:
            applyOrSaveTrimAndMIPChanges(kTrimReset);
            usSegment->setEnabled(false, 3);
            // Cleared after the delegate's call, which therefore still receives the old choices.
            // The redraw queued by that call runs later and draws the timeline without them.
            usBegin = usMIP = usEnd = kNotChosen;
            listOfFavoritesLabel->setText("");
            updateUserSelectedSegmentEnables(1);
            break;
        case 4:
            applyOrSaveTrimAndMIPChanges(kTrimApply);
            // Holds only until the next updateUserSelectedSegmentEnables, which sets all six
            // segments afresh.
            usSegment->setEnabled(false, 4);
            break;
        case 5:
            applyOrSaveTrimAndMIPChanges(kTrimSave);
            usSegment->setEnabled(false, 5);
            // Read after the delegate's call, so that a change it made to indexOfMip shows at
            // once.
            listOfFavoritesLabel->setText(favoritesLabelText(indexOfMip));
            break;
        default:
            break;
    }
}

// The argument is not used: the result depends only on the photo shown, the count and the three
// choices. ChosenValues takes begin, mark, end here, while the delegate's call takes begin, end,
// mark.
void DisplayView::updateUserSelectedSegmentEnables(std::int32_t) {
    const auto en =
        segmentEnables(photoCntrFromVC, numOfPhotosToDisplay, ChosenValues{usBegin, usMIP, usEnd});
    for (int i = 0; i < 6; ++i) usSegment->setEnabled(en[static_cast<std::size_t>(i)], i);
}

// Works out where the markers and the playhead stand and renders them into one image. Photo
// numbers start at 1 but timelineX is given an index from 0, hence the subtractions of 1.
ui::Image DisplayView::getUpdatedTimelineImage() {
    const double w = timelineFrame.width(), h = timelineFrame.height();
    const double m = iPhone6P ? 6.67 : 10;
    const double cy = h / 2;
    const std::int32_t n = numOfPhotosToDisplay;
    auto x = [&](std::int32_t i) { return timelineX(i, n, w, m); };
    const double xp = x(photoCntrFromVC - 1);
    auto setPoints = [&](ui::Point& lo, ui::Point& hi, double px) {
        lo = ui::Point(px, cy + m);
        hi = ui::Point(px, cy - m);
    };
    // A chosen begin, MIP or end stands at its own photo (not at the playhead
    // of the redraw, which may have moved on), in the set's current numbering:
    // after a Save with a trim the MIP stands where the trimmed set puts it.
    auto at = [&](std::int32_t photo) { return x(std::clamp(photo, 1, std::max(1, n)) - 1); };
    // Without a choice the begin stands at the left margin and the end at the right one, which
    // means the whole set.
    setPoints(bPoint_1, bPoint_2, usBegin == kNotChosen ? m : at(usBegin));
    setPoints(ePoint_1, ePoint_2, usEnd == kNotChosen ? w - m : at(usEnd));
    // A mark chosen in this view comes first, then the one in indexNumOfMIPFromDisplayVC; with
    // neither, the marker stands in the middle.
    if (usMIP == kNotChosen)
        setPoints(mipPoint_1, mipPoint_2,
                  indexNumOfMIPFromDisplayVC == kNone ? w / 2 : x(indexNumOfMIPFromDisplayVC - 1));
    else
        setPoints(mipPoint_1, mipPoint_2, at(usMIP));
    updateTrimBegin = updateTrimEnd = updateMIP = false;

    auto canvas = ui::make<TimelineCanvas>(ui::Rect(0, 0, w, h));
    canvas->m = m;
    canvas->cy = cy;
    canvas->w = w;
    canvas->xp = xp;
    canvas->markers.push_back({bPoint_1.x, bPoint_1.y, bPoint_2.y, CustomColors::customColorText()});
    canvas->markers.push_back({ePoint_1.x, ePoint_1.y, ePoint_2.y, CustomColors::customColorText()});
    canvas->markers.push_back({mipPoint_1.x, mipPoint_1.y, mipPoint_2.y, ui::Color::systemYellow()});
    for (std::int32_t s : indexOfMip)
        if (s != kNotChosen) canvas->markers.push_back({x(s), cy + m, cy - m, ui::Color::systemYellow()});
    // A reported scale of 0 falls back to 1, so that the image does not end up with no pixels.
    const double scale =
        platform::Device::current().screenScale > 0 ? platform::Device::current().screenScale : 1;
    return ui::renderToImage(*canvas, scale);
}

void DisplayView::applyOrSaveTrimAndMIPChanges(std::int32_t c) {
    // The order is begin, end, mark. All are plain integers, so the compiler would not notice a
    // swap.
    if (auto d = delegate4.lock())
        d->triggerDisplayVCWithApplyOrSaveTrimAndMIPChanges(c, usBegin, usEnd, usMIP);
    // The flag is looked at after the delegate's call and cleared, so one saved trim is handled
    // once. Begin and end are then dropped because they count in the numbering before the trim;
    // usMIP is kept.
    if (c == kTrimSave && trimWasSaved) {
        trimWasSaved = false;
        usBegin = usEnd = kNotChosen;
        timelineImageView->setImage(getUpdatedTimelineImage());
        photoCntrLabel->setText(platform::str::format("%0d/%0d", photoCntrFromVC, numOfPhotosToDisplay));
    }
    // The timeline is renewed at once here, while requestRedraw brings the rest up to date on the
    // main loop's next turn.
    if (c == kTrimReset) timelineImageView->setImage(getUpdatedTimelineImage());
    requestRedraw();
}

void DisplayView::updateListOfFavoritesLabel() {
    listOfFavoritesLabel->setText(favoritesLabelText(indexOfMip));
}

}  // namespace vd
