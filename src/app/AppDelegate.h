// The application delegate: the launch, and the answers to the life-cycle
// events (activation, minimising, closing of the window).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/ContainerVC.h"
#include "app/Services.h"
#include "app/SystemServices.h"
#include "app/WindowHost.h"
#include "platform/foundation/Sandbox.h"

namespace vd {

class AppDelegate {
  public:
    // Empty services get the controller's own or the not-available ones (see
    // ContainerServices); no window host means headless at the device
    // profile's screen size. Without a container the application runs in the
    // process's container; with one (a second instance in the same process)
    // its controller owns a settings store of that container.
    // `share` stands in for the controller's own sharing when given.
    explicit AppDelegate(ContainerServices services = {}, std::shared_ptr<ShareServices> share = {},
                         std::shared_ptr<WindowHost> window = {},
                         std::optional<platform::sandbox::Container> container = std::nullopt);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch: directories, window, central controller (its view build and
    // viewDidLoad), the Audio directory, the receive-directory scan. Main thread.
    bool applicationDidFinishLaunchingWithOptions();
    void applicationWillResignActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationDidBecomeActive();
    void applicationWillTerminate() {}
    // application:openURL:options: for a file the system opens (never moved or
    // removed). Always true.
    bool applicationOpenURL(const std::filesystem::path& file);
    // The central view came on screen.
    void viewDidAppear() {
        if (containerVC) containerVC->viewDidAppear(false);
    }

    std::shared_ptr<WindowHost> window;
    std::unique_ptr<ContainerVC> containerVC;
    std::filesystem::path pathToDocsDir;
    std::filesystem::path pathToVududadoroDir;
    std::filesystem::path pathToSharedContainerDir;       // on a Mac only
    std::filesystem::path pathToSharedContainerRxSubDir;  // the receive directory
    std::filesystem::path pathToAudioDir;
    bool zltxDecoderEn = false;
    BackgroundTaskIdentifier bgTask = kBackgroundTaskInvalid;
    double willResignActiveTimestamp = 0;          // main-loop seconds
    double deltaTimeUserOkToWillResignActive = 0;  // ms

  private:
    void processZltxRxFiles();
    ContainerServices services_;
    std::optional<platform::sandbox::Container> ownContainer_;
};

}  // namespace vd
