/*
 * Runs the process from its arguments to its exit status. The arguments are checked first, then
 * the device profile, registry, container, log directory and settings are put in place, because
 * the application delegate reads such process-wide state when it launches. After that either the
 * toolkit's event loop drives the delegate through DesktopDelegate, or runHeadless calls the same
 * life-cycle methods by hand on a manual main loop. Both ways watch one flag set by the signal
 * handler, and both release the delegate before draining the global queue when they shut down.
 */
#include "app/ApplicationMain.h"

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "platform/net/Net.h"
#include "app/SetOption.h"
#include "app/ToolkitWindowHost.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Application.h"

namespace vd {
namespace {

// A signal handler may do very little safely, so it only sets this flag; the window's timer and
// the headless loop poll it and do the actual closing.
volatile std::sig_atomic_t quitRequested = 0;
void onQuitSignal(int) {
    quitRequested = 1;
}

std::string programName(int argc, char** argv) {
    // The argument list may be empty or begin with a null entry, and the usage text still needs a
    // name.
    if (argc < 1 || !argv[0]) return "vududadoro";
    return platform::str::lastPathComponent(argv[0]);
}

// The native window's life-cycle events, handed to the application delegate:
// activation changes are resign-active and become-active, minimising is the
// background and restoring the foreground, closing is terminate.
class DesktopDelegate : public platform::ui::ApplicationDelegate {
  public:
    DesktopDelegate(std::optional<double> quitAfter, std::vector<std::string> files, std::string peerName)
        : quitAfter_(quitAfter), files_(std::move(files)), peerName_(std::move(peerName)) {}

    void didFinishLaunching(platform::ui::Application& uiApp) override {
        // The launch uses the window host at once, so it wraps the toolkit's window before the
        // delegate is made.
        auto host = std::make_shared<ToolkitWindowHost>(uiApp.window());
        ContainerServices services;
        services.peerName = peerName_;
        app_ = std::make_unique<AppDelegate>(std::move(services), nullptr, host);
        app_->applicationDidFinishLaunchingWithOptions();
        // Files go in after the launch, because applicationOpenURL drops them while there is no
        // controller.
        for (const auto& f : files_) app_->applicationOpenURL(f);
        // The view comes on screen once the event loop shows the window.
        platform::dispatch::mainAsync([this] { app_->viewDidAppear(); });
        // A plain pointer is enough: applicationMain declares the Application before this
        // delegate, so it is destroyed later.
        platform::ui::Application* a = &uiApp;
        if (quitAfter_) platform::dispatch::mainAfter(*quitAfter_, [a] { a->quit(); });
        // SIGINT/SIGTERM close the application as closing its window does.
        signalWatch_.schedule(
            0.25,
            [a] {
                if (quitRequested) a->quit();
            },
            true);
    }
    void willResignActive() override {
        // The null checks here and in the handlers below cover events that come before
        // didFinishLaunching has made app_ or after finish() has released it.
        if (app_) app_->applicationWillResignActive();
    }
    void didEnterBackground() override {
        if (app_) app_->applicationDidEnterBackground();
    }
    void willEnterForeground() override {
        if (app_) app_->applicationWillEnterForeground();
    }
    void didBecomeActive() override {
        if (app_) app_->applicationDidBecomeActive();
    }
    void willTerminate() override {
        if (app_) app_->applicationWillTerminate();
    }
    // Called once the event loop has ended and the toolkit no longer refers to this object. The
    // timer stops first, then the application delegate goes, and last the work on the global queue
    // is drained before the process exits.
    void finish() {
        signalWatch_.invalidate();
        app_.reset();
        platform::dispatch::drainGlobalQueue();
    }

  private:
    std::optional<double> quitAfter_;
    std::vector<std::string> files_;
    std::string peerName_;
    std::unique_ptr<AppDelegate> app_;
    platform::dispatch::Timer signalWatch_;
};

// Declared here because applicationMain calls it ahead of its definition in the second unnamed
// namespace below.
int runHeadless(const CommandLineOptions& o);

}  // namespace

int applicationMain(int argc, char** argv) {
    // The user's locale for what the toolkit shows; every number the
    // application writes is formatted in the C locale regardless.
    std::setlocale(LC_ALL, "");
    const std::string program = programName(argc, argv);
    std::vector<std::string> args;
    // A null entry becomes an empty string, since a std::string cannot be built from a null
    // pointer.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    // "--zoom N" belongs to the window toolkit.
    std::vector<std::string> zoomCheck = args;
    bool hasZoom = false;
    // Matches "--zoom" and "--zoom=2" but not a longer word such as "--zoomed", which is left to
    // parseCommandLine.
    for (const auto& a : args) hasZoom = hasZoom || a == "--zoom" || platform::str::hasPrefix(a, "--zoom=");
    if (hasZoom && !platform::ui::Application::takeZoomOption(zoomCheck)) {
        VD_LOG(platform::log::kLogApp, Error, "--zoom needs a whole number of 1 or more");
        std::fputs(usageText(program).c_str(), stderr);
        return 2;
    }
    // What takeZoomOption left in the copy is what parseCommandLine gets; without a zoom option
    // the copy equals the original.
    args = zoomCheck;
    CommandLineResult cl = parseCommandLine(args);
    if (!cl.options) {
        VD_LOG(platform::log::kLogApp, Error, "%s", cl.error.c_str());
        std::fputs(usageText(program).c_str(), stderr);
        return 2;
    }
    const CommandLineOptions& o = *cl.options;
    // Help goes to stdout with status 0 before any device, container or setting is touched; errors
    // in the arguments go to stderr with status 2.
    if (o.help) {
        std::fputs(usageText(program).c_str(), stdout);
        return 0;
    }

    // Must precede the application delegate, which takes the headless screen size and the choice
    // of the receive directory from the current device.
    if (!o.device.empty()) {
        auto profile = platform::Device::loadProfile(o.device);
        if (!profile) {
            std::string known = platform::str::join(platform::Device::availableProfiles(), ", ");
            VD_LOG(platform::log::kLogApp, Error, "no device profile \"%s\" (known: %s)", o.device.c_str(),
                   known.empty() ? "none" : known.c_str());
            return 2;
        }
        platform::Device::setCurrent(*profile);
    }
    if (o.registry == "avahi") platform::net::setSharedRegistry(platform::net::makeAvahiRegistry());
    const std::filesystem::path container =
        o.container.empty() ? platform::sandbox::defaultContainerRoot() : std::filesystem::path(o.container);
    platform::sandbox::configure(container);
    std::error_code ec;
    // The error_code form makes a failed lookup count as "not a directory" instead of throwing.
    // Status 1 keeps an unusable container apart from the 2 of a bad argument.
    if (!std::filesystem::is_directory(platform::sandbox::documentsDirectory(), ec)) {
        VD_LOG(platform::log::kLogApp, Error, "cannot use \"%s\" as the application's container",
               container.c_str());
        return 1;
    }
    platform::log::setLogDirectory(platform::sandbox::libraryDirectory() / "Logs");
    if (!o.settings.empty()) {
        platform::UserDefaults& d = platform::UserDefaults::standard();
        // Pairs are applied in the order given, so a later one for the same key has the last word.
        // The first bad one ends the process before synchronize is reached.
        for (const std::string& kv : o.settings)
            if (auto error = applySetOption(kv, d)) {
                VD_LOG(platform::log::kLogApp, Error, "%s", error->c_str());
                return 2;
            }
        d.synchronize();
    }

    if (!o.headless) {
        platform::ui::Application uiApp(argc, argv);
        std::signal(SIGINT, onQuitSignal);
        std::signal(SIGTERM, onQuitSignal);
        DesktopDelegate delegate(o.quitAfterSeconds, o.files, o.peerName);
        uiApp.setDelegate(&delegate);
        int rc = uiApp.run();
        // Detached before finish(), so that no window event reaches the delegate while it is being
        // taken down.
        uiApp.setDelegate(nullptr);
        delegate.finish();
        return rc;
    }
    return runHeadless(o);
}

namespace {

// The launch without a window: runs and exits, or keeps running until
// killed (SIGINT/SIGTERM end it cleanly) or until --quit-after.
int runHeadless(const CommandLineOptions& o) {
    // The loop must be in place before the delegate exists, because the launch and the event
    // handlers post blocks to it and read its clock.
    auto loop = std::make_shared<platform::dispatch::ManualMainLoop>();
    loop->adoptCurrentThread();
    platform::dispatch::setMainLoop(loop);
    std::signal(SIGINT, onQuitSignal);
    std::signal(SIGTERM, onQuitSignal);

    ContainerServices services;
    services.peerName = o.peerName;
    // No window host is passed, so the delegate makes its own headless one.
    auto app = std::make_unique<AppDelegate>(std::move(services));
    app->applicationDidFinishLaunchingWithOptions();
    for (const auto& f : o.files) app->applicationOpenURL(f);
    // No window sends events here, so activation and appearance are called by hand; runPending
    // then runs the blocks they posted.
    app->applicationDidBecomeActive();
    app->viewDidAppear();
    loop->runPending();

    // Without a time limit one pass is enough. A limit of 0 is still a limit: it goes on to the
    // loop below, where the first check of done() already holds.
    if (o.headless && !o.quitAfterSeconds) {
        app->applicationWillResignActive();
        app->applicationWillTerminate();
        loop->runPending();
        return 0;
    }
    // Runs until killed (SIGINT/SIGTERM end it cleanly) or the smoke-run limit.
    const double start = loop->now();
    auto done = [&] {
        return quitRequested != 0 || (o.quitAfterSeconds && loop->now() - start >= *o.quitAfterSeconds);
    };
    while (!done()) loop->runUntil(done, 0.25);
    app->applicationWillResignActive();
    app->applicationWillTerminate();
    // Resigning may post a block that leaves the camera; it has to run while the delegate still
    // exists.
    loop->runPending();
    app.reset();
    platform::dispatch::drainGlobalQueue();
    return 0;
}

}  // namespace
}  // namespace vd
