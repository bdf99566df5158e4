// The home screen as the central controller runs it: the controller's home
// service answered by the home screen, and the home screen's host answered
// by the controller (its home container, geometry, flags and hand-overs).
#pragma once

#include <memory>

#include "app/HomeContainerGeometry.h"
#include "app/Services.h"
#include "home/HomeHost.h"
#include "home/HomeScreen.h"
#include "platform/dispatch/Context.h"

namespace vd {

class ContainerVC;

class ContainerHomeScreen : public HomeScreenServices, public HomeHost {
  public:
    // `context` is the controller's: once it has ended the host answers with
    // nothing and hands nothing over.
    // `layout` is what the controller's updateUI lays down for the home
    // screen's builders; it lives as long as the controller.
    ContainerHomeScreen(ContainerVC& vc, const HomeContainerLayout& layout,
                        const platform::dispatch::Context& context);
    ~ContainerHomeScreen() override;

    HomeScreen& screen() { return *home_; }

    // ---- HomeScreenServices
    void configP3LabelTags() override;
    void processDocsDir(int mode, std::int32_t offset) override;
    void configMainToolbar() override;
    void invalidateGuidedTourTimer() override { home_->invalidateGuidedTourTimer(); }
    void startGuidedTour(const std::vector<std::string>& setNames) override { home_->startGuidedTour(setNames); }
    void configRow(int n) override;
    void configOrientationLabels() override;
    void removeOrientationLabels() override;
    void reCenterMain() override;
    void becomeHomeContainerDelegate() override;
    platform::ui::ViewPtr hdr2ForTheImageButtonsLabel() override { return nullptr; }
    void resetThumbwheelForTransition() override;
    void setCustomNavThumbwheelUpdate() override;
    void cleanupRowObjects() override;
    void setBlPtrOffset(std::int32_t offset) override;
    std::int32_t blPtrOffset() const override;
    bool lockoutDueToEditRows() const override;
    void enEditButtonAction(int unused) override;
    void editDoneButtonAction(int unused) override;
    std::filesystem::path pathToSubDir(int row) const override;
    std::string nameOfSubDirForSet1() const override;
    void cleanupImageButtons() override;
    void removeImageButton1Label() override;
    void setImageButtonsLoadedWithVududadoro(bool loaded) override;
    void removeMainToolbar() override;
    void removeHomeViewsForCamera() override;
    bool pressesBegan(const platform::ui::KeyPress& press) override;
    bool pressesEnded(const platform::ui::KeyPress& press) override;
    void touchesBegan() override;

    // ---- HomeHost
    std::shared_ptr<platform::ui::ScrollView> containerView2() override;
    const HomeGeometry& homeGeometry() override;
    HomePaths homePaths() override;
    HomeHostFlags homeHostFlags() override;
    std::int64_t getInterfaceOrientation() override;
    void freeStoppedRunBuffers() override {}
    void processBadgeNotification(int unused) override;
    void updateUI(UpdateUIMode mode) override;
    void configSwipeGestureRecognizers(ViewIndex viewIndex) override;
    void startDisplayVC(int mode, const std::string& nameOfSubDir) override;
    void vizodCameraButtonAction() override;
    void vizodVideoMakerButtonAction() override;
    void menuButtonAction() override;
    std::shared_ptr<platform::ui::Button> toolbarSettingsButton(double side) override;
    void moreMenuButtonAction() override;
    void presentThumbnailMakerAC(int row) override;
    void configShareSupportv3(int row) override;
    void presentConfirmDeleteOfSingleSetAC(int row) override;
    void cleanupMoviesAndTmpSubDirs() override;
    const VideoMakerPickerViews* videoMakerPicker() override;
    platform::ui::ScrollView* rawDngScrollView() override { return nullptr; }
    void endEditingInRootView() override;

    // The other screens' ports, connected once by the controller at start.
    struct Ports {
        CameraScreenServices* camera = nullptr;
        PlayerServices* player = nullptr;
        VideoMakerServices* video = nullptr;
        MenuServices* menu = nullptr;
    };
    void connect(const Ports& ports) { ports_ = ports; }

  private:
    bool alive() const { return !context_.ended(); }

    ContainerVC& vc_;
    const HomeContainerLayout& layout_;
    const platform::dispatch::Context& context_;
    Ports ports_;
    HomeGeometry geometry_;
    std::unique_ptr<HomeScreen> home_;
};

}  // namespace vd
