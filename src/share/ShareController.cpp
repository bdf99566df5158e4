/*
 * Runs both directions of sharing: it takes in arrived files, and it prepares outgoing ones and
 * hands them to the share sheet. Slow work goes to background queues, and its progress and results
 * come back to the main thread through callbacks wrapped in context_, where views, flags and
 * request are touched. An outgoing share stores its files in request before the sheet opens, since
 * the sheet's questions are answered from there. Once the sheet completes, the temporary directory
 * is emptied.
 */
#include "share/ShareController.h"

#include <system_error>

#include "common/DialogSwitch.h"
#include "common/Palette.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Font.h"
#include "platform/ui/ViewController.h"
#include "share/AirDropByDate.h"
#include "share/ReceiveRules.h"
#include "share/HomeRowShare.h"

namespace vd::share {

namespace fs = std::filesystem;
namespace ui = platform::ui;

namespace {
inline constexpr platform::log::Category kLogShare{"share"};

// The set numbers come from the host, while the free space is asked of the platform directly.
ReceivePorts portsOf(const ShareHost& h) {
    ReceivePorts p;
    p.drawSetNumber = h.drawSetNumber;
    p.freeStorageBytes = [](const fs::path& path) { return platform::SystemMemory::freeStorageBytes(path); };
    return p;
}
}  // namespace

// The parameters are moved from, so receiver_ is built from the members paths_ and host_. Members
// initialise in declaration order, which means both must stay declared ahead of receiver_.
ShareController::ShareController(SharePaths paths, ShareHost host, float appVersion, platform::UserDefaults& defaults)
    : paths_(std::move(paths)),
      host_(std::move(host)),
      appVersion_(appVersion),
      settings_(defaults),
      receiver_(ReceiveDirs{paths_.receiveDir, paths_.audioDir, paths_.vududadoroDir, paths_.documentsDir},
                portsOf(host_)) {}

// The context ends first so that results still on their way to the main thread no longer reach the
// controller. The queues go next, while receiver_ is still alive, because queued receives use it
// through this.
ShareController::~ShareController() {
    context_.end();
    receiveQueue_.reset();  // a receive under way ends whole (or leaves only its staging folder)
    packQueue_.reset();     // a container being packed is published whole or not at all
}

// ---------------------------------------------------------------- receiving

void ShareController::processZltxRxFiles() {
    // This only decides whether a progress screen is worth showing. The scan is queued either way
    // and makes its own pass over the directory.
    const bool offers = platform::files::isRealDirectory(paths_.receiveDir) &&
                        !namesToOffer(platform::files::listDirectory(paths_.receiveDir, true)).empty();
    queueReceive([this](const auto& progress) { return receiver_.scan(progress); }, offers);
}

void ShareController::openFile(const fs::path& file, bool zltxDecoderEn) {
    // A locked device keeps the file where the system put it.
    if (!zltxDecoderEn && !platform::Device::protectedDataAvailable()) return;
    // The single arrival is put in a list so that it is reported the same way as a scan. This work
    // makes no progress calls, so the bar does not move for it.
    queueReceive([this, file](const auto&) { return std::vector<Arrival>{receiver_.receive(file, false)}; }, true);
}

// Queues one piece of receiving work and reports its arrivals when it is done. All receives share
// one serial queue, so receiver_ never works on two at once, and they share one progress screen.
void ShareController::queueReceive(
    std::function<std::vector<Arrival>(const std::function<void(std::size_t, std::size_t)>&)> work,
    bool showProgress) {
    if (!receiveQueue_) receiveQueue_ = std::make_unique<platform::dispatch::SerialQueue>("ReceiveQueue");
    // Counts receives that are queued or running, so the screen outlives all but the last. With
    // two queued the count is 2; the first to finish makes it 1 and leaves the screen up, the
    // second makes it 0 and removes it.
    ++receivesQueued_;
    if (showProgress && !receiveView_) presentProgressView(kReceivingText, receiveView_, receiveBar_);
    // The work runs on the queue (which the destructor finishes); what it
    // hands back runs on the main thread while the controller lasts.
    auto shown = context_.wrap([this](float value) {
        // The bar may already be gone, or never have been made when no progress was asked for.
        if (receiveBar_) receiveBar_->setProgress(value);
    });
    auto received = context_.wrap([this](const std::vector<Arrival>& arrivals) {
        if (--receivesQueued_ == 0) {
            if (receiveView_) receiveView_->removeFromSuperview();
            receiveView_.reset();
            receiveBar_.reset();
        }
        report(arrivals);
    });
    receiveQueue_->async([work = std::move(work), shown, received] {
        auto progress = [shown](std::size_t i, std::size_t n) {
            // Three of four gives 0.75; a total of zero counts as finished instead of dividing by
            // zero.
            const float value = n ? static_cast<float>(i) / static_cast<float>(n) : 1.f;
            platform::dispatch::mainAsync([shown, value]() mutable { shown(value); });
        };
        std::vector<Arrival> arrivals = work(progress);
        // Results take the same road to the main thread as the progress values, so the counter and
        // the views need no lock.
        platform::dispatch::mainAsync([received, arrivals = std::move(arrivals)]() mutable { received(arrivals); });
    });
}

// Logs every arrival, then shows at most one alert for the whole batch. Refusals set the title and
// take the partly received files along below them; partly received files alone get the milder
// title, and a batch with neither shows nothing.
void ShareController::report(const std::vector<Arrival>& arrivals) {
    bool newSet = false;
    for (const auto& a : arrivals) {
        newSet = newSet || a.setCreated;
        if (a.reason) VD_LOG(kLogShare, Warning, "%s", arrivalLogLine(a).c_str());
        else VD_LOG(kLogShare, Info, "%s", arrivalLogLine(a).c_str());
    }
    // One rebuild covers the batch, however many sets it created.
    if (newSet && host_.rebuildHome) host_.rebuildHome();
    auto lines = refusalLines(arrivals);
    auto partly = partlyReceivedLines(arrivals);
    if (!lines.empty()) presentRefusals(kNotReceivedTitle, lines, partly);
    else if (!partly.empty()) presentRefusals(kReceivedTitle, partly);
}

void ShareController::presentRefusals(const char* title, const std::vector<std::pair<std::string, std::string>>& lines,
                                      const std::vector<std::pair<std::string, std::string>>& partlyTaken) {
    // The alert fits the screen: a count, the first few reasons; the log has every line.
    std::string text = lines.size() > kAlertReasonLines
                           ? std::to_string(lines.size()) + " files:\n" + alertReasonList(lines)
                           : alertReasonList(lines);
    if (!partlyTaken.empty()) text += "\n\nReceived:\n" + alertReasonList(partlyTaken);
    // Logged before the presenter is looked up, so the reasons are kept even when no alert can be
    // shown.
    for (const auto& [file, why] : lines)
        VD_LOG(kLogShare, Warning, "%s: %s: %s", title + 1, quotedName(file).c_str(), why.c_str());
    ui::ViewController* presenter = host_.presenter ? host_.presenter() : nullptr;
    if (!presenter) return;
    auto alert = ui::AlertController::alertControllerWithTitle(title, text);
    alert->addAction(ui::AlertAction::actionWithTitle(kDismissTitle, ui::AlertActionStyle::Cancel));
    presenter->presentViewController(alert, false);
}

// ---------------------------------------------------------------- the share sheet

void ShareController::triggerShareActivity() {
    // Opens the sheet for whatever request holds. Callers must fill request first; with no files
    // in it nothing is presented and no completion runs.
    if (request.actualPhotosToSend.empty()) return;
    ui::ActivitySheet sheet;
    // The sheet comes back to this object for its placeholder and items, and both are read from
    // request at that moment. Changing request while a sheet is up changes what it sends.
    sheet.delegate = this;
    sheet.allowsProminentActivity = true;
    for (auto t : excludedActivityTypes()) sheet.excludedActivityTypes.emplace_back(t);
    ui::ViewController* presenter = host_.presenter ? host_.presenter() : nullptr;
    if (presenter && host_.isPad && host_.isPad()) {
        // The popover is anchored an eighth of the way in from the top left: a 1024 x 1366 view
        // gives (128, 170.75).
        ui::Rect f = presenter->view()->frame();
        sheet.popoverSourcePoint = ui::Point(f.size.width * 0.125, f.size.height * 0.125);
    }
    // The result is ignored, so a cancelled share is tidied up just like a finished one.
    sheet.completion = context_.wrap([this](const ui::ShareResult&) { shareCompletion(); });
    ui::activityPresenter().present(std::move(sheet), presenter);
}

fs::path ShareController::activityViewControllerPlaceholderItem() {
    // An empty path stands for having no placeholder.
    return request.placeholder.empty() ? fs::path() : request.placeholder.front();
}

std::vector<fs::path> ShareController::itemsForActivityType(const std::string& activityType) {
    return itemsForActivity(request, activityType);
}

void ShareController::shareCompletion() {
    airDropOfPhotosOrCompleteBurstlingIsActive = false;
    if (!(host_.videoPlayerIsActive && host_.videoPlayerIsActive()) && host_.configMainToolbar)
        host_.configMainToolbar();
    // Containers for a share lie in this directory, so it can be emptied only after the sheet is
    // done with them.
    platform::files::emptyDirectory(paths_.tmpDir);
    const bool us = host_.userIsHereInTheStates && host_.userIsHereInTheStates();
    // The rating question depends on the request just shared, which is still in place here, on the
    // host's answer about the region and on the stored counter.
    const std::int32_t accepted = settings_.get32(settings::kRequestReviewCntrForV1027);
    if (offersRatingRequest(request, us, accepted) && host_.presentRatingsRequest) host_.presentRatingsRequest();
}

// ---------------------------------------------------------------- a home row's share

void ShareController::configShareSupportv3(int row) {
    airDropOfPhotosOrCompleteBurstlingIsActive = true;
    if (row < 1 || row > 4 || !host_.photosOfRow) return;
    std::vector<fs::path> offered = host_.photosOfRow(row);
    // Only the first kPickerOfferLimit photos of a longer row are shared, in the host's order.
    if (offered.size() > kPickerOfferLimit) offered.resize(kPickerOfferLimit);
    if (offered.empty()) {
        airDropOfPhotosOrCompleteBurstlingIsActive = false;
        return;
    }
    proceedWithPicks(offered);  // "Select ALL", then Proceed
}

// Without containers the picks are checked and the sheet opened within this call. With containers
// the call returns at once and the sheet follows when the packing is done.
void ShareController::proceedWithPicks(const std::vector<fs::path>& picks) {
    if (!useZltxWithAirDropEn()) {
        finishRowShare(prepareRowShare(picks, false, paths_.tmpDir, appVersion_));
        return;
    }
    // A second request during a pack is dropped, not queued. The flag is cleared in the packed
    // callback below, before the result is looked at, so a failed pack does not block the next
    // one.
    if (rowSharePacking_) return;  // one pack at a time
    rowSharePacking_ = true;
    presentAirDropByDateWithZltxView();
    if (!packQueue_) packQueue_ = std::make_unique<platform::dispatch::SerialQueue>("SharePackQueue");
    auto shown = context_.wrap([this](float value) {
        if (progressBar_) progressBar_->setProgress(value);
    });
    auto packed = context_.wrap([this](const RowShare& r) {
        rowSharePacking_ = false;
        removeAirDropByDateWithZltxView();
        finishRowShare(r);
    });
    // The job captures copies of the paths and the version and never this, so it can finish while
    // the controller is being destroyed.
    packQueue_->async([shown, packed, picks, tmp = paths_.tmpDir, version = appVersion_] {
        auto progress = [shown](std::size_t i, std::size_t n) {
            const float value = n ? static_cast<float>(i) / static_cast<float>(n) : 1.f;
            platform::dispatch::mainAsync([shown, value]() mutable { shown(value); });
        };
        RowShare r = prepareRowShare(picks, true, tmp, version, progress);
        platform::dispatch::mainAsync([packed, r = std::move(r)]() mutable { packed(r); });
    });
}

// Common end of a row share, with or without containers. A failure removes what packing may have
// left, clears the active flag and shows the reason; request keeps its earlier content then.
void ShareController::finishRowShare(const RowShare& r) {
    if (!r.ok) {
        platform::files::emptyDirectory(paths_.tmpDir);
        airDropOfPhotosOrCompleteBurstlingIsActive = false;
        presentRefusals(kNotSharedTitle, {{r.failedFile, r.error}});
        return;
    }
    request = r.request;
    triggerShareActivity();
    // Only a share of plain files gets this toolbar update at the start; prepareRowShare sets
    // shareAsBurstling on that path. The completion handler updates the toolbar for both kinds.
    if (request.shareAsBurstling && host_.configMainToolbar) host_.configMainToolbar();
}

// ---------------------------------------------------------------- AirDrop by date

void ShareController::setupArraysForAirDropByDate(const std::vector<fs::path>& firstPhotos,
                                                  const std::vector<fs::path>& dayAudio) {
    // Read once and carried into the callbacks, so that switching the setting during the packing
    // can't leave the progress screen behind.
    const bool containers = useZltxWithAirDropEn();
    if (containers) presentAirDropByDateWithZltxView();
    auto tmp = paths_.tmpDir;
    float version = appVersion_;
    // The packing touches nothing of the controller; what it hands back runs
    // on the main thread while the controller lasts.
    auto shown = context_.wrap([this](float value) {
        if (progressBar_) progressBar_->setProgress(value);
    });
    auto packed = context_.wrap([this, containers](const ByDateResult& r) {
        if (containers) removeAirDropByDateWithZltxView();
        if (!r.ok) {
            presentRefusals(kNotSharedTitle, {{r.failedFile, r.error}});
            return;
        }
        request.setFiles(r.sendList);
        request.shareAsBurstling = true;
        triggerShareActivity();
    });
    // Listing the sets takes file access even without containers, so both cases leave the main
    // thread. This runs on a global queue, which the destructor does not wait for; the job
    // therefore holds only copies.
    platform::dispatch::globalHighAsync([shown, packed, firstPhotos, dayAudio, containers, tmp, version] {
        std::error_code ec;
        fs::create_directories(tmp, ec);
        auto progress = [shown](std::size_t i, std::size_t n) {
            // No check for zero is needed: airDropByDate calls this from inside its loop over the
            // sets, where n is at least 1.
            float value = static_cast<float>(i) / static_cast<float>(n);
            platform::dispatch::mainAsync([shown, value]() mutable { shown(value); });
        };
        ByDateResult r = airDropByDate(firstPhotos, dayAudio, containers, tmp, version, progress);
        platform::dispatch::mainAsync([packed, r]() mutable { packed(r); });
    });
}

// Any earlier packing screen is taken down first, since its view would stay on display once the
// members pointed to the new one. Row shares and by-date shares use this same pair of members.
void ShareController::presentAirDropByDateWithZltxView() {
    removeAirDropByDateWithZltxView();
    presentProgressView(kPackagingText, progressView_, progressBar_);
}

void ShareController::presentProgressView(const char* text, ui::ViewPtr& view,
                                          std::shared_ptr<ui::ProgressView>& bar) {
    // These references hide the members of the same names: below, progressView_ and progressBar_
    // mean the caller's pair, which may be the receiving one. The member itself has to be reached
    // as this->progressView_.
    auto& progressView_ = view;
    auto& progressBar_ = bar;
    // Without a host size a 393 x 852 screen is assumed. The text is then centred at y 396 and the
    // bar at y 456, 30 points above and below the middle.
    ui::Size s = host_.screenSize ? host_.screenSize() : ui::Size(393, 852);
    const double w = s.width, h = s.height;
    progressView_ = std::make_shared<ui::View>(ui::Rect(0, 0, w, h));
    progressView_->setZPosition(1001);
    progressView_->setCenter(ui::Point(w * 0.5, h * 0.5));
    progressView_->setBackgroundColor(CustomColors::customColorBorders());
    auto scroll = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, w, h));
    scroll->setCenter(ui::Point(w * 0.5, h * 0.5));
    scroll->setBackgroundColor(CustomColors::customColorBorders());
    auto label = std::make_shared<ui::Label>(ui::Rect(0, 0, w, 30));
    label->setCenter(ui::Point(w * 0.5, h * 0.5 - 30));
    label->setNumberOfLines(0);
    label->setText(text);
    label->setTextColor(ui::Color::black());
    label->setFont(ui::Font::withName("helveticaNeue-Bold", 13));
    label->setTextAlignment(ui::TextAlignment::Center);
    const double barWidth = 0.9 * w > 362 ? 362 : w;
    progressBar_ = std::make_shared<ui::ProgressView>(ui::Rect(0, 0, barWidth, 50));
    progressBar_->setCenter(ui::Point(w * 0.5, h * 0.5 + 30));
    progressBar_->setTrackTintColor(CustomColors::customColorDuVo());
    progressBar_->setProgressTintColor(CustomColors::customColorAppIcon());
    // The receive's screen stays over the home rebuilds that come meanwhile:
    // it lies on the root view, not on the home scroll view.
    ui::ViewPtr under = host_.homeScrollView && &view == &this->progressView_ ? host_.homeScrollView() : nullptr;
    // Receiving always takes this way; packing does so only when the host gives no home scroll
    // view. With no presenter either, the view stays unattached, but the pair is still set and can
    // be updated and removed as usual.
    if (!under && host_.presenter && host_.presenter()) under = host_.presenter()->view();
    if (under) under->addSubview(progressView_);
    progressView_->addSubview(scroll);
    progressView_->addSubview(progressBar_);
    scroll->addSubview(label);
}

// Harmless when nothing is shown, so it can serve both as clean-up and as the first step of
// presenting. The receiving screen is not affected.
void ShareController::removeAirDropByDateWithZltxView() {
    if (progressView_) progressView_->removeFromSuperview();
    progressView_.reset();
    progressBar_.reset();
}

// ---------------------------------------------------------------- the setting

bool ShareController::useZltxWithAirDropEn() const { return settings_.get(settings::kUseZltxWithAirDropEn); }

void ShareController::setUseZltxWithAirDropEn(bool on) {
    settings_.set(settings::kUseZltxWithAirDropEn, on);
    // Written out at once, not left for a later save.
    settings_.synchronize();
}

void ShareController::configUseZltxForAirDropSwitch(ui::View& settingsView, double referenceWidth) {
    // The controls are rebuilt on each call; without removing the old pair, a second call on the
    // same view would stack another switch and caption on top.
    if (switch_) switch_->removeFromSuperview();
    if (switchLabel_) switchLabel_->removeFromSuperview();
    // A switch keeps its own size whatever frame it is given (51 x 31, as the
    // dialog's other switches): a 150-point one would cover the caption's end.
    switch_ = std::make_shared<ui::Switch>(ui::Rect(0, 0, 51, 31));
    // At a reference width of 400 the switch is centred at x 300 and spans 274.5 to 325.5, while
    // the caption is centred at x 150 and spans 75 to 225, so the two stay apart.
    switch_->setCenter(ui::Point(0.75 * referenceWidth, 150));
    styleDialogSwitch(*switch_, 15.5);
    switch_->addTarget(
        this, "useZltxWithAirDropSwitchAction:",
        context_.wrap([this](ui::Control& c) { setUseZltxWithAirDropEn(static_cast<ui::Switch&>(c).isOn()); }),
        ui::ValueChanged);
    switchLabel_ = std::make_shared<ui::Label>(ui::Rect(0, 0, 150, 30));
    switchLabel_->setText("AirDrop with ZLTX");
    switchLabel_->setTextColor(ui::Color::black());
    switchLabel_->setFont(ui::Font::withName("helveticaNeue-Bold", 16));
    switchLabel_->setTextAlignment(ui::TextAlignment::Center);
    // Our bold face is wider than the one the 150 points were measured for: the caption shrinks to fit.
    switchLabel_->setAdjustsFontSizeToFitWidth(true);
    switchLabel_->setMinimumScaleFactor(0.5);
    switchLabel_->setCenter(ui::Point(0.375 * referenceWidth, 150));
    // The new switch starts from the stored setting, which remains the only source of the value.
    switch_->setOn(useZltxWithAirDropEn());
    settingsView.addSubview(switch_);
    settingsView.addSubview(switchLabel_);
}

}  // namespace vd::share
