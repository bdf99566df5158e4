// The integer codes the screens pass to the central controller, by name.
// Each enumerator keeps the number it has always had: a recorded call, a
// stored value or a peer that needs the number converts with code().
#pragma once

#include <cstdint>

namespace vd {

// What a build of the root view and the home container (updateUI) is for.
enum class UpdateUIMode : std::int32_t {
    launchBuild = 0,       // the view build at launch; the set-index pass is left to viewDidLoad
    rebuild = 1,           // another screen returns home
    settingsRebuild = 2,   // re-reads the settings and carries out a pending delete-all
    returnFromPlayer = 3,  // the player hands back with its leave code
};

// Who starts the camera (setupCamera). The set-up does the same for every caller.
enum class SetupCameraCaller : std::int32_t {
    homeOrSettingsDialog = 0,   // the home screen's camera button or left swipe, a settings dialog's Proceed
    startupInCamera = 1,        // a start-up directly in the camera
    settingsDialogRestart = 2,  // a settings dialog's Proceed that restarts with the remembered settings
    playerNavBack = 4,          // the set player's navigation back to the camera
};

// Which screen owns the swipes of the home container (currentViewIndex).
enum class ViewIndex : std::int32_t {
    camera = 0,
    home = 1,  // the value at launch
    none = 2,  // a dialog took the swipes
};

constexpr std::int32_t code(UpdateUIMode m) { return static_cast<std::int32_t>(m); }
constexpr std::int32_t code(SetupCameraCaller c) { return static_cast<std::int32_t>(c); }
constexpr std::int32_t code(ViewIndex v) { return static_cast<std::int32_t>(v); }

}  // namespace vd
