// PDF documents (PDFKit's PDFDocument): open a file, the pages' sizes in
// points, a page rendered to an image. Parsing is poppler's; a file that is
// no PDF, or one locked by a password, gives no document.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace platform::pdf {

class PdfDocument {
  public:
    ~PdfDocument();
    PdfDocument(PdfDocument&&) noexcept;
    PdfDocument& operator=(PdfDocument&&) noexcept;

    static std::optional<PdfDocument> open(const std::filesystem::path& file);
    static std::optional<PdfDocument> fromData(const std::uint8_t* bytes, std::size_t size);

    int pageCount() const;
    // The page's size in points (nullopt for a page number outside 0 .. count - 1).
    std::optional<ui::Size> pageSize(int page) const;
    // The page at `scale` pixels per point on white; a null image on failure or
    // when the result would exceed `maxPixels`.
    ui::Image render(int page, double scale, long long maxPixels = 64LL * 1024 * 1024) const;

  private:
    struct Impl;
    explicit PdfDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::pdf
