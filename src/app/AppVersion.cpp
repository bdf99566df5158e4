/*
 * Formats the version constant to two decimals, hiding the float's rounding error.
 */
#include "app/AppVersion.h"

#include "platform/foundation/Strings.h"

namespace vd {

std::string appVersionString() {
    return platform::str::format("%0.2f", static_cast<double>(kAppVerFloat));
}

}  // namespace vd
