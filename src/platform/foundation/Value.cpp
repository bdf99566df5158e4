/*
 * Turns a stored property-list value into a bool, integer, real or string without reporting
 * failure: the conversions look at the kind the variant holds and give false, zero or an empty
 * string when it has no rule for that kind. Text is handed to the str helpers. Dictionary lookup
 * returns a pointer into this value, so it lives no longer than the entry it points to.
 */
#include "platform/foundation/Value.h"

#include "platform/foundation/Strings.h"

namespace platform {

bool Value::toBool() const {
    switch (kind()) {
        case Kind::Bool:
            return std::get<bool>(v_);
        case Kind::Integer:
            return std::get<std::int64_t>(v_) != 0;
        case Kind::Real:
            return std::get<double>(v_) != 0.0;
        case Kind::String: {
            const auto& s = std::get<std::string>(v_);
            std::string t = str::trimmedLeft(s);
            // The first character after trimming is enough, so "yes" and "Tuesday" both give true;
            // other text counts by its number.
            if (!t.empty() && (t[0] == 'Y' || t[0] == 'y' || t[0] == 'T' || t[0] == 't')) return true;
            return str::intValue(t) != 0;
        }
        default:
            return false;
    }
}

std::int64_t Value::toInteger() const {
    switch (kind()) {
        case Kind::Bool:
            return std::get<bool>(v_) ? 1 : 0;
        case Kind::Integer:
            return std::get<std::int64_t>(v_);
        case Kind::Real: {
            double d = std::get<double>(v_);
            // NaN is the one double that differs from itself.
            if (!(d == d)) return 0;
            // Casting a double outside the int64 range is undefined, so values near 2^63 (about
            // 9.223e18) saturate first: 1e19 gives INT64_MAX.
            if (d >= 9.2e18) return INT64_MAX;
            if (d <= -9.2e18) return INT64_MIN;
            return static_cast<std::int64_t>(d);
        }
        case Kind::String:
            return str::longLongValue(std::get<std::string>(v_));
        default:
            return 0;
    }
}

double Value::toReal() const {
    switch (kind()) {
        case Kind::Bool:
            return std::get<bool>(v_) ? 1.0 : 0.0;
        case Kind::Integer:
            return static_cast<double>(std::get<std::int64_t>(v_));
        case Kind::Real:
            return std::get<double>(v_);
        case Kind::String:
            return str::doubleValue(std::get<std::string>(v_));
        default:
            return 0.0;
    }
}

const std::string& Value::toString() const {
    // Static, so the returned reference outlives the call.
    static const std::string empty;
    if (auto s = std::get_if<std::string>(&v_)) return *s;
    return empty;
}

const Value* Value::find(const std::string& key) const {
    auto d = dict();
    if (!d) return nullptr;
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

}  // namespace platform
