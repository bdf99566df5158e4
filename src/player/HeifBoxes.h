// The player reads auxiliary items through the platform's HEIF box reader.
#pragma once

#include "platform/imageio/HeifBoxes.h"

namespace vd::player {
namespace heif = ::platform::imageio::heif;
}
