/*
 * Derives the process's start from procfs once, and reads the calling thread's CPU clock on
 * request. The start is boot time plus the process's tick offset; a missing or zero figure yields
 * the moment of the first call instead.
 */
#include "platform/foundation/Process.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::process {

std::chrono::system_clock::time_point startTime() {
    // Set on the first call and kept, so even a fallback value stays fixed.
    static const std::chrono::system_clock::time_point started = [] {
        const auto now = std::chrono::system_clock::now();
        // Field 22 of /proc/self/stat: clock ticks from boot; "btime" of /proc/stat: the boot in seconds.
        std::ifstream statFile("/proc/self/stat");
        std::string line;
        if (!std::getline(statFile, line)) return now;
        // The command name may itself hold spaces or parentheses, so only the last ')' ends it.
        const size_t paren = line.rfind(')');
        if (paren == std::string::npos) return now;
        std::istringstream fields(line.substr(paren + 2));
        std::string f;
        unsigned long long ticks = 0;
        // The text after the name starts at field 3, so i is the field's number.
        for (int i = 3; i <= 22 && fields >> f; ++i)
            if (i == 22) ticks = std::strtoull(f.c_str(), nullptr, 10);
        std::ifstream sys("/proc/stat");
        long long btime = 0;
        while (std::getline(sys, line))
            if (line.rfind("btime ", 0) == 0) btime = std::atoll(line.c_str() + 6);
        const long hz = ::sysconf(_SC_CLK_TCK);
        if (ticks == 0 || btime <= 0 || hz <= 0) return now;
        // 1234 ticks at 100 Hz add 12340 ms; multiplying before dividing keeps the fraction of a
        // second.
        const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(btime)) +
                       std::chrono::milliseconds(static_cast<long long>(ticks * 1000 / static_cast<unsigned long long>(hz)));
        // btime has whole seconds: a moment after now means the figures do not agree.
        return t > now ? now : t - std::chrono::seconds(1);
    }();
    return started;
}

double threadCpuSeconds() {
    timespec t{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace platform::process
