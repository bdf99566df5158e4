// A home row's share after the picker's Proceed: the picks as files, or
// packed in pick order into one container in Tmp.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "formats/ZltxPackager.h"
#include "share/ShareRequest.h"

namespace vd::share {

struct RowShare {
    bool ok = false;
    ShareRequest request;
    std::string failedFile;  // with !ok: what could not be packed
    std::string error;
};

// Packing streams every pick's bytes: run it off the main thread.
RowShare prepareRowShare(const std::vector<std::filesystem::path>& picks, bool useContainers,
                         const std::filesystem::path& tmpDir, float appVersion,
                         const ZltxPackProgress& progress = {});

}  // namespace vd::share
