// Shared test helpers: a fresh container per test and the manual main loop.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/UserDefaults.h"

namespace vdtest {

// A temporary directory removed at destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Installs a fresh ManualMainLoop as the main loop for the test's lifetime.
class ManualLoopScope {
  public:
    ManualLoopScope();
    ~ManualLoopScope();
    platform::dispatch::ManualMainLoop& loop() { return *loop_; }

  private:
    std::shared_ptr<platform::dispatch::ManualMainLoop> loop_;
};

// A fresh application container (Documents/, Library/, tmp/) in a temporary
// directory, with the standard user defaults bound to it and emptied.
class ContainerScope {
  public:
    ContainerScope();
    ~ContainerScope();
    std::filesystem::path root() const { return dir_.path() / "container"; }
    std::filesystem::path documents() const { return root() / "Documents"; }
    // The settings store on the temporary container, emptied when the scope
    // begins and ends; hand it to what the test builds.
    platform::UserDefaults& store() const;

  private:
    TempDir dir_;
};

}  // namespace vdtest
