// The main menu and settings as the central controller runs them: the menu
// port answered by the settings side, whose host is answered by the
// controller (its window, device facts, the camera's and sharing's controls
// of the settings dialogs, the set store, the other screens' ports).
#pragma once

#include <memory>
#include <optional>

#include "app/Services.h"

namespace vd {

class ContainerVC;
namespace menu {
class SettingsMenu;
}

class ContainerMenu : public MenuServices {
  public:
    // `alive` expires with the controller; after that nothing is done.
    ContainerMenu(ContainerVC& vc, std::weak_ptr<void> alive);
    ~ContainerMenu() override;

    std::optional<double> userOkTimestamp() const override;
    void cleanupInAppSettingsDialog() override;
    void menuButtonAction() override;
    void moreMenuButtonAction() override;
    void presentRatingsRequestAC() override;
    void homeDidTransition() override;

    // Connected once by the controller: the camera's "camera left" event asks for a rating.
    void connect();
    menu::SettingsMenu& menu();

  private:
    ContainerVC& vc_;
    std::weak_ptr<void> alive_;
    std::unique_ptr<menu::SettingsMenu> menu_;
    int cameraEvents_ = 0;
};

}  // namespace vd
