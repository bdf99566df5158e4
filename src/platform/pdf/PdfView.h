// A view of a PDF document (PDFKit's PDFView as the viewer sets it up):
// pages side by side from right to left, page 1 at the right, each fitted
// to the view's height and zoomed in one step (x 1.25); it scrolls.
#pragma once

#include <memory>
#include <vector>

#include "platform/pdf/PdfDocument.h"
#include "platform/ui/Controls.h"

namespace platform::pdf {

class PdfView : public ui::ScrollView {
  public:
    static constexpr double kZoomStep = 1.25;
    explicit PdfView(ui::Rect frame = {});
    // The document shown (nullptr: none); its pages are laid out at once.
    void setDocument(std::shared_ptr<const PdfDocument> doc);
    const std::shared_ptr<const PdfDocument>& document() const { return doc_; }
    // Pixels per point of the page images (the screen's scale).
    void setRenderScale(double s) { renderScale_ = s; }
    // The frame of page `i` (0-based) in the content.
    ui::Rect pageFrame(int i) const;
    const std::vector<std::shared_ptr<ui::ImageView>>& pageViews() const { return pages_; }
    void setFrame(const ui::Rect& f) override;

  private:
    void layoutPages();
    std::shared_ptr<const PdfDocument> doc_;
    std::vector<std::shared_ptr<ui::ImageView>> pages_;
    double renderScale_ = 2.0;
};

}  // namespace platform::pdf
