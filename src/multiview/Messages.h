// The command and cancel messages of the command connection.
//
//   MvcCommandMessage, master to slave, 8 bytes: code bytes C1..C6, the
//   command (1 starts a run), a status byte (kept, not acted on).
//   MvcCancelCode, slave to master, 16 bytes: 0x11 and fifteen 0x00.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "multiview/PairingCode.h"

namespace vd::mvc {

inline constexpr std::size_t kCommandMessageSize = 8;
inline constexpr std::size_t kCancelCodeSize = 16;
inline constexpr std::uint8_t kCommandStartRun = 1;
inline constexpr std::uint8_t kCancelKind = 0x11;

struct MvcCommandMessage {
    std::array<std::uint8_t, 6> code{};
    std::uint8_t command = 0;
    std::uint8_t status = 0;

    std::array<std::uint8_t, kCommandMessageSize> encode() const;
    // Exactly 8 bytes, or nothing.
    static std::optional<MvcCommandMessage> parse(std::span<const std::uint8_t> bytes);
};

MvcCommandMessage startRunCommand(const MvcPairingCode& code);

// Whether a command acts: the code matches, the command is a start, and the
// single-tap shutter is on.
bool commandStartsRun(const MvcCommandMessage& m, const MvcPairingCode& code, bool singleTapShutterEn);

std::array<std::uint8_t, kCancelCodeSize> cancelCode();
bool isCancelCode(std::span<const std::uint8_t> bytes);

// Splits the command stream into 8-byte messages. At most one partial
// message is ever held, so the buffer stays bounded whatever arrives.
class CommandReader {
  public:
    // Appends bytes; returns the complete messages they finish, in order.
    std::vector<MvcCommandMessage> feed(std::span<const std::uint8_t> bytes);
    std::size_t pending() const { return held_; }

  private:
    std::array<std::uint8_t, kCommandMessageSize> partial_{};
    std::size_t held_ = 0;
};

}  // namespace vd::mvc
