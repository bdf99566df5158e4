/*
 * Encodes and parses the fixed-size messages and cuts the incoming byte stream into commands.
 * CommandReader::feed yields whole messages through parse, which checks only the length;
 * commandStartsRun then decides whether one of them acts.
 */
#include "multiview/Messages.h"

#include <algorithm>

namespace vd::mvc {

std::array<std::uint8_t, kCommandMessageSize> MvcCommandMessage::encode() const {
    std::array<std::uint8_t, kCommandMessageSize> b{};
    std::copy(code.begin(), code.end(), b.begin());
    b[6] = command;
    b[7] = status;
    return b;
}

std::optional<MvcCommandMessage> MvcCommandMessage::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kCommandMessageSize) return std::nullopt;
    MvcCommandMessage m;
    std::copy_n(bytes.begin(), 6, m.code.begin());
    m.command = bytes[6];
    m.status = bytes[7];
    return m;
}

MvcCommandMessage startRunCommand(const MvcPairingCode& code) {
    MvcCommandMessage m;
    m.code = code.wireBytes();
    m.command = kCommandStartRun;
    return m;
}

bool commandStartsRun(const MvcCommandMessage& m, const MvcPairingCode& code, bool singleTapShutterEn) {
    const bool codeOk = code.matches(m.code);
    return codeOk && singleTapShutterEn && m.command == kCommandStartRun;
}

std::array<std::uint8_t, kCancelCodeSize> cancelCode() {
    std::array<std::uint8_t, kCancelCodeSize> b{};
    b[0] = kCancelKind;
    return b;
}

bool isCancelCode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kCancelCodeSize || bytes[0] != kCancelKind) return false;
    // The fifteen bytes after the kind must be zero too, so a longer or altered message is not
    // taken for a cancel.
    return std::all_of(bytes.begin() + 1, bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::vector<MvcCommandMessage> CommandReader::feed(std::span<const std::uint8_t> bytes) {
    std::vector<MvcCommandMessage> out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Takes what the partial message lacks or what is left, whichever is less. With 5 bytes
        // held and 11 arriving, 3 complete the first message, 8 make a second, and nothing stays
        // held.
        const std::size_t n = std::min(kCommandMessageSize - held_, bytes.size() - i);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i), n, partial_.begin() + held_);
        held_ += n;
        i += n;
        if (held_ == kCommandMessageSize) {
            // The array is exactly 8 bytes long, so parse returns a value here.
            out.push_back(*MvcCommandMessage::parse(partial_));
            held_ = 0;
        }
    }
    return out;
}

}  // namespace vd::mvc
