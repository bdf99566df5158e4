/*
 * Scores the first file of a time-sorted list of target photos: pixels are sorted into black, red
 * and yellow, runs of red give a centre, and the findings are painted into a marker image. The
 * dialog gathers the list, and its proceed action starts the decode and analysis on the
 * high-priority queue. The main thread then shows the photo first and the marker after it, in the
 * same view. The shared busy flag spans that whole stretch and keeps a tap from closing the view
 * too early.
 */
#include "diagnostics/bench/TargetScoring.h"

#include <algorithm>
#include <new>

#include "common/Palette.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/imageio/Decode.h"
#include "platform/ui/Gesture.h"
#include "store/SetLists.h"

namespace vd::diag {
namespace ui = platform::ui;
namespace dispatch = platform::dispatch;
namespace io = platform::imageio;
namespace fs = std::filesystem;

// The comparisons are strict on both sides, so a channel of exactly 128 fits no class. For example
// (200, 60, 40) is Red, (200, 180, 40) is Yellow, while (128, 60, 40) and white are None.
TargetClass classifyTargetPixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (r < 128 && g < 128 && b < 128) return TargetClass::Black;
    if (r > 128 && g < 128 && b < 128) return TargetClass::Red;
    if (r > 128 && g > 128 && b < 128) return TargetClass::Yellow;
    return TargetClass::None;
}

namespace {

// One pass over the band; `forward` left to right from the top, else right to left from the bottom.
void scanPass(const std::uint8_t* px, std::int32_t w, std::int32_t r0, std::int32_t r1, bool forward,
              TargetPass& p, std::int32_t h) {
    // Starting as Black means the first red run needs three real red pixels, while a yellow pixel
    // at the very start counts as an edge.
    TargetClass before2 = TargetClass::Black, before1 = TargetClass::Black;
    auto visit = [&](std::int32_t r, std::int32_t c) {
        // Widened before multiplying, so the offset into a large image cannot overflow 32 bits.
        const std::uint8_t* q = px + (std::size_t(r) * std::size_t(w) + std::size_t(c)) * 4;
        const TargetClass cur = classifyTargetPixel(q[0], q[1], q[2]);
        // A run is logged from its third pixel on, which shifts its mean by one pixel in the scan
        // direction. Red columns 100 to 104 give 102, 103, 104 forward (mean 103) and 102, 101,
        // 100 in reverse (mean 101); analyseTarget() averages the two passes to 102, the true
        // middle.
        if (cur == TargetClass::Red && before1 == TargetClass::Red && before2 == TargetClass::Red) {
            p.redRuns.emplace_back(r, c);
            // The centre window: the middle half of the rows, right of 37.5 % of the width.
            if (double(r) > 0.25 * h && double(r) < 0.75 * h && double(c) > 0.375 * w) {
                // Only hits in the window feed the centre, whereas redRuns keeps those of the
                // whole band for the marker. At 4032 x 3024 the window is rows 757 to 2267 from
                // column 1513 on.
                ++p.count;
                p.rowSum += r;
                p.columnSum += c;
            }
        }
        // The two colours must touch: a None pixel between them hides the edge. An edge is logged
        // at the pixel just entered, so the two passes log opposite sides of it.
        if (cur == TargetClass::Yellow && before1 == TargetClass::Black) p.blackToYellow.emplace_back(r, c);
        if (cur == TargetClass::Black && before1 == TargetClass::Yellow) p.yellowToBlack.emplace_back(r, c);
        // The history moves on only after the tests above, and the older value first, or both
        // would hold the current pixel.
        before2 = before1;
        before1 = cur;
    };
    if (forward) {
        for (std::int32_t r = r0; r < r1; ++r)
            for (std::int32_t c = 0; c < w; ++c) visit(r, c);
    } else {
        for (std::int32_t r = r1 - 1; r >= r0; --r)
            for (std::int32_t c = w - 1; c >= 0; --c) visit(r, c);
    }
}

}  // namespace

// Expects four bytes per pixel in RGBA order. Empty input returns an analysis without a marker.
TargetAnalysis analyseTarget(const std::uint8_t* px, std::int32_t w, std::int32_t h) {
    TargetAnalysis a;
    if (!px || w <= 0 || h <= 0) return a;
    a.width = w;
    a.height = h;
    // The scanned band leaves out an eighth of the height at the top and at the bottom: for 3024
    // rows it runs from 378 up to, but not including, 2646.
    const std::int32_t r0 = std::int32_t(0.125 * h);
    const std::int32_t r1 = std::min<std::int32_t>(h, std::int32_t(0.125 * h + 0.75 * h));
    scanPass(px, w, r0, r1, true, a.forward, h);
    scanPass(px, w, r0, r1, false, a.reverse, h);
    // A pass without a counted pixel yields 0 instead of dividing by zero.
    auto mean = [](std::int64_t sum, std::int64_t n) { return n > 0 ? std::int32_t(sum / n) : 0; };
    a.centreRow = (mean(a.forward.rowSum, a.forward.count) + mean(a.reverse.rowSum, a.reverse.count)) / 2;
    a.centreColumn =
        (mean(a.forward.columnSum, a.forward.count) + mean(a.reverse.columnSum, a.reverse.count)) / 2;
    // The marker needs as much memory as the photo, about 49 MB at 4032 x 3024. If that fails, the
    // centre and the passes remain usable, and the caller reads the empty marker as "no image".
    try {
        a.marker.assign(std::size_t(w) * std::size_t(h) * 4, 255);
    } catch (const std::bad_alloc&) {
        a.marker.clear();
        return a;
    }
    auto set = [&](std::int32_t r, std::int32_t c, std::uint8_t R, std::uint8_t G, std::uint8_t B) {
        // Clips the centre square at the borders: a centre at row 5 asks for rows -10 to 19.
        if (r < 0 || c < 0 || r >= h || c >= w) return;
        std::uint8_t* q = a.marker.data() + (std::size_t(r) * std::size_t(w) + std::size_t(c)) * 4;
        q[0] = R, q[1] = G, q[2] = B, q[3] = 255;
    };
    for (const TargetPass* p : {&a.forward, &a.reverse})
        for (const auto& [r, c] : p->redRuns) set(r, c, 255, 0, 0);
    // A 30 x 30 white square over the red. The paint order matters: the green edges come last and
    // stay visible on top of it.
    for (std::int32_t r = a.centreRow - 15; r <= a.centreRow + 14; ++r)
        for (std::int32_t c = a.centreColumn - 15; c <= a.centreColumn + 14; ++c) set(r, c, 255, 255, 255);
    for (const TargetPass* p : {&a.forward, &a.reverse}) {
        for (const auto& [r, c] : p->blackToYellow) set(r, c, 0, 255, 0);
        for (const auto& [r, c] : p->yellowToBlack) set(r, c, 0, 255, 0);
    }
    return a;
}

TargetScoring::TargetScoring(TargetScoringHost host) : host_(std::move(host)) {}
TargetScoring::~TargetScoring() {
    // Ends the context before the members go, since the wrapped callbacks use them.
    context_.end();
}

void TargetScoring::presentScoreTargetsDialog() {
    const fs::path dir = host_.targetsDir ? host_.targetsDir() : fs::path();
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that cannot be opened yields no entries instead of throwing.
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string n = e.path().filename().string();
        if (!n.empty() && n[0] != '.' && e.is_regular_file(ec)) names.push_back(n);
    }
    // The list is fixed when the dialog opens; the proceed action scores from it without reading
    // the folder again.
    files_ = getTimeSortedListOfFiles(dir, std::move(names));
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    if (host_.outSize) ac->view()->setFrame(ui::Rect(0, 0, host_.outSize().width, host_.outSize().height));
    ac->addAction(ui::AlertAction::actionWithTitle("Score Newest Target", ui::AlertActionStyle::Default,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       if (ac_) ac_->dismissViewControllerAnimated(false);
                                                       ac_.reset();
                                                       // The toolbar is not restored here: closing the
                                                       // image view or the no-target dialog does that
                                                       // later.
                                                       scoreAndRankAllTargets();
                                                   })));
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       if (ac_) ac_->dismissViewControllerAnimated(false);
                                                       ac_.reset();
                                                       if (host_.configMainToolbar) host_.configMainToolbar();
                                                   })));
    ac_ = ac;
    if (!presentAlert(host_, ac)) return;
    styleAlert(*ac, "Score Targets", "", host_.iPhone6P && host_.iPhone6P());
}

// Reached both when the list is empty and when the decode fails; its Dismiss restores the toolbar
// and the home swipes.
void TargetScoring::presentNoTarget() {
    auto ac = ui::AlertController::alertControllerWithTitle("", "");
    ac->addAction(ui::AlertAction::actionWithTitle("Dismiss", ui::AlertActionStyle::Cancel,
                                                   context_.wrap([this](ui::AlertAction&) {
                                                       if (ac_) ac_->dismissViewControllerAnimated(false);
                                                       ac_.reset();
                                                       if (host_.configMainToolbar) host_.configMainToolbar();
                                                       if (host_.configHomeSwipes) host_.configHomeSwipes();
                                                   })));
    ac_ = ac;
    if (!presentAlert(host_, ac)) return;
    styleAlert(*ac, kNoTargetTitle, kNoTargetMessage, host_.iPhone6P && host_.iPhone6P());
}

void TargetScoring::showImage(ui::Image image) {
    // One marker view: built once, shown again with each image.
    if (!testIV_) {
        const ui::Size in = host_.inSize ? host_.inSize() : ui::Size(375, 667);
        const bool six = host_.iPhone6P && host_.iPhone6P();
        testIV_ = std::make_shared<ui::ImageView>(ui::Rect(0, 0, in.width, in.height));
        testIV_->setCenter({0.5 * in.width, 0.5 * in.height});
        testIV_->setBackgroundColor(CustomColors::customColorDarkModeDark());
        testIV_->setBorderColor(CustomColors::customColorBorders());
        testIV_->setBorderWidth(six ? 3.33 : 5);
        testIV_->setCornerRadius(six ? 3.33 : 5);
        testIV_->setContentMode(ui::ContentMode::ScaleAspectFit);
        testIV_->setUserInteractionEnabled(true);
        testIV_->setAccessibilityIdentifier("testIV");
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(this, "testIVTapped:", context_.wrap([this](ui::GestureRecognizer& g) {
            if (g.state() == ui::GestureState::Ended) testIVTapped();
        }));
        testIV_->addGestureRecognizer(tap);
    }
    // The second call of a run only swaps the picture, so the marker replaces the photo in place.
    testIV_->setImage(std::move(image));
    if (ui::ViewPtr home = host_.homeScrollView ? host_.homeScrollView() : nullptr) home->addSubview(testIV_);
}

void TargetScoring::testIVTapped() {
    if (*busy_) return;  // the marker image is still to come
    removeFromSuperview(testIV_);
    // Dropped so that the next showImage() builds a fresh view from the host's current size.
    testIV_.reset();
    if (host_.configMainToolbar) host_.configMainToolbar();
    if (host_.configHomeSwipes) host_.configHomeSwipes();
}

void TargetScoring::scoreAndRankAllTargets() {
    if (files_.empty()) {
        presentNoTarget();
        return;
    }
    const fs::path file = (host_.targetsDir ? host_.targetsDir() : fs::path()) / files_.front();
    *busy_ = true;
    // The blocks hold their own share of the flag, so clearing it stays valid even after the
    // scorer is gone.
    auto busy = busy_;
    // The decode touches nothing of the scorer; what it hands back runs on the
    // main thread while the scorer lasts (the busy flag is cleared in any case).
    auto noTarget = context_.wrap([this] { presentNoTarget(); });
    auto shown = context_.wrap([this](const ui::Image& image) { showImage(image); });
    dispatch::globalHighAsync([busy, file, noTarget, shown] {
        io::DecodeOptions o;
        o.layout = io::PixelLayout::BGRA;
        auto img = io::decodeImage(file, o);
        if (!img || img->width <= 0 || img->height <= 0) {
            dispatch::mainAsync([busy, noTarget]() mutable {
                *busy = false;
                noTarget();
            });
            return;
        }
        // BGRA to the analysis's RGBA order.
        std::vector<std::uint8_t>& p = img->pixels;
        // The bound `i + 3 < size` ignores an incomplete last pixel and copes with an empty
        // buffer.
        for (std::size_t i = 0; i + 3 < p.size(); i += 4) std::swap(p[i], p[i + 2]);
        ui::Image display = ui::Image::fromRGBA(p.data(), img->width, img->height);
        // Queued before the analysis starts, so the photo is visible while scoring runs and always
        // precedes the marker.
        dispatch::mainAsync([shown, display]() mutable { shown(display); });
        TargetAnalysis a = analyseTarget(p.data(), img->width, img->height);
        // An empty marker becomes a null image; the last block then only clears the flag, and the
        // photo stays on screen.
        ui::Image marker =
            a.marker.empty() ? ui::Image() : ui::Image::fromRGBA(a.marker.data(), a.width, a.height);
        dispatch::mainAsync([busy, shown, marker]() mutable {
            *busy = false;
            if (!marker.isNull()) shown(marker);
        });
    });
}

}  // namespace vd::diag
