// Points, sizes, rectangles and affine transforms in points, as in CoreGraphics.
#pragma once

#include <algorithm>
#include <cmath>

namespace platform::ui {

// A plain value type with exact comparison: two points that differ by a rounding error are
// unequal.
struct Point {
    double x = 0, y = 0;
    constexpr Point() = default;
    constexpr Point(double px, double py) : x(px), y(py) {}
    constexpr Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    constexpr Point operator-(Point o) const { return {x - o.x, y - o.y}; }
    constexpr bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

struct Size {
    double width = 0, height = 0;
    constexpr Size() = default;
    constexpr Size(double w, double h) : width(w), height(h) {}
    constexpr bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    constexpr bool operator!=(const Size& o) const { return !(*this == o); }
};

// The order top, left, bottom, right matters for brace initialisation. Positive values shrink a
// Rect passed to inset(), negative ones grow it.
struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
};

// Width and height may be negative: the min/max accessors sort the two edges, so Rect(10, 0, -4,
// 5) spans x from 6 to 10 while x() still returns 10. Use minX() and minY() for the left and top
// edges.
struct Rect {
    Point origin;
    Size size;
    constexpr Rect() = default;
    constexpr Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}

    constexpr double x() const { return origin.x; }
    constexpr double y() const { return origin.y; }
    constexpr double width() const { return size.width; }
    constexpr double height() const { return size.height; }
    constexpr double minX() const { return std::min(origin.x, origin.x + size.width); }
    constexpr double minY() const { return std::min(origin.y, origin.y + size.height); }
    constexpr double maxX() const { return std::max(origin.x, origin.x + size.width); }
    constexpr double maxY() const { return std::max(origin.y, origin.y + size.height); }
    constexpr double midX() const { return origin.x + size.width / 2; }
    constexpr double midY() const { return origin.y + size.height / 2; }
    constexpr Point center() const { return {midX(), midY()}; }
    // Negative sizes count as empty too, which covers a rectangle inset past its middle.
    constexpr bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    // Half-open: the left and top edges are inside, the right and bottom ones are not. Two
    // rectangles that share an edge at x = 10 don't both claim a point on it.
    constexpr bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    // The result isn't clamped: a width of 10 with dx = 6 becomes -2.
    constexpr Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    constexpr Rect offsetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }
    // Insets {1, 2, 3, 4} turn (0, 0, 20, 20) into (2, 1, 14, 16).
    constexpr Rect inset(const EdgeInsets& e) const {
        return {origin.x + e.left, origin.y + e.top, size.width - e.left - e.right,
                size.height - e.top - e.bottom};
    }
    constexpr bool intersects(const Rect& o) const {
        return minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
    }
    constexpr Rect intersection(const Rect& o) const {
        double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        // Without a shared area, touching edges included, the result is the default Rect at (0,
        // 0), so its origin says nothing about where the inputs lay.
        if (x1 <= x0 || y1 <= y0) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    constexpr bool operator==(const Rect& o) const { return origin == o.origin && size == o.size; }
    constexpr bool operator!=(const Rect& o) const { return !(*this == o); }
};

// x' = a*x + c*y + tx ; y' = b*x + d*y + ty  (CGAffineTransform).
struct AffineTransform {
    // The defaults form the identity, which identity() relies on when it returns {}.
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr AffineTransform identity() { return {}; }
    static AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // A positive angle turns the x axis towards the y axis; -pi/2 gives {0, -1, 1, 0, 0, 0}, which
    // sends (1, 0) to (0, -1).
    static AffineTransform makeRotation(double radians) {
        double cs = std::cos(radians), sn = std::sin(radians);
        // Snap exact quarter turns so -pi/2 gives clean 0/1 entries.
        if (std::fabs(cs) < 1e-12) cs = 0;
        if (std::fabs(sn) < 1e-12) sn = 0;
        return {cs, sn, -sn, cs, 0, 0};
    }
    static AffineTransform makeTranslation(double x, double y) { return {1, 0, 0, 1, x, y}; }

    // this followed by t (CGAffineTransformConcat(this, t)).
    constexpr AffineTransform concat(const AffineTransform& t) const {
        // Order matters: scale by 2 then translate by (10, 0) sends x = 1 to 12, the other way
        // round to 22.
        return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
                c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    // In these three helpers the new step acts on the point first and the existing transform
    // second, so makeScale(2, 2).translated(10, 0) has tx = 20.
    AffineTransform scaled(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }
    AffineTransform rotated(double radians) const { return makeRotation(radians).concat(*this); }
    AffineTransform translated(double x, double y) const { return makeTranslation(x, y).concat(*this); }
    constexpr Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    constexpr double determinant() const { return a * d - b * c; }
    constexpr bool isInvertible() const { return determinant() != 0; }
    constexpr AffineTransform inverted() const {
        double det = determinant();
        // A transform that flattens the plane has no inverse and comes back unchanged; check
        // isInvertible() first where that matters.
        if (det == 0) return *this;
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    constexpr bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    constexpr bool operator==(const AffineTransform& o) const {
        return a == o.a && b == o.b && c == o.c && d == o.d && tx == o.tx && ty == o.ty;
    }
    // The bounding box of `r` after the transform.
    Rect applyToRect(const Rect& r) const {
        // All four corners are needed because a rotation can make any of them the extreme one. A
        // turn by -pi/2 takes (0, 0, 4, 2) to (0, -4, 2, 4).
        Point p[4] = {apply({r.minX(), r.minY()}), apply({r.maxX(), r.minY()}), apply({r.minX(), r.maxY()}),
                      apply({r.maxX(), r.maxY()})};
        double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (auto& q : p) {
            x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }
};

}  // namespace platform::ui
