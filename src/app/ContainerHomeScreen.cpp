/*
 * Joins the controller and its home screen, passing calls both ways. Calls from the controller are
 * forwarded to home_, or applied straight to its state and views. Calls from the home screen are
 * answered out of vc_, layout_ and the connected ports. Each of these host answers first checks
 * alive(), so once the controller's context has ended it returns an empty or last known value and
 * starts nothing. connect() has to run before key presses, flag queries or hand-overs arrive,
 * because most ports are used without a null check.
 */
#include "app/ContainerHomeScreen.h"

#include "app/ContainerVC.h"
#include "home/HomeDeviceFromTable.h"

namespace vd {
namespace ui = platform::ui;

ContainerHomeScreen::ContainerHomeScreen(ContainerVC& vc, const HomeContainerLayout& layout,
                                         const platform::dispatch::Context& context)
    : vc_(vc), layout_(layout), context_(context) {
    // The home screen gets this object as its host, so it is built in the body, after the
    // references are bound. The ports are still null here: a host call made by the HomeScreen
    // constructor must not be one that goes through a port.
    home_ = std::make_unique<HomeScreen>(*this, vc_.userSettings());
}

ContainerHomeScreen::~ContainerHomeScreen() {
    home_.reset();  // while this host still answers
}

// ---------------------------------------------------------------- the controller's home service

void ContainerHomeScreen::configP3LabelTags() {
    home_->configP3LabelTags();
}

// To list from another position, call setBlPtrOffset first. With the state at 6, passing 12 here
// still lists from 6.
void ContainerHomeScreen::processDocsDir(int mode, std::int32_t offset) {
    // Every caller passes the window offset; the home screen holds the current one.
    (void)offset;
    home_->processDocsDir(mode, home_->state.blPtrOffset);
}

void ContainerHomeScreen::configMainToolbar() {
    home_->configMainToolbar();
}

void ContainerHomeScreen::configRow(int n) {
    home_->configRow(n);
}

void ContainerHomeScreen::configOrientationLabels() {
    home_->configOrientationLabels();
}

// The labels are only detached from their superview; the home screen keeps its pointers to them.
void ContainerHomeScreen::removeOrientationLabels() {
    for (auto& l : home_->views.orientationLabel)
        if (l) l->removeFromSuperview();
}

void ContainerHomeScreen::reCenterMain() {
    home_->reCenterMain();
}

// Ownership stays with home_, which hands over a plain pointer. After the context has ended
// containerView2() is null and the delegate is left as it was.
void ContainerHomeScreen::becomeHomeContainerDelegate() {
    if (auto c = containerView2()) c->setDelegate(home_.get());
}

void ContainerHomeScreen::resetThumbwheelForTransition() {
    home_->resetThumbwheelForTransition(false);
}

void ContainerHomeScreen::setCustomNavThumbwheelUpdate() {
    home_->state.customNavThumbwheelUpdate = true;
}

void ContainerHomeScreen::cleanupRowObjects() {
    home_->cleanupRowObjects();
}

// Both offsets take the same value, so after this call the home screen finds no difference between
// them.
void ContainerHomeScreen::setBlPtrOffset(std::int32_t offset) {
    home_->state.blPtrOffset = offset;
    home_->state.blPtrOffset_1 = offset;
}

std::int32_t ContainerHomeScreen::blPtrOffset() const {
    return home_->state.blPtrOffset;
}

bool ContainerHomeScreen::lockoutDueToEditRows() const {
    return home_->state.lockoutDueToEditRows;
}

void ContainerHomeScreen::enEditButtonAction(int) {
    home_->enEditButtonAction();
}

void ContainerHomeScreen::editDoneButtonAction(int) {
    home_->editDoneButtonAction();
}

// Rows count from 1 to kHomeRows; any other row gives an empty path. The check comes before the
// cast because a row of -1 would turn into a huge index.
std::filesystem::path ContainerHomeScreen::pathToSubDir(int row) const {
    if (row < 1 || row > kHomeRows) return {};
    return home_->state.window.pathToSubDir[static_cast<size_t>(row)];
}

std::string ContainerHomeScreen::nameOfSubDirForSet1() const {
    return home_->state.window.nameOfSubDirForSet1;
}

// Unlike removeHomeViewsForCamera, this also drops the pointers, so later code finds null and not
// a detached button or label. Button 1 has its own member and array slots 2 to 6 hold the others,
// while the labels use slots 1 to 6.
void ContainerHomeScreen::cleanupImageButtons() {
    auto& v = home_->views;
    // The recognizer is taken off its view while button 1 is still held, before the button is
    // released below.
    if (v.imageButtonOneSingleTapGR && v.imageButtonOneSingleTapGR->view())
        v.imageButtonOneSingleTapGR->view()->removeGestureRecognizer(v.imageButtonOneSingleTapGR);
    if (v.imageButton1) v.imageButton1->removeFromSuperview();
    v.imageButton1.reset();
    for (int n = 2; n <= 6; ++n) {
        if (v.imageButton[n]) v.imageButton[n]->removeFromSuperview();
        v.imageButton[n].reset();
    }
    for (int n = 1; n <= 6; ++n) {
        if (v.imageButton_Label[n]) v.imageButton_Label[n]->removeFromSuperview();
        v.imageButton_Label[n].reset();
    }
    // No picture is loaded any more: the toolbar offers no trash or share for it.
    home_->state.imageButtonsLoadedWithVududadoro = false;
}

void ContainerHomeScreen::removeImageButton1Label() {
    if (auto& l = home_->views.imageButton_Label[1]) l->removeFromSuperview();
}

void ContainerHomeScreen::setImageButtonsLoadedWithVududadoro(bool loaded) {
    home_->state.imageButtonsLoadedWithVududadoro = loaded;
}

void ContainerHomeScreen::removeMainToolbar() {
    if (auto& t = home_->views.mainToolbar) t->removeFromSuperview();
}

// Clears the screen for the camera but keeps the view objects, which are merely detached. Buttons
// 2 to 6 also lose their images; button 1 keeps its own.
void ContainerHomeScreen::removeHomeViewsForCamera() {
    auto& v = home_->views;
    for (int n = 2; n <= 6; ++n)
        if (v.imageButton[n]) v.imageButton[n]->setImage(ui::Image(), ui::StateNormal);
    if (v.imageButton1) v.imageButton1->removeFromSuperview();
    for (int n = 2; n <= 6; ++n)
        if (v.imageButton[n]) v.imageButton[n]->removeFromSuperview();
    if (v.customNavThumbwheelView) v.customNavThumbwheelView->removeFromSuperview();
    for (int n = 1; n <= kHomeRows; ++n) {
        if (v.blbTextField[n]) v.blbTextField[n]->removeFromSuperview();
        if (v.bldTextField[n]) v.bldTextField[n]->removeFromSuperview();
        if (v.blSegment[n]) v.blSegment[n]->removeFromSuperview();
    }
    removeMainToolbar();
}

// False tells the caller that the press was not consumed. alive() is tested first so that the
// player port is not touched after the context has ended.
bool ContainerHomeScreen::pressesBegan(const ui::KeyPress& press) {
    // The player lies over the home screen: the arrow keys must not move the
    // home window (and lay its rows over the player) behind it.
    if (!alive() || ports_.player->lockoutDueToDisplayVC()) return false;
    const bool consumed = home_->pressesBegan(press);
    return consumed;
}

bool ContainerHomeScreen::pressesEnded(const ui::KeyPress& press) {
    if (!alive() || ports_.player->lockoutDueToDisplayVC()) return false;
    return home_->pressesEnded(press);
}

void ContainerHomeScreen::touchesBegan() {
    home_->touchesBegan();
}

// ---------------------------------------------------------------- the home screen's host

std::shared_ptr<ui::ScrollView> ContainerHomeScreen::containerView2() {
    return alive() ? vc_.containerView2() : nullptr;
}

// The reference is to a member that each call refreshes, so a caller holding an earlier reference
// sees the new values too. Once the context has ended the last geometry is returned, or the
// default one if none was ever computed.
const HomeGeometry& ContainerHomeScreen::homeGeometry() {
    if (!alive()) return geometry_;
    const RootFrame r = vc_.rootFrame();
    const HomeContainerLayout& l = layout_;
    HomeGeometry g;
    g.device = homeDeviceClass(vc_.deviceModels());
    g.deviceOrientation = r.deviceOrientation;
    g.inWidth = r.inWidth;
    g.inHeight = r.inHeight;
    g.heightOfRow = l.heightOfRow;
    g.vSpace = l.vSpace;
    g.numOfRows = l.numOfRows;
    g.deleteShareRightShift = l.deleteShareRightShift;
    g.iPhoneSegmentShiftUp = l.iPhoneSegmentShiftUp;
    // Uses the laid-out field's real width when there is one. Before that it falls back to the
    // window width less 33, so a width of 390 gives 357.
    g.ptrToDirTextFieldWidth =
        l.ptrToDirTextField ? static_cast<float>(l.ptrToDirTextField->frame().width()) : r.inWidth - 33;
    g.enDarkModeUI = r.enDarkModeUI;
    geometry_ = g;
    return geometry_;
}

HomePaths ContainerHomeScreen::homePaths() {
    if (!alive()) return {};
    return {vc_.directoryPaths().pathToDocsDir};
}

// After the end of the context every flag keeps its default value.
HomeHostFlags ContainerHomeScreen::homeHostFlags() {
    HomeHostFlags f;
    if (!alive()) return f;
    const CameraScreenServices::Flags camera = ports_.camera->cameraScreenFlags();
    f.vizodCameraUserInterfaceIsPresented = camera.vizodCameraUserInterfaceIsPresented;
    f.cameraSettingsDialogIsActive = camera.cameraSettingsDialogIsActive;
    f.scaledDownCameraSettingsDialogIsActive = camera.scaledDownCameraSettingsDialogIsActive;
    f.lockoutDueToDisplayVC = ports_.player->lockoutDueToDisplayVC();
    f.bpcBadgeNotificationEn = vc_.bpcBadgeNotificationEn();
    f.badgeNotificationEn = vc_.badgeNotificationEn();
    f.vududadoroTvScrollingEn = videoMakerPicker() != nullptr;
    return f;
}

// Null can mean an ended context, an unconnected video port or no picker at present; homeHostFlags
// turns any of these into scrolling being disabled.
const VideoMakerPickerViews* ContainerHomeScreen::videoMakerPicker() {
    return alive() && ports_.video ? ports_.video->videoMakerPicker() : nullptr;
}

std::int64_t ContainerHomeScreen::getInterfaceOrientation() {
    return alive() ? vc_.getInterfaceOrientation() : 0;
}

void ContainerHomeScreen::processBadgeNotification(int unused) {
    if (alive()) vc_.processBadgeNotification(unused);
}

void ContainerHomeScreen::updateUI(UpdateUIMode mode) {
    if (!alive()) return;
    vc_.updateUI(mode);
}

void ContainerHomeScreen::configSwipeGestureRecognizers(ViewIndex viewIndex) {
    if (alive()) vc_.configSwipeGestureRecognizers(viewIndex);
}

void ContainerHomeScreen::startDisplayVC(int mode, const std::string& nameOfSubDir) {
    if (!alive()) return;
    // The action is copied to the controller before the player starts, so anything that
    // startDisplayVC reads from there is already current.
    vc_.setBlAction(home_->state.blAction);
    ports_.player->startDisplayVC(mode, nameOfSubDir);
}

void ContainerHomeScreen::vizodCameraButtonAction() {
    if (alive()) vc_.vizodCameraButtonAction();
}

void ContainerHomeScreen::vizodVideoMakerButtonAction() {
    if (alive()) ports_.video->vizodVideoMakerButtonAction();
}

void ContainerHomeScreen::menuButtonAction() {
    if (alive()) ports_.menu->menuButtonAction();
}

// The multiview service is optional: without it there is no settings button, and the caller must
// accept null.
std::shared_ptr<platform::ui::Button> ContainerHomeScreen::toolbarSettingsButton(double side) {
    if (!alive() || !vc_.services().multiview) return nullptr;
    return vc_.services().multiview->toolbarSettingsButton(side);
}

void ContainerHomeScreen::moreMenuButtonAction() {
    if (alive()) ports_.menu->moreMenuButtonAction();
}

void ContainerHomeScreen::presentThumbnailMakerAC(int row) {
    if (alive()) ports_.video->presentThumbnailMakerAC(row);
}

// The share service is fetched from the controller at each call and is not one of the connected
// ports.
void ContainerHomeScreen::configShareSupportv3(int row) {
    if (alive()) vc_.services().share->configShareSupportv3(row);
}

void ContainerHomeScreen::presentConfirmDeleteOfSingleSetAC(int row) {
    if (alive()) vc_.presentConfirmDeleteOfSingleSetAC(row);
}

void ContainerHomeScreen::cleanupMoviesAndTmpSubDirs() {
    if (alive()) vc_.cleanupMoviesAndTmpSubDirs();
}

// Does nothing when the controller has no root view.
void ContainerHomeScreen::endEditingInRootView() {
    if (!alive()) return;
    if (const auto& v = vc_.view()) v->endEditing(true);
}

}  // namespace vd
