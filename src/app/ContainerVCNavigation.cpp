// Screen navigation: the swipe hub (ViewIndex) and the ways between the home
// screen, the camera and the player.
//
// Only one set of hub recognisers is ever attached: the queued installation
// first removes whatever the fields still name, so two installations queued
// back to back leave the second one's recognisers only.
#include "app/ContainerVC.h"
#include "platform/ui/Gesture.h"

namespace vd {
namespace ui = platform::ui;

void ContainerVC::removeSwipes() {
    for (auto* g : {&swipes_.swipeLeft, &swipes_.swipeRight}) {
        if (!*g) continue;
        if (ui::View* v = (*g)->view()) v->removeGestureRecognizer(*g);
        g->reset();
    }
}

void ContainerVC::configSwipeGestureRecognizers(ViewIndex viewIndex) {
    lifecycle_.currentViewIndex = viewIndex;
    removeSwipes();
    postToMain([this, viewIndex] { installSwipes(viewIndex); });
}

void ContainerVC::installSwipes(ViewIndex viewIndex) {
    removeSwipes();  // an installation queued earlier may have attached its own
    if (!root_.containerView2) return;
    auto make = [this](unsigned direction, const char* action, void (ContainerVC::*handler)()) {
        auto g = std::make_shared<ui::SwipeGestureRecognizer>();
        g->direction = direction;
        g->numberOfTouchesRequired = 1;
        g->debugName = action;
        auto run = whileAlive([this, handler] { (this->*handler)(); });
        g->addTarget(this, action, [run](ui::GestureRecognizer&) { run(); });
        return g;
    };
    if (viewIndex == ViewIndex::camera) {
        swipes_.swipeLeft = make(ui::SwipeLeft, "cameraSwipeLeft", &ContainerVC::cameraSwipeLeft);
        swipes_.swipeRight = make(ui::SwipeRight, "cameraSwipeRight", &ContainerVC::cameraSwipeRight);
        root_.containerView2->addGestureRecognizer(swipes_.swipeLeft);
        root_.containerView2->addGestureRecognizer(swipes_.swipeRight);
    } else if (viewIndex == ViewIndex::home) {
        swipes_.swipeLeft = make(ui::SwipeLeft, "mainSwipeLeft", &ContainerVC::mainSwipeLeft);
        root_.containerView2->addGestureRecognizer(swipes_.swipeLeft);
    }
}

void ContainerVC::cameraSwipeRight() {
    services_.capture->stopAppleCameraFrameworkBugMonitor();
    if (services_.multiview->multiViewCaptureViewIsPresented()) return;
    services_.capture->leaveTheCameraForHome();
}

void ContainerVC::cameraSwipeLeft() {
    if (services_.multiview->multiViewCaptureViewIsPresented()) return;
    services_.camera->invalidateTorchOffAndShutterDelayTimers();
    if (!services_.capture->pathToVududadorOubDir()) return;  // no set since launch: the camera stays
    services_.capture->leaveTheCameraForPlayer(whileAlive([this] {
        removeSwipes();
        std::string newest = services_.home->nameOfSubDirForSet1();
        if (newest.empty()) return;  // the home screen stays, without swipes
        swipes_.blAction = 1;
        services_.player->startDisplayVC(1, newest);
    }));
}

void ContainerVC::takeTheCameraWayIn() {
    services_.camera->takeTheWayIntoTheCamera();
}

void ContainerVC::mainSwipeLeft() {
    if (!lifecycle_.cameraUseIsAuthorized) return;
    services_.home->removeMainToolbar();
    if (deviceFacts_.deviceModels.appleSiMacEn) {
        services_.multiview->configMultiViewControllerView(0);
        return;  // the home swipes stay
    }
    postToMain([this] {
        removeSwipes();
        if (services_.player->lockoutDueToDisplayVC()) return;
        takeTheCameraWayIn();
    });
}

void ContainerVC::vizodCameraButtonAction() {
    if (deviceFacts_.deviceModels.appleSiMacEn) {
        services_.multiview->configMultiViewControllerView(0);
        return;
    }
    if (!lifecycle_.cameraUseIsAuthorized) return;
    services_.home->removeMainToolbar();
    takeTheCameraWayIn();
}

void ContainerVC::mainSwipeLeftExtended() {
    postToMain([this] {
        services_.capture->stopCaptureSession();
        services_.camera->configCameraUsingStickyVars();
        services_.capture->clearPrimeThePumpAndEnableVizodCapture();
        services_.capture->setupCameraForNextCaptureRun();
    });
}

void ContainerVC::prepareForCamera(std::int32_t unused) {
    (void)unused;
    services_.home->removeHomeViewsForCamera();
    services_.camera->resetPreviewZoom();
}

}  // namespace vd
