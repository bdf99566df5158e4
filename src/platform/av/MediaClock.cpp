#include "platform/av/MediaClock.h"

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

void addVirtual(double s) {
    double cur = virtualNow.load();
    while (!virtualNow.compare_exchange_weak(cur, cur + s)) {
    }
}
}  // namespace

MediaTime MediaTime::fromSeconds(double s, std::int32_t timescale) {
    if (timescale <= 0 || !std::isfinite(s)) return {};
    return MediaTime{static_cast<std::int64_t>(std::llround(s * timescale)), timescale};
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
    virtualNow.store(start);
    virtualOn.store(true);
}

void MediaClock::useRealClock() {
    virtualOn.store(false);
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

}  // namespace platform::av
