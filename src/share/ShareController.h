// The sharing side of the central controller: receiving at launch, on return
// to the foreground and for files the system opens; the share sheet's item
// source and completion; a home row's share; AirDrop by date with its
// progress screen; the "AirDrop with ZLTX" switch. Main thread, except the
// by-date packing, which runs on the high-priority global queue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/SettingsCatalogue.h"
#include "platform/dispatch/Context.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/View.h"
#include "share/ShareRequest.h"
#include "share/ZltxReceiver.h"

namespace platform::ui {
class ViewController;
}

namespace vd::share {

struct RowShare;

inline constexpr const char* kPackagingText = "Packaging Vududadoro into ZLTX files";
inline constexpr const char* kReceivingText = "Receiving Vududadoro from ZLTX files";
inline constexpr std::size_t kPickerOfferLimit = 60;

// What the sharing side asks of the rest of the application.
struct ShareHost {
    std::function<platform::ui::ViewController*()> presenter;  // alerts and the sheet
    std::function<platform::ui::ViewPtr()> homeScrollView;     // under the progress screen
    std::function<platform::ui::Size()> screenSize;
    std::function<std::int32_t()> drawSetNumber;  // for a received set
    std::function<void()> rebuildHome;  // the new set in row 1
    std::function<void()> configMainToolbar;
    std::function<void()> presentRatingsRequest;
    std::function<bool()> videoPlayerIsActive;
    std::function<bool()> isPad;
    std::function<bool()> userIsHereInTheStates;
    // Every file of the set in home row 1 .. 4, in name order.
    std::function<std::vector<std::filesystem::path>(int row)> photosOfRow;
};

struct SharePaths {
    std::filesystem::path receiveDir;
    std::filesystem::path audioDir;
    std::filesystem::path tmpDir;
    std::filesystem::path vududadoroDir;
    std::filesystem::path documentsDir;  // every folder written into lies inside it
};

class ShareController : public platform::ui::ActivityItemSource {
public:
    ShareController(SharePaths paths, ShareHost host, float appVersion,
                    platform::UserDefaults& defaults);
    ~ShareController() override;

    // ---- receiving
    // Every offered file of the receive directory; one alert for what was
    // refused. The files are received on the receive queue behind the
    // progress screen, so the window keeps drawing and answering; the report
    // follows on the main thread.
    void processZltxRxFiles();
    // A file the system opens: it stays where it is. `zltxDecoderEn` as the delegate has it.
    void openFile(const std::filesystem::path& file, bool zltxDecoderEn = false);
    // Receives queued and not reported yet (main thread).
    bool receiveIsActive() const { return receivesQueued_ > 0; }
    platform::ui::ViewPtr receivingView() const { return receiveView_; }
    // One report (log lines, alert when something was refused, home rebuild when a set came).
    void report(const std::vector<Arrival>& arrivals);

    // ---- the share sheet
    void triggerShareActivity();
    std::filesystem::path activityViewControllerPlaceholderItem() override;
    std::vector<std::filesystem::path> itemsForActivityType(const std::string& activityType) override;
    void shareCompletion();
    ShareRequest request;
    bool airDropOfPhotosOrCompleteBurstlingIsActive = false;

    // ---- a home row's share: the picker (until it has its own screen) picks
    // the first 60 photos in order and proceeds.
    // Shared as containers, the picks are packed on the share worker behind
    // the packaging progress screen; the sheet follows on the main thread.
    void configShareSupportv3(int row);
    void proceedWithPicks(const std::vector<std::filesystem::path>& picks);
    // A row's picks being packed (main thread).
    bool rowShareIsPacking() const { return rowSharePacking_; }

    // ---- AirDrop by date
    void setupArraysForAirDropByDate(const std::vector<std::filesystem::path>& firstPhotos,
                                     const std::vector<std::filesystem::path>& dayAudio);
    void presentAirDropByDateWithZltxView();
    void removeAirDropByDateWithZltxView();
    platform::ui::ViewPtr airDropByDateWithZltxView() const { return progressView_; }
    std::shared_ptr<platform::ui::ProgressView> airDropByDateWithZltxPV() const { return progressBar_; }

    // ---- the setting
    bool useZltxWithAirDropEn() const;
    void setUseZltxWithAirDropEn(bool on);
    // The switch and its caption, placed for a settings view `referenceWidth` wide.
    void configUseZltxForAirDropSwitch(platform::ui::View& settingsView, double referenceWidth);
    std::shared_ptr<platform::ui::Switch> useZltxWithAirDropSwitch() const { return switch_; }

    // "\nNot Received" / "\nNot Shared" with one "%@: %@" line per file (the
    // first few of them; every line is in the log).
    void presentRefusals(const char* title, const std::vector<std::pair<std::string, std::string>>& lines,
                         const std::vector<std::pair<std::string, std::string>>& partlyTaken = {});

private:
    SharePaths paths_;
    ShareHost host_;
    float appVersion_;
    Settings settings_;
    ZltxReceiver receiver_;
    // Declared after the receiver: it finishes the receive under way before the receiver goes.
    std::unique_ptr<platform::dispatch::SerialQueue> receiveQueue_;
    int receivesQueued_ = 0;
    platform::ui::ViewPtr receiveView_;
    std::shared_ptr<platform::ui::ProgressView> receiveBar_;
    // Declared after the receiver: a pack under way is published whole (or not at all) before the controller goes.
    std::unique_ptr<platform::dispatch::SerialQueue> packQueue_;
    bool rowSharePacking_ = false;
    void finishRowShare(const RowShare& r);
    void queueReceive(std::function<std::vector<Arrival>(const std::function<void(std::size_t, std::size_t)>&)> work,
                      bool showProgress);
    // The full-screen progress view over the home screen with `text`.
    void presentProgressView(const char* text, platform::ui::ViewPtr& view,
                             std::shared_ptr<platform::ui::ProgressView>& bar);
    // Ended first when the controller goes: what the queues post back, the
    // share sheet's completion and the switch's action do nothing then.
    platform::dispatch::Context context_;
    platform::ui::ViewPtr progressView_;
    std::shared_ptr<platform::ui::ProgressView> progressBar_;
    std::shared_ptr<platform::ui::Switch> switch_;
    std::shared_ptr<platform::ui::Label> switchLabel_;
};

}  // namespace vd::share
