// Facts about this process.
#pragma once

#include <chrono>

namespace platform::process {

// When this process started (from /proc; the present moment when that cannot
// be read), to tell files of an earlier process from our own.
std::chrono::system_clock::time_point startTime();

// Seconds of processor time the calling thread has used.
double threadCpuSeconds();

// Lowers the calling thread's scheduling priority to `niceValue` (0 .. 19;
// higher is lower) when it is not lower already, so that the threads that must
// keep up with the camera get the cores first. Threads it starts afterwards
// inherit the priority. No privilege is needed; a thread cannot raise its
// priority again, so call it only on threads of its own work. False when the
// system refused.
bool lowerThisThreadPriority(int niceValue);

}  // namespace platform::process
