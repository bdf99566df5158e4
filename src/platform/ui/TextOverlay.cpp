/*
 * Paints one line of text directly into the caller's pixel buffer. The frame is checked first,
 * then the text is measured, the place callback turns that size into a rectangle, and a painter
 * draws through an image that wraps the buffer without copying it.
 */
#include "platform/ui/TextOverlay.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <cmath>

#include "platform/ui/QtSupport.h"

namespace platform::ui {

void ensureTextOverlay() { ensureGui(); }

bool drawTextOnFrame(std::uint8_t* bgrx, int width, int height, std::size_t bytesPerRow, const std::string& text,
                     const Font& font, Color colour, const std::function<Rect(Size)>& place) {
    if (!bgrx || width <= 0 || height <= 0 || bytesPerRow < static_cast<std::size_t>(width) * 4) return false;
    if (text.empty()) return true;
    // One point, one pixel: the frame is drawn at scale 1.
    QFont qf = toQFont(font);
    // Scales points to pixels and rounds, keeping at least 1 because Qt needs a positive pixel
    // size: 17 points gives 15.64, so 16 pixels.
    qf.setPixelSize(std::max(1, static_cast<int>(std::lround(std::max(1.0, font.pointSize * 0.92)))));
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QFontMetricsF m(qf);
    // Rounded up to whole pixels, with a height of at least 1.2 times the point size: 20 points
    // reserves 24 or more.
    const Size size(std::ceil(m.horizontalAdvance(s)), std::ceil(std::max(m.lineSpacing(), font.pointSize * 1.2)));
    const Rect r = place(size);
    // Format_RGB32 is B, G, R, X in memory on this (little-endian) machine.
    QImage frame(bgrx, width, height, static_cast<qsizetype>(bytesPerRow), QImage::Format_RGB32);
    QPainter p(&frame);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(qf);
    p.setPen(QColor::fromRgbF(static_cast<float>(colour.r), static_cast<float>(colour.g), static_cast<float>(colour.b)));
    p.drawText(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height), Qt::AlignCenter | Qt::TextDontClip, s);
    p.end();
    return true;
}

}  // namespace platform::ui
