/*
 * Keeps the container root, group directory and resource directory in globals under one mutex and
 * builds the process's other paths from them. An empty global means not yet chosen: its getter
 * fills it from the environment or a default and keeps the result. configure() replaces root and
 * group, then binds the standard user defaults to the new preferences file.
 */
#include "platform/foundation/Sandbox.h"

#include <cstdlib>
#include <mutex>

#include "platform/foundation/UserDefaults.h"

#ifndef VD_RESOURCE_DIR
#define VD_RESOURCE_DIR "resources"
#endif

namespace platform::sandbox {
namespace fs = std::filesystem;
namespace {

// Not recursive: code holding it must not call containerRoot() or another getter that locks.
std::mutex mu;
fs::path root;
fs::path group;
fs::path resources;

// A variable set to an empty string counts as unset.
fs::path envPath(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? fs::path(v) : fs::path();
}

}  // namespace

fs::path defaultContainerRoot() {
    if (auto p = envPath("VUDUDADORO_CONTAINER"); !p.empty()) return p;
    if (auto p = envPath("XDG_DATA_HOME"); !p.empty()) return p / "vududadoro";
    if (auto p = envPath("HOME"); !p.empty()) return p / ".local/share/vududadoro";
    return fs::temp_directory_path() / "vududadoro";
}

fs::path Container::preferencesFile() const {
    return library() / "Preferences" / (std::string(kBundleIdentifier) + ".plist");
}

fs::path Container::appGroupContainer() const {
    if (!appGroup.empty()) return appGroup;
    // A root of /data/box gives /data/box-group.
    return root.parent_path() / (root.filename().string() + "-group");
}

Container makeContainer(const fs::path& r) {
    // Selects the overloads that do not throw; a directory that could not be created is not
    // reported to the caller.
    std::error_code ec;
    fs::path abs = fs::absolute(r, ec);
    if (ec) abs = r;
    Container c{abs, {}};
    fs::create_directories(c.documents(), ec);
    fs::create_directories(c.library() / "Preferences", ec);
    fs::create_directories(c.tmp(), ec);
    return c;
}

Container currentContainer() {
    return Container{containerRoot(), appGroupContainer()};
}

void configure(const fs::path& r) {
    Container c = makeContainer(r);
    {
        // Released before preferencesFile() below, which locks mu again through containerRoot().
        std::lock_guard lock(mu);
        root = c.root;
        // c.appGroup is empty here, so this is the sibling and replaces a group set earlier.
        group = c.appGroupContainer();
    }
    UserDefaults::standard().attach(preferencesFile());
}

fs::path containerRoot() {
    std::lock_guard lock(mu);
    // Chooses the path only; creating directories and attaching user defaults is left to
    // configure().
    if (root.empty()) root = defaultContainerRoot();
    return root;
}

fs::path documentsDirectory() {
    return containerRoot() / "Documents";
}
fs::path libraryDirectory() {
    return containerRoot() / "Library";
}
fs::path preferencesFile() {
    return libraryDirectory() / "Preferences" / (std::string(kBundleIdentifier) + ".plist");
}
fs::path tmpDirectory() {
    return containerRoot() / "tmp";
}

fs::path appGroupContainer() {
    // Fetched before locking, since containerRoot() takes mu itself.
    fs::path r = containerRoot();
    std::lock_guard lock(mu);
    if (group.empty()) group = r.parent_path() / (r.filename().string() + "-group");
    return group;
}

void setAppGroupContainer(const fs::path& dir) {
    std::lock_guard lock(mu);
    // An empty dir brings back the sibling default on the next appGroupContainer() call.
    group = dir;
}

fs::path resourceDirectory() {
    std::lock_guard lock(mu);
    if (resources.empty()) {
        resources = envPath("VUDUDADORO_RESOURCES");
        if (resources.empty()) resources = VD_RESOURCE_DIR;
    }
    return resources;
}

void setResourceDirectory(const fs::path& dir) {
    std::lock_guard lock(mu);
    resources = dir;
}

std::optional<fs::path> pathForResource(const std::string& name, const std::string& type) {
    fs::path p = resourceDirectory() / (type.empty() ? name : name + "." + type);
    std::error_code ec;
    // A failed check counts as absent, as exists() then returns false.
    if (fs::exists(p, ec)) return p;
    return std::nullopt;
}

}  // namespace platform::sandbox
