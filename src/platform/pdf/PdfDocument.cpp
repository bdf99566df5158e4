/*
 * Loads PDF data through poppler and renders its pages. open reads the file and hands the bytes to
 * fromData, which refuses locked or empty documents. render asks pageSize, and that asks
 * pageCount, so a moved-from object or a bad page number is caught before poppler is asked for a
 * page.
 */
#include "platform/pdf/PdfDocument.h"

#include <poppler-qt6.h>

#include <QByteArray>
#include <QImage>

#include "platform/foundation/Files.h"

namespace platform::pdf {

struct PdfDocument::Impl {
    QByteArray bytes;  // poppler reads from it for the document's whole life
    // Declared after bytes so that it is destroyed first, while the data it reads still exists.
    std::unique_ptr<Poppler::Document> doc;
};

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfDocument::~PdfDocument() = default;
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;

std::optional<PdfDocument> PdfDocument::fromData(const std::uint8_t* bytes, std::size_t size) {
    if (!bytes || size < 8 || size > std::size_t(512) * 1024 * 1024) return std::nullopt;
    auto impl = std::make_unique<Impl>();
    // A deep copy, so the caller's buffer may go as soon as this returns.
    impl->bytes = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size));
    impl->doc = Poppler::Document::loadFromData(impl->bytes);
    if (!impl->doc || impl->doc->isLocked() || impl->doc->numPages() <= 0) return std::nullopt;
    impl->doc->setRenderHint(Poppler::Document::Antialiasing, true);
    impl->doc->setRenderHint(Poppler::Document::TextAntialiasing, true);
    return PdfDocument(std::move(impl));
}

std::optional<PdfDocument> PdfDocument::open(const std::filesystem::path& file) {
    // The same 512 MiB limit as in fromData, applied while reading.
    auto data = files::readAll(file, std::size_t(512) * 1024 * 1024);
    if (!data) return std::nullopt;
    return fromData(data->data(), data->size());
}

int PdfDocument::pageCount() const {
    return impl_ && impl_->doc ? impl_->doc->numPages() : 0;
}

std::optional<ui::Size> PdfDocument::pageSize(int page) const {
    if (page < 0 || page >= pageCount()) return std::nullopt;
    std::unique_ptr<Poppler::Page> p = impl_->doc->page(page);
    if (!p) return std::nullopt;
    QSizeF s = p->pageSizeF();
    return ui::Size(s.width(), s.height());
}

ui::Image PdfDocument::render(int page, double scale, long long maxPixels) const {
    auto size = pageSize(page);
    // Written as a negation so that a NaN scale fails too.
    if (!size || !(scale > 0)) return {};
    const double w = size->width * scale, h = size->height * scale;
    // Tested before rendering, so an oversized request never gets as far as an image.
    if (w < 1 || h < 1 || w * h > double(maxPixels)) return {};
    std::unique_ptr<Poppler::Page> p = impl_->doc->page(page);
    if (!p) return {};
    // A point is 1/72 inch, so 72 * scale dots per inch gives `scale` pixels per point: a 595 x
    // 842 page at scale 2 becomes 1190 x 1684.
    QImage img = p->renderToImage(72.0 * scale, 72.0 * scale);
    if (img.isNull()) return {};
    // Poppler's 32-bit images are B, G, R, A in memory on a little-endian machine: no conversion.
    if (img.format() != QImage::Format_ARGB32 && img.format() != QImage::Format_RGB32)
        img = img.convertToFormat(QImage::Format_ARGB32);
    return ui::Image::fromPixels(img.constBits(), img.width(), img.height(), ui::PixelFormat::BGRA8,
                                 std::size_t(img.bytesPerLine()), scale);
}

}  // namespace platform::pdf
