/*
 * Sets up and tears down the process-wide state that tests share: temporary directories, the main
 * loop and the standard defaults.
 */
#include "support/TestMain.h"

#include <unistd.h>

#include <atomic>
#include <random>

#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"

namespace vdtest {
namespace fs = std::filesystem;

TempDir::TempDir() {
    // Keeps names distinct within one process; the process id and random number separate parallel
    // runs.
    static std::atomic<int> n{0};
    std::random_device rd;
    path_ = fs::temp_directory_path() /
            ("vdtest-" + std::to_string(getpid()) + "-" + std::to_string(rd()) + "-" + std::to_string(n++));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form reports failure without throwing from a destructor.
    fs::remove_all(path_, ec);
}

ManualLoopScope::ManualLoopScope() : loop_(std::make_shared<platform::dispatch::ManualMainLoop>()) {
    platform::dispatch::setMainLoop(loop_);
}

ManualLoopScope::~ManualLoopScope() {
    platform::dispatch::setMainLoop(nullptr);
}

ContainerScope::ContainerScope() {
    platform::sandbox::configure(root());
    platform::UserDefaults::standard().resetForTesting();
}

platform::UserDefaults& ContainerScope::store() const { return platform::UserDefaults::standard(); }

ContainerScope::~ContainerScope() {
    // Runs before dir_ is destroyed, while the container still exists.
    platform::UserDefaults::standard().resetForTesting();
}

}  // namespace vdtest
