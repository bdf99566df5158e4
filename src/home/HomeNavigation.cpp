// Delete and share modes, the thumbwheel, the scroll delegate, the main
// toolbar and the keyboard and pointer navigation.
#include <algorithm>
#include <functional>
#include <system_error>

#include "common/Palette.h"
#include "home/HomeScreen.h"
#include "home/ToolbarPlan.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "store/SetLists.h"

namespace vd {
namespace ui = platform::ui;
namespace fs = std::filesystem;

// ---------------------------------------------------------------- delete and share modes

void HomeScreen::enEditButtonAction() {
    // Delete and share mode exclude each other: while share mode is on, this does no more than
    // rebuild the toolbar.
    if (!state.lockoutDueToPublish) {
        state.lockoutDueToEditRows = true;
        for (int n = 1; n <= kHomeRows; ++n) {
            if (!state.editEnabledForRow[n]) continue;
            if (views.blSegment[n]) views.blSegment[n]->setEnabled(false, 0);
            configEditOrPublishForRow(n, false);
        }
    }
    // Comes after the flag is set, because the toolbar plan reads it to choose between the trash
    // and the Done button.
    configMainToolbar();
}

void HomeScreen::editDoneButtonAction() {
    // Expects a button object for each row, including rows whose button was never put on the
    // screen.
    for (int n = 1; n <= kHomeRows; ++n) views.editButtonForRow[n]->removeFromSuperview();
    state.lockoutDueToEditRows = false;
    configMainToolbar();
    // Deleting may have shortened the list, so the window returns to its start instead of keeping
    // an offset that could lie past the end.
    state.blPtrOffset = 0;
    host_.updateUI(UpdateUIMode::rebuild);
    // Built again because updateUI makes a new home container, and the toolbar is a subview of the
    // container.
    configMainToolbar();
    host_.configSwipeGestureRecognizers(ViewIndex::home);
}

// The mirror of enEditButtonAction: it sets the other flag, reads the publish flags of the rows
// and puts up share buttons in place of trash buttons.
void HomeScreen::enPublishButtonAction() {
    if (!state.lockoutDueToEditRows) {
        state.lockoutDueToPublish = true;
        for (int n = 1; n <= kHomeRows; ++n) {
            if (!state.publishEnabledForRow[n]) continue;
            if (views.blSegment[n]) views.blSegment[n]->setEnabled(false, 0);
            configEditOrPublishForRow(n, true);
        }
    }
    configMainToolbar();
}

void HomeScreen::publishDoneButtonAction() {
    for (int n = 1; n <= kHomeRows; ++n) views.shareButtonForRow[n]->removeFromSuperview();
    // The wheel comes first: this drops the old wheel view together with the picture in it, and
    // the next call attaches the picture to the new one.
    configVududadoroNavCtlSeg();
    configImageButtonsWithVududadoro(false);
    for (int n = 1; n <= kHomeRows; ++n)
        if (state.publishEnabledForRow[n] && views.blSegment[n]) views.blSegment[n]->setEnabled(true, 0);
    host_.cleanupMoviesAndTmpSubDirs();
    // Cleared before the toolbar is built, or the plan would still show the Done button.
    state.lockoutDueToPublish = false;
    configMainToolbar();
}

// Sets up the row's existing button object for one of the two modes. The button is prepared even
// where the layout has no room for it, so the Done actions need not ask which rows were shown.
void HomeScreen::configEditOrPublishForRow(int n, bool share) {
    if (n < 1 || n > kHomeRows) return;
    const auto& g = geom();
    auto& b = share ? views.shareButtonForRow[n] : views.editButtonForRow[n];
    b->setFrame(ui::Rect(0, 0, 30, 30));
    b->setImage(ui::Image::systemImage(share ? "square.and.arrow.up" : "trash"), ui::StateNormal);
    if (share) {
        b->addTarget(
            this, platform::str::format("publishForRow%d_Action:", n),
            [this, n](ui::Control&) { publishForRowAction(n); }, ui::TouchUpInside);
    } else {
        b->addTarget(
            this, platform::str::format("editForRow%d_Action:", n),
            [this, n](ui::Control&) { editForRowAction(n); }, ui::TouchUpInside);
    }
    b->setAccessibilityIdentifier(
        platform::str::format(share ? "shareButtonForRow%d" : "editButtonForRow%d", n));
    // Must follow setFrame, which gives the button its size but places it at the origin.
    b->setCenter(rowButtonCenter(g, n));
    b->setTintColor(ui::Color::black());
    b->setBackgroundColor(CustomColors::customColorVududadoro());
    b->setBorderColor(CustomColors::customColorBorders());
    b->setBorderWidth(g.device.iPhone6P ? 0.7 : 1.0);
    b->setCornerRadius(g.device.iPhone6P ? 3.3 : 5.0);
    b->setClipsToBounds(true);
    if (rowButtonShown(g, n))
        if (auto c = host_.containerView2()) c->addSubview(b);
}

void HomeScreen::editForRowAction(int n) {
    host_.presentConfirmDeleteOfSingleSetAC(n);
}

void HomeScreen::publishForRowAction(int n) {
    host_.configShareSupportv3(n);
}

// ---------------------------------------------------------------- thumbwheel

void HomeScreen::configVududadoroNavCtlSeg() {
    if (views.customNavThumbwheelView) views.customNavThumbwheelView->removeFromSuperview();
    // Lets go of the old wheel only if it still reports to this screen, so that a late scroll
    // event from it cannot reach wheelStep.
    if (views.customNavThumbwheel && views.customNavThumbwheel->delegate() == this)
        views.customNavThumbwheel->setDelegate(nullptr);
    // Without sets both stay null, and the other methods take that as having no wheel.
    views.customNavThumbwheelView.reset();
    views.customNavThumbwheel.reset();
    const auto count = static_cast<std::int32_t>(state.listOfFilesInDocsDir.size());
    if (count < 1) {
        // No wheel under the pointer any more: the arrow keys go back to the responder chain.
        state.homeViewHoverIsActive = false;
        return;
    }
    const auto& g = geom();
    wheel_ = computeThumbwheelGeometry(g, count);
    // wheelStep turns a scroll position into a set offset with this value, and
    // updateCustomNavThumbwheelForcedPosition goes the other way. Both must use the value of the
    // wheel on the screen.
    state.customNavThumbwheelContentOffsetY_demarc = wheel_.demarc;
    state.scrollDemarc = wheel_.scrollDemarc;

    auto view = std::make_shared<ui::View>(wheel_.containerFrame);
    view->setAccessibilityIdentifier("customNavThumbwheelView");
    // Fills the outer view from its own origin. The picture and its label are added to the outer
    // view later, so they lie over the surface and do not scroll with it.
    auto surface = std::make_shared<ui::ScrollView>(ui::Rect(ui::Point(), wheel_.containerFrame.size));
    surface->setDelegate(this);
    surface->setContentSize(ui::Size(wheel_.containerFrame.width(), wheel_.contentHeight));
    surface->setBorderColor(CustomColors::customColorAppIcon());
    surface->setBorderWidth(g.device.iPhone6P ? 3.33 : 5.0);
    surface->setCornerRadius(g.device.iPhone6P ? 3.33 : 5.0);
    surface->setClipsToBounds(true);
    surface->setAccessibilityIdentifier("customNavThumbwheel");
    view->addSubview(surface);
    views.customNavThumbwheelView = view;
    views.customNavThumbwheel = surface;
    if (auto c = host_.containerView2()) c->addSubview(view);
    ++wheelBuilds_;
}

// Moves the window by one set, up meaning towards offset 0. It does not check the range, so the
// caller must, as pressesBegan does.
void HomeScreen::runGuidedTourBaseAction(bool up) {
    state.blPtrOffset += up ? -1 : 1;
    // The wheel position and the update flag are in place before processDocsDir runs, the same
    // order as in guidedTourStep.
    updateCustomNavThumbwheelForcedPosition();
    state.customNavThumbwheelUpdate = true;
    processDocsDir(0, state.blPtrOffset);
}

// Ends a tour that is still running and starts over. The tour follows the order of the set list,
// not that of `setNames`, and names missing from the list are dropped: for a list A, B, C, D and
// the names D, B the offsets are 1 and 3.
void HomeScreen::startGuidedTour(const std::vector<std::string>& setNames) {
    guidedTourTimer_.invalidate();
    guidedTourOffsets_.clear();
    guidedTourNext_ = 0;
    const auto& list = state.listOfFilesInDocsDir;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (std::find(setNames.begin(), setNames.end(), list[i]) != setNames.end())
            guidedTourOffsets_.push_back(static_cast<std::int32_t>(i));
    if (guidedTourOffsets_.empty()) {
        configMainToolbar();
        return;
    }
    // Scheduled before the first step is called by hand, since guidedTourStep returns at once
    // without a valid timer. The direct call spares the user one interval of waiting.
    guidedTourTimer_.schedule(kGuidedTourStepSeconds, [this] { guidedTourStep(); }, true);
    guidedTourStep();
}

void HomeScreen::guidedTourStep() {
    if (!guidedTourTimer_.isValid()) return;
    const HomeHostFlags f = host_.homeHostFlags();
    // The camera, the player or the set picker has taken over, so the tour stops without putting
    // the home toolbar back.
    if (f.vizodCameraUserInterfaceIsPresented || f.lockoutDueToDisplayVC || f.vududadoroTvScrollingEn) {
        guidedTourTimer_.invalidate();
        return;
    }
    if (guidedTourNext_ >= guidedTourOffsets_.size()) {
        guidedTourTimer_.invalidate();
        // Each step took the toolbar away, so the end of the tour brings it back.
        configMainToolbar();
        return;
    }
    // The offsets refer to the list as it stood in startGuidedTour.
    state.blPtrOffset = guidedTourOffsets_[guidedTourNext_++];
    updateCustomNavThumbwheelForcedPosition();
    state.customNavThumbwheelUpdate = true;
    processDocsDir(0, state.blPtrOffset);
    // Removed after processDocsDir, so that a toolbar put up during the update goes as well.
    if (views.mainToolbar) views.mainToolbar->removeFromSuperview();
}

void HomeScreen::invalidateGuidedTourTimer() {
    // Without a running tour nothing happens, so callers need not check first and the toolbar is
    // not rebuilt for nothing.
    if (!guidedTourTimer_.isValid()) return;
    guidedTourTimer_.invalidate();
    configMainToolbar();
}

// Turns the set offset into a wheel position, the reverse of wheelStep. The count passed is offset
// + 1, for example 8 for offset 7, so the current set counts as the last one and stays in range.
// Without a result the old position is kept.
void HomeScreen::updateCustomNavThumbwheelForcedPosition() {
    // Every set has a position: the wheel spans the whole list.
    if (auto p = thumbwheelForcedPosition(state.blPtrOffset, state.customNavThumbwheelContentOffsetY_demarc,
                                          std::max<std::int32_t>(state.blPtrOffset + 1, 1)))
        state.customNavThumbwheelContentOffsetY = *p;
}

void HomeScreen::reCenterMain() {
    auto c = host_.containerView2();
    if (!c) return;
    const auto& d = geom().device;
    const bool noEntries = platform::files::listDirectory(host_.homePaths().vududadoro()).empty();
    const double h = c->contentSize().height;
    // Scrolls so that the last screenful of the content shows: a content height of 1700 in a
    // container of 852 gives y = 848. A height of 0 means that nothing is laid out yet.
    if ((d.iPhone6 || d.iPhone5s || noEntries) && h > 0)
        c->setContentOffset(ui::Point(0, h - geom().inHeight), true);
}

// ---------------------------------------------------------------- scroll delegate

void HomeScreen::scrollViewDidScroll(ui::ScrollView& s) {
    // A scroll of any view ends delete mode. editDoneButtonAction clears the flag before it
    // rebuilds the screen, so scroll events caused by the rebuild do not enter this branch again.
    if (state.lockoutDueToEditRows) {
        editDoneButtonAction();
        configMainToolbar();
        host_.configSwipeGestureRecognizers(ViewIndex::home);
        return;
    }
    if (&s == host_.rawDngScrollView()) {
        // Remembered so that scrollingHasEnded can tell the end of this scroll from the end of a
        // wheel scroll.
        state.rawDngScrollViewIsActive = true;
        return;
    }
    auto c = host_.containerView2();
    if (c && &s == c.get()) {
        homeRepositioning(*c);
        c->setNeedsDisplay();
        return;
    }
    // What is neither the RAW list nor the container is taken to be the wheel.
    wheelStep();
}

// The bars are subviews of the scrolling container and would move away with it. Adding the scroll
// offset Y to their centres keeps them still on the screen.
void HomeScreen::homeRepositioning(ui::ScrollView& container) {
    const double Y = container.contentOffset().y;
    const double V = container.frame().height();
    const auto flags = host_.homeHostFlags();
    const VideoMakerPickerViews* picker = host_.videoMakerPicker();
    if (flags.vududadoroTvScrollingEn) {
        if (!picker) return;
        const bool x = geom().device.iPhoneX;
        if (auto& top = picker->mblvSequenceView) {
            const double h = top->frame().height();
            // For a height of 60 and Y = 200 the centre is at 230, flush with the top edge, or at
            // 260 on iPhoneX, which leaves 30 points free above. The lower view mirrors this at
            // the bottom edge.
            top->setCenter(ui::Point(top->center().x, (x ? h : h / 2) + Y));
        }
        if (auto& bottom = picker->mblvActionsView) {
            const double h = bottom->frame().height();
            bottom->setCenter(ui::Point(bottom->center().x, V - (x ? h : h / 2) + Y));
        }
        return;
    }
    // Uses the distance from the bottom that configMainToolbar saved, so the toolbar stays where
    // the plan put it.
    if (views.mainToolbar)
        views.mainToolbar->setCenter(
            ui::Point(views.mainToolbar->center().x, V - state.mainToolbarCustomHeightOffset + Y));
}

// Turns the wheel's position into a set offset and updates picture and rows when that offset
// changes. blPtrOffset_1 holds the offset handled last, so the many scroll events within one band
// cost no redraw.
void HomeScreen::wheelStep() {
    auto wheel = views.customNavThumbwheel;
    if (!wheel) return;
    const double y = wheel->contentOffset().y;
    state.customNavThumbwheelContentOffsetY = static_cast<float>(y);
    const auto count = static_cast<std::int32_t>(state.listOfFilesInDocsDir.size());
    if (auto band = thumbwheelBand(y, state.customNavThumbwheelContentOffsetY_demarc)) {
        // With 10 sets, band 12 is beyond the list, and the window stays at offset 9.
        if (*band >= count && count >= 1) {
            // Past the oldest set: the window stays there and the wheel stops.
            state.blPtrOffset = count - 1;
            if (state.blPtrOffset != state.blPtrOffset_1)
                navThumbwheelImageButtonsUpdateAction(state.blPtrOffset);
            wheel->setContentOffset(ui::Point(0, y), false);
        } else if (*band < count) {
            state.blPtrOffset = *band;
            if (state.blPtrOffset != state.blPtrOffset_1)
                navThumbwheelImageButtonsUpdateAction(state.blPtrOffset);
        }
    }
    if (state.blPtrOffset != state.blPtrOffset_1) {
        // Raised just for this call, so that processDocsDir can tell an update caused by scrolling
        // from others.
        state.rowUpdateNeededDueToScrolling = true;
        processDocsDir(0, state.blPtrOffset);
        state.rowUpdateNeededDueToScrolling = false;
    }
    // Must come last: the comparisons above need the old value, and with the new one neither
    // picture nor rows would change.
    state.blPtrOffset_1 = state.blPtrOffset;
}

void HomeScreen::scrollViewDidEndDragging(ui::ScrollView& s, bool) {
    auto c = host_.containerView2();
    // For the container it is enough to put the bars in place once more. The wheel and the RAW
    // list go on to scrollingHasEnded.
    if (c && &s == c.get() && &s != host_.rawDngScrollView()) {
        homeRepositioning(*c);
        c->setNeedsDisplay();
        return;
    }
    scrollingHasEnded();
}

void HomeScreen::scrollViewDidEndDecelerating(ui::ScrollView& s) {
    scrollViewDidEndDragging(s, false);
}

void HomeScreen::scrollingHasEnded() {
    // The end of a RAW list scroll uses up the flag and must not touch the rows of the home
    // screen.
    if (state.rawDngScrollViewIsActive) {
        state.rawDngScrollViewIsActive = false;
        return;
    }
    if (host_.homeHostFlags().vududadoroTvScrollingEn) {
        if (auto c = host_.containerView2()) homeRepositioning(*c);
        return;
    }
    // wheelStep leaves the two offsets equal, so this catches a change made elsewhere, such as a
    // step by runGuidedTourBaseAction.
    if (state.blPtrOffset != state.blPtrOffset_1) {
        state.rowUpdateNeededDueToScrolling = true;
        processDocsDir(0, state.blPtrOffset);
        state.rowUpdateNeededDueToScrolling = false;
    }
}

// ---------------------------------------------------------------- main toolbar

std::shared_ptr<ui::Button> HomeScreen::makeToolbarButton(double side) {
    auto b = ui::Button::buttonWithType(ui::ButtonType::System);
    b->setFrame(ui::Rect(0, 0, side, side));
    b->setBorderWidth(1.0);
    b->setBorderColor(ui::Color::black());
    b->setCornerRadius(side / 2);
    b->setClipsToBounds(true);
    return b;
}

// Makes a new button each time instead of changing the old one, so the action of the other mode
// cannot remain attached to it.
void HomeScreen::configMainToolbarDeleteButton(bool inDeleteMode) {
    if (views.mainToolbarDeleteButton) views.mainToolbarDeleteButton->removeFromSuperview();
    auto b = makeToolbarButton(geom().device.iPhone6P ? 44 : 66);
    if (!inDeleteMode) {
        b->addTarget(
            this, "enEditButtonAction:", [this](ui::Control&) { enEditButtonAction(); }, ui::TouchUpInside);
        b->setBackgroundColor(CustomColors::customColorAppIcon());
        b->setImage(ui::Image::systemImage("trash"), ui::StateNormal);
    } else {
        b->addTarget(
            this, "editDoneButtonAction:", [this](ui::Control&) { editDoneButtonAction(); },
            ui::TouchUpInside);
        b->setBackgroundColor(CustomColors::customColorText());
        b->setTitle("Done", ui::StateNormal);
        b->titleLabel()->setFont(ui::Font::withName("helveticaNeue-Bold", 11));
        b->setTintColor(ui::Color::black());
    }
    b->setAccessibilityIdentifier("mainToolbarDeleteButton");
    views.mainToolbarDeleteButton = b;
}

// Works like the delete button, with the actions of share mode.
void HomeScreen::configMainToolbarShareButton(bool inShareMode) {
    if (views.mainToolbarShareButton) views.mainToolbarShareButton->removeFromSuperview();
    auto b = makeToolbarButton(geom().device.iPhone6P ? 44 : 66);
    if (!inShareMode) {
        b->addTarget(
            this, "enPublishButtonAction:", [this](ui::Control&) { enPublishButtonAction(); },
            ui::TouchUpInside);
        b->setBackgroundColor(CustomColors::customColorAppIcon());
        b->setImage(ui::Image::systemImage("square.and.arrow.up"), ui::StateNormal);
    } else {
        b->addTarget(
            this, "publishDoneButtonAction:", [this](ui::Control&) { publishDoneButtonAction(); },
            ui::TouchUpInside);
        b->setBackgroundColor(CustomColors::customColorText());
        b->setTitle("Done", ui::StateNormal);
        b->titleLabel()->setFont(ui::Font::withName("helveticaNeue-Bold", 11));
        b->setTintColor(ui::Color::black());
    }
    b->setAccessibilityIdentifier("mainToolbarShareButton");
    views.mainToolbarShareButton = b;
}

void HomeScreen::configToolbarMenuButton() {
    if (views.toolbarMenuButton) views.toolbarMenuButton->removeFromSuperview();
    auto b = makeToolbarButton(geom().device.iPhone6P ? 44 : 66);
    b->addTarget(
        this, "menuButtonAction:", [this](ui::Control&) { host_.menuButtonAction(); }, ui::TouchUpInside);
    b->setBackgroundColor(CustomColors::customColorAppIcon());
    b->setImage(ui::Image::systemImage("gearshape"), ui::StateNormal);
    b->setAccessibilityIdentifier("toolbarMenuButton");
    // Held: the More menu; the recogniser takes the touch, so no tap follows.
    auto hold = std::make_shared<ui::LongPressGestureRecognizer>();
    hold->addTarget(this, "moreMenuButtonAction:", [this](ui::GestureRecognizer& g) {
        // A long press reports further states after Began, and without this test one press would
        // open the menu several times.
        if (g.state() == ui::GestureState::Began) host_.moreMenuButtonAction();
    });
    b->addGestureRecognizer(hold);
    views.toolbarMenuButton = b;
}

void HomeScreen::configVizodVideoMakerButton() {
    if (views.vizodVideoMakerButton) views.vizodVideoMakerButton->removeFromSuperview();
    auto b = makeToolbarButton(geom().device.iPhone6P ? 44 : 66);
    b->addTarget(
        this, "vizodVideoMakerButtonAction:", [this](ui::Control&) { host_.vizodVideoMakerButtonAction(); },
        ui::TouchUpInside);
    b->setBackgroundColor(CustomColors::customColorAppIcon());
    b->setTitle("VM", ui::StateNormal);
    b->titleLabel()->setFont(ui::Font::withName("helveticaNeue-Bold", 15));
    b->setTintColor(CustomColors::customColorText());
    b->setAccessibilityIdentifier("vizodVideoMakerButton");
    views.vizodVideoMakerButton = b;
}

void HomeScreen::configVizodCameraButton() {
    if (views.vizodCameraButton) views.vizodCameraButton->removeFromSuperview();
    auto b = makeToolbarButton(geom().device.iPhone6P ? 44 : 66);
    b->addTarget(
        this, "vizodCameraButtonAction:", [this](ui::Control&) { host_.vizodCameraButtonAction(); },
        ui::TouchUpInside);
    b->setBackgroundColor(CustomColors::customColorAppIcon());
    b->setImage(ui::Image::systemImage("camera"), ui::StateNormal);
    b->setAccessibilityIdentifier("vizodCameraButton");
    views.vizodCameraButton = b;
}

// Builds the whole bar anew on each call, so it can be called after any change of mode or list. It
// gathers the inputs, lets planMainToolbar decide which slots are shown and where, then makes only
// those buttons.
void HomeScreen::configMainToolbar() {
    const auto& g = geom();
    auto container = host_.containerView2();
    if (views.mainToolbar) views.mainToolbar->removeFromSuperview();

    // The lossless RGB files, recursively.
    state.listOfFilesInRgbDirPlusSubs.clear();
    {
        const fs::path rgb = host_.homePaths().rgb();
        std::error_code ec;
        // Errors go into ec instead of being thrown. If the directory is missing the loop does not
        // start and the list stays empty; an error on the way ends the loop with the entries found
        // so far. Subdirectories are entries too and count in rgbEntryCount.
        fs::recursive_directory_iterator it(rgb, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec))
            state.listOfFilesInRgbDirPlusSubs.push_back(fs::relative(it->path(), rgb, ec).string());
    }

    ToolbarInputs in;
    in.imageButtonsLoadedWithVududadoro = state.imageButtonsLoadedWithVududadoro;
    in.lockoutDueToEditRows = state.lockoutDueToEditRows;
    in.lockoutDueToPublish = state.lockoutDueToPublish;
    in.setCount = static_cast<std::int32_t>(state.listOfFilesInDocsDir.size());
    in.rgbEntryCount = static_cast<std::int32_t>(state.listOfFilesInRgbDirPlusSubs.size());
    in.contentOffsetY = container ? container->contentOffset().y : 0;
    const double side = g.device.iPhone6P ? 44 : 66;
    // Asked for before planning, because the plan has to know whether there is a settings button
    // to make room for.
    std::shared_ptr<ui::Button> settingsButton = host_.toolbarSettingsButton(side);
    in.settingsButton = settingsButton != nullptr;
    const ToolbarPlan plan = planMainToolbar(g, in);

    auto bar = std::make_shared<ui::View>(plan.toolbarFrame);
    // Keeps the bar above row objects that are added to the container after it.
    bar->setZPosition(100);
    bar->setBorderColor(ui::Color::black());
    bar->setBorderWidth(g.device.iPhone6P ? 0.67 : 1.0);
    bar->setCornerRadius(g.device.iPhone6P ? 3.33 : 5.0);
    bar->setClipsToBounds(true);
    bar->setTintColor(g.enDarkModeUI ? CustomColors::customColorText()
                                     : CustomColors::customColorVududadoro());
    bar->setAccessibilityIdentifier("mainToolbar");

    // Slots are numbered from 1 to 6, so place 0 stays empty.
    std::array<std::shared_ptr<ui::Button>, 7> slot{};
    slot[kToolbarSettingsSlot] = settingsButton;
    if (plan.slotShown[kToolbarDeleteSlot]) {
        configMainToolbarDeleteButton(plan.deleteInMode);
        configMainToolbarShareButton(plan.shareInMode);
        slot[kToolbarDeleteSlot] = views.mainToolbarDeleteButton;
        slot[kToolbarShareSlot] = views.mainToolbarShareButton;
    }
    if (plan.slotShown[kToolbarMenuSlot]) {
        configToolbarMenuButton();
        slot[kToolbarMenuSlot] = views.toolbarMenuButton;
    }
    if (plan.slotShown[kToolbarVideoMakerSlot]) {
        configVizodVideoMakerButton();
        slot[kToolbarVideoMakerSlot] = views.vizodVideoMakerButton;
    }
    if (plan.slotShown[kToolbarCameraSlot]) {
        configVizodCameraButton();
        slot[kToolbarCameraSlot] = views.vizodCameraButton;
    }
    for (int k = 1; k <= 6; ++k) {
        // Both tests are needed: the host may supply a settings button that the plan does not
        // show, and a shown slot may have no button.
        if (!slot[k] || !plan.slotShown[k]) continue;
        slot[k]->setCenter(plan.slotCenter[k]);
        bar->addSubview(slot[k]);
    }
    bar->setCenter(plan.toolbarCenter);
    // Saved for homeRepositioning, which needs it at each scroll of the container.
    state.mainToolbarCustomHeightOffset = plan.mainToolbarCustomHeightOffset;
    views.mainToolbar = bar;
    if (container) container->addSubview(bar);
}

// ---------------------------------------------------------------- keyboard and pointer

namespace {

// A hover recogniser that replaces one under the pointer: the pointer is
// taken to be inside already, so its leaving counts even before the new
// recogniser saw it enter (otherwise the flag stays on and keys are swallowed).
class ReplacingHoverRecognizer : public ui::HoverGestureRecognizer {
  public:
    ReplacingHoverRecognizer(bool pointerInside, std::function<void()> left)
        : pointerInside_(pointerInside), left_(std::move(left)) {}
    void hover(ui::Point p, bool inside) override {
        // The assumption holds for the first event only. If the pointer leaves first, the base
        // class never began and would report no end, so left_ is called instead. If the first
        // event is inside, the base class begins as usual and handles the later leaving itself.
        const bool wasAssumed = pointerInside_ && state() == ui::GestureState::Possible;
        pointerInside_ = false;
        if (!inside && wasAssumed) {
            if (left_) left_();
            return;
        }
        ui::HoverGestureRecognizer::hover(p, inside);
    }

  private:
    bool pointerInside_;
    std::function<void()> left_;
};

}  // namespace

// Passes on whether the pointer was over the old wheel view. The callback clears the flag
// directly, because homeViewHoverDetected hears nothing from a recogniser that never began.
void HomeScreen::configHomeViewHoverGestureRecognizer() {
    auto g = std::make_shared<ReplacingHoverRecognizer>(state.homeViewHoverIsActive,
                                                        [this] { state.homeViewHoverIsActive = false; });
    g->addTarget(this,
                 "homeViewHoverDetected:", [this](ui::GestureRecognizer& r) { homeViewHoverDetected(r); });
    views.homeViewHoverGR = g;
    if (views.customNavThumbwheelView) views.customNavThumbwheelView->addGestureRecognizer(g);
}

void HomeScreen::configVideoMakerHoverGestureRecognizer() {
    auto g = std::make_shared<ui::HoverGestureRecognizer>();
    g->addTarget(
        this, "videoMakerHoverDetected:", [this](ui::GestureRecognizer& r) { videoMakerHoverDetected(r); });
    views.videoMakerHoverGR = g;
    // The recogniser is attached only while the picker is open; otherwise it is just stored.
    if (const auto* p = host_.videoMakerPicker(); p && p->multiBurstlingVideoView)
        p->multiBurstlingVideoView->addGestureRecognizer(g);
}

void HomeScreen::homeViewHoverDetected(ui::GestureRecognizer& g) {
    // An event from a recogniser that has since been replaced is ignored, so it cannot switch the
    // flag of the current one.
    if (&g != views.homeViewHoverGR.get()) return;
    if (g.state() == ui::GestureState::Began)
        state.homeViewHoverIsActive = true;
    else if (g.state() == ui::GestureState::Ended)
        state.homeViewHoverIsActive = false;
}

void HomeScreen::videoMakerHoverDetected(ui::GestureRecognizer& g) {
    if (&g != views.videoMakerHoverGR.get()) return;
    if (g.state() == ui::GestureState::Began)
        state.videoMakerHoverIsActive = true;
    else if (g.state() == ui::GestureState::Ended)
        state.videoMakerHoverIsActive = false;
}

// Returns true when the key is used up here. A running tour comes first, then the home window,
// then the set picker.
bool HomeScreen::pressesBegan(const ui::KeyPress& press) {
    // During a tour any key stops it and does nothing else.
    if (guidedTourIsRunning()) {
        invalidateGuidedTourTimer();
        return true;
    }
    // The set picker lies over the home screen: the thumbwheel's hover under
    // it must not move the hidden home window (and draw its rows over the picker).
    const bool pickerOpen = host_.videoMakerPicker() != nullptr;
    const bool homeHover = state.homeViewHoverIsActive && !pickerOpen;
    if (!homeHover && !state.videoMakerHoverIsActive) return false;
    if (homeHover) {
        if (press.keyCode == ui::keys::kUpArrow) {
            if (state.blPtrOffset >= 1) runGuidedTourBaseAction(true);
        } else if (press.keyCode == ui::keys::kDownArrow) {
            // The limit is the set count on disk at this press.
            const auto count = static_cast<std::int32_t>(
                getSortedListOfFilesInVududadoroDir(host_.homePaths().vududadoro()).size());
            // The last valid offset is count - 1: with 5 sets the window stops at offset 4. The
            // check is needed here because runGuidedTourBaseAction has none.
            if (state.blPtrOffset < count - 1) runGuidedTourBaseAction(false);
        }
        // Other keys are used up as well while the pointer is over the wheel.
        return true;
    }
    const VideoMakerPickerViews* picker = host_.videoMakerPicker();
    auto c = host_.containerView2();
    // The hover flag may still be set with no picker open; the key is then used up without effect.
    if (!picker || !c) return true;
    const double Y = c->contentOffset().y;
    const double h = picker->entryHeight;
    if (press.keyCode == ui::keys::kUpArrow) {
        // Moves by whole entries, and up only if a full one lies above: with h = 100, a position
        // of 60 stays.
        if (Y >= h) {
            c->setContentOffset(ui::Point(0, Y - h));
            c->setNeedsDisplay();
        }
    } else if (press.keyCode == ui::keys::kDownArrow) {
        // With 5 entries of height 100 the limit is 400, so a press at 300 moves to 400 and the
        // next one does nothing.
        if (Y < h * (picker->numOfPhotosOrSets - 1)) {
            c->setContentOffset(ui::Point(0, Y + h));
            c->setNeedsDisplay();
        }
    }
    return true;
}

void HomeScreen::cleanupVideoMakerHover() {
    if (views.videoMakerHoverGR && views.videoMakerHoverGR->view())
        views.videoMakerHoverGR->view()->removeGestureRecognizer(views.videoMakerHoverGR);
    views.videoMakerHoverGR.reset();
    // A removed recogniser reports no end, so the flag is cleared by hand; otherwise pressesBegan
    // would go on using up keys.
    state.videoMakerHoverIsActive = false;
}

// Applies the same hover conditions as pressesBegan, so that the release of a key goes the same
// way as its press.
bool HomeScreen::pressesEnded(const ui::KeyPress&) {
    const bool homeHover = state.homeViewHoverIsActive && host_.videoMakerPicker() == nullptr;
    return homeHover || state.videoMakerHoverIsActive;
}

}  // namespace vd
