// Why a received file was not (fully) taken, and the texts the person reads.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formats/ZltxDecoder.h"

namespace vd::share {

inline constexpr const char* kNotReceivedTitle = "\nNot Received";
inline constexpr const char* kNotSharedTitle = "\nNot Shared";
inline constexpr const char* kDismissTitle = "Dismiss";

enum class ReceiveReason {
    NotAContainer,
    TooOld,              // detail: the writer's version text
    Damaged,
    TooFewPhotos,
    NoFreeStorage,
    WriteFailed,         // detail: the system's words
    NotARecording,
    DifferentRecording,
    ItemsLeftOut,        // taken of total items (a container holds 76)
};

struct Reason {
    ReceiveReason kind = ReceiveReason::NotAContainer;
    std::string detail;
    std::int32_t taken = 0;
    std::int32_t total = 0;
};

// The reason as the alert and stderr word it.
std::string reasonText(const Reason& r);

// The reason of a container the reader did not take (status other than Unpacked).
Reason reasonOfReadStatus(ZltxReadStatus s, const std::string& versionText, const std::string& writeError);

// One "%@: %@" line per (file name, reason text), joined by "\n"; a line
// without a file name is the reason alone.
std::string reasonList(const std::vector<std::pair<std::string, std::string>>& lines);

}  // namespace vd::share
