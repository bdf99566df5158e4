/*
 * Times repeated conversions of a synthetic frame and works out which capture rates the times
 * would allow. Proceed in the start dialog zeroes the counter and runs the first cycle, which
 * builds the progress bar and the buffers; after that a timer callback runs each further cycle.
 * The last cycle, or a failed allocation, leads to endCycles(), which releases views and buffers
 * and then shows the results or the memory message. The cycle times outlive that clean-up because
 * the results are computed from them.
 */
#include "diagnostics/ConversionTest.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/Palette.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/pixels/Pixels.h"

namespace vd::diag {
namespace ui = platform::ui;
namespace str = platform::str;

// The first cycle is kept apart; range and average cover the second to the last. Times of 30, 10
// and 16 ms give first 30, minimum 10, maximum 16 and average 13. The single tap rate comes from
// 30 ms (33 fps), the long press rate from 16 ms (62 fps), and the verdict is no because 33 is not
// above 36.
ConversionResults getConversionResults(const std::vector<float>& t) {
    ConversionResults r;
    r.cycles = std::int32_t(t.size());
    if (t.empty()) return r;
    r.first = t[0];
    float sum = 0, max45 = 0;
    for (std::size_t i = 1; i < t.size(); ++i) {
        sum += t[i];
        r.maximum = std::max(r.maximum, t[i]);
        if (t[i] < r.minimum) r.minimum = t[i];
        // Indexes 1 to 44, together with the first cycle, make the 45 cycles that decide the
        // single tap rate. A slow cycle at index 60 lowers only the long press rate.
        if (i < 45) max45 = std::max(max45, t[i]);
    }
    // A single time leaves nothing to average, and the division below would be by zero. The rates
    // stay empty and the verdict stays no.
    if (t.size() < 2) return r;
    r.average = sum / float(t.size() - 1);
    const float singleWorst = std::max(r.first, max45);
    // Milliseconds become seconds and the rate is cut to a whole number, so 27.5 ms (36.36) counts
    // as 36. The test for a time above 0 prevents a division by zero and leaves the rate empty.
    if (singleWorst > 0) r.singleTapFps = std::int32_t(1.0f / (singleWorst / 1000.0f));
    if (r.maximum > 0) r.longPressFps = std::int32_t(1.0f / (r.maximum / 1000.0f));
    // Both rates must exist and reach at least 37 after the cut: a worst time of 27 ms gives 37
    // and passes, 27.5 ms gives 36 and fails.
    r.goodToGo = r.singleTapFps && r.longPressFps && *r.singleTapFps > 36 && *r.longPressFps > 36;
    return r;
}

std::string conversionResultsMessage(const ConversionResults& r) {
    auto rate = [](const std::optional<std::int32_t>& fps) {
        return fps ? str::format("%0d fps", *fps) : std::string("n/a");
    };
    std::string m = str::format("\n# of TEST CYCLES:\n%0d", r.cycles);
    m += str::format("\n\n1st CYCLE:\n%0.2f msec", double(r.first));
    // The same limit of two cycles as in getConversionResults(): below it, range and average hold
    // only their initial values, so "n/a" is shown in their place.
    if (r.cycles >= 2) {
        m += str::format("\n\nRANGE (2nd - Last):\n%0.2f msec - %0.2f msec", double(r.minimum),
                         double(r.maximum));
        m += str::format("\n\nAVG (2nd - Last):\n%0.2f msec", double(r.average));
    } else {
        m += "\n\nRANGE (2nd - Last):\nn/a\n\nAVG (2nd - Last):\nn/a";
    }
    m += "\n\nMax Theoretical Perf:\n\nSingle Tap:  " + rate(r.singleTapFps) +
         "\n\nLong Press:  " + rate(r.longPressFps);
    m += r.goodToGo ? "\n\nGood to Go ? YES\n" : "\n\nGood to Go ? NO\n";
    return m;
}

ConversionTest::ConversionTest(ConversionTestHost host, Settings settings)
    : host_(std::move(host)), settings_(settings) {
    // A host may leave the clock and the allocator unset. Both are filled in here, so the cycles
    // call them without a check.
    if (!host_.clockMs)
        host_.clockMs = [] {
            using namespace std::chrono;
            return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
        };
    if (!host_.allocate) host_.allocate = [](std::size_t n) { return ByteBuffer::allocate(n); };
}

ConversionTest::~ConversionTest() = default;

// The setting is stored before the host is told, so a callback that reads it back finds the mode
// off.
void ConversionTest::turnBenchmarkModeOff() {
    settings_.set(settings::kBenchmarkModeEn, false);
    settings_.synchronize();
    if (host_.benchmarkModeTurnedOff) host_.benchmarkModeTurnedOff();
}

void ConversionTest::presentBenchmarkModeStartDialog() {
    if (host_.removeMainToolbar) host_.removeMainToolbar();
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    ac->addAction(ui::AlertAction::actionWithTitle("Proceed", ui::AlertActionStyle::Default,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       if (startAC_)
                                                           startAC_->dismissViewControllerAnimated(false);
                                                       startAC_.reset();
                                                       // Only cycle 1 creates the views and buffers.
                                                       // Without this reset a second test would go on
                                                       // counting from 90 and find no buffers.
                                                       cntr_ = 0;
                                                       // Only the first cycle runs inside this call; the
                                                       // others come from the timer, after benchmark mode
                                                       // has been turned off.
                                                       runBenchmarkModeTest();
                                                       turnBenchmarkModeOff();
                                                   })));
    ac->addAction(ui::AlertAction::actionWithTitle("Cancel", ui::AlertActionStyle::Cancel,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       if (startAC_)
                                                           startAC_->dismissViewControllerAnimated(false);
                                                       startAC_.reset();
                                                       turnBenchmarkModeOff();
                                                       if (host_.configMainToolbar) host_.configMainToolbar();
                                                       if (host_.configHomeSwipes) host_.configHomeSwipes();
                                                   })));
    startAC_ = ac;
    if (!presentAlert(host_, ac)) return;
    styleAlert(
        *ac, "\nRun Benchmark Test ?",
        "\nThis CPU-only test will tell you if your A-series Processor supports High-Performance Vuzad Photo "
        "Capture.\n",
        host_.iPhone6P && host_.iPhone6P());
}

void ConversionTest::runBenchmarkModeTest() {
    active_ = true;
    // Drops a cycle still pending, so that a direct call cannot start a second chain beside the
    // first.
    timer_.invalidate();
    const std::int32_t c = ++cntr_;
    // 4032 x 3024 is 12,192,768 pixels: 48,771,072 bytes at 4 bytes a pixel, and 36,578,304 for
    // the 3-byte output below.
    const std::size_t bgraBytes = std::size_t(kConversionTestWidth) * kConversionTestHeight * 4;
    const std::size_t rgbBytes = std::size_t(kConversionTestWidth) * kConversionTestHeight * 3;
    if (c == 1) {
        const ui::Size in = host_.inSize ? host_.inSize() : ui::Size(375, 667);
        const bool six = host_.iPhone6P && host_.iPhone6P();
        removeFromSuperview(backing_);
        backing_ = std::make_shared<ui::View>(ui::Rect(0, 0, in.width, 0.25 * in.height));
        backing_->setCenter({0.5 * in.width, 0.5 * in.height});
        backing_->setBackgroundColor(CustomColors::customColorTextLight());
        backing_->setBorderColor(CustomColors::customColorAppIcon());
        backing_->setBorderWidth(six ? 3.33 : 5);
        backing_->setCornerRadius(six ? 6.67 : 10);
        backing_->setAccessibilityIdentifier("benchmarkModeTestBackingView");
        if (ui::ViewPtr home = host_.homeScrollView ? host_.homeScrollView() : nullptr)
            home->addSubview(backing_);
        // The bar takes 90 % of the width up to 362 points: a width of 375 gives 337.5, and the
        // cap applies from about 402 on.
        const double w = std::min(0.9 * in.width, 362.0);
        progress_ = std::make_shared<ui::ProgressView>(ui::Rect(0, 0, w, 30));
        progress_->setTransform(ui::AffineTransform::makeScale(1.0, 10.0));
        progress_->setTrackTintColor(ui::Color::white());
        progress_->setProgressTintColor(CustomColors::customColorAppIcon());
        progress_->setCenter({0.5 * backing_->bounds().width(), 0.5 * backing_->bounds().height()});
        backing_->addSubview(progress_);
        // Times left from an earlier test would otherwise be mixed into the count, the range and
        // the average.
        times_.clear();
        bgraDataBM_ = host_.allocate(bgraBytes);
        // The second buffer is not asked for when the first could not be had. If only this one
        // fails, endCycles() releases the first.
        rgbBufferBM_ = bgraDataBM_ ? host_.allocate(rgbBytes) : nullptr;
        if (!bgraDataBM_ || !rgbBufferBM_) {
            VD_LOG(kLogDiagnostics, Warning, "the conversion test's buffers could not be had");
            endCycles(true);
            return;
        }
        // Every pixel 0xFF, 0xFF, 0x00, 0xFF.
        std::uint8_t* d = bgraDataBM_->mutableData();
        const std::uint8_t px[4] = {0xFF, 0xFF, 0x00, 0xFF};
        // Row 0 is filled pixel by pixel and then copied whole to the other rows. The copy starts
        // at row 1, so source and destination do not overlap.
        for (std::size_t i = 0; i < std::size_t(kConversionTestWidth); ++i) std::memcpy(d + 4 * i, px, 4);
        const std::size_t row = std::size_t(kConversionTestWidth) * 4;
        for (std::int32_t r = 1; r < kConversionTestHeight; ++r)
            std::memcpy(d + std::size_t(r) * row, d, row);
        // One untimed conversion first: the destination's pages are touched for the first time here,
        // not inside the first measured cycle, which then measures the conversion alone.
        platform::pixels::bgraToRgb888({bgraDataBM_->data(), bgraDataBM_->size(), row}, kConversionTestWidth,
                                       kConversionTestHeight,
                                       {rgbBufferBM_->mutableData(), rgbBufferBM_->size()});
    }
    if (!bgraDataBM_ || !rgbBufferBM_) {
        endCycles(true);
        return;
    }
    platform::pixels::ConstPlane src{bgraDataBM_->data(), bgraDataBM_->size(),
                                     std::size_t(kConversionTestWidth) * 4};
    // Only the conversion lies between the two clock readings; storing the time and moving the bar
    // stay outside the measurement.
    const double begin = host_.clockMs();
    platform::pixels::bgraToRgb888(src, kConversionTestWidth, kConversionTestHeight,
                                   {rgbBufferBM_->mutableData(), rgbBufferBM_->size()});
    const double end = host_.clockMs();
    times_.push_back(float(end - begin));
    if (progress_) progress_->setProgress(float(c) / float(kConversionTestCycles));
    // Cycles 1 to 89 arm a successor and cycle 90 falls through to the results. Using the timer
    // instead of a loop hands the main thread back between cycles, which lets the progress bar
    // redraw. The pause begins after the conversion, so it is added to the conversion's own time.
    if (c <= kConversionTestCycles - 1) {
        timer_.schedule(0.027777778, context_.wrap([this] { runBenchmarkModeTest(); }));
        return;
    }
    endCycles(false);
}

// Common end of a full test and of a failed allocation. The large buffers and the views go first
// and the active flag is cleared, so none of them is still held when the alert is presented.
// `times_` is left alone, as the results need it.
void ConversionTest::endCycles(bool outOfMemory) {
    timer_.invalidate();
    rgbBufferBM_.reset();
    bgraDataBM_.reset();
    active_ = false;
    removeFromSuperview(progress_);
    removeFromSuperview(backing_);
    progress_.reset();
    backing_.reset();
    if (outOfMemory)
        presentResults(kNotEnoughMemoryForTheTest);
    else
        presentBenchmarkModeTestResults();
}

void ConversionTest::presentBenchmarkModeTestResults() {
    presentResults(conversionResultsMessage(getConversionResults(times_)));
}

void ConversionTest::presentResults(const std::string& message) {
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       if (resultsAC_)
                                                           resultsAC_->dismissViewControllerAnimated(false);
                                                       resultsAC_.reset();
                                                       // The start dialog took the toolbar away and Proceed
                                                       // does not bring it back, so closing the results
                                                       // does, just as Cancel does in the start dialog.
                                                       if (host_.configMainToolbar) host_.configMainToolbar();
                                                       if (host_.configHomeSwipes) host_.configHomeSwipes();
                                                   })));
    resultsAC_ = ac;
    if (!presentAlert(host_, ac)) return;
    styleAlert(*ac, kConversionResultsTitle, message, host_.iPhone6P && host_.iPhone6P());
}

}  // namespace vd::diag
