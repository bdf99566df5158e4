/*
 * Holds the six digits as values from 0 to 9, compares and converts them, and picks the link's
 * role from the stored switches. fromStored() is the only way to build a code from numbers, so an
 * existing object has passed its range check.
 */
#include "multiview/PairingCode.h"

#include "platform/crypto/Crypto.h"

namespace vd::mvc {

std::optional<MvcPairingCode> MvcPairingCode::fromStored(const std::array<int, 6>& fields) {
    std::array<std::uint8_t, 6> d{};
    bool any = false;
    for (std::size_t i = 0; i < 6; ++i) {
        if (fields[i] < 0 || fields[i] > 9) return std::nullopt;
        d[i] = static_cast<std::uint8_t>(fields[i]);
        // One nonzero digit is enough: 0 0 0 0 0 1 is a valid code.
        any = any || d[i] != 0;
    }
    if (!any) return std::nullopt;
    return MvcPairingCode(d);
}

std::array<std::uint8_t, 6> MvcPairingCode::wireBytes() const { return digits_; }

std::array<std::uint8_t, 6> MvcPairingCode::asciiDigits() const {
    std::array<std::uint8_t, 6> a{};
    for (std::size_t i = 0; i < 6; ++i) a[i] = static_cast<std::uint8_t>('0' + digits_[i]);
    return a;
}

bool MvcPairingCode::matches(const std::array<std::uint8_t, 6>& bytes) const {
    return platform::crypto::constantTimeEqual(digits_, bytes);
}

// Runs for every copy, so each one clears its own digits.
MvcPairingCode::~MvcPairingCode() { platform::crypto::wipe(digits_); }

MvcRole activeRole(bool masterEn, bool slaveEn, bool networkingEn, const std::optional<MvcPairingCode>& code) {
    if (!code || !networkingEn) return MvcRole::None;
    if (masterEn) return MvcRole::Master;
    if (slaveEn) return MvcRole::Slave;
    return MvcRole::None;
}

}  // namespace vd::mvc
