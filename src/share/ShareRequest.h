// The share request every route fills before the share sheet opens, and what
// the sheet hands the chosen activity.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace vd::share {

struct ShareRequest {
    std::vector<std::filesystem::path> actualPhotosToSend;  // in the route's order
    std::vector<std::filesystem::path> placeholder;         // its first entry
    bool shareAsBurstling = false;                          // files
    bool sharePhotosPlusVideoInZltxContainer = false;       // a container or lossless files

    void setFiles(std::vector<std::filesystem::path> files);
};

// AirDrop receives the whole list, every other activity its first entry;
// nothing when no mode flag is set or the list is empty.
std::vector<std::filesystem::path> itemsForActivity(const ShareRequest& r, std::string_view activity);

// The rating request follows a container share in the US until it was accepted once.
bool offersRatingRequest(const ShareRequest& r, bool userIsHereInTheStates, std::int32_t acceptedCount);

// The nine activities the sheet never offers, in the order they are excluded.
const std::vector<std::string_view>& excludedActivityTypes();

}  // namespace vd::share
