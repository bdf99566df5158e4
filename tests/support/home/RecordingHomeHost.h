// A stand-in for the central controller's side of the home screen: it owns a
// root view and rebuilds the home container as the controller does, records
// every hand-over to another screen, and carries out a confirmed one-set
// delete. Used by tests, benchmarks and tools until the controller is wired.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "home/HomeHost.h"

namespace vd {

class HomeScreen;

class RecordingHomeHost : public HomeHost {
  public:
    RecordingHomeHost(std::filesystem::path documents, HomeDeviceClass device, platform::ui::Size screen,
                      std::int64_t orientation = 1);

    // The home screen the rebuilds run (set once it exists).
    void setHomeScreen(HomeScreen* h) { home_ = h; }
    // Changes the screen (a rotation): the next updateUI lays out for it.
    void setScreen(platform::ui::Size screen, std::int64_t orientation);
    void setDarkMode(bool dark) { dark_ = dark; }

    const platform::ui::ViewPtr& rootView() const { return root_; }
    HomeHostFlags flags;
    std::unique_ptr<VideoMakerPickerViews> picker;
    std::shared_ptr<platform::ui::ScrollView> rawDngList;

    // What the home screen asked for, in order ("startDisplayVC:1:bl_003", "updateUI:1", ...).
    std::vector<std::string> calls;
    int count(const std::string& prefix) const;
    int pendingDeleteRow = 0;  // the row of the confirmation on screen, 0: none

    // The confirmation's "Delete": removes that row's set and rebuilds, staying
    // in the delete mode while sets remain.
    void confirmDelete();

    // ---- HomeHost
    std::shared_ptr<platform::ui::ScrollView> containerView2() override { return container_; }
    const HomeGeometry& homeGeometry() override { return geometry_; }
    HomePaths homePaths() override { return {documents_}; }
    HomeHostFlags homeHostFlags() override { return flags; }
    std::int64_t getInterfaceOrientation() override { return orientation_; }
    void freeStoppedRunBuffers() override { calls.push_back("freeStoppedRunBuffers"); }
    void processBadgeNotification(int) override { calls.push_back("processBadgeNotification"); }
    void updateUI(UpdateUIMode mode) override;
    void configSwipeGestureRecognizers(ViewIndex viewIndex) override;
    void startDisplayVC(int mode, const std::string& nameOfSubDir) override;
    void vizodCameraButtonAction() override { calls.push_back("vizodCameraButtonAction"); }
    void vizodVideoMakerButtonAction() override { calls.push_back("vizodVideoMakerButtonAction"); }
    void menuButtonAction() override { calls.push_back("menuButtonAction"); }
    void presentThumbnailMakerAC(int row) override;
    void configShareSupportv3(int row) override;
    void presentConfirmDeleteOfSingleSetAC(int row) override;
    void cleanupMoviesAndTmpSubDirs() override;
    const VideoMakerPickerViews* videoMakerPicker() override { return picker.get(); }
    platform::ui::ScrollView* rawDngScrollView() override { return rawDngList.get(); }
    void endEditingInRootView() override;

  private:
    std::filesystem::path documents_;
    HomeDeviceClass device_;
    platform::ui::Size screen_;
    std::int64_t orientation_;
    bool dark_ = false;
    HomeGeometry geometry_;
    platform::ui::ViewPtr root_;
    std::shared_ptr<platform::ui::ScrollView> container_;
    HomeScreen* home_ = nullptr;
};

}  // namespace vd
