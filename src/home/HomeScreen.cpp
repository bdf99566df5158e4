// The set-index pass, the home rows and the text-field delegate.
#include "home/HomeScreen.h"

#include "common/Palette.h"
#include "home/RowTags.h"
#include "platform/foundation/Strings.h"
#include "store/SetLists.h"

namespace vd {
namespace ui = platform::ui;
namespace fs = std::filesystem;

HomeScreen::HomeScreen(HomeHost& host, Settings settings) : host_(host), settings_(settings) {
    // The destructor nulls this back pointer, so whatever reaches handOver_ after the screen is
    // gone finds no owner to call.
    handOver_->owner = this;
    for (int n = 1; n <= kHomeRows; ++n) {
        // Rows are numbered from 1 here and in the other per-row arrays. The edit and share
        // buttons are created once for all rows, whatever the layout shows, while fields and
        // labels are rebuilt by the config methods.
        views.editButtonForRow[n] = ui::Button::buttonWithType(ui::ButtonType::System);
        views.shareButtonForRow[n] = ui::Button::buttonWithType(ui::ButtonType::System);
    }
}

HomeScreen::~HomeScreen() {
    // Must come before the queue is reset: the reset waits for a running decode, and a decode that
    // ends during that wait has to find the owner already gone.
    handOver_->owner = nullptr;
    decodeQueue_.reset();  // finishes the decode under way; its result is dropped
    // The wheel and the container can outlive this screen and may have been given another delegate
    // since, so each is detached only if it still points here.
    if (views.customNavThumbwheel && views.customNavThumbwheel->delegate() == this)
        views.customNavThumbwheel->setDelegate(nullptr);
    if (auto c = host_.containerView2(); c && c->delegate() == this) c->setDelegate(nullptr);
    for (int n = 1; n <= kHomeRows; ++n) {
        // No ownership test is needed for the row fields, because configRow creates them with this
        // screen as delegate.
        if (views.blbTextField[n]) views.blbTextField[n]->setDelegate(nullptr);
        if (views.bldTextField[n]) views.bldTextField[n]->setDelegate(nullptr);
    }
}

void HomeScreen::buildHomeScreen() {
    const auto& g = geom();
    for (int n = 1; n <= kHomeRows; ++n) {
        // Row 1 is built for every layout and row 2 from two rows on, but higher rows need exactly
        // four. With numOfRows at 3, only rows 1 and 2 get fields.
        const bool admitted = n == 1 || (n == 2 && g.numOfRows >= 2) || g.numOfRows == 4;
        if (admitted) {
            configRow(n);
        } else {
            // Detach before dropping the pointer, since the superview holds its own reference and
            // would keep showing the field. The null pointers then make later passes skip this
            // row.
            if (views.blbTextField[n]) views.blbTextField[n]->removeFromSuperview();
            if (views.bldTextField[n]) views.bldTextField[n]->removeFromSuperview();
            views.blbTextField[n].reset();
            views.bldTextField[n].reset();
        }
    }
    // Both label sets have to exist before the pass below, which only attaches or fills labels it
    // finds.
    configOrientationLabels();
    configP3LabelTags();
    processDocsDir(0, state.blPtrOffset);
    if (auto c = host_.containerView2()) c->setDelegate(this);
    reCenterMain();
}

// Sends the list back to its first set. With keepPosition the next pass that rebuilds the wheel
// also applies the stored content offset, which is 0 at this point; without it, an update that is
// already pending stays pending.
void HomeScreen::resetThumbwheelForTransition(bool keepPosition) {
    state.blPtrOffset = 0;
    if (views.customNavThumbwheel) views.customNavThumbwheel->setContentOffset(ui::Point(0, 0));
    state.customNavThumbwheelContentOffsetY = 0;
    if (keepPosition) state.customNavThumbwheelUpdate = true;
}

// ---------------------------------------------------------------- set-index pass

// Orientation, stopped-run buffers, empty rows.
void HomeScreen::clearRowsForPass() {
    // Taken at the start of the pass, so the steps that follow work from the current orientation.
    state.deviceOrientation = host_.getInterfaceOrientation();
    for (int n = 1; n <= kHomeRows; ++n)
        if (views.orientationLabel[n]) views.orientationLabel[n]->removeFromSuperview();
    if (host_.homeHostFlags().stopButtonAction) host_.freeStoppedRunBuffers();
    for (int n = 1; n <= kHomeRows; ++n) {
        if (views.blbTextField[n]) views.blbTextField[n]->setText("");
        if (views.bldTextField[n]) views.bldTextField[n]->setText("");
        // Labels are detached but kept, so configToolbarAndRows can attach them again for the rows
        // that qualify in this pass.
        if (views.p3Label[n]) views.p3Label[n]->removeFromSuperview();
    }
}

// The set list, pruned of near-empty set directories; returns its length.
// The index keeps the listing and the counts between passes and reads only
// what changed; a wheel step checks only the sets it shows.
std::int32_t HomeScreen::readSetList(const fs::path& setsDir, const fs::path& documentsDir) {
    // On a wheel step the listing from the previous pass still tells which sets are in view, so
    // their names are collected before the listing is replaced.
    if (state.rowUpdateNeededDueToScrolling) {
        std::vector<std::string> shown;
        for (int k = 1; k <= kHomeWindowSlots; ++k) {
            // Widened to 64 bits before adding so a large offset cannot overflow; indices outside
            // the list are skipped. With offset 3 and five sets, slots 1 and 2 give indices 3 and
            // 4, while slot 3 gives 5 and is dropped.
            const std::int64_t i = static_cast<std::int64_t>(state.blPtrOffset) + k - 1;
            if (i >= 0 && i < static_cast<std::int64_t>(state.listOfFilesInDocsDir.size()))
                shown.push_back(state.listOfFilesInDocsDir[static_cast<size_t>(i)]);
        }
        state.listOfFilesInDocsDir = setIndex_.refreshFor(setsDir, shown);
    } else {
        state.listOfFilesInDocsDir = setIndex_.refresh(setsDir);
    }
    // The result is kept in state because it decides whether the listing is read again. The index
    // is handed over too, so the prune works with the same cached data as the refresh.
    state.subDirWasRemovedInProcessDocsDir = pruneSetsDirectory(
        setsDir, documentsDir, state.listOfFilesInDocsDir, SetFillingRegistry::shared(), &setIndex_);
    // Read again only when the prune changed the directory.
    if (state.subDirWasRemovedInProcessDocsDir) state.listOfFilesInDocsDir = setIndex_.refresh(setsDir);
    // Taken after the prune and any second read, so the count matches the list the window is
    // filled from.
    return static_cast<std::int32_t>(state.listOfFilesInDocsDir.size());
}

// The window of sets from the offset, and the rows' name and length fields.
void HomeScreen::fillWindowRows(const fs::path& setsDir) {
    // Emptied first so that slots past the end of a shorter list don't keep a set from the
    // previous pass.
    clearHomeWindow(state.window);
    fillHomeWindow(state.window, setsDir, state.listOfFilesInDocsDir, state.blPtrOffset, &setIndex_);
    for (int k = 1; k <= kHomeRows; ++k) {
        // Rows without a set keep the empty text that clearRowsForPass gave them.
        if (!state.window.nameFieldEnabledForSet[k]) continue;
        if (views.blbTextField[k]) views.blbTextField[k]->setText(state.window.nameOfFirstPhotoInSubDir[k]);
        if (views.bldTextField[k])
            views.bldTextField[k]->setText(
                platform::str::format("%0d", state.window.numOfFilesInDocsDirForSet[k]));
    }
}

// Thumbwheel and image buttons, unless the wheel itself is turning.
void HomeScreen::configWheelAndImageButtons(std::int32_t count) {
    // Without sets there is no wheel for the pointer to rest on, and no
    // picture for the toolbar's trash and share buttons.
    if (count < 1) {
        state.homeViewHoverIsActive = false;
        state.imageButtonsLoadedWithVududadoro = false;
    }
    if (!state.rowUpdateNeededDueToScrolling && count >= 1) {
        // Runs before the stored offset is applied, so the offset lands on the wheel as configured
        // for this pass.
        configVududadoroNavCtlSeg();
        // A one-shot request: it is cleared once applied, but stays set while there is no wheel,
        // so a later pass can still honour it.
        if (state.customNavThumbwheelUpdate && views.customNavThumbwheel) {
            state.customNavThumbwheelUpdate = false;
            views.customNavThumbwheel->setContentOffset(
                ui::Point(0, state.customNavThumbwheelContentOffsetY));
        }
        configImageButtonsStructure();
        configImageButtonsWithVududadoro(false);
    }
}

// Toolbar and rows; stops where the camera screen came up meanwhile.
void HomeScreen::configToolbarAndRows(std::int32_t count, std::int32_t offset) {
    // This is a copy, so it doesn't follow changes made by the calls below; that is why the camera
    // flag is fetched again after the toolbar is built.
    auto flags = host_.homeHostFlags();
    if (flags.vizodCameraUserInterfaceIsPresented) return;
    // A lockout or an open camera settings dialog holds back only the toolbar; the rows below are
    // still refreshed.
    if (!flags.lockoutDueToDisplayVC && !flags.cameraSettingsDialogIsActive &&
        !flags.scaledDownCameraSettingsDialogIsActive) {
        configMainToolbar();
        if (host_.homeHostFlags().vizodCameraUserInterfaceIsPresented) return;
    }
    // Every row starts without a segment and with both actions off. Only rows that pass the test
    // in the next loop get them back through configSegmentForRow, so a hidden row can't keep stale
    // flags.
    for (int n = 1; n <= kHomeRows; ++n) {
        if (views.blSegment[n]) views.blSegment[n]->removeFromSuperview();
        state.editEnabledForRow[n] = false;
        state.publishEnabledForRow[n] = false;
    }
    auto container = host_.containerView2();
    const auto& g = geom();
    for (int k = 1; k <= kHomeRows; ++k) {
        // The offset here is the caller's argument, while the window was filled from
        // state.blPtrOffset. The two must be equal, as in buildHomeScreen, or the rows are judged
        // for other sets than they display.
        if (!homeRowIsShown(k, g.numOfRows, state.window.numOfFilesInDocsDirForSet[k], count, offset))
            continue;
        if (container && views.blbTextField[k]) container->addSubview(views.blbTextField[k]);
        if (container && views.bldTextField[k]) container->addSubview(views.bldTextField[k]);
        configSegmentForRow(k);
        updateOrientationLabel(k);
        setP3LabelTag(k, state.window.pathToSubDir[k] + "/" + state.window.nameOfFirstPhotoInSubDir[k]);
    }
}

// The steps depend on each other: clearing comes first, the list must be read before the window is
// filled from it, and the rows are shown from that window. The mode argument has no effect.
void HomeScreen::processDocsDir(int mode, std::int32_t offset) {
    (void)mode;
    ++passes_;
    const HomePaths paths = host_.homePaths();
    const fs::path setsDir = paths.vududadoro();

    clearRowsForPass();
    const std::int32_t count = readSetList(setsDir, paths.documents);
    fillWindowRows(setsDir);
    // Behind the camera screen only the data is refreshed.
    if (!host_.homeHostFlags().vizodCameraUserInterfaceIsPresented) {
        configWheelAndImageButtons(count);
        configToolbarAndRows(count, offset);
    }
    // Every pass ends with the badge, however far it went.
    const auto f = host_.homeHostFlags();
    // The flags are fetched anew because the steps above may have changed them. The host is called
    // only with the first flag on and the second off.
    if (f.bpcBadgeNotificationEn && !f.badgeNotificationEn) host_.processBadgeNotification(0);
}

// ---------------------------------------------------------------- rows

namespace {

// Colours are fixed when the field is styled, so a change of dark mode shows only after configRow
// has built the fields again.
void styleRowField(ui::TextField& f, bool dark) {
    f.keyboardType = ui::KeyboardType::Default;
    f.contentVerticalAlignment = ui::ContentVerticalAlignment::Center;
    f.setTintColor(CustomColors::customColorVududadoro());
    f.setTextColor(dark ? ui::Color::white() : ui::Color::black());
    f.setBackgroundColor(dark ? CustomColors::customColorDarkModeLight()
                              : CustomColors::customColorBorders());
    f.setBorderStyle(ui::TextBorderStyle::RoundedRect);
    f.returnKeyType = ui::ReturnKeyType::Done;
    f.setTextAlignment(ui::TextAlignment::Center);
    f.autocapitalization = false;
    f.autocorrection = false;
}

}  // namespace

// Replaces both fields of a row with new ones. They are not attached here; configToolbarAndRows
// adds them to the container once the row is known to be shown.
void HomeScreen::configRow(int n) {
    if (n < 1 || n > kHomeRows) return;
    const auto& g = geom();
    const RowLayout r = rowLayout(g, n);
    // The old fields must leave the view first, or they would stay on screen beneath the new ones
    // with nothing here pointing to them.
    if (views.blbTextField[n]) views.blbTextField[n]->removeFromSuperview();
    if (views.bldTextField[n]) views.bldTextField[n]->removeFromSuperview();

    auto c = std::make_shared<ui::TextField>(ui::Rect(ui::Point(), r.countFieldSize));
    styleRowField(*c, g.enDarkModeUI);
    c->setDelegate(this);
    // Count fields get even tags and name fields odd ones: row 3 has 6 for the count and 5 for the
    // name. The delegate methods below tell fields apart by tag alone.
    c->setTag(2 * n);
    c->setFont(ui::Font::withName("helveticaNeue", 13));
    c->setCenter(r.countFieldCenter);
    // Stretches the field vertically about its centre, so the position set above holds: a height
    // of 30 is drawn as 36.
    c->setTransform(ui::AffineTransform::makeScale(1.0, 1.2));
    // Only the first d belongs to the format; the second is literal, so row 2 becomes
    // "bl2dTextField".
    c->setAccessibilityIdentifier(platform::str::format("bl%ddTextField", n));

    auto b = std::make_shared<ui::TextField>(ui::Rect(ui::Point(), r.nameFieldSize));
    styleRowField(*b, g.enDarkModeUI);
    b->setDelegate(this);
    b->setTag(2 * n - 1);
    b->clearButtonMode = ui::TextFieldViewMode::WhileEditing;
    b->setFont(ui::Font::withName("helveticaNeue", r.nameFontSize));
    b->setCenter(r.nameFieldCenter);
    b->setTransform(ui::AffineTransform::makeScale(1.0, 1.2));
    b->setAccessibilityIdentifier(platform::str::format("bl%dbTextField", n));

    views.blbTextField[n] = b;
    views.bldTextField[n] = c;
}

// Builds the labels detached. setP3LabelTag attaches one when the row's photo qualifies.
void HomeScreen::configP3LabelTags() {
    const auto& g = geom();
    for (int n = 1; n <= kHomeRows; ++n) {
        if (views.p3Label[n]) views.p3Label[n]->removeFromSuperview();
        auto l = std::make_shared<ui::Label>(ui::Rect(0, 0, 40, 30));
        l->setText("P3");
        l->setTextAlignment(ui::TextAlignment::Center);
        l->setFont(ui::Font::withName("helveticaNeue", 12));
        l->setTextColor(g.enDarkModeUI ? CustomColors::customColorText()
                                       : CustomColors::customColorVududadoro());
        l->setCenter(rowLayout(g, n).p3Center);
        l->setAccessibilityIdentifier(platform::str::format("p3Label_%d", n));
        views.p3Label[n] = l;
    }
}

// Builds the labels detached and without text; updateOrientationLabel supplies the text and
// attaches them.
void HomeScreen::configOrientationLabels() {
    const auto& g = geom();
    for (int n = 1; n <= kHomeRows; ++n) {
        if (views.orientationLabel[n]) views.orientationLabel[n]->removeFromSuperview();
        auto l = std::make_shared<ui::Label>(ui::Rect(0, 0, 60, 30));
        l->setTextAlignment(ui::TextAlignment::Center);
        l->setFont(ui::Font::withName("helveticaNeue-Bold", 12));
        l->setTextColor(g.enDarkModeUI ? CustomColors::customColorText()
                                       : CustomColors::customColorVududadoro());
        l->setCenter(rowLayout(g, n).orientationCenter);
        l->setAccessibilityIdentifier(platform::str::format("orientationLabel%d", n));
        views.orientationLabel[n] = l;
    }
}

void HomeScreen::configSegmentForRow(int n) {
    if (n < 1 || n > kHomeRows) return;
    const auto& g = geom();
    if (views.blSegment[n]) views.blSegment[n]->removeFromSuperview();
    state.editEnabledForRow[n] = false;
    state.publishEnabledForRow[n] = false;

    ui::SegmentedControl::Item item;
    item.image = ui::Image::systemImage("rectangle.split.3x3.fill");
    auto s = std::make_shared<ui::SegmentedControl>(std::vector<ui::SegmentedControl::Item>{item});
    state.editEnabledForRow[n] = true;
    state.publishEnabledForRow[n] = true;
    s->setTitleTextAttributes({ui::Font::boldSystemFont(13), ui::Color::white()}, ui::StateNormal);
    s->setTitleTextAttributes({ui::Font::boldSystemFont(13), ui::Color::black()}, ui::StateSelected);
    s->setSelectedSegmentTintColor(CustomColors::customColorSilver());
    s->setWidth(45, 0);
    s->setTintColor(g.enDarkModeUI ? CustomColors::customColorText() : CustomColors::customColorVududadoro());
    s->setBackgroundColor(g.enDarkModeUI ? CustomColors::customColorDarkModeLight()
                                         : CustomColors::customColorCameraLight());
    s->setBorderColor(CustomColors::customColorBorders());
    s->setBorderWidth(g.device.iPhone6P ? 0.67 : 1.0);
    s->setCornerRadius(g.device.iPhone6P ? 3.33 : 5.0);
    s->setClipsToBounds(true);
    // The row number is captured by value, so each control reports its own row after the loop that
    // built it has moved on.
    s->addTarget(
        this, platform::str::format("bl%dSegmentAction:", n), [this, n](ui::Control&) { blSegmentAction(n); },
        ui::ValueChanged);
    s->setEnabled(true, 0);
    const RowLayout r = rowLayout(g, n);
    s->setCenter(r.segmentCenter);
    s->setAccessibilityIdentifier(platform::str::format("bl%dSegment", n));
    views.blSegment[n] = s;
    // A layout may leave the segment out. The control is still created and stored and the row's
    // edit and publish flags stay on; it just isn't added to the container.
    if (r.showsSegment)
        if (auto c = host_.containerView2()) c->addSubview(s);
}

void HomeScreen::updateOrientationLabel(int n) {
    if (n < 1 || n > kHomeRows || !views.orientationLabel[n]) return;
    auto& l = views.orientationLabel[n];
    // Detached before the layout test, so a row whose layout has no orientation tag ends up
    // without the label.
    l->removeFromSuperview();
    if (!rowLayout(geom(), n).showsOrientationTag) return;
    if (auto t = orientationTagForWidth(state.imageButtonPictureWidth[n])) l->setText(*t);
    if (auto c = host_.containerView2()) c->addSubview(l);
}

// This only attaches the label. A row whose photo no longer qualifies loses it because
// clearRowsForPass detached it at the start of the pass.
void HomeScreen::setP3LabelTag(int n, const std::string& pathToPhoto) {
    if (!photoIsDisplayP3(pathToPhoto)) return;
    if (n < 1 || n > kHomeRows || !views.p3Label[n]) return;
    if (auto c = host_.containerView2()) c->addSubview(views.p3Label[n]);
}

void HomeScreen::blSegmentAction(int n) {
    // Set before the host is called, so code run from the presentation already sees this row as
    // the source and no image button action.
    state.blAction = n;
    state.ibAction = 0;
    host_.presentThumbnailMakerAC(n);
}

// Takes the row views off screen but keeps the pointers, so a later pass can attach them again.
void HomeScreen::cleanupRowObjects() {
    auto remove = [](auto& family) {
        for (int n = 1; n <= kHomeRows; ++n)
            if (family[n]) family[n]->removeFromSuperview();
    };
    remove(views.p3Label);
    remove(views.blbTextField);
    remove(views.bldTextField);
    remove(views.orientationLabel);
    remove(views.blSegment);
}

// ---------------------------------------------------------------- text fields

bool HomeScreen::textFieldShouldBeginEditing(ui::TextField& f) {
    // Only tags with a digit key may be edited; a field without one refuses the keyboard and
    // serves as display.
    return !mvcDigitKeyForTag(f.tag()).empty();
}

void HomeScreen::textFieldDidBeginEditing(ui::TextField& f) {
    if (mvcDigitKeyForTag(f.tag()).empty()) return;
    // Held weakly, so a field that is destroyed while being edited isn't kept alive. The text is
    // saved beside it for Cancel to restore.
    editingDigitField_ = f.weak_from_this();
    digitTextAtBegin_ = f.text();
}

bool HomeScreen::textFieldShouldReturn(ui::TextField& f) {
    // Giving up focus leads to textFieldDidEndEditing, which is where the digit gets stored.
    f.resignFirstResponder();
    return true;
}

void HomeScreen::textFieldDidEndEditing(ui::TextField& f) {
    const std::string key = mvcDigitKeyForTag(f.tag());
    if (key.empty()) return;
    // Forget the field only if it is the one remembered, since another field may have begun
    // editing before this one reports its end.
    if (editingDigitField_.lock().get() == &f) editingDigitField_.reset();
    // Set while Cancel gives up focus, so the restored text is not stored again as if newly
    // entered.
    if (digitEditCancelled_) return;
    if (auto digit = mvcDigitToStore(f.text())) {
        // Tag 101 selects entry 1. The key check at the top is the only guard on this index, so
        // the tags it accepts must fit the table.
        settings_.set(settings::kMvcSecretCodeTF[f.tag() - 100], *digit);
        settings_.synchronize();
        // The placeholder carries the stored digit, so it appears whenever the field's text is
        // empty.
        f.setPlaceholder(platform::str::format("%0d", *digit));
    } else if (!f.text().empty()) {
        // Not one digit: nothing is stored and the stored digit shows again.
        f.setText("");
    }
}

void HomeScreen::mvcNumberPadCancelAction() {
    // The lock also keeps the field alive through the calls below. If no digit field is being
    // edited, or it is gone, Cancel does nothing.
    auto v = std::dynamic_pointer_cast<ui::TextField>(editingDigitField_.lock());
    if (!v) return;
    // The flag has to be up before focus is given up, because that call runs
    // textFieldDidEndEditing, and down again afterwards, or later edits would not be stored. A
    // field that began empty and now holds 7 goes back to empty, and its placeholder still shows
    // the old digit.
    digitEditCancelled_ = true;
    v->setText(digitTextAtBegin_);
    v->resignFirstResponder();
    digitEditCancelled_ = false;
    editingDigitField_.reset();
}

void HomeScreen::mvcNumberPadDoneAction() {
    // Done needs no storing of its own: ending the edit with the cancel flag down stores a valid
    // digit.
    if (auto v = editingDigitField_.lock()) v->resignFirstResponder();
}

void HomeScreen::touchesBegan() {
    invalidateGuidedTourTimer();
    // Ending the edit this way goes through textFieldDidEndEditing too, so a touch on the screen
    // keeps a typed digit as Done does.
    host_.endEditingInRootView();
}

}  // namespace vd
