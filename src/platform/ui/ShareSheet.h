// The share sheet (activity view) stand-in. The sheet asks its delegate for
// the chosen activity's items: "AirDrop" copies them into a configured
// nearby-device folder, the other activities take the first item only ("Save
// to Files" copies it into a configured folder). Copies
// never replace an existing file (a free name is chosen) and land under a
// temporary name first. The completion runs on the main loop after the files
// were read. Tests install a stand-in of their own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace platform::ui {

class ViewController;

inline constexpr const char* kActivityAirDrop = "AirDrop";
inline constexpr const char* kActivitySaveToFiles = "Save to Files";
inline constexpr const char* kActivityCopy = "Copy";

struct ShareResult {
    std::string activityType;  // empty when cancelled
    bool completed = false;
    std::vector<std::filesystem::path> written;  // where the copies are
    std::string error;                           // a short reason when not completed
};
using ShareCompletion = std::function<void(const ShareResult&)>;

// The sheet's delegate: it tells what kind of item is shared and, once the
// person picked an activity, what that activity receives.
class ActivityItemSource {
  public:
    virtual ~ActivityItemSource() = default;
    virtual std::filesystem::path activityViewControllerPlaceholderItem() = 0;
    virtual std::vector<std::filesystem::path> itemsForActivityType(const std::string& activityType) = 0;
};

// One presentation of the sheet.
struct ActivitySheet {
    ActivityItemSource* delegate = nullptr;  // not owned; outlives the sheet
    bool allowsProminentActivity = false;
    std::vector<std::string> excludedActivityTypes;  // in the order they were excluded
    // A popover whose zero-size source rectangle starts here (iPad); else the default presentation.
    std::optional<Point> popoverSourcePoint;
    // Runs once, on the main loop, after the chosen activity's files were copied
    // (or the sheet was cancelled).
    ShareCompletion completion;
};

class ActivityPresenter {
  public:
    virtual ~ActivityPresenter() = default;
    // Offers the delegate's items over `presenter` (nullptr: the main window's root).
    virtual void present(ActivitySheet sheet, ViewController* presenter) = 0;
};

// The real one: an action sheet of "AirDrop", "Save to Files" and "Cancel".
// A copy that fails is shown in an alert of its own before the completion runs.
class FolderActivityPresenter : public ActivityPresenter {
  public:
    // Defaults: $VUDUDADORO_AIRDROP_DIR and $VUDUDADORO_FILES_DIR, else the
    // container's siblings "<container>-nearby" and "<container>-files".
    FolderActivityPresenter();
    FolderActivityPresenter(std::filesystem::path nearbyDeviceFolder, std::filesystem::path filesFolder);
    void present(ActivitySheet sheet, ViewController* presenter) override;
    // What the sheet's buttons do with the items the delegate gave (synchronous).
    ShareResult perform(const std::string& activity, const std::vector<std::filesystem::path>& items) const;
    const std::filesystem::path& nearbyDeviceFolder() const { return nearby_; }
    const std::filesystem::path& filesFolder() const { return files_; }

  private:
    std::filesystem::path nearby_, files_;
};

// The presenter the application uses (a FolderActivityPresenter until replaced).
ActivityPresenter& activityPresenter();
void setActivityPresenter(std::shared_ptr<ActivityPresenter> p);

// Copies `src` (file or directory) into `dir` under a name that is free there
// ("a.jpg", "a-1.jpg", ...), through a temporary sibling. Empty on failure.
std::filesystem::path copyIntoFolder(const std::filesystem::path& src, const std::filesystem::path& dir,
                                     std::string* error = nullptr);

}  // namespace platform::ui
