// The application's container directory (Documents/, Library/, tmp/), the
// application-group container and the bundle's resources.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::sandbox {

inline constexpr const char* kBundleIdentifier = "org.vududadoro.app";

// One application container: Documents/, Library/Preferences/ and tmp/ below
// its root, and the application-group container beside it. The process has
// one configured container (below); a second application instance in the
// same process (tests) has a container value of its own.
struct Container {
    std::filesystem::path root;
    std::filesystem::path appGroup;  // empty: the sibling "<root>-group"

    std::filesystem::path documents() const { return root / "Documents"; }
    std::filesystem::path library() const { return root / "Library"; }
    std::filesystem::path preferencesFile() const;
    std::filesystem::path tmp() const { return root / "tmp"; }
    std::filesystem::path appGroupContainer() const;
};

// A container at `root` (made absolute) with its directories created.
Container makeContainer(const std::filesystem::path& root);
// The process's container as configured (the default root when not yet configured).
Container currentContainer();

// $VUDUDADORO_CONTAINER, else $XDG_DATA_HOME/vududadoro, else ~/.local/share/vududadoro.
std::filesystem::path defaultContainerRoot();

// Makes `root` the container: creates Documents/, Library/Preferences/ and
// tmp/ and binds the standard user defaults to
// Library/Preferences/<bundle id>.plist. The application-group container
// defaults to the sibling "<root>-group".
void configure(const std::filesystem::path& root);

std::filesystem::path containerRoot();
std::filesystem::path documentsDirectory();
std::filesystem::path libraryDirectory();
std::filesystem::path preferencesFile();
std::filesystem::path tmpDirectory();

// The shared application-group container (holds "Rx" and "Tx" on a Mac).
std::filesystem::path appGroupContainer();
void setAppGroupContainer(const std::filesystem::path& dir);

// Bundle resources: $VUDUDADORO_RESOURCES, else the build's resource folder.
std::filesystem::path resourceDirectory();
void setResourceDirectory(const std::filesystem::path& dir);
// "<resources>/<name>.<type>" when it exists.
std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type);

}  // namespace platform::sandbox
