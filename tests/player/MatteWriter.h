// Attaches a portrait effects matte to a HEIC file as a JPEG-coded
// auxiliary image item of the primary image (the encoder cannot write
// auxiliary images itself). For test fixtures only.
#pragma once

#include <optional>

#include "platform/foundation/Value.h"

namespace playertest {

std::optional<platform::Data> attachJpegMatte(const platform::Data& heic, const platform::Data& jpeg,
                                              int width, int height);

}  // namespace playertest
