// Small fixtures of the post-capture tests: slots of packed RGB888 pixels
// with their metadata and records, and the exiftool helper.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "capture/RunJob.h"
#include "platform/foundation/Value.h"

namespace posttest {

// width x height RGB888 pixels: a gradient that differs per photo number.
vd::SlotData rgbSlot(int width, int height, int n);
// A 14-field record of photo n.
std::string record(int n);
// The frame's metadata: EXIF with ISO, exposure time and sub-second time.
platform::Dict frameMeta(int subsec);
// Fills slots 1..count of `state` (pixels, metadata, record).
void fillSlots(vd::RunPhotos& state, int count, int width, int height);

bool haveExiftool();
std::string exiftool(const std::filesystem::path& p, const char* tag);

}  // namespace posttest
