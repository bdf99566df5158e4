// The system symbols the application names, drawn with painter paths in a
// square box (our own simple glyphs in the spirit of the platform's).
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>
#include <map>

#include "platform/ui/QtSupport.h"

namespace platform::ui {

namespace {

using Draw = std::function<void(QPainter&, const QColor&)>;  // in a 100 x 100 box

void fill(QPainter& p, const QPainterPath& path, const QColor& c) {
    p.fillPath(path, c);
}

// The width is in units of the 100 box and scales with the glyph: 6 becomes 1.2 in a 20-point
// square. Round caps reach half the width past each end, so a line from 16 to 84 with width 8
// covers 12 to 88.
void stroke(QPainter& p, const QPainterPath& path, const QColor& c, double w) {
    QPen pen(c, w);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.strokePath(path, pen);
}

// x0 is the left edge and x1 the right, whichever way it points; yc is the height of the tip and h
// the length of the upright side. For (24, 84, 50, 72, true) the corners are (24, 14), (84, 50)
// and (24, 86).
QPainterPath triangle(double x0, double x1, double yc, double h, bool right) {
    QPainterPath t;
    if (right) {
        t.moveTo(x0, yc - h / 2);
        t.lineTo(x1, yc);
        t.lineTo(x0, yc + h / 2);
    } else {
        t.moveTo(x1, yc - h / 2);
        t.lineTo(x0, yc);
        t.lineTo(x1, yc + h / 2);
    }
    t.closeSubpath();
    return t;
}

QPainterPath roundRect(double x, double y, double w, double h, double r) {
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}

// Walks once round the centre with four points a tooth: two on the outer radius, then two on the
// inner one. With 8 teeth that is 32 points, 11.25 degrees apart, and a new tooth every 45
// degrees.
QPainterPath gear(double cx, double cy, double rOut, double rIn, int teeth) {
    QPainterPath g;
    for (int i = 0; i < teeth * 4; ++i) {
        // The cast to double matters: in integer division i / (teeth * 4) would be 0 for every
        // point.
        double a = (i / double(teeth * 4)) * 2 * M_PI;
        double r = (i % 4 == 0 || i % 4 == 1) ? rOut : rIn;
        QPointF pt(cx + r * std::cos(a), cy + r * std::sin(a));
        if (i == 0)
            g.moveTo(pt);
        else
            g.lineTo(pt);
    }
    g.closeSubpath();
    return g;
}

// Maps a symbol's exact name to the function that draws it in the 100 x 100 box. The table is
// built on the first call and kept for the life of the program, so iterators and references into
// it stay valid.
const std::map<std::string, Draw>& symbols() {
    static const std::map<std::string, Draw> table = {
        {"camera",
         [](QPainter& p, const QColor& c) {
             QPainterPath body = roundRect(8, 28, 84, 58, 10);
             body.addRoundedRect(QRectF(34, 18, 32, 16), 4, 4);
             stroke(p, body.simplified(), c, 6);
             QPainterPath lens;
             lens.addEllipse(QPointF(50, 57), 16, 16);
             stroke(p, lens, c, 6);
         }},
        {"camera.fill",
         [](QPainter& p, const QColor& c) {
             QPainterPath body = roundRect(8, 28, 84, 58, 10);
             body.addRoundedRect(QRectF(34, 18, 32, 16), 4, 4);
             QPainterPath lens;
             lens.addEllipse(QPointF(50, 57), 15, 15);
             // The lens is cut out of the body rather than painted over, so the background shows
             // through. The disc of radius 9 drawn into the hole of radius 15 leaves a clear ring
             // 6 units wide.
             fill(p, body.simplified().subtracted(lens), c);
             QPainterPath in;
             in.addEllipse(QPointF(50, 57), 9, 9);
             fill(p, in, c);
         }},
        {"trash",
         [](QPainter& p, const QColor& c) {
             QPainterPath lid;
             lid.moveTo(14, 24);
             lid.lineTo(86, 24);
             // A second moveTo starts a new subpath, so the handle is drawn on the lid line
             // without a stroke joining it to the lid's right end.
             lid.moveTo(38, 24);
             lid.lineTo(40, 12);
             lid.lineTo(60, 12);
             lid.lineTo(62, 24);
             stroke(p, lid, c, 6);
             QPainterPath can;
             // The can is left open at the top, 6 units below the lid's line; closing the path
             // would draw an edge there.
             can.moveTo(22, 30);
             can.lineTo(27, 90);
             can.lineTo(73, 90);
             can.lineTo(78, 30);
             stroke(p, can, c, 6);
             QPainterPath ribs;
             for (double x : {40.0, 50.0, 60.0}) {
                 ribs.moveTo(x, 40);
                 ribs.lineTo(x, 80);
             }
             // The ribs are thinner than the outline: 10 units apart with width 4, they keep gaps
             // of 6.
             stroke(p, ribs, c, 4);
         }},
        {"house",
         [](QPainter& p, const QColor& c) {
             QPainterPath roof;
             roof.moveTo(8, 50);
             roof.lineTo(50, 12);
             roof.lineTo(92, 50);
             stroke(p, roof, c, 6);
             QPainterPath walls;
             // The walls start on the roof's slope: at x = 20 the roof line is at about y = 39.
             // The detour up to y = 64 between x = 42 and 58 leaves the doorway.
             walls.moveTo(20, 40);
             walls.lineTo(20, 88);
             walls.lineTo(42, 88);
             walls.lineTo(42, 64);
             walls.lineTo(58, 64);
             walls.lineTo(58, 88);
             walls.lineTo(80, 88);
             walls.lineTo(80, 40);
             stroke(p, walls, c, 6);
         }},
        {"square.and.arrow.up",
         [](QPainter& p, const QColor& c) {
             QPainterPath box;
             // The outline stops at x = 36 and starts again at 64, which leaves a gap of 28 in the
             // top edge for the arrow's shaft at x = 50.
             box.moveTo(36, 38);
             box.lineTo(22, 38);
             box.lineTo(22, 90);
             box.lineTo(78, 90);
             box.lineTo(78, 38);
             box.lineTo(64, 38);
             stroke(p, box, c, 6);
             QPainterPath arrow;
             arrow.moveTo(50, 62);
             arrow.lineTo(50, 8);
             // The head is its own subpath, bending at (50, 8) where the shaft ends, so the round
             // join and the cap coincide.
             arrow.moveTo(34, 24);
             arrow.lineTo(50, 8);
             arrow.lineTo(66, 24);
             stroke(p, arrow, c, 6);
         }},
        {"gearshape",
         [](QPainter& p, const QColor& c) {
             // The teeth reach 42 from the centre and the gaps 32; the hole of radius 13 is
             // subtracted, so whatever lies behind shows through it.
             QPainterPath g = gear(50, 50, 42, 32, 8);
             QPainterPath hole;
             hole.addEllipse(QPointF(50, 50), 13, 13);
             fill(p, g.subtracted(hole), c);
         }},
        {"gearshape.fill",
         [](QPainter& p, const QColor& c) {
             // The same shape as gearshape, so a change to one must be made in both if they are to
             // stay alike.
             QPainterPath g = gear(50, 50, 42, 32, 8);
             QPainterPath hole;
             hole.addEllipse(QPointF(50, 50), 13, 13);
             fill(p, g.subtracted(hole), c);
         }},
        {"rectangle.split.3x3.fill",
         [](QPainter& p, const QColor& c) {
             QPainterPath grid;
             // Steps of 28 and 22 against cells of 24 x 18 leave gaps of 4 both ways, and the grid
             // covers x 10 to 90 and y 18 to 80. The cells share one path; as they don't overlap,
             // the odd-even fill rule leaves no holes.
             for (int r = 0; r < 3; ++r) {
                 for (int k = 0; k < 3; ++k)
                     grid.addRoundedRect(QRectF(10 + k * 28, 18 + r * 22, 24, 18), 3, 3);
             }
             fill(p, grid, c);
         }},
        {"play.fill", [](QPainter& p, const QColor& c) { fill(p, triangle(24, 84, 50, 72, true), c); }},
        {"pause.fill",
         [](QPainter& p, const QColor& c) {
             // The bars cover x 24 to 42 and 58 to 76, so the pair is centred on 50.
             fill(p, roundRect(24, 14, 18, 72, 4), c);
             fill(p, roundRect(58, 14, 18, 72, 4), c);
         }},
        {"stop.fill", [](QPainter& p, const QColor& c) { fill(p, roundRect(18, 18, 64, 64, 8), c); }},
        {"playpause.fill",
         [](QPainter& p, const QColor& c) {
             // The triangle ends at x = 50 and the bars cover 60 to 71 and 80 to 91, so the three
             // parts stay apart.
             fill(p, triangle(6, 50, 50, 56, true), c);
             fill(p, roundRect(60, 22, 11, 56, 3), c);
             fill(p, roundRect(80, 22, 11, 56, 3), c);
         }},
        {"forward.fill",
         [](QPainter& p, const QColor& c) {
             // The first triangle's tip touches the middle of the second one's upright side at x =
             // 50.
             fill(p, triangle(8, 50, 50, 56, true), c);
             fill(p, triangle(50, 92, 50, 56, true), c);
         }},
        {"backward.fill",
         [](QPainter& p, const QColor& c) {
             fill(p, triangle(8, 50, 50, 56, false), c);
             fill(p, triangle(50, 92, 50, 56, false), c);
         }},
        {"forward.end.fill",
         [](QPainter& p, const QColor& c) {
             // The tip stops at x = 72, 2 units short of the bar.
             fill(p, triangle(18, 72, 50, 64, true), c);
             fill(p, roundRect(74, 18, 10, 64, 3), c);
         }},
        {"backward.end.fill",
         [](QPainter& p, const QColor& c) {
             // Mirror image of forward.end.fill about x = 50: the bar at 74 to 84 becomes 16 to
             // 26, and the triangle at 18 to 72 becomes 28 to 82.
             fill(p, roundRect(16, 18, 10, 64, 3), c);
             fill(p, triangle(28, 82, 50, 64, false), c);
         }},
        {"forward.frame.fill",
         [](QPainter& p, const QColor& c) {
             fill(p, triangle(14, 62, 50, 56, true), c);
             fill(p, roundRect(66, 22, 8, 56, 2), c);
             fill(p, roundRect(80, 22, 8, 56, 2), c);
         }},
        {"backward.frame.fill",
         [](QPainter& p, const QColor& c) {
             // Mirrors forward.frame.fill about x = 50 in the same way, so the measures of the two
             // should change together.
             fill(p, roundRect(12, 22, 8, 56, 2), c);
             fill(p, roundRect(26, 22, 8, 56, 2), c);
             fill(p, triangle(38, 86, 50, 56, false), c);
         }},
        {"xmark",
         [](QPainter& p, const QColor& c) {
             QPainterPath x;
             x.moveTo(20, 20);
             x.lineTo(80, 80);
             // Without this moveTo the two diagonals would be joined by a line down the right
             // side.
             x.moveTo(80, 20);
             x.lineTo(20, 80);
             stroke(p, x, c, 8);
         }},
        {"checkmark",
         [](QPainter& p, const QColor& c) {
             QPainterPath x;
             x.moveTo(16, 52);
             x.lineTo(40, 76);
             x.lineTo(84, 24);
             stroke(p, x, c, 8);
         }},
        {"plus",
         [](QPainter& p, const QColor& c) {
             QPainterPath x;
             x.moveTo(50, 16);
             x.lineTo(50, 84);
             x.moveTo(16, 50);
             x.lineTo(84, 50);
             stroke(p, x, c, 8);
         }},
        {"minus",
         [](QPainter& p, const QColor& c) {
             QPainterPath x;
             x.moveTo(16, 50);
             x.lineTo(84, 50);
             stroke(p, x, c, 8);
         }},
        {"chevron.left",
         [](QPainter& p, const QColor& c) {
             // The tip is at x = 30 and the arms end at 64; chevron.right uses 70 and 36, the same
             // shape mirrored about 50.
             QPainterPath x;
             x.moveTo(64, 14);
             x.lineTo(30, 50);
             x.lineTo(64, 86);
             stroke(p, x, c, 9);
         }},
        {"chevron.right",
         [](QPainter& p, const QColor& c) {
             QPainterPath x;
             x.moveTo(36, 14);
             x.lineTo(70, 50);
             x.lineTo(36, 86);
             stroke(p, x, c, 9);
         }},
        {"chevron.up",
         [](QPainter& p, const QColor& c) {
             // chevron.left turned a quarter: the tip is at y = 30 and the arms end at 64, and
             // chevron.down mirrors it with 70 and 36.
             QPainterPath x;
             x.moveTo(14, 64);
             x.lineTo(50, 30);
             x.lineTo(86, 64);
             stroke(p, x, c, 9);
         }},
        {"chevron.down",
         [](QPainter& p, const QColor& c) {
             QPainterPath x;
             x.moveTo(14, 36);
             x.lineTo(50, 70);
             x.lineTo(86, 36);
             stroke(p, x, c, 9);
         }},
        {"ellipsis",
         [](QPainter& p, const QColor& c) {
             QPainterPath d;
             // Centres 30 apart with radius 8 leave gaps of 14 between the dots.
             for (double x : {20.0, 50.0, 80.0}) d.addEllipse(QPointF(x, 50), 8, 8);
             fill(p, d, c);
         }},
        {"circle.fill",
         [](QPainter& p, const QColor& c) {
             QPainterPath d;
             d.addEllipse(QPointF(50, 50), 42, 42);
             fill(p, d, c);
         }},
        {"circle",
         [](QPainter& p, const QColor& c) {
             QPainterPath d;
             // The stroke adds half its width, so the outer edge is at 43, close to the 42 of
             // circle.fill.
             d.addEllipse(QPointF(50, 50), 40, 40);
             stroke(p, d, c, 6);
         }},
        {"photo",
         [](QPainter& p, const QColor& c) {
             stroke(p, roundRect(8, 18, 84, 64, 8), c, 6);
             QPainterPath m;
             m.moveTo(16, 74);
             m.lineTo(40, 46);
             m.lineTo(58, 66);
             m.lineTo(68, 56);
             m.lineTo(84, 74);
             // Closing the path gives the hills their flat base at y = 74, clear of the frame,
             // whose inner edge is at 79.
             m.closeSubpath();
             fill(p, m, c);
             QPainterPath sun;
             sun.addEllipse(QPointF(68, 36), 7, 7);
             fill(p, sun, c);
         }},
        {"film",
         [](QPainter& p, const QColor& c) {
             stroke(p, roundRect(14, 10, 72, 80, 6), c, 6);
             QPainterPath holes;
             // Four holes a side, 18 apart from y = 18 to 80. Both columns keep 3 units from the
             // inner edge of the frame's stroke, which lies at x = 17 and 83.
             for (int i = 0; i < 4; ++i) {
                 holes.addRect(QRectF(20, 18 + i * 18, 8, 8));
                 holes.addRect(QRectF(72, 18 + i * 18, 8, 8));
             }
             fill(p, holes, c);
         }},
        {"arrow.clockwise",
         [](QPainter& p, const QColor& c) {
             QPainterPath a;
             // Qt measures angles counterclockwise from three o'clock. The arc starts at 80
             // degrees, just right of the top, and sweeps 290 to end at 10, which leaves a gap of
             // 70 degrees at the upper right. arcMoveTo is needed because arcTo alone would first
             // draw a line from the origin.
             a.arcMoveTo(QRectF(16, 16, 68, 68), 80);
             a.arcTo(QRectF(16, 16, 68, 68), 80, 290);
             stroke(p, a, c, 7);
             QPainterPath head;
             // The head sits over the arc's start, near (56, 17), and points right into the gap,
             // which makes the turn read as clockwise.
             head.moveTo(54, 6);
             head.lineTo(70, 18);
             head.lineTo(54, 30);
             head.closeSubpath();
             fill(p, head, c);
         }},
        {"info.circle",
         [](QPainter& p, const QColor& c) {
             QPainterPath d;
             d.addEllipse(QPointF(50, 50), 40, 40);
             stroke(p, d, c, 6);
             // The stem covers y 42 to 76 and the dot 24 to 36, so 6 units stay clear between
             // them.
             fill(p, roundRect(45, 42, 10, 34, 3), c);
             QPainterPath dot;
             dot.addEllipse(QPointF(50, 30), 6, 6);
             fill(p, dot, c);
         }},
        {"bolt.fill",
         [](QPainter& p, const QColor& c) {
             QPainterPath b;
             b.moveTo(58, 6);
             b.lineTo(22, 56);
             b.lineTo(48, 56);
             b.lineTo(40, 94);
             b.lineTo(78, 42);
             b.lineTo(52, 42);
             b.closeSubpath();
             fill(p, b, c);
         }},
        {"mic.fill",
         [](QPainter& p, const QColor& c) {
             // A corner radius of 14, half the width, makes both ends of the capsule half circles.
             fill(p, roundRect(36, 8, 28, 54, 14), c);
             QPainterPath s;
             s.moveTo(24, 46);
             // The curve's lowest point is at y = 0.25 * 46 + 0.75 * 80 = 71.5, which is why the
             // stand below starts at 72.
             s.cubicTo(24, 80, 76, 80, 76, 46);
             s.moveTo(50, 72);
             s.lineTo(50, 92);
             stroke(p, s, c, 6);
         }},
        {"speaker.wave.2.fill",
         [](QPainter& p, const QColor& c) {
             QPainterPath s;
             s.moveTo(10, 38);
             s.lineTo(28, 38);
             s.lineTo(50, 18);
             s.lineTo(50, 82);
             s.lineTo(28, 62);
             s.lineTo(10, 62);
             s.closeSubpath();
             fill(p, s, c);
             QPainterPath w;
             // Both waves run from -50 to 50 degrees, centred on three o'clock, and reach x = 70
             // and 88. The second arcMoveTo keeps them from being joined by a line.
             w.arcMoveTo(QRectF(40, 30, 30, 40), -50);
             w.arcTo(QRectF(40, 30, 30, 40), -50, 100);
             w.arcMoveTo(QRectF(40, 16, 48, 68), -50);
             w.arcTo(QRectF(40, 16, 48, 68), -50, 100);
             stroke(p, w, c, 6);
         }},
    };
    return table;
}

}  // namespace

// Answers for the same names that drawSymbol accepts. The aliases here repeat the renames there,
// so a new alias has to go into both or the two will disagree.
bool isKnownSymbol(const std::string& name) {
    static const std::map<std::string, std::string> aliases = {
        {"gear", "gearshape"}, {"house.fill", "house"}, {"trash.fill", "trash"}};
    return symbols().count(name) || aliases.count(name);
}

// Draws the glyph in the largest square centred in the box. A 40 x 20 box at the origin gives side
// 20, an offset of (10, 0) and scale 0.2, so glyph point (50, 50) lands at (20, 10). An unknown
// name returns false before the painter is touched.
bool drawSymbol(QPainter& p, const std::string& rawName, const QRectF& box, const QColor& color) {
    std::string name = rawName;
    if (name == "gear") name = "gearshape";
    if (name == "house.fill") name = "house";
    if (name == "trash.fill") name = "trash";
    auto it = symbols().find(name);
    if (it == symbols().end()) return false;
    double side = std::min(box.width(), box.height());
    // The save and restore pair keeps the transform and the antialiasing hint from leaking into
    // the caller's later drawing.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The translation comes before the scale, because its offset is in the caller's units and
    // would otherwise shrink by side / 100.
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    p.scale(side / 100.0, side / 100.0);
    it->second(p, color);
    p.restore();
    return true;
}

}  // namespace platform::ui
