// The engine's figures of one benchmark report line, taken on the queue that
// measured the frame (or the memory peak); the report numbers and keeps it.
#pragma once

#include <cstdint>

namespace vd {

struct CaptureState;

struct BenchmarkLineFields {
    std::int32_t startButtonCntr = 0;
    bool intelligentCameraStartupEn = false;
    bool primeThePump = false;
    bool enableVizodCapture = false;
    std::int32_t cameraIdleCntr = 0;
    std::int32_t captureCntr = 0;
    std::int32_t longPressCaptureCntr = 0;
    double cycleTimeMs = 0;  // 0.0 on a memory line
};

// The fields as `s` holds them now, with `cycleTimeMs`.
BenchmarkLineFields benchmarkLineFields(const CaptureState& s, double cycleTimeMs);

}  // namespace vd
