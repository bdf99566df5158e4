/*
 * Plays a set of photos in two stages: a first view with the opening photo and, for some sets, a
 * speed slider, then the playback itself. configPlayback lists the set's files, builds the first
 * view and warms up the prefetcher; a tap hands over to the engine, which calls back here to fetch
 * and show photos. A right swipe stops playback and rebuilds the first view, or leaves from there.
 * Trim and mark choices are gathered in engine.applied and saved through the delegate, which can
 * refuse during that call. updateUI must have made displayView before a set is configured.
 */
#include "player/DisplayVC.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <thread>
#include <cstdio>

#include "common/Palette.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/imageio/Decode.h"
#include "platform/imageio/Properties.h"
#include "platform/ui/Window.h"
#include "player/PlayerLogic.h"
#include "player/PortraitMatte.h"
#include "store/SetLists.h"

namespace vd {
namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace io = platform::imageio;
using namespace vd::player;

namespace {

bool isPortrait(std::int64_t o) {
    return o == 1 || o == 2;
}

// A scale of zero or less falls back to 1, as decodeForDisplay multiplies by it and would
// otherwise ask for an empty picture.
double screenScale() {
    double s = platform::Device::current().screenScale;
    return s > 0 ? s : 1.0;
}

// The slider's thumb: a round picture of 50 points in the application's colour.
ui::Image thumbImage() {
    // Drawn once on first use and shared afterwards, so the screen scale and colours of that
    // moment stay. The dot is 40 points wide with a radius of 20, hence a full circle with a
    // margin of 5.
    static ui::Image img = [] {
        auto v = ui::make<ui::View>(ui::Rect(0, 0, 50, 50));
        auto dot = ui::make<ui::View>(ui::Rect(5, 5, 40, 40));
        dot->setBackgroundColor(CustomColors::customColorAppIcon());
        dot->setCornerRadius(20);
        dot->setBorderColor(CustomColors::customColorBorders());
        dot->setBorderWidth(2);
        v->addSubview(dot);
        return ui::renderToImage(*v, screenScale());
    }();
    return img;
}

}  // namespace

// The playback's display link ticks at 60 Hz on every device, also on screens
// that refresh at 120 Hz: the frame intervals of the speeds count 60 Hz
// refreshes (interval 2 is 30 photos a second).
DisplayVC::DisplayVC(fs::path vududadoroDir)
    : pathToVududadoroDir(std::move(vududadoroDir)), engine(*this, kPlaybackRefreshRate) {}

DisplayVC::~DisplayVC() {
    // The engine holds a reference to this controller, so it is stopped before the members it
    // calls into are destroyed.
    engine.stop();
    sliderActionToSwipeGestureEnTimer.invalidate();
}

// Size in whole points: that of the first live window, or the device's when there is no window
// yet. A width of 390.5 becomes 390.
ui::Size DisplayVC::mainScreenSize() {
    if (ui::Window* w = ui::Window::mainWindow()) {
        ui::Size s = w->size();
        return ui::Size(std::trunc(s.width), std::trunc(s.height));
    }
    platform::DeviceProfile d = platform::Device::current();
    return ui::Size(std::trunc(d.screenWidth), std::trunc(d.screenHeight));
}

// Decodes a photo no larger than it is shown. A file of 4000 by 3200 with orientation 6 stands
// upright as 3200 by 4000; in a view of 400 by 800 points at scale 2 the fit is the smaller of
// 800/3200 and 1600/4000, so 0.25, and the limit is 800 by 1000 pixels. Unreadable properties or a
// failed decode give a null image.
ui::Image DisplayVC::decodeForDisplay(const fs::path& file, ui::Size pointSize, double thumbnailCoverage) {
    auto props = io::copyProperties(file);
    if (!props || props->pixelWidth <= 0 || props->pixelHeight <= 0) return {};
    // EXIF orientations 5 to 8 include a quarter turn, so width and height change places.
    const bool turned = props->orientation >= 5 && props->orientation <= 8;
    const int uprightW = turned ? props->pixelHeight : props->pixelWidth;
    const int uprightH = turned ? props->pixelWidth : props->pixelHeight;
    // The rectangle the photo takes when fitted into the view, in pixels.
    const double scale = screenScale();
    const double fit = std::min(std::max(pointSize.width, 1.0) * scale / uprightW,
                                std::max(pointSize.height, 1.0) * scale / uprightH);
    // The factor is capped at 1, so a small photo is not enlarged while decoding: 200 by 100 stays
    // 200 by 100. The lower bound of 1 keeps a very narrow photo from losing a side.
    const int maxW = std::max(1, static_cast<int>(std::ceil(uprightW * std::min(fit, 1.0))));
    const int maxH = std::max(1, static_cast<int>(std::ceil(uprightH * std::min(fit, 1.0))));
    io::DecodeOptions o;
    o.layout = io::PixelLayout::BGRX;  // opaque: the shown image's own format
    o.thumbnailCoverage = thumbnailCoverage;
    // Decoded straight into the image that is shown.
    ui::ImageBuffer buffer(0, 0);
    int decodedWidth = 0;
    const bool ok = io::decodeImageScaledInto(file, maxW, maxH, o,
                                              [&](int w, int h, std::size_t* stride) -> std::uint8_t* {
                                                  buffer = ui::ImageBuffer(w, h);
                                                  if (buffer.isNull()) return nullptr;
                                                  decodedWidth = w;
                                                  *stride = buffer.bytesPerRow();
                                                  return buffer.pixels();
                                              });
    if (!ok || buffer.isNull() || decodedWidth <= 0) return {};
    // The image keeps the photo's own size in points (as a photo read from
    // a file has), whatever size it was decoded at.
    return buffer.toImage(static_cast<double>(decodedWidth) / uprightW);
}

// ---------------------------------------------------------------- life cycle

void DisplayVC::loadView() {
    platform::DeviceProfile d = platform::Device::current();
    const double longer = std::max(std::trunc(d.screenWidth), std::trunc(d.screenHeight));
    // Chooses the thinner borders and tighter spacing used further down. It holds for every screen
    // of scale 3, and at scale 2 for a longer side of 896 points.
    iPhone6P = d.screenScale == 3.0 || (d.screenScale == 2.0 && longer == 896);
    // Creates displayView, so it has to run before the lines that write to it.
    updateUI(0);
    engine.applied.reset();
    displayView->indexNumOfMIPFromDisplayVC = kNone;
    engine.triggerMIPCheck = true;
    inViewOne = true;
    inViewTwo = false;
}

void DisplayVC::viewDidLoad() {
    engine.ctAction = 0;
    engine.photoCntr = 0;
    engine.timerInvalidated = true;
}

// Turning the device goes back to the first stage. The engine is stopped in the alongside block
// and the view tidied in the completion. Both hold the controller weakly, so a block that outlives
// it does nothing.
void DisplayVC::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& c) {
    inViewOne = true;
    inViewTwo = false;
    ViewController::viewWillTransitionToSize(size, c);
    std::weak_ptr<DisplayVC> weak = std::static_pointer_cast<DisplayVC>(shared_from_this());
    c.animateAlongsideTransition(
        [weak] {
            if (auto s = weak.lock()) s->engine.stop();
        },
        [weak] {
            if (auto s = weak.lock())
                if (s->displayView) s->displayView->cleanupUI();
        });
}

void DisplayVC::updateUI(std::int32_t) {
    deviceOrientation = DisplayView::getInterfaceOrientation();
    const ui::Size screen = mainScreenSize();
    // Keeps the old view alive after the member is replaced, because its superview and its place
    // there are needed below.
    auto old = displayView;
    displayView = DisplayView::create(ui::Rect(0, 0, screen.width, screen.height));
    displayView->setAccessibilityIdentifier("displayView");
    displayView->iPhoneXstyle = iPhoneXstyle;
    // shared_from_this needs a controller already held by a shared_ptr, so none of this can run
    // from the constructor.
    auto self = std::static_pointer_cast<DisplayVC>(shared_from_this());
    displayView->delegate2 = self;
    displayView->delegate4 = self;
    // The new view takes the old one's place in the home scroll view.
    ui::ViewPtr parent = old ? old->superview() : nullptr;
    setView(displayView);
    if (parent) {
        // The new view goes in before the old one comes out, since the old one marks the position.
        // On the first call there is no parent, and whoever shows the controller adds the view.
        parent->insertSubviewAbove(displayView, old);
        old->removeFromSuperview();
    }
    // These sizes are the base for the lower view, the slider and the size of decoded photos, so
    // they are read again for each new view.
    inWidth = static_cast<float>(displayView->bounds().width());
    inHeight = static_cast<float>(displayView->bounds().height());
    engine.resetState();
    engine.applied.bothBeginAndEndUpdated = engine.applied.onlyBeginUpdated = engine.applied.onlyEndUpdated =
        engine.applied.usePostTrimNums = false;
    // Vertical centre of the slider: 700 in a portrait view 800 high, 325 in a landscape view 400
    // high.
    heightOfSlider = isPortrait(deviceOrientation) ? inHeight * 0.875f : inHeight * 0.8125f;
    configGestureRecognizers();
}

void DisplayVC::configGestureRecognizers() {
    displayView->setUserInteractionEnabled(true);
    // The view owns the recogniser and the controller owns the view, so a strong capture would
    // form a cycle that is never freed.
    std::weak_ptr<DisplayVC> weak = std::static_pointer_cast<DisplayVC>(shared_from_this());
    singleTapGR = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& g) {
        if (auto s = weak.lock()) s->singleTapDetected(g);
    });
    singleTapGR->numberOfTapsRequired = 1;
    displayView->addGestureRecognizer(singleTapGR);
}

// ---------------------------------------------------------------- loading a set

void DisplayVC::configPlayback(const std::string& subDir) {
    // Loads a set in dependent steps. The file list comes first, because the photo count, the
    // prefetcher and the first view are built from it; the orientation is read before the mattes,
    // which are turned by it. An empty set still gets a lower view, without a photo.
    nameOfSubDir = subDir;
    deviceOrientation = DisplayView::getInterfaceOrientation();
    pathToVududadorOubDir = pathToVududadoroDir / nameOfSubDir;
    reloadListOfFiles();
    configNumOfPhotosToDisplay();
    // The photos after the first are decoded while the first one is, for the first view.
    if (listOfFilesInDocsDir.size() > 1) ensurePrefetcher().warmUp(1);
    configLowerView();

    // Upright unless the first photo can be read and says otherwise, so the value of an earlier
    // set does not carry over.
    metadataOrientation = 1;
    std::int32_t kindAndNumber = 0;
    if (!listOfFilesInDocsDir.empty()) {
        // The number is the third part of the first file's name between underscores. A name with
        // fewer parts leaves it at 0, and no mattes are looked for.
        auto parts = platform::str::components(listOfFilesInDocsDir.front(), "_");
        if (parts.size() >= 3) kindAndNumber = platform::str::intValue(parts[2]);
        if (auto props = io::copyProperties(entryPath(0))) metadataOrientation = props->orientation;
    }
    // Files are searched for mattes only when the number is 101, as that reads every photo in the
    // set. The RGB/PEM control appears if at least one has a matte.
    if (kindAndNumber == 101 && genListOfPortraitEffectsMatteImages()) configRgbPemSegment(true);
    // The first photos of a playback are decoded while the first view is shown.
    if (!listOfFilesInDocsDir.empty()) ensurePrefetcher().warmUp(0);
}

void DisplayVC::reloadListOfFiles() {
    // The same listing the set store numbers the photos by.
    std::vector<std::string> names;
    for (const fs::path& p : getPhotosOfSet(pathToVududadorOubDir)) names.push_back(p.filename().string());
    listOfFilesInDocsDir = getSortedListOfFiles(std::move(names));
    // The prefetcher knows photos by their position in the list, so its pictures would belong to
    // the wrong entries after a reload. The next ensurePrefetcher() makes a new one.
    prefetcher.reset();
}

void DisplayVC::configNumOfPhotosToDisplay() {
    engine.numOfPhotosToDisplayCT = entryCount();
}

fs::path DisplayVC::entryPath(std::size_t i) const {
    // The index counts from 0, while the engine's photo numbers count from 1. An index past the
    // end throws rather than giving a wrong path.
    return pathToVududadorOubDir / listOfFilesInDocsDir.at(i);
}

void DisplayVC::configLowerView() {
    // Called again for each set, so the earlier lower view goes first and does not stay beneath
    // the new one.
    if (lowerView) lowerView->removeFromSuperview();
    lowerView = ui::make<ui::View>(ui::Rect(0, 0, inWidth, inHeight));
    lowerView->setBackgroundColor(CustomColors::customColorDarkModeLight());
    lowerView->setAccessibilityIdentifier("lowerView");
    displayView->addSubview(lowerView);
    // Decoded here on the calling thread, so the first photo is ready when the view appears.
    // Without files the image stays null.
    image = listOfFilesInDocsDir.empty() ? ui::Image()
                                         : decodeForDisplay(entryPath(0), ui::Size(inWidth, inHeight));
    // Playback starts with the same picture (for a HEIC photo the whole photo
    // rather than its thumbnail: the same photo, fitted to the same view).
    if (!image.isNull()) ensurePrefetcher().offer(0, image);
    initPhotoIV = ui::make<ui::ImageView>(ui::Rect(0, 0, inWidth, inHeight));
    initPhotoIV->setBackgroundColor(colorWithHSB(0.0, 0.0, 0.1, 1.0));
    initPhotoIV->setContentMode(ui::ContentMode::ScaleAspectFit);
    initPhotoIV->setImage(image);
    initPhotoIV->setAccessibilityIdentifier("initPhotoIV");
    lowerView->addSubview(initPhotoIV);
    configInitSpeedSelSlider();
}

// Works out the starting speed from the first file's name and the number of photos, and shows the
// slider when that speed calls for one. The back swipe is set up in either case.
void DisplayVC::configInitSpeedSelSlider() {
    if (initSpeedSelSlider) initSpeedSelSlider->removeFromSuperview();
    if (initSpeedSelLabel) initSpeedSelLabel->removeFromSuperview();
    // Reset even when no slider follows, so playbackWillStart does not handle controls of an
    // earlier set.
    initSpeedSelSlider.reset();
    initSpeedSelLabel.reset();
    const std::int32_t n = entryCount();
    const InitialSpeed speed =
        initialSpeedFor(listOfFilesInDocsDir.empty() ? std::string() : listOfFilesInDocsDir.front(), n);
    initSpeedSel = speed.initSpeedSel;
    if (!speed.showSlider) {
        configSwipeGestureRecognizers(2);
        return;
    }
    // 30 points free on each side, but at most 362 wide: a view of 375 gives 315, a view of 800
    // gives 362.
    const double w = inWidth - 60 < 362 ? inWidth - 60 : 362;
    initSpeedSelSlider = ui::make<ui::Slider>(ui::Rect(0, 0, w, 50));
    initSpeedSelSlider->setCenter(ui::Point(inWidth / 2.0, heightOfSlider));
    // The slider belongs to this controller through the lower view, so its action holds the
    // controller weakly.
    std::weak_ptr<DisplayVC> weak = std::static_pointer_cast<DisplayVC>(shared_from_this());
    initSpeedSelSlider->addTarget(
        this, "initSpeedSelSliderAction",
        [weak](ui::Control&) {
            if (auto s = weak.lock()) s->initSpeedSelSliderAction();
        },
        ui::ValueChanged);
    initSpeedSelSlider->setThumbImage(thumbImage());
    initSpeedSelSlider->setMinimumValue(0.0f);
    // The slider runs from 0 to 0.3 and not in photos per second; speedForSliderValue turns a
    // position into the speed.
    initSpeedSelSlider->setMaximumValue(0.3f);
    initSpeedSelSlider->setContinuous(true);
    initSpeedSelSlider->setMinimumTrackTintColor(CustomColors::customColorAppIcon());
    initSpeedSelSlider->setBackgroundColor(CustomColors::customColorCameraLight());
    initSpeedSelSlider->setMaximumTrackTintColor(ui::Color::black());
    initSpeedSelSlider->setBorderColor(ui::Color::black());
    initSpeedSelSlider->setBorderWidth(iPhone6P ? 0.67 : 1.0);
    initSpeedSelSlider->setCornerRadius(iPhone6P ? 3.33 : 5.0);
    initSpeedSelSlider->setMasksToBounds(true);
    initSpeedSelSlider->setAccessibilityIdentifier("initSpeedSelSlider");

    const double side = iPhone6P ? 30 : 45;
    initSpeedSelLabel = ui::make<ui::Label>(ui::Rect(0, 0, side, side));
    // The label sits above the middle of the slider, 50 or 62.5 points from centre to centre
    // depending on the screen.
    initSpeedSelLabel->setCenter(ui::Point(inWidth / 2.0, heightOfSlider - (iPhone6P ? 50 : 62.5)));
    initSpeedSelLabel->setTextColor(ui::Color::white());
    initSpeedSelLabel->setFont(ui::Font::withName("helveticaNeue-Bold", 20));
    initSpeedSelLabel->setTextAlignment(ui::TextAlignment::Center);
    initSpeedSelLabel->setBackgroundColor(CustomColors::customColorDarkModeLight());
    initSpeedSelLabel->setBorderColor(CustomColors::customColorBorders());
    initSpeedSelLabel->setBorderWidth(iPhone6P ? 1.0 : 1.5);
    initSpeedSelLabel->setCornerRadius(iPhone6P ? 3.33 : 5.0);
    initSpeedSelLabel->setMasksToBounds(true);
    initSpeedSelLabel->setAccessibilityIdentifier("initSpeedSelLabel");

    // Set after the limits, so the starting value is placed within the range from 0 to 0.3.
    initSpeedSelSlider->setValue(speed.sliderValue);
    initSpeedSelLabel->setText(platform::str::format("%0d", initSpeedSel));
    configSwipeGestureRecognizers(2);
    lowerView->addSubview(initSpeedSelLabel);
    lowerView->addSubview(initSpeedSelSlider);
}

void DisplayVC::initSpeedSelSliderAction() {
    // While the thumb is being dragged, the swipe is off, otherwise a drag to the right could
    // close the player.
    if (swipeRight) displayView->removeGestureRecognizer(swipeRight);
    initSpeedSel = speedForSliderValue(initSpeedSelSlider->value());
    initSpeedSelLabel->setText(platform::str::format("%0d", initSpeedSel));
    // Each change restarts the wait, so the swipe returns 0.25 seconds after the last movement and
    // not in the middle of a drag.
    sliderActionToSwipeGestureEnTimer.invalidate();
    std::weak_ptr<DisplayVC> weak = std::static_pointer_cast<DisplayVC>(shared_from_this());
    sliderActionToSwipeGestureEnTimer.schedule(0.25, [weak] {
        if (auto s = weak.lock()) s->reEnableEditorViewSwipeGestures();
    });
}

void DisplayVC::reEnableEditorViewSwipeGestures() {
    sliderActionToSwipeGestureEnTimer.invalidate();
    configSwipeGestureRecognizers(2);
}

// Puts the back swipe on the display view for n equal to 2; with another value it only takes it
// off. The old recogniser is removed first, so repeated calls leave a single one.
void DisplayVC::configSwipeGestureRecognizers(std::int32_t n) {
    if (swipeRight) displayView->removeGestureRecognizer(swipeRight);
    swipeRight.reset();
    if (n == 2) {
        std::weak_ptr<DisplayVC> weak = std::static_pointer_cast<DisplayVC>(shared_from_this());
        swipeRight = std::make_shared<ui::SwipeGestureRecognizer>([weak](ui::GestureRecognizer&) {
            if (auto s = weak.lock()) s->editorSwipeRight();
        });
        swipeRight->direction = ui::SwipeRight;
        swipeRight->numberOfTouchesRequired = 1;
        displayView->addGestureRecognizer(swipeRight);
    }
    // The photo covers the view, so touches on it are let in and can reach the recognisers of the
    // display view above it in the tree.
    if (initPhotoIV) initPhotoIV->setUserInteractionEnabled(true);
}

void DisplayVC::singleTapDetected(ui::GestureRecognizer& g) {
    // A tap starts playback from the first stage alone; while playing, this recogniser does
    // nothing.
    if (g.state() == ui::GestureState::Ended && inViewOne) playButtonAction();
}

void DisplayVC::playButtonAction() {
    inViewOne = false;
    inViewTwo = true;
    // The engine wants refreshes per photo, not photos per second: 30 gives 2 and 7 gives 8, as
    // the division drops the rest. A speed that is not positive counts as 2, which gives 30.
    engine.ctAction = 60 / (initSpeedSel > 0 ? initSpeedSel : 2);
    engine.startPlayback(engine.ctAction);
}

// The same swipe means leave in the first stage and back to the first stage during playback.
void DisplayVC::editorSwipeRight() {
    if (inViewOne && !inViewTwo) {
        // Drops the mattes first, as their pictures are of no use once the player is closed.
        for (auto& m : matteImage) m = ui::Image();
        if (swipeRight) displayView->removeGestureRecognizer(swipeRight);
        // Closing drops the player with the view whose recogniser is calling
        // us: keep it all until the main loop's next turn.
        platform::dispatch::mainAsync([keep = shared_from_this()] {});
        report(kNavBackLeave);
    } else if (!inViewOne && inViewTwo) {
        // Stopped before updateUI replaces displayView, so the engine does not go on drawing while
        // the views are exchanged.
        engine.stop();
        inViewOne = true;
        inViewTwo = false;
        // The order matters: configPlayback adds its lower view and the swipe to the display view
        // that updateUI has just made.
        updateUI(1);
        configPlayback(nameOfSubDir);
    }
}

void DisplayVC::report(std::int32_t code) {
    // A direct call, so whatever the delegate does, including a call to saveWasRefused, has
    // happened when this returns. Without a delegate nothing is reported.
    if (auto d = delegate.lock()) d->triggerContainerVCWithNavBack(code);
}

// ---------------------------------------------------------------- the engine's host

void DisplayVC::playbackWillStart() {
    // The engine calls this before the first photo. The controls and the still picture leave the
    // lower view, then the display view builds its playback parts.
    if (initSpeedSelSlider) initSpeedSelSlider->removeFromSuperview();
    if (initSpeedSelLabel) initSpeedSelLabel->removeFromSuperview();
    if (initPhotoIV) initPhotoIV->removeFromSuperview();
    displayView->configAll();
    auto parts = platform::str::components(nameOfSubDir, "_");
    // The set number is the second part of the folder name: a name of the form x_12 gives 12, and
    // a name without an underscore gives 0.
    displayView->setNum = parts.size() >= 2 ? platform::str::intValue(parts[1]) : 0;
}

// Makes the prefetcher on first need and again when the view size has changed, since its photos
// are decoded to fit one size. The caller gets a reference that lasts until the next reload or
// size change.
player::PhotoPrefetcher& DisplayVC::ensurePrefetcher() {
    const ui::Size size(inWidth, inHeight);
    if (!prefetcher || prefetchSize.width != size.width || prefetchSize.height != size.height) {
        // A HEIC thumbnail takes several times a JPEG photo's decode: more
        // workers keep up. On a machine busy with other work each worker gets
        // a share of a core only, so HEIC takes nearly one per core.
        std::string ext = listOfFilesInDocsDir.empty() ? std::string()
                                                       : fs::path(listOfFilesInDocsDir.front()).extension().string();
        // The cast to unsigned char is required, because tolower is undefined for negative values.
        // It also makes .HEIC and .heic the same.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        const bool heic = ext == ".heic";
        // hardware_concurrency may return 0 when the number is not known; the lower bound of 1
        // keeps cores - 1 from wrapping round to a huge value.
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        // With 8 cores HEIC gets 7 workers and other formats 4. With 2 cores both get 2, and with
        // 32 cores the limits are 16 and 4.
        const std::size_t workers =
            heic ? std::clamp<std::size_t>(cores - 1, 2, 16) : std::clamp<std::size_t>(cores / 2, 2, 4);
        prefetcher = std::make_unique<player::PhotoPrefetcher>(
            [size](const fs::path& file) { return decodeForDisplay(file, size, kPlaybackThumbnailCoverage); },
            0, workers);
        std::vector<fs::path> photos;
        photos.reserve(listOfFilesInDocsDir.size());
        for (std::size_t i = 0; i < listOfFilesInDocsDir.size(); ++i) photos.push_back(entryPath(i));
        prefetcher->setPhotos(std::move(photos));
        prefetchSize = size;
    }
    return *prefetcher;
}

ui::Image DisplayVC::fetchImage(std::int32_t index) {
    // The index counts from 0. Out of range gives a null image, so entryPath() is not reached with
    // an index it would throw on.
    if (index < 0 || static_cast<std::size_t>(index) >= listOfFilesInDocsDir.size()) return {};
    return ensurePrefetcher().take(static_cast<std::size_t>(index));
}

void DisplayVC::showPhoto(const ui::Image& img, std::int32_t c, std::int32_t n, std::int32_t fps) {
    displayView->updateDisplay(img, c, n, fps, false, true);
}

void DisplayVC::setTransportPaused() {
    // The transport bar exists only once playback has built it, so a call before that is ignored.
    if (displayView && displayView->pbCtlrView)
        displayView->pbCtlrView->configPlayResume(2, false, true, false);
}

void DisplayVC::triggerDisplayVCWithPlaybackNum(std::int32_t command) {
    engine.triggerDisplayVCWithPlaybackNum(command);
}

// ---------------------------------------------------------------- trim and marks

void DisplayVC::checkForMIP() {
    // Reads the marks from the files and copies the result to the display view as well, so both
    // show the same state. Run it again after anything that changes the marks or the number of
    // photos.
    std::vector<fs::path> photos;
    photos.reserve(listOfFilesInDocsDir.size());
    for (std::size_t i = 0; i < listOfFilesInDocsDir.size(); ++i) photos.push_back(entryPath(i));
    // The qualifier is needed: without it the name would find this member function itself.
    MarkScan s = player::checkForMIP(photos, engine.numOfPhotosToDisplayCT);
    arrayOfMips = s.arrayOfMips;
    indexNumOfMIP = s.indexNumOfMIP;
    displayView->indexOfMip = s.slots;
    displayView->indexNumOfMIPFromDisplayVC = s.indexNumOfMIPFromDisplayVC;
}

// Entry point for the trim controls: c is the command, and b, e and m are begin, end and mark,
// with kNotChosen for those left alone. Apply keeps the choices in engine.applied, save also hands
// them to the delegate, and reset clears them. Other commands do nothing.
void DisplayVC::triggerDisplayVCWithApplyOrSaveTrimAndMIPChanges(std::int32_t c, std::int32_t b,
                                                                 std::int32_t e, std::int32_t m) {
    AppliedTrim& a = engine.applied;
    if (c == kTrimReset) {
        a.reset();
        displayView->indexOfMip.fill(kNotChosen);
        engine.stop();
    } else if (c == kTrimApply || c == kTrimSave) {
        // False means that the save was already dealt with, so neither the counter nor the flags
        // may be touched again.
        if (!takeTrimChoices(c, b, e, m)) return;
    } else {
        return;
    }
    // Playback goes on from the new begin. If just an end was applied, it starts again at photo 1,
    // as the current photo may lie past that end.
    if (a.usBegin != kNone)
        engine.photoCntr = a.usBegin;
    else if (c == kTrimApply && a.usEnd != kNone)
        engine.photoCntr = 1;
    // The flags are derived from begin, end and mark, so they are renewed once all three are
    // settled and before a save reads them.
    a.refreshFlags();

    if (c == kTrimSave) {
        saveTrimAndMark();
        return;
    }
    if (c == kTrimReset) {
        // The first scan finds out whether the files carry a mark, and the delegate is asked to
        // clear it if so. The second scan takes over what the files say after that.
        checkForMIP();
        if (indexNumOfMIP != kNotChosen && indexNumOfMIP != kNone) report(kNavBackClearMarks);
        checkForMIP();
    }
}

// The chosen begin, end and mark over the applied ones (kNotChosen keeps
// one). False when a save would keep too few photos: the mark alone, when
// valid, was saved instead and nothing else is to be done.
bool DisplayVC::takeTrimChoices(std::int32_t c, std::int32_t b, std::int32_t e, std::int32_t m) {
    AppliedTrim& a = engine.applied;
    // Tried out on a copy, so a save that is turned down leaves the applied begin and end as they
    // were.
    AppliedTrim merged = a;
    if (b != kNotChosen) merged.usBegin = b;
    if (e != kNotChosen) merged.usEnd = e;
    if (m != kNotChosen) merged.usMIP = m;
    // Only a save is checked for the number of photos left, because apply leaves the files alone.
    if (c == kTrimSave && !trimKeepsEnough(engine.numOfPhotosToDisplayCT, merged.usBegin, merged.usEnd)) {
        saveMarkWithoutTrim(merged.usMIP);
        return false;
    }
    a.usBegin = merged.usBegin;
    a.usEnd = merged.usEnd;
    a.usMIP = merged.usMIP;
    if (c == kTrimApply) engine.stop();
    return true;
}

// A set keeps at least two photos: fewer would drop the whole set. A mark
// that is valid on its own is saved without the trim.
void DisplayVC::saveMarkWithoutTrim(std::int32_t mip) {
    AppliedTrim& a = engine.applied;
    bool markSaved = false;
    if (markIsValid(mip)) {
        // The trim is set aside while the delegate saves, so it sees the mark alone, and is put
        // back afterwards. The new mark stays applied.
        const std::int32_t begin = a.usBegin, end = a.usEnd;
        a.usBegin = a.usEnd = kNone;
        a.usMIP = mip;
        // Cleared before the report, because a refusal arrives through saveWasRefused during that
        // call and is read right after it.
        saveRefused_ = false;
        report(kNavBackSave);
        markSaved = !saveRefused_;
        a.usBegin = begin;
        a.usEnd = end;
        a.refreshFlags();
        checkForMIP();
    }
    // Runs for an invalid mark too: the message then says that nothing was saved.
    showSaveRefused(markSaved);
}

// The applied trim and mark handed over to be saved; after a saved trim the
// set is renumbered from its first photo.
void DisplayVC::saveTrimAndMark() {
    AppliedTrim& a = engine.applied;
    // Copies, because the applied values are cleared below while the marks still have to be
    // renumbered with them.
    const std::int32_t begin = a.usBegin, end = a.usEnd;
    const bool trimmed = a.hasTrim();
    saveRefused_ = false;
    report(kNavBackSave);
    if (saveRefused_) {
        // The set on disk no longer allows the trim: it stays applied, unsaved.
        checkForMIP();
        return;
    }
    if (trimmed) {
        // Read after the delegate has returned, so that it reflects the list as the save left it.
        const std::int32_t n = entryCount();
        engine.numOfPhotosToDisplayCT = n;
        // The mark follows its photo into the new numbering.
        if (a.usMIP != kNone) a.usMIP = renumberAfterTrim(a.usMIP, begin, end, kNone);
        // kNotChosen means that no mark has been picked in the view, and that must stay as it is
        // rather than be renumbered.
        if (displayView->usMIP != kNotChosen)
            displayView->usMIP = renumberAfterTrim(displayView->usMIP, begin, end, kNotChosen);
        // The saved photos are now the whole set. Keeping begin and end would cut the shortened
        // set a second time.
        a.usBegin = a.usEnd = kNone;
        a.refreshFlags();
        engine.photoCntr = 1;
        // Counter, count and begin are held by both the engine and the view, so the view gets the
        // same values and the two do not drift apart.
        displayView->photoCntrFromVC = 1;
        displayView->numOfPhotosToDisplay = n;
        displayView->photoCntr = 1;
        displayView->trimWasSaved = true;
        // The counter says photo 1 of the trimmed set: show that photo, not
        // the one of the old numbering that happened to be on screen.
        engine.showPhotoAt(1);
    }
    checkForMIP();
}

bool DisplayVC::markIsValid(std::int32_t mip) const {
    // Marks count from 1: in a set of 10 photos 1 and 10 are valid, 0 and 11 are not. The two
    // special values are ruled out by name, whatever numbers they have.
    return mip != kNone && mip != kNotChosen && mip >= 1 && mip <= engine.numOfPhotosToDisplayCT;
}

void DisplayVC::saveWasRefused(bool markSaved) {
    // The methods that save look at this flag as soon as report() returns, so the refusal has to
    // come during that call.
    saveRefused_ = true;
    showSaveRefused(markSaved);
}

void DisplayVC::showSaveRefused(bool markSaved) {
    const std::string line =
        markSaved ? platform::str::format("Mark saved; a trim must keep at least %d photos", kMinPhotosAfterTrim)
                  : platform::str::format("Not saved: a trim must keep at least %d photos", kMinPhotosAfterTrim);
    VD_LOG(platform::log::kLogPlayer, Warning, "%s", line.c_str());
    // An earlier message is closed first, so repeated refusals do not pile up alerts.
    if (saveRefusedAC && saveRefusedAC->isPresented()) saveRefusedAC->dismissViewControllerAnimated(false);
    saveRefusedAC = ui::AlertController::alertControllerWithTitle(line, "", ui::AlertControllerStyle::Alert);
    saveRefusedAC->addAction(ui::AlertAction::actionWithTitle("OK", ui::AlertActionStyle::Default));
    // Presenting needs a window. Without one the message is still in the log.
    if (window()) presentViewController(saveRefusedAC, false);
}

// ---------------------------------------------------------------- portrait sets

bool DisplayVC::genListOfPortraitEffectsMatteImages() {
    // Goes through the whole set and reports whether any photo has a matte. Positions that fit in
    // matteImage keep their own index, so a photo without a matte leaves a null image there and
    // does not shift the others.
    bool found = false;
    for (auto& m : matteImage) m = ui::Image();
    for (std::size_t i = 0; i < listOfFilesInDocsDir.size(); ++i) {
        auto matte = readPortraitEffectsMatte(entryPath(i));
        if (!matte) continue;
        found = true;
        // All mattes are turned by the orientation of the first photo, which configPlayback has
        // read before.
        if (i < matteImage.size()) matteImage[i] = orientedMatteImage(*matte, metadataOrientation);
    }
    return found;
}

void DisplayVC::configRgbPemSegment(bool onPlayerView) {
    // The control starts again on the photo, and an earlier one is removed, as this runs for each
    // set that has mattes.
    rgbPemSegMode = 0;
    if (rgbPemSeg) rgbPemSeg->removeFromSuperview();
    rgbPemSeg = ui::make<ui::SegmentedControl>(std::vector<std::string>{"RGB", "PEM", "Portrait Vuzad"});
    std::weak_ptr<DisplayVC> weak = std::static_pointer_cast<DisplayVC>(shared_from_this());
    rgbPemSeg->addTarget(
        this, "rgbPemSegmentAction",
        [weak](ui::Control&) {
            if (auto s = weak.lock()) s->rgbPemSegmentAction();
        },
        ui::ValueChanged);
    // Mode 0 gives the look of the segments not chosen, mode 1 that of the chosen one.
    for (int mode : {0, 1}) {
        SegmentTitleAttributes a = getUserInterfaceAttributes(mode);
        rgbPemSeg->setTitleTextAttributes({a.font, a.foregroundColor},
                                          mode == 0 ? ui::StateNormal : ui::StateSelected);
    }
    rgbPemSeg->setSelectedSegmentTintColor(CustomColors::customColorSilver());
    rgbPemSeg->setBackgroundColor(CustomColors::customColorDarkModeLighter());
    rgbPemSeg->setBorderColor(CustomColors::customColorBorders());
    rgbPemSeg->setBorderWidth(iPhone6P ? 0.67 : 1.0);
    rgbPemSeg->setCornerRadius(iPhone6P ? 3.3 : 5.0);
    rgbPemSeg->setMasksToBounds(true);
    const double w = matteSegmentItemWidth(inWidth);
    for (int i = 0; i < 3; ++i) rgbPemSeg->setWidth(w, i);
    rgbPemSeg->setFrame(ui::Rect(0, 0, w * 3, 30));
    rgbPemSeg->setCenter(ui::Point(displayView->bounds().width() / 2, 95));
    // Stretches the control from 30 to 45 points in height about its centre. With the centre at 95
    // it covers 72.5 to 117.5. The frame is set before this, as it would no longer be the plain
    // size afterwards.
    rgbPemSeg->setTransform(ui::AffineTransform::makeScale(1.0, 1.5));
    rgbPemSeg->setEnabled(true, 0);
    rgbPemSeg->setEnabled(true, 1);
    rgbPemSeg->setEnabled(false, 2);
    rgbPemSeg->setTintColor(ui::Color::white());
    // Keeps the control in front of the photo, whatever order the views are added in.
    rgbPemSeg->setZPosition(1000);
    rgbPemSeg->setAccessibilityIdentifier("rgbPemSeg");
    if (onPlayerView)
        displayView->addSubview(rgbPemSeg);
    else
        lowerView->addSubview(rgbPemSeg);
}

void DisplayVC::rgbPemSegmentAction() {
    switch (rgbPemSeg->selectedSegmentIndex()) {
        case 0:
            rgbPemSegMode = 0;
            // The photo is the picture kept from configLowerView, so switching back decodes
            // nothing.
            if (initPhotoIV) initPhotoIV->setImage(image);
            break;
        case 1:
            rgbPemSegMode = 1;
            // Shows the matte of the first photo, to match the still picture. It is a null image
            // when only later photos have one.
            if (initPhotoIV) initPhotoIV->setImage(matteImage[0]);
            break;
        default:
            break;
    }
}

}  // namespace vd
