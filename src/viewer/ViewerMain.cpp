/*
 * Starts the viewer program: it reads the command line, builds the registry, settings store and
 * controller in a Program, and runs them either under a desktop window or in a plain loop that
 * prints status lines. In both modes the controller's `changed` callback also drives the automatic
 * join for --connect, and a signal only sets a flag that the running loop polls. Shutdown order
 * matters in both: the callback is cleared and the controller destroyed while the main loop it
 * uses still exists.
 */
#include "viewer/ViewerMain.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/PeerName.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Net.h"
#include "platform/ui/Application.h"
#include "viewer/ViewerController.h"
#include "viewer/ViewerScreen.h"

namespace vd::viewer {

namespace fs = std::filesystem;

namespace {
inline constexpr platform::log::Category kLogViewer{"viewer"};
constexpr double kWindowWidth = 1280, kWindowHeight = 800;

// A signal handler may do very little, so it just sets this flag. The window's timer and the
// headless loop's done() test look at it.
volatile std::sig_atomic_t quitRequested = 0;
void onQuitSignal(int) { quitRequested = 1; }

// A variable that is set but empty counts as unset, so the callers move on to their next choice.
fs::path envPath(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? fs::path(v) : fs::path();
}

// Joins the instance named by --connect once it is found.
void connectWhenFound(ViewerController& c, const std::string& name) {
    // The controller never returns to Idle after its first connect(), so this joins once and does
    // not reconnect after a refusal or a close.
    if (name.empty() || c.link() != ViewerController::Link::Idle) return;
    for (std::size_t i = 0; i < c.instances().size(); ++i)
        if (c.instances()[i].name == name) {
            c.select(static_cast<int>(i));  // which tells the screen, and may bring us back here
            // select() may already have connected through the callback: it notifies, the nested
            // call finds the index selected and connects, and the link is Connecting on return.
            // Without this test the outer call would drop that session and start another.
            if (c.link() == ViewerController::Link::Idle) c.connect();
            return;
        }
}
}  // namespace

// XDG_DATA_HOME wins over HOME, and the temporary directory serves only when neither is set, so
// the program has a path to use in any environment.
fs::path defaultViewerOutput() {
    if (auto p = envPath("XDG_DATA_HOME"); !p.empty()) return p / "daruzevodo-za";
    if (auto p = envPath("HOME"); !p.empty()) return p / ".local/share/daruzevodo-za";
    return fs::temp_directory_path() / "daruzevodo-za";
}

fs::path defaultViewerSettings() {
    if (auto p = envPath("XDG_CONFIG_HOME"); !p.empty()) return p / "daruzevodo-za" / "settings.plist";
    if (auto p = envPath("HOME"); !p.empty()) return p / ".config/daruzevodo-za/settings.plist";
    return fs::temp_directory_path() / "daruzevodo-za" / "settings.plist";
}

std::string viewerUsage(const std::string& program) {
    return "usage: " + program +
           " [--registry avahi|in-process] [--output DIR] [--peer-name NAME]\n"
           "       [--settings FILE] [--connect INSTANCE] [--headless] [--quit-after SECONDS] [--zoom N]\n"
           "  --registry    where instances are found (default avahi)\n"
           "  --output      where the runs are saved: DIR/<instance>/run_NNN/NN.jpg (default " +
           defaultViewerOutput().string() +
           ")\n"
           "  --peer-name   this viewer's name, 1 to 63 bytes (default the host name)\n"
           "  --settings    the viewer's settings file, which keeps the secret code (default " +
           defaultViewerSettings().string() +
           ")\n"
           "  --connect     join this instance as soon as it is found\n"
           "  --headless    run without a window (with --connect)\n"
           "  --quit-after  quit after this many seconds\n";
}

// Returns either options or an error text, with the first bad argument ending the parse. A
// repeated option keeps its last value, and --help does not stop the scan, so a bad argument after
// it is still an error.
ViewerOptionsResult parseViewerOptions(const std::vector<std::string>& args) {
    ViewerOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves the loop's own index past the value, so it is not read again as an option. The
        // next argument is taken whatever it looks like: "--output --headless" names a directory
        // called "--headless".
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--registry") {
            if (!value(v) || (v != "avahi" && v != "in-process"))
                return {std::nullopt, "--registry takes avahi or in-process"};
            o.registry = v;
        } else if (a == "--output") {
            if (!value(v) || v.empty()) return {std::nullopt, "--output needs a directory"};
            o.output = v;
        } else if (a == "--peer-name") {
            if (!value(v) || !validPeerName(v)) return {std::nullopt, kPeerNameError};
            o.peerName = v;
        } else if (a == "--settings") {
            if (!value(v) || v.empty()) return {std::nullopt, "--settings needs a file"};
            o.settings = v;
        } else if (a == "--connect") {
            if (!value(v) || v.empty()) return {std::nullopt, "--connect needs an instance name"};
            o.connect = v;
        } else if (a == "--quit-after") {
            if (!value(v)) return {std::nullopt, "--quit-after needs a number of seconds"};
            const auto s = platform::str::parseDouble(v);
            // Written as a negated comparison so that NaN is refused along with zero and negative
            // numbers.
            if (!s || !(*s > 0)) return {std::nullopt, "--quit-after needs a number of seconds"};
            o.quitAfterSeconds = *s;
        } else {
            return {std::nullopt, "unknown option \"" + a + "\""};
        }
    }
    return {o, ""};
}

namespace {

// Member order matters: the controller is declared last and so destroyed first, before the
// registry and the store that it refers to.
struct Program {
    ViewerOptions options;
    std::shared_ptr<platform::net::ServiceRegistry> registry;
    std::unique_ptr<platform::UserDefaults> store;
    std::unique_ptr<ViewerController> controller;

    // The loop is kept by reference in the controller and must outlive it.
    void make(platform::dispatch::MainLoop& loop) {
        registry = options.registry == "in-process" ? std::shared_ptr(platform::net::makeInProcessRegistry())
                                                    : std::shared_ptr(platform::net::makeAvahiRegistry());
        store = std::make_unique<platform::UserDefaults>(options.settings.empty() ? defaultViewerSettings()
                                                                                   : options.settings);
        ViewerController::Config cfg;
        cfg.outputDir = options.output.empty() ? defaultViewerOutput() : options.output;
        // The host name is cut to the same byte limit that --peer-name is held to. An empty host
        // name falls through to the fixed name below.
        cfg.peerName = options.peerName.empty() ? platform::Device::hostName().substr(0, kMaxPeerNameBytes)
                                                : options.peerName;
        if (cfg.peerName.empty()) cfg.peerName = "Daruzevodo ZA";
        controller = std::make_unique<ViewerController>(*registry, loop, vd::Settings(*store), cfg);
        VD_LOG(kLogViewer, Info, "%s saves runs under \"%s\"", cfg.peerName.c_str(), cfg.outputDir.c_str());
    }
};

class WindowDelegate : public platform::ui::ApplicationDelegate {
  public:
    WindowDelegate(Program& p) : p_(p) {}
    void didFinishLaunching(platform::ui::Application& app) override {
        p_.make(platform::dispatch::mainLoop());
        auto& window = app.window();
        screen_ = std::make_unique<ViewerScreen>(*p_.controller, window.size());
        window.setRootView(screen_->view());
        ViewerController* c = p_.controller.get();
        const std::string connect = p_.options.connect;
        // May run many times between two frames, so it only marks the screen dirty and leaves the
        // drawing to the timer.
        c->changed = [this, c, connect] {
            connectWhenFound(*c, connect);
            dirty_ = true;
        };
        // Redraws at most 30 times a second, and the rate at least twice.
        platform::ui::Application* a = &app;
        tick_.schedule(1.0 / 30, [this, a] {
            if (quitRequested) a->quit();
            // ticks_ advances only on ticks with nothing dirty, because || stops at a true dirty_.
            // Every 15 such ticks, about half a second at 30 a second, the screen refreshes
            // anyway, since the preview rate falls with time and no callback reports that.
            if (dirty_ || ++ticks_ % 15 == 0) screen_->refresh();
            dirty_ = false;
        }, true);
        if (p_.options.quitAfterSeconds) platform::dispatch::mainAfter(*p_.options.quitAfterSeconds, [a] { a->quit(); });
        // Comes last, so that the screen and the callback are in place before the first browse
        // result.
        p_.controller->start();
    }
    // The timer and the callback both reach screen_, so they stop before it goes, and the screen
    // goes before the controller it was built on. The controller is still null if launching never
    // finished.
    void finish() {
        tick_.invalidate();
        if (p_.controller) p_.controller->changed = nullptr;
        screen_.reset();
        p_.controller.reset();
    }

  private:
    Program& p_;
    std::unique_ptr<ViewerScreen> screen_;
    platform::dispatch::Timer tick_;
    bool dirty_ = true;
    int ticks_ = 0;
};

int runHeadless(Program& p) {
    auto loop = std::make_shared<platform::dispatch::ManualMainLoop>();
    loop->adoptCurrentThread();
    // Installed before make(), so that code asking for the process's main loop gets the same one
    // as the controller.
    platform::dispatch::setMainLoop(loop);
    p.make(*loop);
    ViewerController& c = *p.controller;
    c.changed = [&c, &p] { connectWhenFound(c, p.options.connect); };
    c.start();
    const double start = loop->now();
    // With no --quit-after, only a signal ends the run. The limit is measured from after start(),
    // on the loop's own clock.
    auto done = [&] {
        return quitRequested != 0 ||
               (p.options.quitAfterSeconds && loop->now() - start >= *p.options.quitAfterSeconds);
    };
    std::string last;
    while (!done()) {
        loop->runUntil(done, 0.25);
        // Prints only when the text differs from the last line printed. It is compared between
        // turns of the loop, so a state that comes and goes within one turn is not shown.
        if (c.statusText() != last) std::fprintf(stdout, "%s\n", (last = c.statusText()).c_str());
    }
    std::fprintf(stdout, "previews: %d\nruns: %d\n", c.previewCount(), static_cast<int>(c.runs().size()));
    if (!c.runs().empty()) std::fprintf(stdout, "%s\n", c.runStripText().c_str());
    std::fflush(stdout);
    c.changed = nullptr;
    p.controller.reset();
    // Runs what is still queued, such as the task through which endSession() holds a finished
    // session, before the loop is taken out of use.
    loop->runPending();
    platform::dispatch::setMainLoop(nullptr);
    return 0;
}

}  // namespace

int viewerMain(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    const std::string program = argc > 0 && argv[0] ? platform::str::lastPathComponent(argv[0]) : "daruzevodo-za";
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    std::vector<std::string> rest = args;
    bool hasZoom = false;
    for (const auto& a : args) hasZoom = hasZoom || a == "--zoom" || platform::str::hasPrefix(a, "--zoom=");
    // parseViewerOptions() does not know --zoom, so it has to be taken out of `rest` first. The
    // scan above tells a bad zoom value from an absent one, as only the former should print the
    // usage and return 2.
    if (hasZoom && !platform::ui::Application::takeZoomOption(rest)) {
        std::fputs(viewerUsage(program).c_str(), stderr);
        return 2;
    }
    auto parsed = parseViewerOptions(rest);
    if (!parsed.options) {
        VD_LOG(kLogViewer, Error, "%s", parsed.error.c_str());
        std::fputs(viewerUsage(program).c_str(), stderr);
        return 2;
    }
    Program p;
    p.options = *parsed.options;
    if (p.options.help) {
        std::fputs(viewerUsage(program).c_str(), stdout);
        return 0;
    }
    std::signal(SIGINT, onQuitSignal);
    std::signal(SIGTERM, onQuitSignal);
    if (p.options.headless) return runHeadless(p);

    // A desktop window of its own size, landscape.
    platform::DeviceProfile screen = platform::Device::current();
    screen.screenWidth = kWindowWidth;
    screen.screenHeight = kWindowHeight;
    screen.screenScale = 2.0;
    screen.idiom = platform::Idiom::Pad;
    screen.iOSAppOnMac = true;
    // The profile is set before the Application is built, so that the window starts from this size
    // and not from the machine's default profile.
    platform::Device::setCurrent(screen);
    platform::ui::Application app(argc, argv);
    app.setTitle("Daruzevodo ZA");
    WindowDelegate delegate(p);
    app.setDelegate(&delegate);
    const int rc = app.run();
    // The delegate is a local that is destroyed before `app`, so it is detached first. finish()
    // then runs while the application and its loop are still there.
    app.setDelegate(nullptr);
    delegate.finish();
    return rc;
}

}  // namespace vd::viewer
