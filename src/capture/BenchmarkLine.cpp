/*
 * Copies flags and counters out with a separate load for each, so the fields are not one atomic
 * snapshot: a writer on another thread may change some of them between two loads.
 */
#include "capture/BenchmarkLine.h"

#include "capture/CaptureState.h"

namespace vd {

BenchmarkLineFields benchmarkLineFields(const CaptureState& s, double cycleTimeMs) {
    BenchmarkLineFields f;
    f.startButtonCntr = s.counters.startButtonCntr.load();
    f.intelligentCameraStartupEn = s.run.intelligentCameraStartupEn.load();
    f.primeThePump = s.run.primeThePump.load();
    f.enableVizodCapture = s.run.enableVizodCapture.load();
    f.cameraIdleCntr = s.counters.cameraIdleCntr.load();
    f.captureCntr = s.counters.captureCntr.load();
    f.longPressCaptureCntr = s.counters.longPressCaptureCntr.load();
    f.cycleTimeMs = cycleTimeMs;
    return f;
}

}  // namespace vd
