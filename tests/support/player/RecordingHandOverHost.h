// A PlayerHandOverHost that records what the hand-over asks of the central
// controller, for tests of the player without the shell.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/ViewController.h"
#include "player/PlayerHandOver.h"

namespace vd {

// Stands in for the central controller with just enough behaviour for a hand-over to run. The
// toolbar, layout, gesture, camera and sticky-colour requests append their name to calls in the
// order they arrive, with a mode or index after a colon. The getters leave no trace there, so an
// expected list holds only actions.
class RecordingHandOverHost : public PlayerHandOverHost {
  public:
    // The container takes its frame from out, by default 390 by 844, and this code does not add it
    // to the parent's view.
    explicit RecordingHandOverHost(std::filesystem::path vududadoro, platform::ui::Size out = {390, 844})
        : vududadoro_(std::move(vududadoro)), out_(out) {
        parent_ = std::make_shared<platform::ui::ViewController>();
        container_ = platform::ui::make<platform::ui::View>(platform::ui::Rect(0, 0, out.width, out.height));
    }
    // Grows over the host's whole life; a test that checks a second step must clear it or count
    // from its old end.
    std::vector<std::string> calls;
    bool displayP3 = false, iPhoneXFlag = false, displayP3CaptureSticky = false;

    platform::ui::ViewController& parentController() override { return *parent_; }
    platform::ui::ViewPtr containerView2() override { return container_; }
    platform::ui::Size outSize() override { return out_; }
    std::filesystem::path vududadoroDir() override { return vududadoro_; }
    bool iPhoneX() override { return iPhoneXFlag; }
    bool cameraColorModeIsDisplayP3() override { return displayP3; }
    void setDisplayP3CaptureSticky() override {
        displayP3CaptureSticky = true;
        calls.push_back("setDisplayP3CaptureSticky");
    }
    void removeMainToolbar() override { calls.push_back("removeMainToolbar"); }
    void configMainToolbar() override { calls.push_back("configMainToolbar"); }
    void removeHomeScrollView() override {
        calls.push_back("removeHomeScrollView");
        // Empties the container for real, so views a test placed there are gone afterwards.
        container_->removeAllSubviews();
    }
    void switchLayoutFlagsAfterPlayer() override { calls.push_back("switchLayoutFlagsAfterPlayer"); }
    void updateUI(UpdateUIMode mode) override { calls.push_back("updateUI:" + std::to_string(code(mode))); }
    void configSwipeGestureRecognizers(ViewIndex i) override {
        calls.push_back("configSwipeGestureRecognizers:" + std::to_string(code(i)));
    }
    void startCameraFromPlayer() override { calls.push_back("startCameraFromPlayer"); }

    // Changes only what outSize() reports; the container keeps the frame it got at construction.
    void setOutSize(platform::ui::Size s) { out_ = s; }
    const platform::ui::ViewPtr& container() const { return container_; }

  private:
    std::filesystem::path vududadoro_;
    platform::ui::Size out_;
    std::shared_ptr<platform::ui::ViewController> parent_;
    platform::ui::ViewPtr container_;
};

}  // namespace vd
