/*
 * Turns the picked photos into a share request, either naming the files themselves or the
 * containers packed from them. The request is filled only once every check or the packing has
 * succeeded.
 */
#include "share/HomeRowShare.h"

#include <system_error>

#include "formats/ZltxPackager.h"

namespace vd::share {

namespace fs = std::filesystem;

RowShare prepareRowShare(const std::vector<fs::path>& picks, bool useContainers, const fs::path& tmpDir,
                         float appVersion, const ZltxPackProgress& progress) {
    RowShare r;
    if (picks.empty()) {
        r.error = "nothing picked";
        return r;
    }
    if (!useContainers) {
        // No share leaves with a photo missing.
        for (const auto& p : picks) {
            std::error_code ec;
            // Directories and unreadable paths fail here too; the first such pick ends the check
            // and is the one named.
            if (!fs::is_regular_file(p, ec)) {
                r.failedFile = p.filename().string();
                r.error = "it is no longer there";
                return r;
            }
        }
        r.request.shareAsBurstling = true;
        r.request.setFiles(picks);
        r.ok = true;
        return r;
    }
    std::error_code ec;
    fs::create_directories(tmpDir, ec);
    ZltxPackResult packed = packZltxContainers(picks, appVersion, tmpDir, progress);
    // A pack that succeeds without any container counts as a failure, since the request would have
    // no file to send.
    if (!packed.ok || packed.containers.empty()) {
        r.error = packed.error.empty() ? "could not be packed" : packed.error;
        return r;
    }
    r.request.sharePhotosPlusVideoInZltxContainer = true;
    r.request.setFiles(packed.containers);
    r.ok = true;
    return r;
}

}  // namespace vd::share
