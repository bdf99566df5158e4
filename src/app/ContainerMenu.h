// The main menu and settings as the central controller runs them: the menu
// port answered by the settings side, whose host is answered by the
// controller (its window, device facts, the camera's and sharing's controls
// of the settings dialogs, the set store, the other screens' ports).
#pragma once

#include <memory>
#include <optional>

#include "app/Services.h"
#include "platform/dispatch/Context.h"

namespace vd {

class ContainerVC;
namespace menu {
class SettingsMenu;
struct MenuHost;
}

class ContainerMenu : public MenuServices {
  public:
    // `context` is the controller's: once it has ended nothing is done.
    ContainerMenu(ContainerVC& vc, const platform::dispatch::Context& context);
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
    const platform::dispatch::Context& context_;
    bool alive() const { return !context_.ended(); }
    // The menu's host, filled in groups in this order by menu().
    void fillWindowAndDevice(menu::MenuHost& h);
    void toolbarAfterAlert();
    void fillAlertsAndManagers(menu::MenuHost& h);
    void fillDeveloperTools(menu::MenuHost& h);
    void fillCameraControls(menu::MenuHost& h);
    void fillLinkAndSharing(menu::MenuHost& h);
    void fillHomeAndVideo(menu::MenuHost& h);
    std::unique_ptr<menu::SettingsMenu> menu_;
    int cameraEvents_ = 0;
};

}  // namespace vd
