#include "camera/screen/LivePreviewView.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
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

namespace {

// Where (x, y) of the target reads in the frame: rowOffset[r] + columnOffset[c] bytes,
// with (r, c) = (y, x) for the orientations that keep the sides and (x, y) for those that swap them.
struct SampleMap {
    std::vector<std::size_t> outer;  // one entry per outer loop step
    std::vector<std::size_t> inner;  // one entry per inner loop step
    bool swaps = false;
};

SampleMap sampleMap(int W, int H, std::size_t stride, int width, int height, int orientation) {
    SampleMap m;
    m.swaps = orientation >= 5;
    const int vw = m.swaps ? H : W, vh = m.swaps ? W : H;
    // Aspect fill: the scale that covers the target; the overflow is cropped evenly.
    const double step = std::min(double(vw) / width, double(vh) / height);
    const double x0 = (vw - width * step) / 2, y0 = (vh - height * step) / 2;
    std::vector<int> us(static_cast<std::size_t>(width)), vs(static_cast<std::size_t>(height));
    for (int x = 0; x < width; ++x) us[std::size_t(x)] = std::clamp(int(x0 + (x + 0.5) * step), 0, vw - 1);
    for (int y = 0; y < height; ++y) vs[std::size_t(y)] = std::clamp(int(y0 + (y + 0.5) * step), 0, vh - 1);
    // The stored pixel shown at (u, v): sx from one of them, sy from the other.
    auto fromEnd = [](int i, int n) { return n - 1 - i; };
    std::vector<std::size_t> byX(static_cast<std::size_t>(width)), byY(static_cast<std::size_t>(height));
    for (int x = 0; x < width; ++x) {
        const int u = us[std::size_t(x)];
        std::size_t off = 0;
        switch (orientation) {
            case 2: case 3: off = std::size_t(fromEnd(u, W)) * 4; break;                 // sx = W-1-u
            case 5: case 8: off = std::size_t(u) * stride; break;                         // sy = u
            case 6: case 7: off = std::size_t(fromEnd(u, H)) * stride; break;             // sy = H-1-u
            default: off = std::size_t(u) * 4; break;                                     // sx = u
        }
        byX[std::size_t(x)] = off;
    }
    for (int y = 0; y < height; ++y) {
        const int v = vs[std::size_t(y)];
        std::size_t off = 0;
        switch (orientation) {
            case 3: case 4: off = std::size_t(fromEnd(v, H)) * stride; break;             // sy = H-1-v
            case 5: case 6: off = std::size_t(v) * 4; break;                              // sx = v
            case 7: case 8: off = std::size_t(fromEnd(v, W)) * 4; break;                  // sx = W-1-v
            default: off = std::size_t(v) * stride; break;                                // sy = v
        }
        byY[std::size_t(y)] = off;
    }
    // The loop that walks the frame's rows in order: rows outside, pixels of a row inside.
    if (m.swaps) {
        m.outer = std::move(byX);
        m.inner = std::move(byY);
    } else {
        m.outer = std::move(byY);
        m.inner = std::move(byX);
    }
    return m;
}

}  // namespace

bool aspectFillSampleInto(const platform::av::PixelBuffer& frame, int width, int height, int orientation,
                          std::uint32_t* out) {
    if (width <= 0 || height <= 0 || !out || frame.isPlanar() || frame.width() <= 0 || frame.height() <= 0)
        return false;
    const std::uint8_t* base = frame.baseAddress(0);
    const std::size_t stride = frame.bytesPerRow(0);
    if (!base || stride < std::size_t(frame.width()) * 4) return false;
    if (orientation < 1 || orientation > 8) orientation = 1;
    const SampleMap m = sampleMap(frame.width(), frame.height(), stride, width, height, orientation);
    // One read and one write per target pixel: the frame's BGRA with its alpha made opaque.
    const std::size_t n = m.inner.size();
    if (!m.swaps) {
        for (std::size_t r = 0; r < m.outer.size(); ++r) {
            const std::uint8_t* row = base + m.outer[r];
            std::uint32_t* o = out + r * n;
            for (std::size_t c = 0; c < n; ++c) {
                std::uint32_t px;
                std::memcpy(&px, row + m.inner[c], 4);
                o[c] = px | 0xFF000000u;
            }
        }
    } else {
        const std::size_t w = m.outer.size();
        for (std::size_t r = 0; r < w; ++r) {
            const std::uint8_t* row = base + m.outer[r];
            std::uint32_t* o = out + r;
            for (std::size_t c = 0; c < n; ++c) {
                std::uint32_t px;
                std::memcpy(&px, row + m.inner[c], 4);
                o[c * w] = px | 0xFF000000u;
            }
        }
    }
    return true;
}

ui::Image aspectFillSample(const platform::av::PixelBuffer& frame, int width, int height, int orientation) {
    if (width <= 0 || height <= 0) return {};
    auto pixels = std::make_shared<std::vector<std::uint32_t>>(std::size_t(width) * height);
    if (!aspectFillSampleInto(frame, width, height, orientation, pixels->data())) return {};
    const void* data = pixels->data();
    return ui::Image::wrapOpaqueBGRA(std::move(pixels), data, width, height);
}

// The preview worker: one frame at a time on a queue of its own. The queue is
// the last member, so it has finished its work before the rest goes.
struct LivePreviewView::Worker {
    std::atomic<bool> busy{false};
    std::mutex mu;
    std::condition_variable idle;
    // The image the worker finished and the main thread has not shown yet.
    struct Finished {
        Pixels pixels;
        int width = 0, height = 0;
    };
    std::optional<Finished> finished;
    std::function<void()> hook;
    platform::dispatch::SerialQueue queue{"LivePreviewQueue"};
};

namespace {
double msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}
}  // namespace

LivePreviewView::LivePreviewView(std::shared_ptr<const LatestFrameSlot> slot, double pixelsPerPoint,
                                 double refreshRate)
    : slot_(std::move(slot)),
      pixelsPerPoint_(pixelsPerPoint > 0 ? pixelsPerPoint : 1.0),
      worker_(std::make_unique<Worker>()) {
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
    worker_.reset();  // finishes the frame in work; its result is dropped
}

void LivePreviewView::setWorkerHookForTesting(std::function<void()> hook) {
    std::lock_guard lock(worker_->mu);
    worker_->hook = std::move(hook);
}

void LivePreviewView::refreshFromSlot() {
    const auto start = std::chrono::steady_clock::now();
    showFinished();
    if (worker_->busy.load()) {
        if (slot_ && slot_->sequence() != seen_) ++skipped_;
        return;
    }
    auto frame = slot_ ? slot_->takeIfNewer(seen_) : nullptr;
    if (!frame) return;
    // The on-screen size (transform included), capped so a magnified preview stays cheap.
    ui::Rect shown = transform().applyToRect(bounds());
    // Its longer side at most kMaxSide pixels, the aspect kept.
    constexpr double kMaxSide = 1600;
    double pw = shown.width() * pixelsPerPoint_, ph = shown.height() * pixelsPerPoint_;
    const double fit = std::min(1.0, kMaxSide / std::max({pw, ph, 1.0}));
    const int w = std::max(1, int(pw * fit)), h = std::max(1, int(ph * fit));
    // A block that no image holds any more, else a new one.
    Pixels pixels;
    for (auto& b : buffers_)
        if (b && b.use_count() == 1) pixels = b;
    if (!pixels) {
        pixels = std::make_shared<std::vector<std::uint32_t>>();
        buffers_[next_++ % buffers_.size()] = pixels;
    }
    const std::size_t need = std::size_t(w) * std::size_t(h);
    worker_->busy.store(true);
    std::weak_ptr<ui::View> self = weak_from_this();
    Worker* worker = worker_.get();
    const int orientation = orientation_;
    worker->queue.async([worker, self, frame = std::move(frame), pixels, w, h, orientation, need]() mutable {
        std::function<void()> hook;
        {
            std::lock_guard lock(worker->mu);
            hook = worker->hook;
        }
        if (hook) hook();
        if (pixels->size() != need) pixels->resize(need);
        const bool ok = aspectFillSampleInto(*frame, w, h, orientation, pixels->data());
        frame.reset();  // the camera's buffer goes back now
        {
            std::lock_guard lock(worker->mu);
            if (ok) worker->finished = Worker::Finished{std::move(pixels), w, h};
            worker->busy.store(false);
        }
        worker->idle.notify_all();
        platform::dispatch::mainAsync([self] {
            if (auto v = self.lock()) static_cast<LivePreviewView&>(*v).showFinished();
        });
    });
    handOverMs_ = msSince(start);
}

void LivePreviewView::showFinished() {
    const auto start = std::chrono::steady_clock::now();
    std::optional<Worker::Finished> f;
    {
        std::lock_guard lock(worker_->mu);
        f.swap(worker_->finished);
    }
    if (!f) return;
    image_ = ui::Image::wrapOpaqueBGRA(f->pixels, f->pixels->data(), f->width, f->height);
    setNeedsDisplay();
    ++shown_;
    if (mainMs_.size() >= kCostsKept) mainMs_.erase(mainMs_.begin(), mainMs_.begin() + kCostsKept / 2);
    mainMs_.push_back(handOverMs_ + msSince(start));
    if (firstFrame_) std::exchange(firstFrame_, nullptr)();
}

void LivePreviewView::waitForWorker() {
    {
        std::unique_lock lock(worker_->mu);
        worker_->idle.wait(lock, [&] { return !worker_->busy.load(); });
    }
    showFinished();
}

void LivePreviewView::draw(ui::Canvas& canvas, const ui::Rect& rect) {
    (void)rect;
    if (!image_.isNull()) canvas.drawImage(image_, bounds());
}

}  // namespace vd
