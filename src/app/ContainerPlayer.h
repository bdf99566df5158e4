// The set player as the central controller runs it: the controller's player
// service answered by the hand-over, and the hand-over's host answered by the
// controller (its view controller, home container, toolbar, rebuild, swipes
// and the way into the camera).
#pragma once

#include <memory>

#include "app/Services.h"
#include "platform/dispatch/Context.h"
#include "player/PlayerHandOver.h"

namespace vd {

class ContainerVC;

class ContainerPlayer : public PlayerServices, public PlayerHandOverHost {
  public:
    ContainerPlayer(ContainerVC& vc, const platform::dispatch::Context& context);
    ~ContainerPlayer() override;

    const std::shared_ptr<PlayerHandOver>& handOver() const { return handOver_; }

    // ---- PlayerServices
    bool lockoutDueToDisplayVC() const override { return handOver_->lockoutDueToDisplayVC(); }
    void startDisplayVC(std::int32_t unused, const std::string& nameOfSubDir) override;
    platform::ui::ViewPtr displayView() override;
    std::string nameOfSubDir() const override;
    void playerViewDidChangeSize() override;
    void removeDisplayVC() override;

    // ---- PlayerHandOverHost
    platform::ui::ViewController& parentController() override;
    platform::ui::ViewPtr containerView2() override;
    platform::ui::Size outSize() override;
    std::filesystem::path vududadoroDir() override;
    bool iPhoneX() override;
    bool cameraColorModeIsDisplayP3() override;
    void setDisplayP3CaptureSticky() override;
    void removeMainToolbar() override;
    void configMainToolbar() override;
    void removeHomeScrollView() override;
    void switchLayoutFlagsAfterPlayer() override;
    void updateUI(UpdateUIMode mode) override;
    void configSwipeGestureRecognizers(ViewIndex viewIndex) override;
    void startCameraFromPlayer() override;

    // The other screens' ports, connected once by the controller at start.
    struct Ports {
        HomeToolbarPort* toolbar = nullptr;
        CameraScreenServices* camera = nullptr;
        CaptureEngineServices* capture = nullptr;
    };
    void connect(const Ports& ports) { ports_ = ports; }

  private:
    bool alive() const { return !context_.ended(); }

    ContainerVC& vc_;
    const platform::dispatch::Context& context_;
    Ports ports_;
    // Held shared: the player's delegate is a weak reference to it.
    std::shared_ptr<PlayerHandOver> handOver_;
    // Stands in for the controller's view controller once the controller is gone.
    std::shared_ptr<platform::ui::ViewController> orphanParent_;
};

}  // namespace vd
