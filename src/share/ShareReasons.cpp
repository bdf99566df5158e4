#include "share/ShareReasons.h"

namespace vd::share {

std::string reasonText(const Reason& r) {
    switch (r.kind) {
        case ReceiveReason::NotAContainer: return "not a zltx container";
        case ReceiveReason::TooOld: return "made by version " + r.detail + "; 10.16 or later is needed";
        case ReceiveReason::Damaged: return "damaged: its contents do not fit the file";
        case ReceiveReason::TooFewPhotos: return "fewer than two photos in it";
        case ReceiveReason::NoFreeStorage: return "not enough free storage";
        case ReceiveReason::WriteFailed: return "could not be written (" + r.detail + ")";
        case ReceiveReason::NotARecording: return "not a recording";
        case ReceiveReason::DifferentRecording: return "a different recording of that name exists";
        case ReceiveReason::ItemsLeftOut:
            return std::to_string(r.taken) + " of " + std::to_string(r.total) +
                   " items taken (a container holds 76)";
    }
    return "not a zltx container";
}

Reason reasonOfReadStatus(ZltxReadStatus s, const std::string& versionText, const std::string& writeError) {
    switch (s) {
        case ZltxReadStatus::TooOld: return {ReceiveReason::TooOld, versionText};
        case ZltxReadStatus::Damaged: return {ReceiveReason::Damaged, {}};
        case ZltxReadStatus::Empty: return {ReceiveReason::TooFewPhotos, {}};
        case ZltxReadStatus::WriteFailed: return {ReceiveReason::WriteFailed, writeError};
        case ZltxReadStatus::NotAContainer:
        case ZltxReadStatus::Unpacked: break;
    }
    return {ReceiveReason::NotAContainer, {}};
}

std::string reasonList(const std::vector<std::pair<std::string, std::string>>& lines) {
    std::string out;
    for (const auto& [file, why] : lines) {
        if (!out.empty()) out += "\n";
        out += file.empty() ? why : file + ": " + why;
    }
    return out;
}

}  // namespace vd::share
