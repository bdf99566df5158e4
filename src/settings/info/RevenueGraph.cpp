/*
 * Holds a fixed set of revenue, debt and market figures, paints them as a line graph and saves the
 * picture as a PNG. craftLineGraphPhoto is the entry for writing: it has drawGraph paint into an
 * image context, stores the result under a temporary name and renames it into place. The drawing
 * helpers read the same series from graphSeries and place everything through graphX and graphY, so
 * points, lines and labels agree on position. A series is indexed by k from 0 to 20; launches sit
 * on the even indices, while the debt also has values on the odd ones.
 */
#include "settings/info/RevenueGraph.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/Palette.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"

namespace vd::menu {
namespace ui = platform::ui;
namespace fs = std::filesystem;

namespace {

// The graph's numbers in the C locale, whatever the user's locale.
std::string fmt(const char* f, double v) {
    // Must stay in scope until snprintf has run; otherwise a locale with a decimal comma would
    // turn "8.8" into "8,8".
    platform::str::CLocaleScope cLocale;
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// Change from p to v in percent; p must not be zero. From 47.785 to 52.008 it is 4.223 / 47.785 *
// 100, about 8.8.
float percent(float v, float p) {
    return ((v - p) / p) * 100.0f;
}

}  // namespace

// The series are built once, on the first call, and the returned reference stays valid for the
// rest of the run.
const GraphSeries& graphSeries() {
    static const GraphSeries s = [] {
        GraphSeries g;
        // The zeros at odd indices are fillers. The loop below copies even indices only, so the
        // odd entries stay unset rather than becoming points at zero.
        const float reported[21] = {47.785f, 0, 52.008f, 0, 74.860f, 0, 83.844f, 0, 82.538f, 0, 90.422f,
                                    0,       88.737f, 0, 89.319f, 0, 92.041f, 0, 110.496f, 0, 108.401f};
        // Index 0 is a filler too: copying starts at 1, so the debt has no entry at 0 and its line
        // begins at 1.
        const float debt[21] = {0,       16.960f, 16.961f, 28.987f, 32.504f, 53.463f, 53.204f,
                                75.427f, 73.557f, 97.207f, 103.922f, 93.735f, 92.989f, 91.807f,
                                93.078f, 98.667f, 99.281f, 109.106f, 106.629f, 98.959f, 99.627f};
        for (int k = 0; k <= 20; k += 2) g.reported[std::size_t(k)] = reported[k];
        for (int k = 1; k <= 20; ++k) g.debt[std::size_t(k)] = debt[k];
        const float market[] = {92.538f, 101.950f, 102.737f, 105.319f, 110.041f, 130.496f, 132.401f};
        // The seven estimates land on the even indices 8 to 20: i = 0 goes to 8, i = 6 to 20.
        for (int i = 0; i < 7; ++i) g.market[std::size_t(8 + 2 * i)] = market[i];
        const float twoThirds = 2.0f / 3.0f, oneThird = 1.0f / 3.0f;
        // Two thirds of the revenue counts in full and the remaining third at two thirds of its
        // value, which makes 8/9 of the reported figure. At k = 14, 89.319 becomes about 79.395.
        // The reported values must already be filled in.
        for (int k = 14; k <= 20; k += 2) {
            const float r = *g.reported[std::size_t(k)];
            g.tradeIn[std::size_t(k)] = twoThirds * r + (oneThird * r) * twoThirds;
        }
        return g;
    }();
    return s;
}

// Maps k = 0 to 20 onto the horizontal axis from 200 to 3640, 172 units a step; k = 14 gives 2608.
// The double constant keeps the division from being an integer one.
double graphX(int k) {
    return 200.0 + 3440.0 * k / 20.0;
}
// Maps a value onto the vertical axis, with y growing downwards: 0 lies at 1960, 62.5 at 1080 and
// 125 at 200, since 0.008 is 1/125. Values above 125 are not clamped: 132.401 lands near 96, above
// the axis, and anything over about 139 would leave the page.
double graphY(float v) {
    return 1960.0 - 1760.0 * double(v * 0.008f);
}

// Ten labels, the one at position i belonging to k = 2 + 2i; drawLaunchLabels relies on that
// order. Each compares with the launch before it, and only the first carries a "~". The last,
// 108.401 after 110.496, reads "(-1.9%)".
std::vector<std::string> reportedPercentLabels() {
    const GraphSeries& g = graphSeries();
    std::vector<std::string> out;
    for (int k = 2; k <= 20; k += 2) {
        const float v = *g.reported[std::size_t(k)], p = *g.reported[std::size_t(k - 2)];
        out.push_back(fmt(k == 2 ? "(~%0.1f%%)" : "(%0.1f%%)", double(percent(v, p))));
    }
    return out;
}

std::vector<std::string> tradeInPercentLabels() {
    const GraphSeries& g = graphSeries();
    std::vector<std::string> out;
    for (int k = 14; k <= 20; k += 2) {
        const float v = *g.tradeIn[std::size_t(k)];
        // The trade-in series starts at 14, so its first change is measured from the reported
        // value at 12: 79.395 after 88.737 gives "(-10.5%)". The blue line makes the same join.
        const float p = k == 14 ? *g.reported[12] : *g.tradeIn[std::size_t(k - 2)];
        out.push_back(fmt("(%0.1f%%)", double(percent(v, p))));
    }
    return out;
}

namespace {

// Centres the text on (x, y) from its measured size; the box is one unit wider than the
// measurement, all of it on the right.
void drawCentred(ui::Canvas& c, const std::string& text, double size, const ui::Color& colour, double x, double y) {
    const ui::Font f = ui::Font::withName("helveticaNeue-Bold", size);
    const ui::Size s = ui::measureText(text, f);
    c.drawText(text, ui::Rect(x - s.width / 2, y - s.height / 2, s.width + 1, s.height), f, colour);
}
void drawTopCentred(ui::Canvas& c, const std::string& text, double size, const ui::Color& colour, double x,
                    double top) {
    // Measures with the same font and size that drawCentred uses; if the two differed, the text's
    // top would no longer sit at `top`.
    const ui::Size s = ui::measureText(text, ui::Font::withName("helveticaNeue-Bold", size));
    drawCentred(c, text, size, colour, x, top + s.height / 2);
}

// The graph's inks: its lines, markers and labels.
struct GraphInk {
    // The captions name the blue, yellow and orange lines by colour, so a changed ink needs its
    // caption changed as well. Yellow also serves the percent labels.
    ui::Color white = ui::Color::white(), yellow{1, 1, 0}, orange{1, 0.5f, 0}, green{0, 1, 0};
    ui::Color burgundy = CustomColors::customColorAppIcon(), blue = CustomColors::customColorDuVo();
};

// The dark page and the two axes.
void drawAxes(ui::Canvas& c, const GraphInk& ink) {
    // Fills the whole page, so it has to come before everything else.
    c.fillRect(ui::Rect(0, 0, kGraphWidth, kGraphHeight), CustomColors::customColorDarkModeDark());
    c.drawLine({200, 1960}, {3640, 1960}, ink.white, 30);
    // Runs 15 past the horizontal axis, half of that line's width of 30, so the corner is closed.
    c.drawLine({200, 200}, {200, 1975}, ink.white, 30);
}

// The title, the explanations and the legend of the coloured lines.
void drawCaptions(ui::Canvas& c, const GraphInk& ink) {
    // x = 1920 is the middle of the horizontal axis, halfway between 200 and 3640.
    drawCentred(c, "A Better Way to Analyze Each Annual Flagship Phone Launch", 50, ink.white, 1920, 1250);
    drawCentred(c, "Removes most of the timing differences between the yearly launches", 50, ink.white, 1920, 1350);
    drawTopCentred(c, "Reported Phone Revenue: Like for Like", 50, ink.white, 1920, 100);
    drawCentred(c, "The Blue Graph allows for Trade-Ins", 40, ink.blue, 1920, 1500);
    drawCentred(c, "( Assumes 1/3 of Reported Revenue Actually Paid ONLY 2/3 of List )", 40, ink.blue, 1920, 1600);
    drawCentred(c, "Figures as reported; drawn by Vududadoro", 40, ink.white, 1920, 1700);
    drawTopCentred(c, "( The Yellow Graph is the Reported Long-Term Debt )", 40, ink.yellow, 1920, 300);
    drawTopCentred(c, "( The Orange Graph is our Estimate of the Whole Market )", 40, ink.orange, 1920, 200);
}

// The app icon with its two lines beneath, at the lower right.
void drawBranding(ui::Canvas& c, const ui::Image& icon, const GraphInk& ink) {
    if (icon) c.drawImage(icon, ui::Rect(3185 - 150, 1540 - 150, 300, 300));
    const ui::Font f = ui::Font::withName("helveticaNeue-Bold", 40);
    const ui::Size h1 = ui::measureText("Vududadoro", f), h2 = ui::measureText("made on this device", f);
    // The two halves add up to a full line height, so the text's centre lies at 1700 + h1.height.
    // The second line's centre follows h2.height + 10 lower, which leaves a gap of 10 between
    // lines of equal height.
    drawCentred(c, "Vududadoro", 40, ink.burgundy, 3185, 1700 + h1.height / 2 + h1.height / 2);
    drawCentred(c, "made on this device", 40, ink.burgundy, 3185, 1700 + h1.height + 10 + h2.height / 2 + h2.height / 2);
}

// The vertical axis' name and top value, and the horizontal axis' name.
void drawAxisLabels(ui::Canvas& c, const GraphInk& ink) {
    auto leftCentred = [&](const std::string& t, const ui::Color& col, double left, double y) {
        const ui::Font f = ui::Font::withName("helveticaNeue-Bold", 40);
        const ui::Size s = ui::measureText(t, f);
        c.drawText(t, ui::Rect(left, y - s.height / 2, s.width + 1, s.height), f, col);
    };
    leftCentred("Reported Phone Revenue", ink.white, 250, 405);
    // y = 200 is where graphY puts 125; a changed scale there needs this label changed too.
    leftCentred("$125B USD", ink.white, 250, 200);
    drawTopCentred(c, "Fiscal Launch Qtrs", 40, ink.green, 1920, 1860);
}

// A marker at every point of the four series: the icon (a burgundy dot without it).
void drawMarkers(ui::Canvas& c, const GraphSeries& g, const ui::Image& icon, const GraphInk& ink) {
    auto marker = [&](int k, float v, double side) {
        const ui::Point p(graphX(k), graphY(v));
        if (icon)
            c.drawImage(icon, ui::Rect(p.x - side / 2, p.y - side / 2, side, side));
        else
            c.fillEllipse(ui::Rect(p.x - side / 2, p.y - side / 2, side, side), ink.burgundy);
    };
    // Entries that are unset get no marker. The small debt and market markers come last, so they
    // stay visible over the large ones.
    for (int k = 0; k <= 20; ++k)
        if (g.reported[std::size_t(k)]) marker(k, *g.reported[std::size_t(k)], 80);
    for (int k = 0; k <= 20; ++k)
        if (g.tradeIn[std::size_t(k)]) marker(k, *g.tradeIn[std::size_t(k)], 80);
    for (int k = 0; k <= 20; ++k)
        if (g.debt[std::size_t(k)]) marker(k, *g.debt[std::size_t(k)], 30);
    for (int k = 0; k <= 20; ++k)
        if (g.market[std::size_t(k)]) marker(k, *g.market[std::size_t(k)], 30);
}

// Where a launch's quarter, value and percent labels sit from its point, by launch.
struct LaunchLabelOffsets {
    double quarter, value, pct;
};
// Offsets are added to the point's y, so negative ones lie above it. Up to 12 the value and
// percent go below the point; from 14 on the trade-in series has its own labels below its points,
// so the reported ones move above theirs.
LaunchLabelOffsets launchLabelOffsets(int k) {
    if (k <= 12) return LaunchLabelOffsets{-100, 100, 200};
    if (k == 14) return LaunchLabelOffsets{-100, -145, -195};
    if (k == 16) return LaunchLabelOffsets{-70, -175, -225};
    return LaunchLabelOffsets{-100, -175, -225};
}

// Each launch's labels: the market estimate, the quarters, the values, the changes and the phone model.
void drawLaunchLabels(ui::Canvas& c, const GraphSeries& g, const GraphInk& ink) {
    for (int k = 8; k <= 20; k += 2) {
        const float v = *g.market[std::size_t(k)];
        // The points at 18 and 20 lie above the axis' top, so their labels sit closer. At k = 20
        // the point is near y = 96: 50 higher still fits, while 100 would put the label's centre
        // off the page.
        drawCentred(c, fmt("$%0.1f", double(v)), 40, ink.orange, graphX(k), graphY(v) + (k >= 18 ? -50 : -100));
    }
    static const char* quarters[] = {"4Q13+1Q14", "4Q14+1Q15", "4Q15+1Q16", "4Q16+1Q17", "4Q17+1Q18",
                                     "4Q18+1Q19", "4Q19+1Q20", "4Q20+1Q21", "4Q21+1Q22", "4Q22+1Q23"};
    static const char* models[] = {"5s", "6+", "6s+", "7+", "X", "Xs Max", "11 Pro Max", "12 Pro Max",
                                   "13 Pro Max", "14 Pro Max"};
    const auto off = launchLabelOffsets;
    // i and k advance together, so `quarters` and `models` need one entry for each even k from 2
    // to 20, in launch order.
    for (int i = 0, k = 2; k <= 20; k += 2, ++i) {
        const double y = graphY(*g.reported[std::size_t(k)]);
        drawCentred(c, quarters[i], 30, ink.green, graphX(k), y + off(k).quarter);
    }
    for (int k = 2; k <= 20; k += 2) {
        const float v = *g.reported[std::size_t(k)];
        drawCentred(c, fmt("$%0.3f", double(v)), 30, ink.white, graphX(k), graphY(v) + off(k).value);
    }
    for (int k = 14; k <= 20; k += 2) {
        const float v = *g.tradeIn[std::size_t(k)];
        drawCentred(c, fmt("$%0.3f", double(v)), 30, ink.white, graphX(k), graphY(v) + 100);
    }
    const std::vector<std::string> rp = reportedPercentLabels(), tp = tradeInPercentLabels();
    for (int i = 0, k = 2; k <= 20; k += 2, ++i)
        drawCentred(c, rp[std::size_t(i)], 30, ink.yellow, graphX(k), graphY(*g.reported[std::size_t(k)]) + off(k).pct);
    for (int i = 0, k = 14; k <= 20; k += 2, ++i)
        drawCentred(c, tp[std::size_t(i)], 30, ink.yellow, graphX(k), graphY(*g.tradeIn[std::size_t(k)]) + 150);
    for (int i = 0, k = 2; k <= 20; k += 2, ++i) {
        // The model name goes below the lower of the launch's points, which from 14 on is the
        // trade-in one, and so clears the value and percent labels at up to 200 below.
        const double y = k <= 12 ? graphY(*g.reported[std::size_t(k)]) : graphY(*g.tradeIn[std::size_t(k)]);
        drawCentred(c, models[i], 30, ink.white, graphX(k), y + 300);
    }
}

// The lines: reported revenue, its trade-in continuation, the debt and the market estimate.
void drawSeriesLines(ui::Canvas& c, const GraphSeries& g, const GraphInk& ink) {
    auto segment = [&](int k0, float v0, int k1, float v1, const ui::Color& col, double w) {
        // Closing a two-point path leads back along the same line, so the stroke still shows a
        // single segment.
        c.strokePath(ui::Path().moveTo({graphX(k0), graphY(v0)}).lineTo({graphX(k1), graphY(v1)}).close(), col, w);
    };
    for (int k = 2; k <= 20; k += 2)
        segment(k - 2, *g.reported[std::size_t(k - 2)], k, *g.reported[std::size_t(k)], ink.burgundy, 5);
    // Ties the trade-in line to the reported one: it starts at the reported point of 12, as there
    // is no trade-in value before 14.
    segment(12, *g.reported[12], 14, *g.tradeIn[14], ink.blue, 5);
    for (int k = 16; k <= 20; k += 2) segment(k - 2, *g.tradeIn[std::size_t(k - 2)], k, *g.tradeIn[std::size_t(k)], ink.blue, 5);
    // The debt moves in single steps and starts with the segment from 1 to 2, because entry 0 is
    // unset and must not be dereferenced.
    for (int k = 2; k <= 20; ++k) segment(k - 1, *g.debt[std::size_t(k - 1)], k, *g.debt[std::size_t(k)], ink.yellow, 2.5);
    // Starts at 10 since the first estimate is at 8.
    for (int k = 10; k <= 20; k += 2)
        segment(k - 2, *g.market[std::size_t(k - 2)], k, *g.market[std::size_t(k)], ink.orange, 5);
}

// The whole graph, painted in this order: what comes later lies on top.
void drawGraph(ui::Canvas& c) {
    const GraphSeries& g = graphSeries();
    const GraphInk ink;
    drawAxes(c, ink);
    drawCaptions(c, ink);
    // Loaded once for both the branding and the markers. Without it the branding shows its text
    // alone and the markers become dots.
    const ui::Image icon = ui::Image::named("AppIcon300");
    drawBranding(c, icon, ink);
    drawAxisLabels(c, ink);
    drawMarkers(c, g, icon, ink);
    drawLaunchLabels(c, g, ink);
    drawSeriesLines(c, g, ink);
}

}  // namespace

// On success `written` is true and `file` names the picture; on failure `written` is not set and
// `error` holds a sentence for the user.
GraphWriteResult craftLineGraphPhoto(const fs::path& dir) {
    GraphWriteResult r;
    ui::Image img = ui::drawImageContext(kGraphWidth, kGraphHeight, drawGraph);
    if (!img) {
        r.error = "The graph could not be drawn.";
        return r;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path dest = dir / kLineGraphFileName;
    // The picture is first written beside its destination, so a failed write leaves an earlier
    // graph untouched.
    const fs::path tmp = platform::files::temporarySibling(dest);
    if (!img.savePng(tmp)) {
        fs::remove(tmp, ec);
        r.error = "It could not be written to Misc/ScreenShots: " + std::string(std::strerror(errno ? errno : EACCES)) + ".";
        return r;
    }
    // Puts the finished picture in place under its final name. The call clears `ec` when it
    // succeeds, so a value left by create_directories does not count as a failure here.
    fs::rename(tmp, dest, ec);
    if (ec) {
        fs::remove(tmp, ec);
        r.error = "It could not be written to Misc/ScreenShots: " + ec.message() + ".";
        return r;
    }
    r.written = true;
    r.file = dest;
    return r;
}

}  // namespace vd::menu
