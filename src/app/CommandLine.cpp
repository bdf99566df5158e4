/*
 * Turns the program's arguments into a CommandLineOptions value, or into an error text for the
 * first argument that does not fit, and holds the usage text. A single pass goes from left to
 * right: each argument is a file, the "--" marker or an option, and an option may consume the
 * argument after it. Parsing stops at the first mistake, so a result has either options or an
 * error text. Nothing is opened or looked up here, so a file name or directory that does not exist
 * still passes.
 */
#include "app/CommandLine.h"

#include <cmath>

#include "platform/foundation/Strings.h"

namespace vd {

CommandLineResult parseCommandLine(const std::vector<std::string>& args) {
    CommandLineOptions o;
    bool onlyFiles = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // An empty argument is not taken as a file here; before "--" it falls through to the
        // unknown-option error. A lone "-" ends there too.
        if (onlyFiles || (!arg.empty() && arg[0] != '-')) {
            o.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (platform::str::hasPrefix(arg, "--")) {
            // The split is at the first '=', so a value may hold more of them: "--set=A=1" gives
            // the option "--set" and the value "A=1".
            if (auto eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        // Takes the inline value if there is one, else moves i on to the next argument, whatever
        // it looks like: "--container --headless" names a directory "--headless". An empty value
        // counts as missing in both forms.
        auto value = [&](std::string& out) -> bool {
            if (inlineValue) {
                out = *inlineValue;
            } else {
                if (i + 1 >= args.size()) return false;
                out = args[++i];
            }
            return !out.empty();
        };
        auto noValue = [&] { return !inlineValue.has_value(); };
        if (arg == "--help" || arg == "-h") {
            if (!noValue()) return {std::nullopt, "--help takes no value"};
            o.help = true;
        } else if (arg == "--headless") {
            if (!noValue()) return {std::nullopt, "--headless takes no value"};
            o.headless = true;
        } else if (arg == "--container") {
            if (!value(o.container)) return {std::nullopt, "--container needs a directory"};
        } else if (arg == "--device") {
            if (!value(o.device)) return {std::nullopt, "--device needs a platform string"};
        } else if (arg == "--registry") {
            if (!value(o.registry) || (o.registry != "avahi" && o.registry != "in-process"))
                return {std::nullopt, "--registry needs \"avahi\" or \"in-process\""};
        } else if (arg == "--peer-name") {
            if (!value(o.peerName) || !validPeerName(o.peerName)) return {std::nullopt, kPeerNameError};
        } else if (arg == "--set") {
            std::string kv;
            // The key must not be empty, but the value may be: "A=" passes, "=1" and "A" do not.
            if (!value(kv) || kv.find('=') == std::string::npos || kv.front() == '=')
                return {std::nullopt, "--set needs KEY=VALUE"};
            o.settings.push_back(kv);
        } else if (arg == "--quit-after") {
            std::string text;
            if (!value(text)) return {std::nullopt, "--quit-after needs a number of seconds"};
            auto secs = platform::str::parseDouble(text);
            // The finite test also turns away infinity and NaN; NaN would pass the comparison with
            // 0. Zero is accepted.
            if (!secs || !std::isfinite(*secs) || *secs < 0)
                return {std::nullopt, "--quit-after needs a number of seconds, not \"" + text + "\""};
            o.quitAfterSeconds = *secs;
        } else {
            // The message quotes args[i], since arg has lost its "=value" part by now; i has not
            // moved, because no value was taken in this branch.
            return {std::nullopt, "unknown option \"" + args[i] + "\""};
        }
    }
    return {o, ""};
}

std::string usageText(const std::string& program) {
    return "usage: " + program +
           " [--container DIR] [--device PLATFORMSTRING] [--zoom N] [--headless] [--registry avahi|in-process]"
           " [--peer-name NAME] [--quit-after SECONDS] [--set KEY=VALUE] [--help] [FILE...]\n"
           "  --container DIR      the application's container (Documents/, Library/, tmp/);\n"
           "                       default $VUDUDADORO_CONTAINER, else $XDG_DATA_HOME/vududadoro\n"
           "  --device PLATFORM    the simulated device profile (resources/devices/<PLATFORM>.plist)\n"
           "  --zoom N             show the device screen N times enlarged (default: fit the desktop)\n"
           "  --headless           run the launch without a window\n"
           "  --registry KIND      where the multi-view link advertises and browses: \"avahi\"\n"
           "                       (DNS-SD, the default) or \"in-process\" (this process only)\n"
           "  --peer-name NAME     the name the desktop viewer and the peers see (1 to 63 bytes;\n"
           "                       default the host name)\n"
           "  --quit-after SECONDS quit after that many seconds (smoke runs)\n"
           "  --set KEY=VALUE      store a setting of the settings bundle before the launch\n"
           "                       (YES/NO, a whole number or a number, as the key's type)\n"
           "  --help               show this text\n"
           "  FILE...              files to open: a .zltx container becomes a new set, a .zlta\n"
           "                       recording joins Documents/Audio; the files stay where they are\n";
}

}  // namespace vd
