/*
 * Makes photo sets from solid colours instead of camera frames. Proceed in the confirmation dialog
 * starts genTestSetsAction, which puts a progress bar on the home view and moves the work to the
 * high-priority queue. There the loop fills one set in memory, hands it to the supplied-slot
 * worker and waits for it before it starts the next. The loop shares only the atomics in state_
 * with the generator; whatever touches the views comes back to the main thread through context_.
 */
#include "diagnostics/TestSets.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/Palette.h"
#include "platform/av/SampleBuffer.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "store/UserCommentRecord.h"

namespace vd::diag {
namespace ui = platform::ui;
namespace dispatch = platform::dispatch;

namespace {

constexpr std::uint8_t kPixels[6][4] = {
    {0xFF, 0x00, 0x00, 0xFF}, {0xFF, 0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0x00, 0xFF},
    {0x00, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0xFF, 0xFF}, {0xFF, 0x00, 0xFF, 0xFF},
};
constexpr float kAppVerFloat = 10.31f;
// The longest wait for one set's worker, in real seconds.
constexpr double kSetWaitSeconds = 600.0;

}  // namespace

std::array<std::uint8_t, 4> windowDressingPixel(std::int32_t n) {
    // Set 1 takes entry 0, set 6 entry 5 and set 7 entry 0 again; a number below 1 falls back to
    // entry 0, which keeps the index inside the table.
    const std::int32_t k = n >= 1 ? ((n - 1) % 6) : 0;
    const auto& p = kPixels[k];
    return {p[0], p[1], p[2], p[3]};
}

SlotData getWindowDressingPhoto(std::int32_t setNumber, std::int32_t width, std::int32_t height) {
    // Sizes that are not positive are refused before the casts to size_t, where a negative value
    // would turn into a huge one.
    if (width <= 0 || height <= 0) return nullptr;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    auto buf = ByteBuffer::allocate(pixels * 3);
    if (!buf) return nullptr;
    const auto bgra = windowDressingPixel(setNumber);
    // The table is BGRA and the photo RGB, so bytes 2, 1 and 0 are taken in that order and alpha
    // is dropped: yellow, {00, FF, FF, FF}, becomes FF, FF, 00.
    const std::uint8_t rgb[3] = {bgra[2], bgra[1], bgra[0]};
    std::uint8_t* d = buf->mutableData();
    // One row, then copies of it.
    const std::size_t row = std::size_t(width) * 3;
    for (std::size_t i = 0; i < std::size_t(width); ++i) std::memcpy(d + 3 * i, rgb, 3);
    for (std::int32_t r = 1; r < height; ++r) std::memcpy(d + std::size_t(r) * row, d, row);
    return buf;
}

// 16 photos give 0.5 and 32 give 1; the clamp holds the value there for the higher counts of a
// generation, which go up to 60.
float testSetsProgress(std::int32_t photos) {
    return std::min(1.0f, float(photos) * (1.0f / 32.0f));
}

TestSetGenerator::TestSetGenerator(TestSetsHost host, Settings settings)
    : host_(std::move(host)), settings_(settings) {}

TestSetGenerator::~TestSetGenerator() {
    // The loop is not wrapped in the context, so it still runs on to its next look at `stopping`
    // after this; ending first cuts off the posts that use `this`.
    context_.end();
    // A generation under way ends after its current set; the wait for it is bounded.
    state_->stopping.store(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(600);
    while (state_->genTestSetsEn.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void TestSetGenerator::presentConfirmGenTestSets() {
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    ac->addAction(ui::AlertAction::actionWithTitle("Proceed", ui::AlertActionStyle::Default,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       if (confirmAC_)
                                                           confirmAC_->dismissViewControllerAnimated(false);
                                                       confirmAC_.reset();
                                                       // The dialog is closed before the generation puts
                                                       // its bar on the home view. The one-shot setting is
                                                       // written only on this path, so Cancel leaves the
                                                       // feature available.
                                                       genTestSetsAction();
                                                       settings_.set(settings::kDisableGenTestSets, true);
                                                       settings_.synchronize();
                                                   })));
    ac->addAction(ui::AlertAction::actionWithTitle("Cancel", ui::AlertActionStyle::Cancel,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       if (confirmAC_)
                                                           confirmAC_->dismissViewControllerAnimated(false);
                                                       confirmAC_.reset();
                                                       if (host_.configMainToolbar) host_.configMainToolbar();
                                                       if (host_.configHomeSwipes) host_.configHomeSwipes();
                                                   })));
    confirmAC_ = ac;
    if (!presentAlert(host_, ac)) return;
    styleAlert(
        *ac, "\nGenerate Test Sets ?\n\n• This is a One-Shot feature",
        "\n• The Test (Photo) Sets are intended to help you Quickly Master the NON-Camera portions of the "
        "app.\n\n• You can always RE-enable this feature by visiting the Vududadoro section of your Settings "
        "app.\n",
        host_.iPhone6P && host_.iPhone6P());
}

void TestSetGenerator::configGenTestSetsPV() {
    removeFromSuperview(progress_);
    const double inWidth = host_.inSize ? host_.inSize().width : 375;
    const double w = std::min(0.9 * inWidth, 362.0);
    progress_ = std::make_shared<ui::ProgressView>(ui::Rect(0, 0, w, 30));
    progress_->setTransform(ui::AffineTransform::makeScale(1.0, 10.0));
    progress_->setTrackTintColor(ui::Color::white());
    progress_->setProgressTintColor(CustomColors::customColorAppIcon());
    progress_->setAccessibilityIdentifier("genTestSetsPV");
}

namespace {

// The worker's run for one test set: camera-sized wide-colour JPEG photos, written and counted.
SuppliedRun testSetRun() {
    // writeFiles and countStatistics make the worker store and count the set like a camera run;
    // the CPU benchmark's run turns both off.
    SuppliedRun run;
    run.width = 4032;
    run.height = 3024;
    run.cameraColorMode = 1;
    run.heic = false;
    run.writeFiles = true;
    run.countStatistics = true;
    return run;
}

// Photo p's record and dates: like a camera's frames, 1/30 s apart from `madeAt`, the moment
// the set is made, so the by-date screens list it.
void describeTestSetPhoto(CaptureSlot& slot, std::int32_t p, double madeAt) {
    UserCommentCaptureFields f;
    f.appVerFloat = kAppVerFloat;
    f.wideColorEn = true;
    f.cycleTimeMs = 1000.0f / 30.0f;
    f.singleTapShutterEn = true;
    f.captureCntr = p;
    f.vizodCameraPhotoCaptureRate = 30;
    f.presentationTime = double(p) / 30.0;
    slot.exifUserComment = makeUserCommentRecord(f);
    platform::Dict exif;
    // Photo 1 carries `madeAt` itself and photo 10 a time 0.3 s later, while presentationTime
    // starts at 1/30 s; both keep the same step.
    platform::av::setExifDateTimeOriginal(exif, madeAt + double(p - 1) / 30.0);
    slot.metaDict[platform::av::kExifDictionaryKey] = platform::Value(std::move(exif));
    slot.metaDict[platform::av::kDpiWidthKey] = platform::Value(72);
    slot.metaDict[platform::av::kDpiHeightKey] = platform::Value(72);
}

// Hands a filled set to the worker and waits, bounded, until it is written. False when the
// generation stops here: the worker is busy, or the set is still being written.
bool writeTestSet(const std::function<bool(SuppliedRun, std::function<void(const SuppliedRunResult&)>)>& process,
                  SuppliedRun&& run, std::int32_t colour) {
    // The callback below captures these three by reference, so after a successful hand-over this
    // function must not return until `done` is set.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    if (!process(std::move(run), [&](const SuppliedRunResult&) {
            std::lock_guard lock(m);
            done = true;
            // Notified with the mutex held: the waiter cannot wake, return and destroy `cv` while
            // notify_all is still using it.
            cv.notify_all();
        })) {
        VD_LOG(kLogDiagnostics, Warning, "the worker is busy; no further test set is made");
        return false;
    }
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, std::chrono::duration<double>(kSetWaitSeconds), [&] { return done; })) {
        VD_LOG(kLogDiagnostics, Error, "test set %d is still being written; the generation stops", colour);
        // `done` lives on this stack: wait for it before leaving.
        cv.wait(lock, [&] { return done; });
        return false;
    }
    return true;
}

}  // namespace

void TestSetGenerator::genTestSetsAction() {
    // The exchange tests and sets in one step, so a second call during a generation returns
    // without touching the bar or the counters.
    if (state_->genTestSetsEn.exchange(true)) return;
    configGenTestSetsPV();
    if (ui::ViewPtr home = host_.homeScrollView ? host_.homeScrollView() : nullptr) {
        const ui::Size in =
            host_.inSize ? host_.inSize() : ui::Size(home->bounds().width(), home->bounds().height());
        progress_->setCenter({0.5 * in.width, 0.5 * in.height});
        home->addSubview(progress_);
    }
    // Copies for the queue: the loop holds its own reference to the shared state and its own copy
    // of the worker's entry, not `this`.
    auto state = state_;
    auto process = host_.processSuppliedSlots;
    // What the loop hands back runs on the main thread while the generator lasts.
    auto progressed = context_.wrap([this](std::int32_t count, bool last) {
        // Photo 60 takes the bar away as soon as it is filled, before its set is written; the
        // refresh of the home screen waits for `finished`.
        if (!progress_) return;
        if (last)
            progress_->removeFromSuperview();
        else
            progress_->setProgress(testSetsProgress(count));
    });
    auto finished = context_.wrap([this] {
        removeFromSuperview(progress_);
        if (host_.updateUIHome) host_.updateUIHome();
        if (host_.configHomeSwipes) host_.configHomeSwipes();
    });
    dispatch::globalHighAsync([state, process, progressed, finished] {
        // Only `state`, `process` and the wrapped posts to the main thread are used
        // here: the generator itself may be gone (its destructor waits for this loop).
        for (std::int32_t i = 1; i <= kTestSets && !state->stopping.load(); ++i) {
            // Kept over generations, unlike the loop index: with the counter at 3 the next
            // generation starts with colour 4, and after six sets with 7, which is blue again.
            const std::int32_t colour = state->colorizationCntr.fetch_add(1) + 1;
            SuppliedRun run = testSetRun();
            bool filled = true;
            const double madeAt =
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
            for (std::int32_t p = 1; p <= kTestSetPhotos; ++p) {
                CaptureSlot slot;
                slot.rgbImageData = getWindowDressingPhoto(colour, run.width, run.height);
                // Without a buffer the whole set is dropped, including the photos already filled,
                // and the generation ends at the check below.
                if (!slot.rgbImageData) {
                    VD_LOG(kLogDiagnostics, Error, "no memory for test set %d", colour);
                    filled = false;
                    break;
                }
                describeTestSetPhoto(slot, p, madeAt);
                run.slots.push_back(std::move(slot));
                // The progress, counted per generation: a second generation's sets show theirs too.
                const std::int32_t count = i == 1 && p == 1 ? (state->genTestSetsCntr.store(1), 1)
                                                            : state->genTestSetsCntr.fetch_add(1) + 1;
                const bool last = i == kTestSets && p == kTestSetPhotos;
                dispatch::mainAsync([progressed, count, last]() mutable { progressed(count, last); });
            }
            if (!filled || !process) break;
            if (!writeTestSet(process, std::move(run), colour)) break;
        }
        // Reached whichever way the loop ends, since its early exits are breaks. Without it the
        // destructor would wait out its limit and a later start would be refused.
        state->genTestSetsEn.store(false);
        dispatch::mainAsync(finished);
    });
}

}  // namespace vd::diag
