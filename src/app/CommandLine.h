// The command line of the application.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/PeerName.h"

namespace vd {

struct CommandLineOptions {
    std::string container;  // --container DIR ("" = $VUDUDADORO_CONTAINER, else $XDG_DATA_HOME/vududadoro)
    std::string device;     // --device PLATFORMSTRING ("" = the default profile)
    bool headless = false;  // --headless: run the launch without a window
    std::string registry = "avahi";  // --registry avahi|in-process: where the multi-view link finds its peers
    std::optional<double> quitAfterSeconds;  // --quit-after SECONDS
    // --peer-name NAME: the display name of the desktop-viewer and peer sessions
    // (their DNS-SD instance name); "" = the host name.
    std::string peerName;
    bool help = false;
    // --set KEY=VALUE (repeatable): a setting of the settings bundle, as the system's
    // Settings application would store it.
    std::vector<std::string> settings;
    // FILE...: files the system opens with the application (after the launch's receive scan).
    std::vector<std::string> files;
};

struct CommandLineResult {
    std::optional<CommandLineOptions> options;  // nullopt: bad command line
    std::string error;                          // what was wrong
};

// Reads argv[1..]; "--opt VALUE" and "--opt=VALUE" both work; the other
// arguments (and every one after "--") are FILEs.
CommandLineResult parseCommandLine(const std::vector<std::string>& args);

// The usage text, for --help (stdout) and after a bad command line (stderr).
std::string usageText(const std::string& program);

}  // namespace vd
