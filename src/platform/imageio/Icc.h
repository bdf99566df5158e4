// The ICC profiles of the colour spaces photos are stored in.
#pragma once

#include "platform/foundation/Value.h"

namespace platform::imageio {

// Display P3 (DCI-P3 primaries, D65 white, the sRGB tone curve), described as "Display P3".
const Data& displayP3IccProfile();
// sRGB IEC61966-2.1.
const Data& srgbIccProfile();

}  // namespace platform::imageio
