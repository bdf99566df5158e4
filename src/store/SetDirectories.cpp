#include "store/SetDirectories.h"

#include <limits>
#include <mutex>

#include "common/SettingsCatalogue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "store/SetFillingRegistry.h"

namespace vd {
namespace fs = std::filesystem;
namespace str = platform::str;

namespace {

// Serialises every drawing of a set number and the counter's reset.
std::mutex& counterMutex() {
    static std::mutex m;
    return m;
}

bool existsNoFollow(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

bool isEmptyOrUnreadable(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    return ec || it == fs::directory_iterator();
}

// The start of drawing a number: the reset flag, then the counter's current value.
std::int32_t currentCounter(Settings d) {
    if (d.get(settings::kResetBurstlingCounter)) {
        d.set(settings::kBurstlingCntr, 0);
        d.synchronize();
        d.set(settings::kResetBurstlingCounter, false);
        d.synchronize();
    }
    return d.get32(settings::kBurstlingCntr);
}

bool takenIn(const std::vector<fs::path>& dirs, const std::string& name) {
    for (const auto& d : dirs)
        if (existsNoFollow(d / name)) return true;
    return false;
}

constexpr int kMaxNumbersTried = 100000;

}  // namespace

std::string setDirectoryName(std::int32_t n) {
    return str::format("bl_%03d", n);
}

bool isSetDirectoryName(std::string_view name) {
    if (name.size() < 4 || name.substr(0, 3) != "bl_") return false;
    for (char c : name.substr(3))
        if (c < '0' || c > '9') return false;
    return true;
}

bool isSetDirectoryPath(const fs::path& path, const fs::path& vududadoroDir) {
    fs::path p = path.lexically_normal();
    if (p.filename().empty()) p = p.parent_path();  // a trailing separator
    if (!isSetDirectoryName(p.filename().string())) return false;
    std::error_code ec;
    if (!platform::files::isRealDirectory(p)) return false;
    fs::path parent = p.parent_path(), top = vududadoroDir.lexically_normal();
    if (top.filename().empty()) top = top.parent_path();
    if (!platform::files::isRealDirectory(top)) return false;
    if (parent == top) return true;
    fs::path a = fs::weakly_canonical(parent, ec);
    if (ec) return false;
    fs::path b = fs::weakly_canonical(top, ec);
    return !ec && a == b;
}

NewSetDirectory createVizodCaptureSubDir(const fs::path& vududadoroDir, platform::UserDefaults& defaults,
                                         const std::vector<fs::path>& companionDirs,
                                         SetFillingRegistry* registry) {
    std::lock_guard<std::mutex> lock(counterMutex());
    NewSetDirectory out;
    std::int32_t n = currentCounter(defaults);
    // A Vududadoro that is not a real directory (a symbolic link to elsewhere)
    // gets no set: its number is used up and nothing is made through the link.
    const bool real = platform::files::isRealDirectory(vududadoroDir);
    if (!real) ++n;
    for (int tries = 0; real && tries < kMaxNumbersTried && n < std::numeric_limits<std::int32_t>::max(); ++tries) {
        ++n;
        std::string name = setDirectoryName(n);
        if (takenIn(companionDirs, name)) continue;
        fs::path p = vududadoroDir / name;
        if (registry) registry->beginFilling(p);
        const auto made = platform::files::makeDirectoryExclusively(p, 0755);
        if (made == platform::files::MakeDirectory::created) {
            out = {n, p, true};
            break;
        }
        if (registry) registry->endFilling(p);
        if (made == platform::files::MakeDirectory::exists) continue;
        // The directory cannot be made (Vududadoro missing, no space, ...): the
        // number is used up and the path handed out; the writes into it fail.
        out = {n, p, false};
        break;
    }
    if (out.setNumber == 0) out = {n, vududadoroDir / setDirectoryName(n), false};
    Settings(defaults).set(settings::kBurstlingCntr, out.setNumber);
    defaults.synchronize();
    return out;
}

std::int32_t drawSetNumber(const std::vector<fs::path>& dirs, platform::UserDefaults& defaults,
                           const std::function<bool(std::int32_t)>& alsoTaken) {
    std::lock_guard<std::mutex> lock(counterMutex());
    std::int32_t n = currentCounter(defaults);
    for (int tries = 0; tries < kMaxNumbersTried && n < std::numeric_limits<std::int32_t>::max(); ++tries) {
        ++n;
        if (!takenIn(dirs, setDirectoryName(n)) && !(alsoTaken && alsoTaken(n))) break;
    }
    Settings(defaults).set(settings::kBurstlingCntr, n);
    defaults.synchronize();
    return n;
}

bool resetSetCounterIfPossible(const StoreDirs& dirs, platform::UserDefaults& defaults) {
    std::lock_guard<std::mutex> lock(counterMutex());
    // A tree with any sub-path has a direct entry, so emptiness of the top
    // level is emptiness of the recursive listing.
    if (!isEmptyOrUnreadable(dirs.vududadoro()) || !isEmptyOrUnreadable(dirs.rgb()) ||
        !isEmptyOrUnreadable(dirs.rgb3()))
        return false;
    Settings(defaults).set(settings::kBurstlingCntr, 0);
    defaults.synchronize();
    return true;
}

std::int32_t getSetNumFromNameOfFirstPhoto(std::string_view name) {
    auto parts = str::components(name, "_");
    if (parts.size() != 3) return 0;
    return str::intValue(parts[1]);  // leading decimal digits, saturating; 0 when there are none
}

std::vector<std::string> stripOffAllButLastPathComponent(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const auto& p : paths) {
        std::string_view s = p;
        if (str::hasPrefix(s, "file://")) s.remove_prefix(7);
        while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
        out.push_back(str::lastPathComponent(s));
    }
    return out;
}

}  // namespace vd
