// The desktop viewer program:
//   daruzevodo-za [--registry avahi|in-process] [--output DIR] [--peer-name NAME]
//                 [--settings FILE] [--connect INSTANCE] [--headless] [--quit-after SECONDS]
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vd::viewer {

struct ViewerOptions {
    std::string registry = "avahi";
    std::filesystem::path output;    // "" = $XDG_DATA_HOME/daruzevodo-za (or ~/.local/share/...)
    std::string peerName;            // "" = the host name
    std::filesystem::path settings;  // "" = $XDG_CONFIG_HOME/daruzevodo-za/settings.plist (or ~/.config/...)
    std::string connect;             // join this instance as soon as it is found
    bool headless = false;
    std::optional<double> quitAfterSeconds;
    bool help = false;
};

struct ViewerOptionsResult {
    std::optional<ViewerOptions> options;
    std::string error;
};
ViewerOptionsResult parseViewerOptions(const std::vector<std::string>& args);
std::string viewerUsage(const std::string& program);

// The defaults of the paths the options leave out.
std::filesystem::path defaultViewerOutput();
std::filesystem::path defaultViewerSettings();

int viewerMain(int argc, char** argv);

}  // namespace vd::viewer
