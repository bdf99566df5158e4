// Two masters and a slave on the system's Avahi daemon: the first master is
// "MVC-Server", the second is renamed "MVC-Server #2" and keeps its slave
// indicators neutral, and the slave connects to the first only. Prints one
// line per check; the exit code is the number of failed checks.
#include <cstdio>
#include <string>
#include <thread>

#include "multiview/MultiViewLink.h"

using namespace vd::mvc;

namespace {
struct Observer : LinkObserver {
    std::array<IndicatorColour, 4> colours{};
    void indicatorChanged(int n, IndicatorColour c) override { colours[static_cast<std::size_t>(n)] = c; }
    void remotePreview(int, const MvcPreviewHeader&, std::vector<std::uint8_t>) override {}
    void startRunCommand(const MvcCommandMessage&) override {}
    void masterFound() override {}
};
int failures = 0;
void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}
}  // namespace

int main(int argc, char** argv) {
    const std::string bind = argc > 1 ? argv[1] : "10.77.0.1";
    platform::dispatch::ManualMainLoop loop;
    auto registry = platform::net::makeAvahiRegistry();
    const auto code = *MvcPairingCode::fromStored({1, 2, 3, 4, 5, 6});
    Observer o1, o2, os;
    MultiViewLink m1(*registry, o1, {bind}, loop), m2(*registry, o2, {bind}, loop), slave(*registry, os, {bind}, loop);
    m1.startMaster(code);
    check(loop.runUntil([&] { return m1.advertising(); }, 15), "the first master is MVC-Server._vududadoro-mvc._tcp.local.");
    m2.startMaster(code);
    loop.runUntil([&] { return !m2.advertisedEndpointString().empty(); }, 15);
    check(m2.advertisedEndpointString() == "MVC-Server #2._vududadoro-mvc._tcp.local.",
          ("the second master is renamed: " + m2.advertisedEndpointString()).c_str());
    if (std::getenv("VD_PROBE_HOLD")) std::this_thread::sleep_for(std::chrono::seconds(std::atoi(std::getenv("VD_PROBE_HOLD"))));
    slave.startSlave(code);
    check(loop.runUntil([&] { return slave.stream().ccReady.load() && m1.slotTaken(1); }, 15),
          "the slave proves itself to the first master");
    loop.runUntil([] { return false; }, 1.0);
    check(!m2.slotTaken(1) && o2.colours[2] == IndicatorColour::Neutral && o2.colours[3] == IndicatorColour::Neutral,
          "the renamed master gets no slave and keeps indicators 2 and 3 neutral");
    return failures;
}
