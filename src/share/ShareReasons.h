// Why a received file was not (fully) taken, and the texts the person reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/ZltxDecoder.h"

namespace vd::share {

inline constexpr const char* kNotReceivedTitle = "\nNot Received";
inline constexpr const char* kReceivedTitle = "\nReceived";
// The alert names this many files at most; the rest are in the log.
inline constexpr std::size_t kAlertReasonLines = 5;
// Longer file names are shortened in the middle in the alert.
inline constexpr std::size_t kAlertNameCharacters = 40;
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
    ItemsLeftOut,        // taken of total items (a container holds 76); the set was received
    NotAPhoto,           // detail: which item, and of what type
    NotAFile,            // detail: what is there instead ("a symbolic link", "a directory", ...)
    Missing,
    UnsafeFolder,        // detail: the folder that is not a real directory of the container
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

// A file name as a log line or an alert shows it: in double quotes, with
// control characters, quotes, backslashes and bytes that are not UTF-8 as
// \n, \", \\ or \xNN, so a name can neither split a line nor drive a terminal.
std::string quotedName(std::string_view name);
// The same, shortened in the middle to `characters` (an ellipsis stands for the cut).
std::string shortQuotedName(std::string_view name, std::size_t characters = kAlertNameCharacters);

// The alert's message for many lines: the first kAlertReasonLines of them,
// then "and N more (see the log)"; names are quoted and shortened.
std::string alertReasonList(const std::vector<std::pair<std::string, std::string>>& lines);

}  // namespace vd::share
