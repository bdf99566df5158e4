/*
 * Collects the files that one day's sets contribute to a share, set by set in the caller's order.
 * Each set's directory is listed and filtered by name; the result either joins the send list as it
 * is or goes through the packer, whose containers join it instead. A packing failure ends the run
 * with an empty list.
 */
#include "share/AirDropByDate.h"

#include <algorithm>

#include "formats/ZltxPackager.h"
#include "platform/foundation/Files.h"

namespace vd::share {

namespace fs = std::filesystem;

std::vector<fs::path> byDateFilesOfSet(const fs::path& setDir, std::vector<std::string> names,
                                       bool sameKindAsFirst) {
    // Hidden names must go before the sort: a leading dot sorts ahead of letters and digits, so
    // one could otherwise decide the kind of the whole set.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& n) { return n.empty() || n.front() == '.'; }),
                names.end());
    std::sort(names.begin(), names.end());
    std::vector<fs::path> out;
    std::string firstExt;
    for (std::size_t j = 0; j < names.size(); ++j) {
        std::string ext = fs::path(names[j]).extension().string();
        // The kind comes from the first name after sorting: b.jpg, a.png, c.png gives a.png and
        // c.png. The comparison is case-sensitive.
        if (j == 0) firstExt = ext;
        else if (sameKindAsFirst && ext != firstExt) continue;
        out.push_back(setDir / names[j]);
    }
    return out;
}

ByDateResult airDropByDate(const std::vector<fs::path>& firstPhotos, const std::vector<fs::path>& dayAudio,
                           bool useContainers, const fs::path& tmpDir, float appVersion,
                           const std::function<void(std::size_t, std::size_t)>& progress) {
    ByDateResult r;
    const std::size_t n = firstPhotos.size();
    for (std::size_t i = 0; i < n; ++i) {
        const fs::path setDir = firstPhotos[i].parent_path();
        auto setFiles = byDateFilesOfSet(setDir, platform::files::listDirectory(setDir, true), useContainers);
        if (!useContainers) {
            r.sendList.insert(r.sendList.end(), setFiles.begin(), setFiles.end());
            continue;
        }
        // A set with no files is skipped without a progress call; it is not a failure.
        if (setFiles.empty()) continue;
        ZltxPackResult packed = packZltxContainers(setFiles, appVersion, tmpDir);
        if (!packed.ok) {
            // Nothing goes out with a set missing: the containers made so far are taken back.
            std::error_code ec;
            for (const auto& c : r.sendList) fs::remove(c, ec);
            r.sendList.clear();
            r.failedFile = setDir.filename().string();
            r.error = packed.error;
            return r;
        }
        // The paths the packer wrote, not names guessed from the first photo.
        r.sendList.insert(r.sendList.end(), packed.containers.begin(), packed.containers.end());
        if (progress) progress(i + 1, n);
    }
    if (useContainers) r.sendList.insert(r.sendList.end(), dayAudio.begin(), dayAudio.end());
    // The day's audio alone is enough for a successful result when containers are on.
    r.ok = !r.sendList.empty();
    if (!r.ok && r.error.empty()) r.error = "nothing to send";
    return r;
}

}  // namespace vd::share
