/*
 * Passes the shell's player calls to the hand-over, and answers the hand-over's own questions from
 * the central controller and the connected ports. The methods that reach vc_ or ports_ check
 * alive() first: once the context has ended, actions do nothing and queries give null, false or an
 * empty value. The ports start as null and are not checked, so connect() has to run before the
 * hand-over asks for the toolbar, camera or capture engine.
 */
#include "app/ContainerPlayer.h"

#include "app/ContainerVC.h"
#include "player/DisplayVC.h"

namespace vd {
namespace ui = platform::ui;

// The hand-over receives *this while orphanParent_, declared after it, is not yet constructed, so
// its constructor must not call back into parentController().
ContainerPlayer::ContainerPlayer(ContainerVC& vc, const platform::dispatch::Context& context)
    : vc_(vc), context_(context), handOver_(std::make_shared<PlayerHandOver>(*this)) {}

// handOver_ is shared and may outlive this object, so the player is taken down while its host
// still exists to answer it.
ContainerPlayer::~ContainerPlayer() {
    handOver_->removeDisplayVC();
}

void ContainerPlayer::startDisplayVC(std::int32_t unused, const std::string& nameOfSubDir) {
    if (alive()) handOver_->startDisplayVC(unused, nameOfSubDir);
}

// Null when there is no player or its view is not loaded; view() is not called in the second case,
// so asking does not force a load.
ui::ViewPtr ContainerPlayer::displayView() {
    const auto& d = handOver_->displayVC();
    return d && d->isViewLoaded() ? d->view() : nullptr;
}

std::string ContainerPlayer::nameOfSubDir() const {
    const auto& d = handOver_->displayVC();
    return d ? d->nameOfSubDir : std::string();
}

void ContainerPlayer::playerViewDidChangeSize() {
    if (alive()) handOver_->playerViewDidChangeSize();
}

// Has no alive() check, unlike its neighbours, so that a player can still be removed after the
// context has ended.
void ContainerPlayer::removeDisplayVC() {
    handOver_->removeDisplayVC();
}

// Has to return a reference, so a plain view controller is made when there is no real one, and the
// same one is reused on later calls. The local p is only a copy of the pointer; the returned
// reference stays valid because the central controller holds its own.
ui::ViewController& ContainerPlayer::parentController() {
    if (alive())
        if (auto p = vc_.viewController()) return *p;
    if (!orphanParent_) orphanParent_ = std::make_shared<ui::ViewController>();
    return *orphanParent_;
}

ui::ViewPtr ContainerPlayer::containerView2() {
    return alive() ? vc_.containerView2() : nullptr;
}

ui::Size ContainerPlayer::outSize() {
    return alive() ? ui::Size(vc_.rootFrame().outWidth, vc_.rootFrame().outHeight) : ui::Size();
}

std::filesystem::path ContainerPlayer::vududadoroDir() {
    return alive() ? vc_.directoryPaths().pathToVududadoroDir : std::filesystem::path();
}

bool ContainerPlayer::iPhoneX() {
    return alive() && vc_.deviceModels().iPhoneX;
}

bool ContainerPlayer::cameraColorModeIsDisplayP3() {
    return alive() && ports_.camera->cameraScreenFlags().cameraColorMode == 1;
}

void ContainerPlayer::setDisplayP3CaptureSticky() {
    if (alive()) ports_.camera->setDisplayP3CaptureSticky();
}

void ContainerPlayer::removeMainToolbar() {
    if (alive()) ports_.toolbar->removeMainToolbar();
}

void ContainerPlayer::configMainToolbar() {
    if (alive()) ports_.toolbar->configMainToolbar();
}

void ContainerPlayer::removeHomeScrollView() {
    if (!alive() || !vc_.containerView2()) return;
    vc_.containerView2()->removeFromSuperview();
}

void ContainerPlayer::switchLayoutFlagsAfterPlayer() {
    if (alive()) vc_.switchLayoutFlagsAfterPlayer();
}

void ContainerPlayer::updateUI(UpdateUIMode mode) {
    if (alive()) vc_.updateUI(mode);
}

void ContainerPlayer::configSwipeGestureRecognizers(ViewIndex viewIndex) {
    if (alive()) vc_.configSwipeGestureRecognizers(viewIndex);
}

// One alive() check covers the whole sequence. The sticky choices are applied after the camera
// set-up, and preparing the next run comes last, after the session has been stopped.
void ContainerPlayer::startCameraFromPlayer() {
    if (!alive()) return;
    ports_.capture->setupCamera(SetupCameraCaller::playerNavBack);
    ports_.camera->configCameraUsingStickyVars();
    ports_.capture->stopCaptureSession();
    ports_.capture->clearPrimeThePumpAndEnableVizodCapture();
    ports_.capture->setupCameraForNextCaptureRun();
}

}  // namespace vd
