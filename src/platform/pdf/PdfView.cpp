/*
 * Shows the pages of a PDF as a strip of image views inside a scroll view. A new document or a
 * changed view size rebuilds the strip through layoutPages, which renders every page again. pages_
 * keeps the views in page order, so index i is page i.
 */
#include "platform/pdf/PdfView.h"

#include <algorithm>

namespace platform::pdf {

PdfView::PdfView(ui::Rect frame) : ScrollView(frame) {
    setBackgroundColor(ui::Color::rgb255(128, 128, 128, 1.0));
    setClipsToBounds(true);
}

void PdfView::setDocument(std::shared_ptr<const PdfDocument> doc) {
    doc_ = std::move(doc);
    layoutPages();
}

void PdfView::setFrame(const ui::Rect& f) {
    // The page images depend on the size alone; a mere move keeps them.
    const bool changed = f.size.width != frame().size.width || f.size.height != frame().size.height;
    ScrollView::setFrame(f);
    if (changed && doc_) layoutPages();
}

ui::Rect PdfView::pageFrame(int i) const {
    if (i < 0 || i >= int(pages_.size())) return {};
    return pages_[std::size_t(i)]->frame();
}

void PdfView::layoutPages() {
    for (auto& p : pages_) p->removeFromSuperview();
    pages_.clear();
    if (!doc_ || bounds().height() <= 0) {
        setContentSize({0, 0});
        return;
    }
    const int n = doc_->pageCount();
    // In a view 800 high h is 1000; a 612 x 792 page is then about 773 wide and, at render scale
    // 2, drawn at 2 * 1000 / 792, about 2.53 pixels per point.
    const double h = bounds().height() * kZoomStep;
    std::vector<double> widths;
    double total = 0;
    for (int i = 0; i < n; ++i) {
        // A page without a size still takes a place, so the later ones keep their numbers.
        auto s = doc_->pageSize(i).value_or(ui::Size(393, 852));
        const double w = s.height > 0 ? h * s.width / s.height : h;
        widths.push_back(w);
        total += w;
    }
    // Right to left: page 1 ends at the content's right edge, which is at least the view's.
    const double content = std::max(total, bounds().width());
    double right = content;
    for (int i = 0; i < n; ++i) {
        const double w = widths[std::size_t(i)];
        auto iv = std::make_shared<ui::ImageView>(ui::Rect(right - w, 0, w, h));
        auto s = doc_->pageSize(i).value_or(ui::Size(393, 852));
        const double scale = s.height > 0 ? renderScale_ * h / s.height : renderScale_;
        iv->setImage(doc_->render(i, scale));
        iv->setContentMode(ui::ContentMode::ScaleAspectFit);
        iv->setBackgroundColor(ui::Color::white());
        iv->setBorderColor(ui::Color::rgb255(90, 90, 90, 1.0));
        iv->setBorderWidth(1);
        iv->setAccessibilityIdentifier("pdfPage" + std::to_string(i + 1));
        addSubview(iv);
        pages_.push_back(iv);
        right -= w;
    }
    setContentSize({content, h});
    // Starts at the right end, on page 1. The content is at least as wide as the view, so the
    // offset is not negative.
    setContentOffset({content - bounds().width(), 0});
}

}  // namespace platform::pdf
