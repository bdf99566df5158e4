// Drawing in points for View::draw(), without Qt in the interface.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace platform::ui {

// A vector path (UIBezierPath-like).
class Path {
  public:
    enum class Op { Move, Line, Cubic, Quad, Close };
    struct Element {
        Op op;
        Point p[3];
    };
    Path& moveTo(Point p);
    Path& lineTo(Point p);
    Path& curveTo(Point c1, Point c2, Point end);
    Path& quadTo(Point c, Point end);
    Path& close();
    Path& addRect(const Rect& r);
    Path& addRoundedRect(const Rect& r, double radius);
    Path& addEllipse(const Rect& r);
    // Arc around `c` from `a0` to `a1` (radians, clockwise on screen when a1 > a0).
    Path& addArc(Point c, double radius, double a0, double a1);
    Path transformed(const AffineTransform& t) const;
    const std::vector<Element>& elements() const { return els_; }
    bool isEmpty() const { return els_.empty(); }

  private:
    std::vector<Element> els_;
};

class Canvas {
  public:
    virtual ~Canvas() = default;
    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void concat(const AffineTransform& t) = 0;
    void translate(double dx, double dy) { concat(AffineTransform::makeTranslation(dx, dy)); }
    // Multiplies the opacity of what follows.
    virtual void multiplyAlpha(double a) = 0;
    virtual void clip(const Path& p) = 0;
    virtual void fillPath(const Path& p, const Color& c) = 0;
    virtual void strokePath(const Path& p, const Color& c, double width) = 0;
    void fillRect(const Rect& r, const Color& c) { fillPath(Path().addRect(r), c); }
    void fillRoundedRect(const Rect& r, double radius, const Color& c) {
        fillPath(Path().addRoundedRect(r, radius), c);
    }
    void strokeRoundedRect(const Rect& r, double radius, const Color& c, double w) {
        strokePath(Path().addRoundedRect(r, radius), c, w);
    }
    void fillEllipse(const Rect& r, const Color& c) { fillPath(Path().addEllipse(r), c); }
    void drawLine(Point a, Point b, const Color& c, double width) {
        strokePath(Path().moveTo(a).lineTo(b), c, width);
    }
    // Draws `img` into `dest` (points), smoothly scaled. A template image is
    // drawn as a mask in `tint`.
    virtual void drawImage(const Image& img, const Rect& dest, const Color* tint = nullptr) = 0;
    // Draws text wrapped to `box`'s width (`lines` 0 = any number of lines),
    // vertically centred in `box`.
    virtual void drawText(const std::string& utf8, const Rect& box, const Font& font, const Color& c,
                          TextAlignment align = TextAlignment::Left, int lines = 1) = 0;
};

}  // namespace platform::ui
