/*
 * Supplies media time from the steady clock or from a settable virtual value, and does arithmetic
 * on rational times. The clock's state is a set of process-wide atomics, so all callers share one
 * clock. On the virtual clock, sleepFor moves the time instead of waiting. Switching clocks clears
 * the wall-clock offset, and the next wallClockSeconds call measures a new one.
 */
#include "platform/av/MediaClock.h"

#include "platform/foundation/Strings.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <numeric>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace platform::av {

namespace {
std::atomic<bool> virtualOn{false};
std::atomic<double> virtualNow{0.0};

double realNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Wall clock minus media clock; NaN until taken.
std::atomic<double> wallOffset{std::numeric_limits<double>::quiet_NaN()};

// A failed exchange reloads cur, so the sum is retried on the newest value and concurrent advances
// all count.
void addVirtual(double s) {
    double cur = virtualNow.load();
    while (!virtualNow.compare_exchange_weak(cur, cur + s)) {
    }
}
}  // namespace

// Rounds to the nearest tick without setting the rounded flag, unlike makeWithSeconds.
MediaTime MediaTime::fromSeconds(double s, std::int32_t timescale) {
    if (timescale <= 0 || !std::isfinite(s)) return {};
    return MediaTime{static_cast<std::int64_t>(std::llround(s * timescale)), timescale};
}

MediaTime MediaTime::makeWithSeconds(double s, std::int32_t timescale) {
    if (timescale <= 0 || !std::isfinite(s)) return {};
    const double ticks = s * timescale;
    const double r = std::nearbyint(ticks);
    MediaTime t{static_cast<std::int64_t>(r), timescale};
    // The tolerance grows with the tick count, so floating-point noise does not count as rounding.
    // At timescale 30, 0.1 s is exactly 3 ticks; 0.11 s is 3.3 ticks, stored as 3 and marked
    // rounded.
    t.rounded = std::fabs(ticks - r) > 1e-9 * std::max(1.0, std::fabs(ticks));
    return t;
}

MediaTime MediaTime::add(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid() || !b.isValid()) return {};
    const std::int64_t lcm = std::lcm<std::int64_t>(a.timescale, b.timescale);
    MediaTime sum;
    // 1/30 + 1/24 gives timescale 120 and value 4 + 5 = 9. Timescales 1000000000 and 90000 would
    // need 9000000000, too large for 32 bits, so the sum falls back to seconds.
    if (lcm <= std::numeric_limits<std::int32_t>::max()) {
        sum.timescale = static_cast<std::int32_t>(lcm);
        sum.value = a.value * (lcm / a.timescale) + b.value * (lcm / b.timescale);
        sum.rounded = a.rounded || b.rounded;
        return sum;
    }
    sum = makeWithSeconds(a.seconds() + b.seconds(), std::max(a.timescale, b.timescale));
    sum.rounded = sum.rounded || a.rounded || b.rounded;
    return sum;
}

std::string MediaTime::description() const {
    if (!isValid()) return "{INVALID}";
    return platform::str::format("{%lld/%d = %.3f%s}", static_cast<long long>(value), timescale, seconds(),
                                 rounded ? ", rounded" : "");
}

double MediaClock::now() {
    return virtualOn.load() ? virtualNow.load() : realNow();
}

MediaTime MediaClock::nowTime() {
    return MediaTime::fromSeconds(now());
}

void MediaClock::sleepFor(double seconds) {
    if (seconds <= 0) return;
    if (virtualOn.load()) {
        addVirtual(seconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void MediaClock::useVirtualClock(double start) {
    // The start value is stored before the switch, so a reader that finds the virtual clock on
    // does not get the earlier value.
    virtualNow.store(start);
    virtualOn.store(true);
    wallOffset.store(std::numeric_limits<double>::quiet_NaN());
}

void MediaClock::useRealClock() {
    virtualOn.store(false);
    wallOffset.store(std::numeric_limits<double>::quiet_NaN());
}

bool MediaClock::isVirtual() {
    return virtualOn.load();
}

void MediaClock::advance(double seconds) {
    if (virtualOn.load()) addVirtual(seconds);
}

void MediaClock::setNow(double seconds) {
    if (virtualOn.load()) virtualNow.store(seconds);
}

double MediaClock::wallClockSeconds(double mediaSeconds) {
    double offset = wallOffset.load();
    if (std::isnan(offset)) {
        using namespace std::chrono;
        const double wall = duration<double>(system_clock::now().time_since_epoch()).count();
        // With a wall clock of 5000 and a media clock of 1000 the offset is 4000, so media time
        // 1002 maps to 5002. A caller that loses the exchange receives the winner's offset in its
        // own variable.
        const double fresh = wall - now();
        // The first caller's offset holds for everyone.
        if (wallOffset.compare_exchange_strong(offset, fresh) || std::isnan(offset)) offset = fresh;
    }
    return mediaSeconds + offset;
}

}  // namespace platform::av
