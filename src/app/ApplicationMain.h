// The process entry's work: the command line, the container, the device
// profile, the main loop, and the application delegate's launch.
#pragma once

namespace vd {

// Returns the process's exit status: 0, or 2 for a bad command line.
int applicationMain(int argc, char** argv);

}  // namespace vd
