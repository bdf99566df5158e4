// The share sheet (activity view) stand-in. "AirDrop" copies every item into
// a configured nearby-device folder; the other activities take the first
// item only ("Save to Files" copies it into a configured folder). Copies
// never replace an existing file (a free name is chosen) and land under a
// temporary name first. The completion runs on the main loop after the files
// were read. Tests install a stand-in of their own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

class ActivityPresenter {
  public:
    virtual ~ActivityPresenter() = default;
    // Offers `items` over `presenter` (nullptr: the main window's root).
    virtual void present(const std::vector<std::filesystem::path>& items, ViewController* presenter,
                         ShareCompletion completion) = 0;
};

// The real one: an action sheet of "AirDrop", "Save to Files" and "Cancel".
class FolderActivityPresenter : public ActivityPresenter {
  public:
    // Defaults: $VUDUDADORO_AIRDROP_DIR and $VUDUDADORO_FILES_DIR, else the
    // container's siblings "<container>-nearby" and "<container>-files".
    FolderActivityPresenter();
    FolderActivityPresenter(std::filesystem::path nearbyDeviceFolder, std::filesystem::path filesFolder);
    void present(const std::vector<std::filesystem::path>& items, ViewController* presenter,
                 ShareCompletion completion) override;
    // What the sheet's buttons do (synchronous).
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
