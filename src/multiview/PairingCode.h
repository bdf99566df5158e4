// The multi-view roles and the six-digit pairing code.
//
// The code is a secret shared by the master and its slaves: it is never
// advertised, never written to the log, and kept only where the settings
// keep it. Nothing here formats it as text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vd::mvc {

enum class MvcRole { None, Master, Slave };

class MvcPairingCode {
  public:
    // The stored field values C1..C6. All six 0, or any value outside 0-9,
    // means that no code is set.
    static std::optional<MvcPairingCode> fromStored(const std::array<int, 6>& fields);

    // Bytes 0-5 of a command message: the digits as values.
    std::array<std::uint8_t, 6> wireBytes() const;
    // The digits as ASCII, the key of the pairing handshake.
    std::array<std::uint8_t, 6> asciiDigits() const;
    // Whether six received code bytes are this code (constant time).
    bool matches(const std::array<std::uint8_t, 6>& bytes) const;

    MvcPairingCode(const MvcPairingCode&) = default;
    MvcPairingCode& operator=(const MvcPairingCode&) = default;
    ~MvcPairingCode();

  private:
    explicit MvcPairingCode(const std::array<std::uint8_t, 6>& d) : digits_(d) {}
    std::array<std::uint8_t, 6> digits_{};
};

// The role the link starts in: none without a valid code or with the
// networking switch off; the master role wins when both flags are stored.
MvcRole activeRole(bool masterEn, bool slaveEn, bool networkingEn, const std::optional<MvcPairingCode>& code);

}  // namespace vd::mvc
