// The managers of the lossless and RAW DNG sets: the "Manage RGB3x" dialog
// (the RGB3 and container counts, AirDrop and deletion of the RGB2 photos),
// the "Manage RAW" list of the newest RAW sets, and the RAW set view with its
// thumbnails, selection panel and action segment (delete, reset, share, back
// to the top, home).
//
// Main thread, except the thumbnail job: it develops the set's files in
// parallel on the high-priority global queue and hands them to the main queue
// in file order; a view closed while it runs drops whatever arrives after.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Context.h"
#include "platform/imageio/Dng.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ViewController.h"

namespace vd::lossless {

struct ManagerLayout {
    double inWidth = 390;
    double inHeight = 844;
    bool iPhone6P = false;
    bool iPhoneX = false;
};

struct ManagerPaths {
    std::filesystem::path rgbDir;   // Documents/Rgb
    std::filesystem::path rgb3Dir;  // Documents/RGB3
    std::filesystem::path tmpDir;   // Documents/Tmp
    std::filesystem::path rawDir;   // Documents/RAW
};

// What the managers ask of the shell.
class ManagersHost {
  public:
    virtual ~ManagersHost() = default;
    virtual platform::ui::ViewController& presenter() = 0;
    virtual platform::ui::ViewPtr containerView2() = 0;  // the home scroll view
    virtual ManagerLayout managerLayout() = 0;
    virtual void configMainToolbar() = 0;
    virtual void updateUI() = 0;          // updateUI: 1
    virtual void configHomeSwipes() = 0;  // configSwipeGestureRecognizers: 1
    virtual void removeHomeSwipes() = 0;
    // The home screen's first image button and its thumbwheel, which the RAW set view covers.
    virtual void setHomeRowOneShown(bool shown) = 0;
    // After Documents/Rgb was emptied: the delete-all flag of the RGB2 photos cleared, the set counter reset if possible.
    virtual void rgbStoreEmptied() = 0;
    // The share request (`items` in order, the first the placeholder) and the sheet.
    virtual void triggerShareActivity(const std::vector<std::filesystem::path>& items, bool shareAsBurstling,
                                      bool sharePhotosPlusVideoInZltxContainer) = 0;
};

// The counts of the "Manage RGB3x" dialog.
struct Rgb3Counts {
    int sets = 0;
    int photos = 0;
    int containers = 0;
};
// Entries of Documents/RGB3 (all photos; a set per name whose second "_" field
// before ".rgb3x" is 1) and ".zltx" sub-paths of Documents/Tmp.
Rgb3Counts countRgb3(const std::vector<std::string>& rgb3Entries, const std::vector<std::string>& tmpSubPaths);

// The slot entries of the "Manage RAW" list: the last nine of the sorted names.
std::vector<std::string> rawDngSlots(const std::vector<std::string>& sortedEntries);

// "303" of "zlt_03_303.dng": the third "_" field before ".dng".
std::string rawDngPhotoLabel(const std::string& fileName);

// Sub-paths below `dir`, relative to it, sorted (directories and files).
std::vector<std::string> subPathsOf(const std::filesystem::path& dir);

class LosslessManagers {
  public:
    static constexpr int kRawSlots = 9;
    static constexpr int kThumbnails = 30;

    LosslessManagers(ManagerPaths paths, ManagersHost& host,
                     std::shared_ptr<platform::imageio::RawRenderer> renderer);
    ~LosslessManagers();

    // ---- Manage RGB3x
    void presentManageRgbPhotosAC();
    void airDropAllRgbPhotos();
    void presentConfirmDeleteAllRgbPhotosAC();
    void cleanupRgbDir();

    // ---- Manage RAW
    void presentManageRawDngAC();
    // The set button of slot k (1..9).
    void rawDngSetButtonAction(int slot);
    void presentRawDngScrollView(const std::filesystem::path& setDir, const std::vector<std::string>& files);
    void transitionBackToHomeFromRawDngManager();
    bool rawDngManagerIsOpen() const { return rawDngScrollView_ != nullptr; }
    bool rawDngEditorIsActive() const { return rawDngEditorIsActive_; }

    // ---- the set view's segment and panel
    void rawDngSegmentAction();
    void rawDngImagePickerButtonAction(int k);  // 1..30
    void updateRawDngSelectLabel();
    void presentConfirmDeleteRawDngAC();
    // Closes the delete confirmation (the rotation handler).
    void dismissConfirmDeleteRawDngAC();

    // ---- for the shell and tests
    const std::shared_ptr<platform::ui::AlertController>& manageRgbPhotosAC() const { return manageRgbPhotosAC_; }
    const std::shared_ptr<platform::ui::AlertController>& confirmDeleteAllRgbPhotosAC() const {
        return confirmDeleteAllRgbPhotosAC_;
    }
    const std::shared_ptr<platform::ui::AlertController>& manageRawDngAC() const { return manageRawDngAC_; }
    const std::shared_ptr<platform::ui::AlertController>& confirmDeleteRawDngAC() const {
        return confirmDeleteRawDngAC_;
    }
    const platform::ui::ViewPtr& rawDngView() const { return rawDngView_; }
    const std::shared_ptr<platform::ui::ScrollView>& rawDngScrollView() const { return rawDngScrollView_; }
    const std::shared_ptr<platform::ui::SegmentedControl>& rawDngSeg() const { return rawDngSeg_; }
    const std::shared_ptr<platform::ui::Label>& rawDngSelectLabel() const { return rawDngSelectLabel_; }
    const std::shared_ptr<platform::ui::ProgressView>& rawDngPV() const { return rawDngPV_; }
    std::shared_ptr<platform::ui::Button> manageRawDngButton(int k) const { return manageRawDngButton_[k]; }
    std::shared_ptr<platform::ui::Label> rawDngLabel(int k) const { return rawDngLabel_[k]; }
    const std::vector<std::filesystem::path>& rawDngSelectArray() const { return rawDngSelectArray_; }
    const std::vector<std::filesystem::path>& rawDngFullList() const { return rawDngFullList_; }
    bool thumbnailsComplete() const { return thumbnailsComplete_; }

  private:
    struct Job;
    void styleAlert(platform::ui::AlertController& ac);
    void configRawDngSegment();
    void configRawDngLabels();
    void configRawDngPV();
    void configRawDngSelectView();
    void startThumbnailJob(const std::filesystem::path& setDir, const std::vector<std::string>& files);
    void deliverThumbnail(int i, const std::string& name, std::shared_ptr<platform::imageio::Image> image);
    void thumbnailJobCompleted();

    ManagerPaths paths_;
    ManagersHost& host_;
    std::shared_ptr<platform::imageio::RawRenderer> renderer_;
    // Ended first when the managers go: dialog actions, controls and what the
    // thumbnail workers hand back do nothing then.
    platform::dispatch::Context context_;

    std::shared_ptr<platform::ui::AlertController> manageRgbPhotosAC_, confirmDeleteAllRgbPhotosAC_;
    std::vector<std::string> listOfFilesInRgbDirPlusSubs_, listOfFilesInRgb3Dir_;

    std::shared_ptr<platform::ui::AlertController> manageRawDngAC_, confirmDeleteRawDngAC_;
    std::vector<std::string> listOfFilesInRawDngDir_;
    std::array<std::filesystem::path, kRawSlots + 1> pathToRawDngSubDir_;
    std::array<std::vector<std::string>, kRawSlots + 1> listOfFilesInRawDngSubDir_;
    int rawDngActiveSetNum_ = 0;
    bool rawDngEditorIsActive_ = false;

    platform::ui::ViewPtr rawDngView_;
    std::shared_ptr<platform::ui::ScrollView> rawDngScrollView_;
    std::array<std::shared_ptr<platform::ui::Button>, kThumbnails + 1> manageRawDngButton_;
    std::array<std::shared_ptr<platform::ui::Label>, kThumbnails + 1> rawDngLabel_;
    std::shared_ptr<platform::ui::ProgressView> rawDngPV_;
    std::shared_ptr<platform::ui::SegmentedControl> rawDngSeg_;
    platform::ui::ViewPtr rawDngSelectView_;
    std::shared_ptr<platform::ui::Label> rawDngSelectLabel_;
    std::vector<std::filesystem::path> rawDngFullList_;      // the open set's files, in file order
    std::vector<std::filesystem::path> rawDngSelectArray_;   // the selection, in tap order
    std::vector<std::filesystem::path> actualPhotosToSend_;
    int rawDngFileCount_ = 0;
    bool thumbnailsComplete_ = false;
    std::shared_ptr<Job> job_;  // the open view's thumbnail job
};

}  // namespace vd::lossless
