// Private to the ui library: the Qt side of images, fonts and drawing.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include "platform/ui/Canvas.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

namespace platform::ui {

struct Image::Impl {
    QImage image;  // ARGB32 premultiplied
    double scale = 1.0;
    bool isTemplate = false;
    std::string symbol;
};

// Makes sure a QGuiApplication exists (headless: the offscreen platform when
// no display is configured) and our fonts are registered.
void ensureGui();

inline QColor toQColor(const Color& c) {
    return QColor::fromRgbF(c.r, c.g, c.b, c.a);
}
QFont toQFont(const Font& f);
QPainterPath toQPath(const Path& p);
inline QRectF toQRect(const Rect& r) {
    return QRectF(r.x(), r.y(), r.width(), r.height());
}
inline QTransform toQTransform(const AffineTransform& t) {
    return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty);
}
Image imageFromQImage(QImage img, double scale = 1.0);

// A canvas over a QPainter.
class PainterCanvas : public Canvas {
  public:
    explicit PainterCanvas(QPainter& p) : p_(p) {}
    void save() override { p_.save(); }
    void restore() override { p_.restore(); }
    void concat(const AffineTransform& t) override { p_.setTransform(toQTransform(t), true); }
    void multiplyAlpha(double a) override { p_.setOpacity(p_.opacity() * a); }
    void clip(const Path& p) override { p_.setClipPath(toQPath(p), Qt::IntersectClip); }
    void fillPath(const Path& p, const Color& c) override;
    void strokePath(const Path& p, const Color& c, double width) override;
    void drawImage(const Image& img, const Rect& dest, const Color* tint) override;
    void drawText(const std::string& utf8, const Rect& box, const Font& font, const Color& c,
                  TextAlignment align, int lines) override;
    QPainter& painter() { return p_; }

  private:
    QPainter& p_;
};

// Draws the symbol `name` into `box` in `color`; false when unknown.
bool drawSymbol(QPainter& p, const std::string& name, const QRectF& box, const QColor& color);
bool isKnownSymbol(const std::string& name);

}  // namespace platform::ui
