// The set directories that some thread is filling right now (the post-capture
// worker writing a run, the container reader unpacking a received set). The
// home screen's prune of near-empty set directories leaves these alone.
//
// Writers register a directory before its first photo is written (ideally
// before it is created) and end the registration once it is complete; the
// prune checks and removes under the registry's lock, so a directory is never
// removed between a writer's registration and its first write. Thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace vd {

class SetFillingRegistry {
  public:
    // The process-wide registry every writer and the home screen use.
    static SetFillingRegistry& shared();

    // Counted: two registrations of one directory need two ends.
    void beginFilling(const std::filesystem::path& setDir);
    void endFilling(const std::filesystem::path& setDir);
    bool isBeingFilled(const std::filesystem::path& setDir) const;

    // Removes `setDir` with everything in it unless it is being filled or
    // `stillRemovable` (when given) answers false; the registry check, the
    // caller's re-check and the removal all happen under the lock, so a
    // writer that registered meanwhile (or filled the directory and ended)
    // keeps its set. True when it was removed.
    bool removeUnlessFilling(const std::filesystem::path& setDir,
                             const std::function<bool(const std::filesystem::path&)>& stillRemovable = {});

    // Registration for the lifetime of the object.
    class Scope {
      public:
        Scope(SetFillingRegistry& r, std::filesystem::path dir) : r_(r), dir_(std::move(dir)) {
            r_.beginFilling(dir_);
        }
        ~Scope() { r_.endFilling(dir_); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        SetFillingRegistry& r_;
        std::filesystem::path dir_;
    };

  private:
    static std::string key(const std::filesystem::path& p);
    mutable std::mutex mutex_;
    std::map<std::string, int> filling_;
};

}  // namespace vd
