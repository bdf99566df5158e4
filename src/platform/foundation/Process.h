// Facts about this process.
#pragma once

#include <chrono>

namespace platform::process {

// When this process started (from /proc; the present moment when that cannot
// be read), to tell files of an earlier process from our own.
std::chrono::system_clock::time_point startTime();

// Seconds of processor time the calling thread has used.
double threadCpuSeconds();

}  // namespace platform::process
