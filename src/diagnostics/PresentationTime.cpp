#include "diagnostics/PresentationTime.h"

#include <cstdint>
#include <cstdlib>

#include "platform/foundation/Strings.h"

namespace vd::diag {

std::int64_t getMantissaInUnsignedInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (v > (INT64_MAX - 9) / 10) break;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

float PresentationTimeDelta::calcDeltaPresTime(const std::vector<std::string>& fields) {
    const std::int64_t s = fields.size() > 12 ? getMantissaInUnsignedInt(fields[12]) : 0;
    const std::int64_t m = fields.size() > 13 ? getMantissaInUnsignedInt(fields[13]) : 0;
    // "%d.%09d" read back as a number, in the C locale.
    const std::string text = platform::str::format("%lld.%09lld", static_cast<long long>(s),
                                                   static_cast<long long>(m % 1000000000));
    const double t = platform::str::doubleValue(text);
    // The exact times' difference: single-precision seconds would lose the milliseconds past ~16000 s.
    delta_ = havePrevious_ && previous_ != 0 ? float((t - previous_) * 1000.0) : 0.0f;
    previous_ = t;
    havePrevious_ = true;
    return delta_;
}

}  // namespace vd::diag
