// Photo diagnostics: every photo of every stored set is scanned for an EXIF
// UserComment; those without one are listed with the entry count of their set
// directory on a full-screen view over the home screen. The scan runs on the
// high-priority queue behind a progress bar; the view, its result and its
// Dismiss button live on the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Context.h"
#include "platform/ui/Controls.h"
#include "platform/ui/View.h"

namespace vd::diag {

struct SuspectPhoto {
    std::string fileName;
    std::int32_t entriesOfItsSet = 0;
};

struct SuspectScan {
    std::int32_t setsChecked = 0;
    std::int64_t filesChecked = 0;  // every entry of every set directory
    std::vector<SuspectPhoto> suspects;
};

// Scans the sets `setNames` (newest first) of `vududadoroDir`: an image file with EXIF but no
// UserComment entry is suspect (an empty UserComment is not); other entries only count.
// `afterSet(i, n)` runs after set i of n. Any thread.
SuspectScan scanForSuspectPhotos(const std::filesystem::path& vududadoroDir,
                                 const std::vector<std::string>& setNames,
                                 const std::function<void(std::size_t, std::size_t)>& afterSet = {});

// "PHOTO DIAGNOSTIC RESULTS\n\nPHOTO SETS CHECKED\n..." with each suspect as "name  (count)".
std::string photoDiagnosticsText(const SuspectScan& scan);

// The progress bar's width for a home view `inWidth` points wide.
double photoDiagnosticsProgressWidth(double inWidth);

struct PhotoDiagnosticsHost {
    std::function<platform::ui::ViewPtr()> homeScrollView;
    std::function<std::filesystem::path()> vududadoroDir;
    // The set directories' names, newest first (the home screen's list is refreshed with them).
    std::function<std::vector<std::string>(const std::filesystem::path& dir)> setNames;
    std::function<void()> configMainToolbar;
    std::function<void()> configHomeSwipes;
};

class PhotoDiagnostics {
  public:
    explicit PhotoDiagnostics(PhotoDiagnosticsHost host);
    ~PhotoDiagnostics();
    PhotoDiagnostics(const PhotoDiagnostics&) = delete;
    PhotoDiagnostics& operator=(const PhotoDiagnostics&) = delete;

    // Builds the view and starts the scan; returns at once (main thread).
    void getArrayOfSuspectPhotos();
    void photoDiagnosticsDismissButtonAction();

    const platform::ui::ViewPtr& photoDiagnosticsView() const { return view_; }
    const std::shared_ptr<platform::ui::ProgressView>& photoDiagnosticsPV() const { return progress_; }
    const std::shared_ptr<platform::ui::Label>& photoDiagnosticsLabel() const { return label_; }
    const std::shared_ptr<platform::ui::Button>& photoDiagnosticsDismissButton() const { return dismiss_; }

  private:
    void showResult(const SuspectScan& scan);
    void configPhotoDiagnosticsDismissButton();

    PhotoDiagnosticsHost host_;
    platform::dispatch::Context context_;
    platform::ui::ViewPtr view_;
    std::shared_ptr<platform::ui::ProgressView> progress_;
    std::shared_ptr<platform::ui::ScrollView> scroll_;
    std::shared_ptr<platform::ui::Label> label_;
    std::shared_ptr<platform::ui::Button> dismiss_;
    platform::ui::Rect resultRect_;
};

}  // namespace vd::diag
