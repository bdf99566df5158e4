// The media clock of the capture layer: presentation times of camera frames
// and the host time the capture engine measures frame timing with. Tests
// switch it to a virtual clock that only moves when they advance it.
#pragma once

#include <cstdint>
#include <string>

namespace platform::av {

// A rational media time (value / timescale seconds), like a CMTime.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;  // 0: invalid
    bool rounded = false;        // the value was rounded to fit the timescale

    bool isValid() const { return timescale > 0; }
    double seconds() const { return isValid() ? static_cast<double>(value) / timescale : 0.0; }
    static MediaTime fromSeconds(double s, std::int32_t timescale = 1000000000);
    // The seconds at `timescale`, marked rounded when they do not fall on a tick.
    static MediaTime makeWithSeconds(double s, std::int32_t timescale);
    // The sum at the least common multiple of both timescales (rounded to
    // the larger timescale when that multiple would not fit); invalid when
    // either is.
    static MediaTime add(const MediaTime& a, const MediaTime& b);
    // "{value/timescale = seconds}" with three decimals, ", rounded" before
    // the brace for a rounded time; "{INVALID}" for an invalid one.
    std::string description() const;
    bool operator==(const MediaTime&) const = default;
};

class MediaClock {
  public:
    // Seconds on the media clock (monotonic; virtual when switched on).
    static double now();
    static MediaTime nowTime();

    // Blocks the caller for `seconds` of media time: a real sleep, or on the
    // virtual clock a plain advance of the clock (nobody waits).
    static void sleepFor(double seconds);

    // Tests: the virtual clock, starting at `start` seconds.
    static void useVirtualClock(double start = 1000.0);
    static void useRealClock();
    static bool isVirtual();
    static void advance(double seconds);  // virtual clock only
    static void setNow(double seconds);   // virtual clock only

    // The wall-clock time (seconds since 1970) of a media-clock reading: the
    // media clock moved by one offset between the two clocks, taken at the
    // first call after a switch of clock. Times made from one media-clock
    // reading keep that clock's order whatever the wall clock does meanwhile.
    static double wallClockSeconds(double mediaSeconds);
};

}  // namespace platform::av
