// The instance side of the two-process Avahi test: the device's viewer link
// advertised on the system's Avahi daemon; once a viewer joins, a preview
// every 1/15 s until it leaves or the time is up. Prints one line per check;
// the exit code is the number of failed checks.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "multiview/viewer/DeviceViewerLink.h"

using namespace vd::mvc::viewer;

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 12.0;
    platform::dispatch::ManualMainLoop loop;
    auto registry = platform::net::makeAvahiRegistry();
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
        std::fflush(stdout);
        if (!ok) ++failures;
    };
    DeviceViewerLink link(*registry, loop,
                          DeviceViewerLink::Config{"Avahi Instance", "Up Tide Up !", {"10.27", 0, 5, true}, [] { return true; }},
                          {});
    link.start();
    check(loop.runUntil([&] { return link.viewerConnected(); }, seconds), "a viewer joins with the code");
    std::vector<std::uint8_t> px(640 * 480 * 4, 0x80);
    int sent = 0;
    const double start = loop.now();
    while (link.viewerConnected() && loop.now() - start < 4.0) {
        for (std::size_t i = 0; i < px.size(); i += 4) px[i] = static_cast<std::uint8_t>(sent * 13 + i / 2560);
        if (link.sendPreview(px, 640, 480, 640 * 4, 6)) ++sent;
        loop.runUntil([] { return false; }, 1.0 / 15);
    }
    std::printf("previews sent: %d\n", sent);
    check(sent > 0, "previews go out");
    loop.runUntil([&] { return !link.viewerConnected(); }, seconds);
    return failures;
}
