// A launch environment for the shell's tests: a fresh container, the manual
// main loop, a device profile and camera catalogue made in code, and fixed
// memory figures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "camera/Camera.h"
#include "support/app/RecordingServices.h"
#include "app/ToolkitWindowHost.h"
#include "platform/av/CameraCatalogue.h"
#include "platform/foundation/Device.h"
#include "platform/ui/Color.h"
#include "platform/ui/Controls.h"
#include "platform/ui/UiDriver.h"
#include "support/TestMain.h"

namespace vdtest {

inline constexpr std::uint64_t kMB = 1048576;

// A catalogue whose back wide and front TrueDepth cameras offer 4032 x 3024 "420f" at 30 fps.
platform::av::CameraCatalogue twelveMpxCatalogue();
// The same, but the front camera only offers 3264 x 2448.
platform::av::CameraCatalogue eightMpxFrontCatalogue();
platform::DeviceProfile testProfile();

// The recording stand-ins, typed, and the services made of them.
struct Recorders {
    std::shared_ptr<vd::RecordingCaptureEngine> capture = std::make_shared<vd::RecordingCaptureEngine>();
    std::shared_ptr<vd::RecordingCameraScreen> camera = std::make_shared<vd::RecordingCameraScreen>();
    std::shared_ptr<vd::RecordingHomeScreen> home = std::make_shared<vd::RecordingHomeScreen>();
    std::shared_ptr<vd::RecordingVideoMaker> video = std::make_shared<vd::RecordingVideoMaker>();
    std::shared_ptr<vd::RecordingMenu> menu = std::make_shared<vd::RecordingMenu>();
    std::shared_ptr<vd::RecordingDiagnostics> diagnostics = std::make_shared<vd::RecordingDiagnostics>();
    std::shared_ptr<vd::RecordingSetStore> store = std::make_shared<vd::RecordingSetStore>();
    std::shared_ptr<vd::RecordingNavigation> navigation = std::make_shared<vd::RecordingNavigation>();
    std::shared_ptr<vd::RecordingShare> share = std::make_shared<vd::RecordingShare>();
    std::shared_ptr<vd::RecordingPlayer> player = std::make_shared<vd::RecordingPlayer>();
    std::shared_ptr<vd::RecordingManagers> managers = std::make_shared<vd::RecordingManagers>();
    std::shared_ptr<vd::RecordingMultiView> multiview = std::make_shared<vd::RecordingMultiView>();
    vd::ContainerServices services() const {
        return {capture, camera,     home,   video,    menu,     diagnostics,
                store,   navigation, player, managers, multiview, share};
    }
    // The same, with the controller's own swipe hub and the real set store.
    vd::ContainerServices servicesWithOwnHubAndStore() const {
        return {capture, camera,  home,   video,    menu,     diagnostics,
                nullptr, nullptr, player, managers, multiview, nullptr};
    }
    // The same, with the real home screen and set player as well.
    vd::ContainerServices servicesWithOwnScreens() const {
        return {capture, camera,  nullptr, video,    menu,     diagnostics,
                nullptr, nullptr, nullptr, managers, multiview, nullptr};
    }
    // The same, with the real camera as well.
    vd::ContainerServices servicesWithOwnCamera() const {
        return {nullptr, nullptr, nullptr, video,    menu,     diagnostics,
                nullptr, nullptr, nullptr, managers, multiview, nullptr};
    }
};

// The swipe hub's recognisers on `vc`'s home container: how many (of one
// direction only, when given), and their actions in order.
size_t homeSwipeCount(const vd::ContainerVC& vc, std::optional<unsigned> direction = std::nullopt);
std::vector<std::string> homeSwipeActions(const vd::ContainerVC& vc);

class AppTest : public ::testing::Test {
  protected:
    AppTest();
    ~AppTest() override;

    // The whole cold start on the main thread: launch, became-active, view on
    // screen, then whatever those queued. Keeps the delegate in `app`.
    vd::AppDelegate& launch();
    // Ends this run of the process and starts over on the same container (the
    // settings are read back from their file).
    vd::AppDelegate& relaunch();
    // The cold start in a toolkit window of the device's screen size, with the
    // controller's own swipe hub and the real set store.
    vd::AppDelegate& launchInWindow();
    // The same with the controller's own home screen and set player.
    vd::AppDelegate& launchInWindowWithOwnScreens();
    // The same with the controller's own sharing (receiving, share sheet, AirDrop by date).
    // Waits for the receives under way and their reports (a real-time wait with a bound).
    void finishReceives();
    vd::AppDelegate& launchInWindowWithOwnSharing();
    // The same with the controller's own camera (engine and camera screen) as well.
    // With `ownVideoMaker`, the controller's own video maker too.
    vd::AppDelegate& launchInWindowWithOwnCamera(bool ownVideoMaker = false);
    // The same with nothing handed in: every service is the application's own.
    vd::AppDelegate& launchInWindowAsShipped(vd::ContainerServices services = {});
    vd::ContainerVC& vc() { return *app->containerVC; }
    platform::ui::Window& window() { return host->window(); }
    // The hub's recognisers on the home container (of one direction only, when given).
    size_t swipeCount(std::optional<unsigned> direction = std::nullopt) const {
        return homeSwipeCount(*app->containerVC, direction);
    }
    // The one-set (or one-date) delete confirmation as the home container shows
    // it: the view, its picture, its two lines and its two buttons; all empty
    // when none is shown.
    struct ConfirmDeleteOnScreen {
        platform::ui::ViewPtr view;
        std::shared_ptr<platform::ui::ImageView> picture;
        std::shared_ptr<platform::ui::Label> info, info2;
        std::shared_ptr<platform::ui::Button> deleteButton, dismissButton;
    };
    ConfirmDeleteOnScreen confirmDeleteOnScreen() const;
    // Makes Documents/Vududadoro/bl_NNN with `photos` photo files.
    std::filesystem::path makeSet(int number, int photos);
    // Makes Documents/Vududadoro/bl_NNN with `photos` small JPEGs of one
    // colour, each carrying a valid record; a higher number makes a newer set.
    std::filesystem::path makePhotoSet(int number, int photos, platform::ui::Color colour);
    // The directory screenshots go to ($VD_SCREENSHOT_DIR, else next to the container).
    std::filesystem::path screenshotDir() const;

    // Taps the action titled `title` of `alert` (by default the alert on
    // screen), its list scrolled to it first, then runs the main loop.
    void tapAction(const std::string& title);
    void tapAction(const std::shared_ptr<platform::ui::AlertController>& alert, const std::string& title);

    platform::dispatch::ManualMainLoop& loop() { return loopScope_.loop(); }
    // Runs the main loop until `pred` holds, waiting for other threads at most `seconds`.
    bool runUntil(const std::function<bool()>& pred, double seconds);
    // Delivers `camera`'s frames one by one (each handled before the next) until
    // `pred` holds; the main loop runs after each frame.
    bool framesUntil(vd::Camera& camera, const std::function<bool()>& pred, int maxFrames);
    // The camera screen's start button while it is on screen.
    static platform::ui::ViewPtr startButton(vd::Camera& camera);
    // The mean green (0 .. 1) of what the camera screen's live preview shows; -1 when it shows nothing.
    static double previewGreenMean(vd::Camera& camera);
    std::filesystem::path docs() const { return container_.documents(); }
    // The names directly inside `dir`.
    static std::set<std::string> entries(const std::filesystem::path& dir);
    static void writeFile(const std::filesystem::path& p, const std::string& text);
    static std::optional<std::string> readFile(const std::filesystem::path& p);

    ManualLoopScope loopScope_;
    ContainerScope container_;
    Recorders rec;
    std::shared_ptr<vd::ToolkitWindowHost> host;
    std::unique_ptr<vd::AppDelegate> app;
};

}  // namespace vdtest
