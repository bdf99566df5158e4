/*
 * Decides what part of a request's file list goes to the chosen activity and whether a rating
 * request may follow, both resting on the list setFiles() stores.
 */
#include "share/ShareRequest.h"

#include "platform/ui/ShareSheet.h"

namespace vd::share {

void ShareRequest::setFiles(std::vector<std::filesystem::path> files) {
    actualPhotosToSend = std::move(files);
    // Cleared first, so a refilled request does not keep the previous first file and an empty list
    // leaves no placeholder.
    placeholder.clear();
    if (!actualPhotosToSend.empty()) placeholder.push_back(actualPhotosToSend.front());
}

std::vector<std::filesystem::path> itemsForActivity(const ShareRequest& r, std::string_view activity) {
    if (!(r.shareAsBurstling || r.sharePhotosPlusVideoInZltxContainer) || r.actualPhotosToSend.empty()) return {};
    if (activity == platform::ui::kActivityAirDrop) return r.actualPhotosToSend;
    return {r.actualPhotosToSend.front()};
}

bool offersRatingRequest(const ShareRequest& r, bool userIsHereInTheStates, std::int32_t acceptedCount) {
    if (r.actualPhotosToSend.empty() || !userIsHereInTheStates) return false;
    // Only the first file's extension counts, and the comparison is case-sensitive: a name ending
    // in .ZLTX does not qualify.
    return r.actualPhotosToSend.front().filename().extension() == ".zltx" && acceptedCount == 0;
}

const std::vector<std::string_view>& excludedActivityTypes() {
    static const std::vector<std::string_view> types = {
        "Print", "CopyToPasteboard", "AssignToContact", "SaveToCameraRoll", "AddToReadingList",
        "PostToWeibo", "PostToFlickr", "PostToVimeo", "PostToTencentWeibo"};
    return types;
}

}  // namespace vd::share
