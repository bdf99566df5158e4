// The user-defaults store: typed settings persisted as an XML property list
// (mode 0600, written atomically) with an in-memory registration domain.
// Safe to use from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform {

class UserDefaults {
  public:
    // What `attach` found at the file.
    enum class LoadOutcome {
        Loaded,      // read, or no file yet
        SetAside,    // malformed: renamed to `asidePath`, the store starts empty
        Unreadable,  // there but not readable (permissions, not a regular file):
                     // left as it is, the store runs in memory and never writes it
    };
    struct LoadReport {
        LoadOutcome outcome = LoadOutcome::Loaded;
        std::filesystem::path asidePath;
        std::string reason;  // one line for the user, "" when Loaded
    };
    // Malformed files set aside are kept under distinct, time-stamped names
    // ("<name>.corrupt-20261219-071203-481516", UTC); only this many of the newest stay.
    static constexpr int kKeptAsideCopies = 5;

    // The process-wide store. Its file is Library/Preferences/<bundle id>.plist
    // of the application's container once `attach` has been called.
    static UserDefaults& standard();

    UserDefaults() = default;
    explicit UserDefaults(std::filesystem::path file) { attach(std::move(file)); }

    // Binds the store to a file and loads what it holds (a missing or broken
    // file gives an empty store; a broken one is kept aside, never overwritten
    // silently; an unreadable one is left alone). Clears the registration domain.
    void attach(std::filesystem::path file);
    std::filesystem::path file() const;
    LoadReport loadReport() const;

    // Missing keys read as NO, 0, 0.0 and nullopt; registered defaults fill in
    // for keys that were never written.
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    float floatForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::optional<Value> objectForKey(const std::string& key) const;
    std::string stringForKey(const std::string& key) const;  // "" when absent or not a string
    bool hasKey(const std::string& key) const;               // written or registered

    void setBool(const std::string& key, bool v);
    void setInteger(const std::string& key, std::int64_t v);
    void setFloat(const std::string& key, float v);
    void setDouble(const std::string& key, double v);
    // A Null value removes the key.
    void setObject(const std::string& key, Value v);
    void removeObjectForKey(const std::string& key);

    // Called with the key after every write that changed or removed a value,
    // on the writer's thread and outside the store's lock; the id removes it.
    using Observer = std::function<void(const std::string& key)>;
    std::uint64_t addObserver(Observer o);
    void removeObserver(std::uint64_t id);

    // Replaces the registration domain (held in memory only).
    void registerDefaults(Dict defaults);

    // Writes the persistent domain to the file when it changed; true on success
    // or when nothing needed writing. False, without touching the file, when it
    // was there but could not be read at attach.
    bool synchronize();

    // Everything written (not the registered defaults).
    Dict persistentDomain() const;
    // Drops every written value and the registration domain (tests).
    void resetForTesting();

  private:
    std::optional<Value> lookup(const std::string& key) const;
    void notify(const std::string& key);

    mutable std::mutex mu_;
    std::filesystem::path file_;
    Dict values_;
    Dict registered_;
    bool dirty_ = false;
    LoadReport report_;
    std::mutex observersMu_;
    std::uint64_t lastObserverId_ = 0;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> observers_;
};

}  // namespace platform
