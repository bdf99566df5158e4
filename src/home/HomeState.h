// The home screen's state: the set list, the home window, the modes, the
// thumbwheel and the hover flags. Numbered families are arrays indexed by
// their number (index 0 unused).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "home/SetIndex.h"

namespace vd {

struct HomeState {
    // The set list of the last pass, newest first, and the window on it.
    std::vector<std::string> listOfFilesInDocsDir;
    std::int32_t blPtrOffset = 0;
    std::int32_t blPtrOffset_1 = 0;
    HomeWindow window;
    bool subDirWasRemovedInProcessDocsDir = false;
    std::int64_t deviceOrientation = 1;

    // Delete and share modes.
    bool lockoutDueToEditRows = false;
    bool lockoutDueToPublish = false;
    std::array<bool, 5> editEnabledForRow{};
    std::array<bool, 5> publishEnabledForRow{};

    // Image buttons and the fields telling the player which entry acted.
    bool imageButtonsLoadedWithVududadoro = false;
    std::string nameOfSubDirForIB1;
    std::int32_t blAction = 0;
    std::int32_t ibAction = 0;
    // The upright pixel width of the first photo each image button holds (0: none).
    std::array<std::int32_t, 7> imageButtonPictureWidth{};

    // Thumbwheel.
    float customNavThumbwheelContentOffsetY_demarc = 0;
    std::vector<float> scrollDemarc;  // mark N at index N
    float customNavThumbwheelContentOffsetY = 0;
    bool customNavThumbwheelUpdate = false;
    bool rowUpdateNeededDueToScrolling = false;
    bool rawDngScrollViewIsActive = false;

    // Toolbar.
    float mainToolbarCustomHeightOffset = 0;
    std::vector<std::string> listOfFilesInRgbDirPlusSubs;

    // Pointer over the thumbwheel view, over the video maker's set picker.
    bool homeViewHoverIsActive = false;
    bool videoMakerHoverIsActive = false;
};

}  // namespace vd
