#include "camera/screen/LivePreviewView.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/ui/Canvas.h"

namespace vd {

namespace ui = platform::ui;

void LatestFrameSlot::put(std::shared_ptr<const platform::av::PixelBuffer> frame) {
    std::lock_guard lock(mu_);
    frame_ = std::move(frame);
    sequence_.fetch_add(1);
}

std::shared_ptr<const platform::av::PixelBuffer> LatestFrameSlot::takeIfNewer(std::uint64_t& seen) const {
    std::lock_guard lock(mu_);
    const std::uint64_t now = sequence_.load();
    if (now == seen || !frame_) return nullptr;
    seen = now;
    return frame_;
}

ui::Image aspectFillSample(const platform::av::PixelBuffer& frame, int width, int height, int orientation) {
    if (width <= 0 || height <= 0 || frame.isPlanar() || frame.width() <= 0 || frame.height() <= 0) return {};
    const std::uint8_t* base = frame.baseAddress(0);
    const std::size_t stride = frame.bytesPerRow(0);
    if (!base || stride < std::size_t(frame.width()) * 4) return {};
    if (orientation < 1 || orientation > 8) orientation = 1;
    const int W = frame.width(), H = frame.height();
    // The frame as viewed: orientations 5 to 8 swap its sides.
    const bool swaps = orientation >= 5;
    const int vw = swaps ? H : W, vh = swaps ? W : H;
    // Aspect fill: the scale that covers the target; the overflow is cropped evenly.
    const double step = std::min(double(vw) / width, double(vh) / height);
    const double x0 = (vw - width * step) / 2, y0 = (vh - height * step) / 2;
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const int v = std::clamp(int(y0 + (y + 0.5) * step), 0, vh - 1);
        std::uint8_t* out = rgba.data() + std::size_t(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            const int u = std::clamp(int(x0 + (x + 0.5) * step), 0, vw - 1);
            // The stored pixel shown at (u, v).
            int sx = u, sy = v;
            switch (orientation) {
                case 2: sx = W - 1 - u; break;
                case 3: sx = W - 1 - u, sy = H - 1 - v; break;
                case 4: sy = H - 1 - v; break;
                case 5: sx = v, sy = u; break;
                case 6: sx = v, sy = H - 1 - u; break;
                case 7: sx = W - 1 - v, sy = H - 1 - u; break;
                case 8: sx = W - 1 - v, sy = u; break;
                default: break;
            }
            const std::uint8_t* p = base + std::size_t(sy) * stride + std::size_t(sx) * 4;
            out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = 255;
            out += 4;
        }
    }
    return ui::Image::fromRGBA(rgba.data(), width, height);
}

LivePreviewView::LivePreviewView(std::shared_ptr<const LatestFrameSlot> slot, double pixelsPerPoint,
                                 double refreshRate)
    : slot_(std::move(slot)), pixelsPerPoint_(pixelsPerPoint > 0 ? pixelsPerPoint : 1.0) {
    setClipsToBounds(true);
    setUserInteractionEnabled(false);
    link_ = std::make_unique<platform::dispatch::DisplayLink>(
        [this](const platform::dispatch::DisplayLink::Tick&) { refreshFromSlot(); }, refreshRate);
    link_->start();
}

void LivePreviewView::setOrientation(int orientation) {
    orientation_ = orientation >= 1 && orientation <= 8 ? orientation : 1;
}

LivePreviewView::~LivePreviewView() {
    if (link_) link_->invalidate();
}

void LivePreviewView::refreshFromSlot() {
    auto frame = slot_ ? slot_->takeIfNewer(seen_) : nullptr;
    if (!frame) return;
    // The on-screen size (transform included), capped so a magnified preview stays cheap.
    ui::Rect shown = transform().applyToRect(bounds());
    int w = std::clamp(int(shown.width() * pixelsPerPoint_), 1, 1600);
    int h = std::clamp(int(shown.height() * pixelsPerPoint_), 1, 1600);
    ui::Image img = aspectFillSample(*frame, w, h, orientation_);
    if (img.isNull()) return;
    image_ = std::move(img);
    setNeedsDisplay();
    if (firstFrame_) std::exchange(firstFrame_, nullptr)();
}

void LivePreviewView::draw(ui::Canvas& canvas, const ui::Rect& rect) {
    (void)rect;
    if (!image_.isNull()) canvas.drawImage(image_, bounds());
}

}  // namespace vd
