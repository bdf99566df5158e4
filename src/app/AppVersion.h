// The application's version number and the text every record carries.
#pragma once

#include <string>

namespace vd {

// `appVerFloat`: the version printed with "%0.2f" into every record that carries one.
inline constexpr float kAppVerFloat = 10.31f;

// "%0.2f" of the version in the C locale ("10.31" whatever the user's locale).
std::string appVersionString();

}  // namespace vd
