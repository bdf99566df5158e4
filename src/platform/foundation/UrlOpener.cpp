/*
 * Decides whether an address can be opened and starts xdg-open for it in a separate process,
 * unless another opener has been installed. The scheme, the display variables and PATH are checked
 * again on every open, before anything is started. The choice of opener is shared state, read and
 * replaced under one mutex.
 */
#include "platform/foundation/UrlOpener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/foundation/Log.h"

extern char** environ;

namespace platform {
namespace {

bool startsWith(const std::string& s, const char* p) {
    // Searching backwards from position 0 can match only at the start.
    return s.rfind(p, 0) == 0;
}

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream ss(path);
    std::string dir;
    std::error_code ec;
    while (std::getline(ss, dir, ':')) {
        // An empty entry conventionally means the current directory; it is not searched here.
        if (dir.empty()) continue;
        std::filesystem::path p = std::filesystem::path(dir) / program;
        if (std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) return true;
    }
    return false;
}

class DesktopOpener : public UrlOpener {
  public:
    bool canOpenURL(const std::string& url) const override {
        const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
        return isOpenableScheme(url) && display && onPath("xdg-open");
    }
    bool openURL(const std::string& url) override {
        if (!canOpenURL(url)) return false;
        // No shell: the address is one argument. The child is reaped by a
        // detached waiter so that it leaves no zombie.
        std::string prog = "xdg-open";
        // The spawn call wants non-const pointers, so the program name sits in a writable local
        // string.
        char* argv[] = {prog.data(), const_cast<char*>(url.c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
            VD_LOG(log::kLogApp, Warning, "xdg-open could not be started");
            return false;
        }
        // pid is captured by value because openURL returns without waiting; its true means
        // started, not that xdg-open succeeded.
        std::thread([pid] {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }).detach();
        return true;
    }
};

std::mutex mu;
std::shared_ptr<UrlOpener> installed;

}  // namespace

bool isOpenableScheme(const std::string& url) {
    for (const char* s : {"http://", "https://", "file://"})
        if (startsWith(url, s) && url.size() > std::char_traits<char>::length(s)) return true;
    return false;
}

UrlOpener& urlOpener() {
    static DesktopOpener desktop;
    std::lock_guard lock(mu);
    return installed ? *installed : desktop;
}

void setUrlOpener(std::shared_ptr<UrlOpener> o) {
    std::lock_guard lock(mu);
    installed = std::move(o);
}

}  // namespace platform
