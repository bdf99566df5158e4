// Images, fonts, the QPainter canvas and the tree renderer.
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include <cstring>
#include "platform/foundation/Sandbox.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/QtSupport.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform::ui {

// ---------------------------------------------------------------- Qt set-up

void ensureGui() {
    static std::once_flag once;
    // Threads that arrive while the set-up runs wait for it to end, so on return the fonts are
    // registered for every caller.
    std::call_once(once, [] {
        if (!QGuiApplication::instance()) {
            // A platform chosen in the environment wins; offscreen is set only when none of the
            // three variables exists. It has to be set before the application object is built,
            // which reads it.
            if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
                !std::getenv("WAYLAND_DISPLAY")) {
                setenv("QT_QPA_PLATFORM", "offscreen", 1);
            }
            // QGuiApplication keeps references to argc and argv, so these must outlive this
            // lambda; hence static.
            static int argc = 1;
            static char name[] = "vududadoro";
            static char* argv[] = {name, nullptr};
            new QGuiApplication(argc, argv);  // lives for the process
        }
        for (const char* f : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                              "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"}) {
            QFontDatabase::addApplicationFont(QString::fromUtf8(f));
        }
    });
}

// ---------------------------------------------------------------- fonts

Font::Font(std::string n, double size) : name(std::move(n)), pointSize(size) {
    bold = fontFaceFor(name).bold;
}

// Looks the name up without regard to case. A table hit sets the third field to true; another name
// falls back to the same family with that field false, and is bold when it contains "bold", so
// "Georgia-Bold" gives a bold face.
FontFace fontFaceFor(const std::string& name) {
    std::string k;
    for (char c : name) k += char(std::tolower(static_cast<unsigned char>(c)));
    struct Row {
        const char* name;
        bool bold;
    };
    // The application's font names and the face each one uses.
    static const Row table[] = {
        {"helveticaneue", false},
        {"helveticaneue-bold", true},
        {"helveticaneue-medium", true},
        {"helveticaneue-light", false},
        {"helvetica", false},
        {"helvetica-bold", true},
        {"system", false},
        {"system-bold", true},
        {".sfui-regular", false},
        {".sfui-bold", true},
        {"arial", false},
        {"arial-boldmt", true},
    };
    for (auto& r : table) {
        if (k == r.name) return FontFace{"DejaVu Sans", r.bold, true};
    }
    bool bold = k.find("bold") != std::string::npos;
    return FontFace{"DejaVu Sans", bold, false};
}

QFont toQFont(const Font& f) {
    ensureGui();
    FontFace face = fontFaceFor(f.name);
    QFont q(QString::fromStdString(face.family));
    // DejaVu Sans runs wider than the iOS faces; a slightly smaller pixel
    // size keeps texts inside the controls laid out for them.
    q.setPixelSize(1);
    // This replaces the pixel size set just above. pixelFont in turn overrides it with a pixel
    // size, so the point size counts only for callers that use toQFont directly.
    q.setPointSizeF(std::max(1.0, f.pointSize * 0.92));
    q.setBold(f.bold || face.bold);
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setStyleStrategy(QFont::PreferAntialias);
    return q;
}

// Point sizes are used as pixel sizes at scale 1: one point, one pixel.
static QFont pixelFont(const Font& f) {
    QFont q = toQFont(f);
    // setPixelSize takes whole pixels, so 17 points become 15.64 and then 16. The lower limit of 1
    // matters because Qt rejects a size of zero or less.
    q.setPixelSize(std::max(1, int(std::lround(std::max(1.0, f.pointSize * 0.92)))));
    return q;
}

static QFont pixelFontF(const Font& f) {
    return pixelFont(f);
}

// Lines advance by the platform's line height for the size (about 1.2 x the
// point size), so a text of n lines takes the height laid out for it.
static double lineStep(const Font& f, const QFontMetricsF& m) {
    // At 17 points the floor is 20.4; a font whose own spacing is larger keeps that spacing.
    // Measuring and drawing both use this step and must go on doing so, or measured heights no
    // longer match the drawn text.
    return std::max(m.lineSpacing(), f.pointSize * 1.2);
}

double lineHeight(const Font& f) {
    ensureGui();
    QFontMetricsF m(pixelFontF(f), nullptr);
    return lineStep(f, m);
}

// The width a line needs so that the line breaker keeps it whole: its
// advance plus the ink of its last glyph past that advance (a negative right
// bearing, as on "K" or "L"), which the breaker counts against the line width.
static double lineWidth(const QString& line, double advance, const QFontMetricsF& m) {
    // back() must not be called on an empty string, which blank lines produce.
    if (line.isEmpty()) return advance;
    // A right bearing of -0.5 adds 0.5 to the width; a positive bearing adds nothing.
    return advance + std::max(0.0, -m.rightBearing(line.back()));
}

// Lays `text` out in lines (newlines always break; wrapping at maxWidth).
// Each line comes with the width it needs (lineWidth), so a box as wide as
// the widest line lays the text out again in the same lines.
static std::vector<std::pair<QString, double>> layoutLines(const QString& text, const QFont& qf,
                                                           double maxWidth, int maxLines) {
    std::vector<std::pair<QString, double>> out;
    QFontMetricsF m(qf, nullptr);
    const QStringList paras = text.split(QLatin1Char('\n'));
    for (const QString& para : paras) {
        // A maxWidth of zero or less means no wrapping. An empty paragraph still yields a line, so
        // "a\n\nb" takes up three.
        if (maxWidth <= 0 || para.isEmpty()) {
            out.push_back({para, lineWidth(para, m.horizontalAdvance(para), m)});
        } else {
            QTextLayout tl(para, qf);
            QTextOption opt;
            opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            tl.setTextOption(opt);
            tl.beginLayout();
            for (;;) {
                QTextLine line = tl.createLine();
                if (!line.isValid()) break;
                // Setting the width is what decides where the line ends, so it has to come before
                // textStart and textLength are read. The next createLine carries on from there and
                // turns invalid once the paragraph is used up.
                line.setLineWidth(maxWidth);
                QString s = para.mid(line.textStart(), line.textLength());
                while (s.endsWith(QLatin1Char(' '))) s.chop(1);
                out.push_back({s, lineWidth(s, line.naturalTextWidth(), m)});
            }
            tl.endLayout();
        }
        // Stops after the paragraph that reaches the limit. That paragraph may have wrapped past
        // it, which is why the list is cut to size below. A maxLines of 0 means no limit.
        if (maxLines > 0 && int(out.size()) >= maxLines) break;
    }
    if (maxLines > 0 && int(out.size()) > maxLines) out.resize(size_t(maxLines));
    return out;
}

// Gives the widest line and the line count times the step, both rounded up: two lines at a step of
// 20.4 need 40.8 and return 41. Empty text still has the height of one line. The font and line
// breaking are those drawText uses, so a box of this size fits the text.
Size measureText(const std::string& text, const Font& font, double maxWidth, int lines) {
    ensureGui();
    QFont qf = pixelFontF(font);
    auto ls = layoutLines(QString::fromStdString(text), qf, maxWidth, lines);
    double w = 0;
    for (auto& l : ls) w = std::max(w, l.second);
    QFontMetricsF m(qf, nullptr);
    double lh = lineStep(font, m);
    return Size(std::ceil(w), std::ceil(lh * double(std::max<size_t>(1, ls.size()))));
}

// ---------------------------------------------------------------- paths

Path& Path::moveTo(Point p) {
    els_.push_back({Op::Move, {p, {}, {}}});
    return *this;
}
Path& Path::lineTo(Point p) {
    els_.push_back({Op::Line, {p, {}, {}}});
    return *this;
}
Path& Path::curveTo(Point c1, Point c2, Point end) {
    els_.push_back({Op::Cubic, {c1, c2, end}});
    return *this;
}
Path& Path::quadTo(Point c, Point end) {
    els_.push_back({Op::Quad, {c, end, {}}});
    return *this;
}
Path& Path::close() {
    els_.push_back({Op::Close, {}});
    return *this;
}
Path& Path::addRect(const Rect& r) {
    return moveTo({r.minX(), r.minY()})
        .lineTo({r.maxX(), r.minY()})
        .lineTo({r.maxX(), r.maxY()})
        .lineTo({r.minX(), r.maxY()})
        .close();
}
Path& Path::addRoundedRect(const Rect& r, double rad) {
    // The radius is held to half the shorter side, so opposite corners never overlap: a 100 by 4
    // rectangle asked for radius 10 gets 2. A result of zero or less falls back to a plain
    // rectangle.
    rad = std::min({rad, r.width() / 2, r.height() / 2});
    if (rad <= 0) return addRect(r);
    // 0.5523 times the radius is the usual control point distance at which one cubic curve
    // approximates a quarter circle. The outline runs from the top edge through the right, bottom
    // and left edges.
    const double k = 0.5523 * rad;
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    moveTo({x0 + rad, y0});
    lineTo({x1 - rad, y0});
    curveTo({x1 - rad + k, y0}, {x1, y0 + rad - k}, {x1, y0 + rad});
    lineTo({x1, y1 - rad});
    curveTo({x1, y1 - rad + k}, {x1 - rad + k, y1}, {x1 - rad, y1});
    lineTo({x0 + rad, y1});
    curveTo({x0 + rad - k, y1}, {x0, y1 - rad + k}, {x0, y1 - rad});
    lineTo({x0, y0 + rad});
    curveTo({x0, y0 + rad - k}, {x0 + rad - k, y0}, {x0 + rad, y0});
    return close();
}
Path& Path::addEllipse(const Rect& r) {
    double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
    // The same quarter circle constant, scaled by each half axis: four curves that start and end
    // at the rightmost point.
    const double k = 0.5523;
    moveTo({cx + rx, cy});
    curveTo({cx + rx, cy + ry * k}, {cx + rx * k, cy + ry}, {cx, cy + ry});
    curveTo({cx - rx * k, cy + ry}, {cx - rx, cy + ry * k}, {cx - rx, cy});
    curveTo({cx - rx, cy - ry * k}, {cx - rx * k, cy - ry}, {cx, cy - ry});
    curveTo({cx + rx * k, cy - ry}, {cx + rx, cy - ry * k}, {cx + rx, cy});
    return close();
}
Path& Path::addArc(Point c, double radius, double a0, double a1) {
    // The arc is approximated by straight segments of at most π/16 each, so a full turn uses 32.
    // The minimum of 2 keeps very short arcs from collapsing to one segment. Angles are in
    // radians, and a1 below a0 runs the other way.
    int n = std::max(2, int(std::ceil(std::fabs(a1 - a0) / (M_PI / 16))));
    for (int i = 0; i <= n; ++i) {
        double a = a0 + (a1 - a0) * i / n;
        Point p(c.x + radius * std::cos(a), c.y + radius * std::sin(a));
        // On an unfinished subpath the arc is joined by a line from the current point to its
        // start; only an empty or just closed path begins a new one.
        if (i == 0 && (els_.empty() || els_.back().op == Op::Close))
            moveTo(p);
        else
            lineTo(p);
    }
    return *this;
}
Path Path::transformed(const AffineTransform& t) const {
    Path out = *this;
    for (auto& e : out.els_) {
        // All three point slots are transformed whatever the operation; slots the operation
        // doesn't use are ignored by toQPath.
        for (auto& p : e.p) p = t.apply(p);
    }
    return out;
}

// The slots read here must match those the Path builders fill: a quad has its control point in
// slot 0 and its end in slot 1, a cubic has its end in slot 2.
QPainterPath toQPath(const Path& p) {
    QPainterPath q;
    for (auto& e : p.elements()) {
        switch (e.op) {
            case Path::Op::Move:
                q.moveTo(e.p[0].x, e.p[0].y);
                break;
            case Path::Op::Line:
                q.lineTo(e.p[0].x, e.p[0].y);
                break;
            case Path::Op::Cubic:
                q.cubicTo(e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
                break;
            case Path::Op::Quad:
                q.quadTo(e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y);
                break;
            case Path::Op::Close:
                q.closeSubpath();
                break;
        }
    }
    return q;
}

// ---------------------------------------------------------------- images

Image imageFromQImage(QImage img, double scale) {
    if (img.isNull()) return Image();
    auto impl = std::make_shared<Image::Impl>();
    // Image::Impl is kept in this one format, which drawImage and the other readers rely on.
    // Images from outside that may have another format should come through here.
    impl->image = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // size() divides by the scale, so zero or a negative value is replaced by 1.
    impl->scale = scale > 0 ? scale : 1.0;
    return Image(impl);
}

// Takes raw rows of the given format. A bpr of 0 means tightly packed rows, so 10 pixels of RGB8
// give 30 bytes; a stride shorter than the pixels need returns an empty image, as does a side over
// 32768.
Image Image::fromPixels(const void* data, int w, int h, PixelFormat fmt, size_t bpr, double scale) {
    if (!data || w <= 0 || h <= 0 || w > 32768 || h > 32768) return Image();
    int bpp = fmt == PixelFormat::RGB8 ? 3 : (fmt == PixelFormat::Gray8 ? 1 : 4);
    if (bpr == 0) bpr = size_t(w) * size_t(bpp);
    if (bpr < size_t(w) * size_t(bpp)) return Image();
    QImage::Format qf = QImage::Format_RGBA8888;
    switch (fmt) {
        case PixelFormat::RGBA8:
            qf = QImage::Format_RGBA8888;
            break;
        case PixelFormat::BGRA8:
            qf = QImage::Format_ARGB32;
            break;  // B,G,R,A bytes on little-endian
        case PixelFormat::RGB8:
            qf = QImage::Format_RGB888;
            break;
        case PixelFormat::Gray8:
            qf = QImage::Format_Grayscale8;
            break;
    }
    QImage view(static_cast<const uchar*>(data), w, h, qsizetype(bpr), qf);
    // `view` only borrows the caller's memory. The deep copy gives the image its own pixels, so
    // the caller may free or reuse `data` once this returns.
    return imageFromQImage(view.copy(), scale);
}

// Unlike fromPixels, this shares the caller's pixels. `owner` must keep `data` alive, and the
// bytes should not change while an image still uses them. Every alpha byte has to be 255, since
// the format is taken as premultiplied without a check.
Image Image::wrapOpaqueBGRA(std::shared_ptr<const void> owner, const void* data, int w, int h, size_t bpr) {
    if (!owner || !data || w <= 0 || h <= 0 || w > 32768 || h > 32768) return Image();
    if (bpr == 0) bpr = size_t(w) * 4;
    if (bpr < size_t(w) * 4) return Image();
    // Opaque B,G,R,A bytes read the same as premultiplied ARGB32 on little-endian: nothing is converted.
    auto* keep = new std::shared_ptr<const void>(std::move(owner));
    // The heap-allocated shared_ptr is the cleanup argument: Qt calls the function when the last
    // QImage using this memory goes away, and that releases the hold on the owner.
    QImage view(static_cast<const uchar*>(data), w, h, qsizetype(bpr), QImage::Format_ARGB32_Premultiplied,
                [](void* info) { delete static_cast<std::shared_ptr<const void>*>(info); }, keep);
    // A QImage that could not be created never runs the cleanup function, so the holder is deleted
    // here.
    if (view.isNull()) {
        delete keep;
        return Image();
    }
    auto impl = std::make_shared<Image::Impl>();
    impl->image = std::move(view);
    return Image(impl);
}

// A bad size or a failed allocation leaves impl_ null, and the methods below then return a null
// pointer, 0 or an empty image. QImage does not initialise its memory, so the caller has to write
// every pixel, alpha included.
ImageBuffer::ImageBuffer(int w, int h) {
    if (w <= 0 || h <= 0 || w > 32768 || h > 32768) return;
    auto impl = std::make_shared<Image::Impl>();
    // Opaque BGRA bytes are the same in the premultiplied format the
    // images keep, so nothing is converted later.
    impl->image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    if (impl->image.isNull()) return;
    impl_ = std::move(impl);
}

std::uint8_t* ImageBuffer::pixels() {
    return impl_ ? impl_->image.bits() : nullptr;
}

std::size_t ImageBuffer::bytesPerRow() const {
    // The row length is the one QImage chose; writers should step by it instead of assuming width
    // times 4.
    return impl_ ? static_cast<std::size_t>(impl_->image.bytesPerLine()) : 0;
}

Image ImageBuffer::toImage(double scale) {
    if (!impl_) return Image();
    // The scale is set before the pixels pass to the image, which takes them over without a copy.
    impl_->scale = scale > 0 ? scale : 1.0;
    return Image(std::move(impl_));
}

Image Image::fromFile(const std::filesystem::path& path) {
    ensureGui();
    QImage img;
    if (!img.load(QString::fromStdString(path.string()))) return Image();
    return imageFromQImage(std::move(img));
}

Image Image::fromEncoded(const std::vector<std::uint8_t>& bytes) {
    ensureGui();
    QImage img;
    if (bytes.empty() || !img.loadFromData(bytes.data(), int(bytes.size()))) return Image();
    return imageFromQImage(std::move(img));
}

Image Image::named(const std::string& name) {
    std::filesystem::path dir = platform::sandbox::resourceDirectory() / "icons";
    // PNG is tried before JPG. A file that exists but cannot be decoded does not end the search:
    // the next extension is tried, and finally the built-in symbols.
    for (const char* ext : {".png", ".jpg"}) {
        std::error_code ec;
        auto p = dir / (name + ext);
        if (std::filesystem::exists(p, ec)) {
            Image i = fromFile(p);
            if (!i.isNull()) return i;
        }
    }
    return systemImage(name);
}

Image Image::systemImage(const std::string& name, double pointSize, Color color) {
    ensureGui();
    if (!isKnownSymbol(name)) return Image();
    // Three pixels per point: a symbol of 20 points becomes 60 by 60 pixels, and size() still
    // reports 20 by 20.
    const double scale = 3.0;
    int px = std::max(1, int(std::lround(pointSize * scale)));
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The painter lives in its own block because it must finish before the image is moved away
        // below.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        drawSymbol(p, name, QRectF(0, 0, px, px), toQColor(color));
    }
    auto impl = std::make_shared<Image::Impl>();
    impl->image = std::move(img);
    impl->scale = scale;
    // With the template flag and the symbol name set, drawImage can redraw the symbol in a tint at
    // whatever size is needed; the bitmap serves the untinted case and pixel access.
    impl->isTemplate = true;
    impl->symbol = name;
    return Image(impl);
}

Image Image::filled(Size s, Color c, double scale) {
    // Sizes that round to zero become one pixel, so the result has something to draw.
    int w = std::max(1, int(std::lround(s.width * scale))),
        h = std::max(1, int(std::lround(s.height * scale)));
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(toQColor(c));
    return imageFromQImage(std::move(img), scale);
}

Image Image::scaled(int w, int h) const {
    if (!impl_ || w <= 0 || h <= 0 || w > 32768 || h > 32768) return Image();
    // The copy keeps scale, template flag and symbol, and only the pixels change. The size in
    // points therefore follows the pixels: 60 pixels at scale 3 are 20 points, and scaled to 120
    // they are 40.
    auto copy = std::make_shared<Impl>(*impl_);
    copy->image = impl_->image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return Image(copy);
}

Image Image::scaledToFit(int maxPixels) const {
    if (!impl_ || maxPixels <= 0) return Image();
    int w = pixelWidth(), h = pixelHeight();
    if (w <= maxPixels && h <= maxPixels) return *this;
    // The longer side becomes maxPixels and the other follows: 4000 by 3000 with a limit of 1000
    // gives k = 0.25 and 1000 by 750. Images already within the limit are returned as they are,
    // never enlarged.
    double k = double(maxPixels) / std::max(w, h);
    return scaled(std::max(1, int(std::lround(w * k))), std::max(1, int(std::lround(h * k))));
}

int Image::pixelWidth() const {
    return impl_ ? impl_->image.width() : 0;
}
int Image::pixelHeight() const {
    return impl_ ? impl_->image.height() : 0;
}
double Image::scale() const {
    return impl_ ? impl_->scale : 1.0;
}
Size Image::size() const {
    if (!impl_) return {};
    return Size(impl_->image.width() / impl_->scale, impl_->image.height() / impl_->scale);
}
bool Image::isTemplate() const {
    return impl_ && impl_->isTemplate;
}
std::string Image::symbolName() const {
    return impl_ ? impl_->symbol : std::string();
}
Image Image::withTemplate(bool t) const {
    if (!impl_) return {};
    // Other Image values may share this Impl, so the flag is changed on a copy. QImage shares its
    // pixels until one side writes, which keeps the copy cheap.
    auto copy = std::make_shared<Impl>(*impl_);
    copy->isTemplate = t;
    return Image(copy);
}
std::vector<std::uint8_t> Image::rgbaBytes() const {
    if (!impl_) return {};
    // The stored pixels are premultiplied; the conversion divides the alpha out again. Copying row
    // by row makes the result tightly packed, width times 4 bytes a row, whatever stride the
    // QImage has.
    QImage c = impl_->image.convertToFormat(QImage::Format_RGBA8888);
    std::vector<std::uint8_t> out(size_t(c.width()) * size_t(c.height()) * 4);
    for (int y = 0; y < c.height(); ++y) {
        std::copy_n(c.constScanLine(y), size_t(c.width()) * 4,
                    out.data() + size_t(y) * size_t(c.width()) * 4);
    }
    return out;
}
Color Image::pixel(int x, int y) const {
    if (!impl_ || x < 0 || y < 0 || x >= impl_->image.width() || y >= impl_->image.height()) return {};
    QColor c = impl_->image.pixelColor(x, y);
    return Color(float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF()));
}
bool Image::savePng(const std::filesystem::path& path) const {
    if (!impl_) return false;
    return impl_->image.save(QString::fromStdString(path.string()), "PNG");
}

// ---------------------------------------------------------------- canvas

void PainterCanvas::fillPath(const Path& p, const Color& c) {
    if (c.isClear()) return;
    p_.fillPath(toQPath(p), toQColor(c));
}

void PainterCanvas::strokePath(const Path& p, const Color& c, double width) {
    if (c.isClear() || width <= 0) return;
    QPen pen(toQColor(c), width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p_.strokePath(toQPath(p), pen);
}

// There are three ways to draw: a tinted symbol as vectors, another tinted template as a coloured
// mask, and the rest as plain pixels. A template without a tint takes the last way and shows its
// own colours.
void PainterCanvas::drawImage(const Image& img, const Rect& dest, const Color* tint) {
    if (img.isNull() || dest.isEmpty()) return;
    const QImage& src = img.impl()->image;
    if (img.isTemplate() && tint) {
        if (!img.symbolName().empty()) {
            // Symbols are redrawn as vectors at the destination size.
            p_.save();
            drawSymbol(p_, img.symbolName(), toQRect(dest), toQColor(*tint));
            p_.restore();
            return;
        }
        QImage mask(src.size(), QImage::Format_ARGB32_Premultiplied);
        // The mask starts as a solid block of the tint, and DestinationIn then keeps it only as
        // far as the source is opaque. The source's colours play no part, just its alpha.
        mask.fill(toQColor(*tint));
        {
            // This painter must end before `mask` is drawn, hence the block.
            QPainter mp(&mask);
            mp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            mp.drawImage(0, 0, src);
        }
        p_.drawImage(toQRect(dest), mask);
        return;
    }
    p_.save();
    p_.setRenderHint(QPainter::SmoothPixmapTransform);
    p_.drawImage(toQRect(dest), src);
    p_.restore();
}

// `s` shortened until it fits `width` with an ellipsis after it: the sign that text was left out.
static QString withEllipsis(QString s, const QFontMetricsF& m, double width) {
    const QString mark(QChar(0x2026));
    while (s.endsWith(QLatin1Char(' '))) s.chop(1);
    // Drops one character at a time until the rest plus the mark fits, with half a pixel of
    // tolerance. If nothing fits, the mark is returned alone, even when it is wider than `width`.
    while (!s.isEmpty() && m.horizontalAdvance(s + mark) > width + 0.5) {
        s.chop(1);
        while (s.endsWith(QLatin1Char(' '))) s.chop(1);
    }
    return s + mark;
}

// Every text of the views is drawn here. A text that needs more lines than `lines` allows (a
// single-line label narrower than its text, a word wider than the box) is never cut silently:
// its last line shown ends in an ellipsis.
void PainterCanvas::drawText(const std::string& utf8, const Rect& box, const Font& font, const Color& c,
                             TextAlignment align, int lines) {
    if (utf8.empty() || c.isClear()) return;
    QFont qf = pixelFontF(font);
    // The limit passed is 0, not `lines`, so the whole text is laid out and an overflow can be
    // noticed.
    auto ls = layoutLines(QString::fromStdString(utf8), qf, box.width(), 0);
    QFontMetricsF m(qf, nullptr);
    if (lines > 0 && ls.size() > size_t(lines)) {
        QString rest = ls[size_t(lines) - 1].first;
        // The last allowed line is joined with everything after it before being shortened, so it
        // fills the box instead of stopping at its old word break. With lines = 1 and a text
        // broken into "Hello", "big" and "world", the shortening starts from "Hello big world".
        for (size_t i = size_t(lines); i < ls.size(); ++i) rest += QLatin1Char(' ') + ls[i].first;
        ls.resize(size_t(lines));
        QString shown = withEllipsis(rest, m, box.width());
        ls.back() = {shown, lineWidth(shown, m.horizontalAdvance(shown), m)};
    }
    double lh = lineStep(font, m);
    double total = lh * double(ls.size());
    // The block of lines is centred vertically. When it is taller than the box it sticks out
    // equally at both ends: 40.8 in a box of 40 starts 0.4 above the top.
    double y = box.minY() + (box.height() - total) / 2;
    p_.save();
    p_.setFont(qf);
    p_.setPen(toQColor(c));
    for (size_t i = 0; i < ls.size(); ++i) {
        QString s = ls[i].first;
        double w = ls[i].second;
        bool last = i + 1 == ls.size();
        // A line whose advance fits stays whole (its last glyph's ink may reach a little past it).
        if (lines > 0 && last && w > box.width() + 0.5 && m.horizontalAdvance(s) > box.width() + 0.5) {
            // This still applies to a box without width, where layoutLines does not wrap.
            s = withEllipsis(s, m, box.width());
            w = lineWidth(s, m.horizontalAdvance(s), m);
        }
        double x = box.minX();
        if (align == TextAlignment::Center)
            x = box.minX() + (box.width() - w) / 2;
        else if (align == TextAlignment::Right)
            x = box.maxX() - w;
        // Qt takes the baseline, not the top. The glyph height is centred in the line step first,
        // then the ascent leads down to the baseline.
        p_.drawText(QPointF(x, y + (lh - m.height()) / 2 + m.ascent()), s);
        y += lh;
    }
    p_.restore();
}

// ---------------------------------------------------------------- tree renderer

void renderViewTree(View& v, Canvas& c);

// Draws back to front: background, the view's own content, subviews, then the border. A hidden or
// fully transparent view drops its whole subtree.
void renderViewTree(View& v, Canvas& c) {
    if (v.isHidden() || v.alpha() <= 0.0) return;
    c.save();
    // Opacity multiplies down the tree, so a view at 0.5 inside another at 0.5 is drawn at 0.25.
    // It applies to each drawing call, not to the finished group, so overlapping parts show
    // through one another.
    if (v.alpha() < 1.0) c.multiplyAlpha(v.alpha());
    Rect b = v.bounds();
    Rect local(0, 0, b.width(), b.height());
    Path shape;
    shape.addRoundedRect(local.offsetBy(b.x(), b.y()), v.cornerRadius());
    // In bounds coordinates: the origin is bounds.origin.
    if (!v.backgroundColor().isClear()) c.fillPath(shape, v.backgroundColor());
    // Clipping covers the view's own drawing too (masksToBounds).
    if (v.clipsToBounds()) c.clip(shape);
    // The inner save keeps state changed by draw, such as a clip or transform, from leaking into
    // the subviews and border. The clip set above lies outside it and so stays in force for them.
    c.save();
    v.draw(c, b);
    v.drawCount_ += 1;
    v.needsDisplay_ = false;
    c.restore();
    for (auto& s : v.subviewsInDrawingOrder()) {
        if (s->isHidden() || s->alpha() <= 0.0) continue;
        c.save();
        // Maps the subview's bounds coordinates to this view's, so the recursive call can draw in
        // its own coordinates.
        c.concat(s->transformToSuperview());
        renderViewTree(*s, c);
        c.restore();
    }
    if (v.borderWidth() > 0 && !v.borderColor().isClear()) {
        // The border is drawn inside the bounds, above the content.
        double w = v.borderWidth();
        // A stroke is centred on its path, so the path is inset by half the width. With w = 2 and
        // a corner radius of 8, it lies 1 inside with radius 7, and the stroke's outer edge meets
        // the bounds.
        Rect in = Rect(b.x() + w / 2, b.y() + w / 2, b.width() - w, b.height() - w);
        Path bp;
        bp.addRoundedRect(in, std::max(0.0, v.cornerRadius() - w / 2));
        c.strokePath(bp, v.borderColor(), w);
    }
    c.restore();
}

Image renderToImage(View& v, double scale) {
    ensureGui();
    // Layout has to run before the bounds and subviews are read, since the renderer itself does
    // none.
    v.layoutIfNeeded();
    Rect b = v.bounds();
    // A view of 100 by 50 at scale 2 gives 200 by 100 pixels; the scale is passed on at the end,
    // so the image still measures 100 by 50 points.
    int w = std::max(1, int(std::lround(b.width() * scale))),
        h = std::max(1, int(std::lround(b.height() * scale)));
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(scale, scale);
        // Coming after scale, this shift is in points. It puts the bounds origin at pixel (0, 0),
        // which matters for a view whose bounds do not start at zero.
        p.translate(-b.x(), -b.y());
        PainterCanvas c(p);
        renderViewTree(v, c);
    }
    return imageFromQImage(std::move(img), scale);
}

// Draws straight into the caller's memory, which must stay valid for the call and hold height rows
// of bytesPerRow bytes. Everything there before is overwritten by the background.
void drawIntoBgrx(std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow, const Color& background,
                  const std::function<void(Canvas&)>& draw) {
    ensureGui();
    if (!pixels || width <= 0 || height <= 0) return;
    // RGB32 is 0xffRRGGBB a pixel: blue, green, red, 255 in memory.
    QImage img(pixels, width, height, static_cast<qsizetype>(bytesPerRow), QImage::Format_RGB32);
    img.fill(toQColor(background));
    // Declared after `img`, so it is destroyed first; a QPainter must not outlive the image it
    // paints on.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    PainterCanvas c(p);
    if (draw) draw(c);
}

bool renderToPng(View& v, const std::string& path, double scale) {
    return renderToImage(v, scale).savePng(path);
}

Image drawImageContext(int pixelWidth, int pixelHeight, const std::function<void(Canvas&)>& draw) {
    ensureGui();
    // The product is computed in double because two large ints could overflow. The ceiling is
    // 134217728 pixels, whatever the shape.
    if (pixelWidth <= 0 || pixelHeight <= 0 || double(pixelWidth) * pixelHeight > 128.0 * 1024 * 1024) return {};
    QImage img(pixelWidth, pixelHeight, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return {};
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        PainterCanvas c(p);
        if (draw) draw(c);
    }
    // Scale 1.0 makes points and pixels the same here, so `draw` works in pixel coordinates.
    return imageFromQImage(std::move(img), 1.0);
}

}  // namespace platform::ui
