/*
 * Cuts an image into horizontal bands and converts them on several threads at once. The caller
 * publishes a job under the mutex, raises the generation number, wakes the helpers and converts
 * band 0 itself. Each helper copies the job, converts its band with the mutex released and counts
 * pending_ down. The caller returns only when that count is zero, so the image buffers need to
 * live no longer than the call.
 */
#include "platform/pixels/RowBands.h"

#include <algorithm>

#include "platform/pixels/PixelsInternal.h"

namespace platform::pixels {

RowBands::RowBands(int helpers) {
    const int n = std::max(0, helpers);
    threads_.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) threads_.emplace_back([this, band = i + 1] { helperLoop(band); });
}

RowBands::~RowBands() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

int RowBands::helpersFor(unsigned cores) {
    // 0, 1 or 2 cores give no helpers, 4 give two, 5 or more give three.
    return static_cast<int>(std::clamp(cores, 2u, 5u)) - 2;
}

void RowBands::convertBand(const Job& job, int band) const {
    const int n = bands();
    // Neighbouring bands compute the same boundary, so no row is missed or done twice: 10 rows in
    // 4 bands split at 2, 5 and 7.
    const int first = static_cast<int>(static_cast<long long>(job.height) * band / n);
    const int end = static_cast<int>(static_cast<long long>(job.height) * (band + 1) / n);
    for (int y = first; y < end; ++y)
        job.row(job.src + static_cast<std::size_t>(y) * job.srcStride, job.dst + static_cast<std::size_t>(y) * job.dstStride,
                job.width);
    detail::finishStores();
}

void RowBands::helperLoop(int band) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        // Remembering the generation keeps a spurious wake-up from converting the same image
        // twice.
        seen = generation_;
        const Job job = job_;
        lock.unlock();
        convertBand(job, band);
        lock.lock();
        if (--pending_ == 0) done_.notify_one();
    }
}

bool RowBands::bgraToRgb888(const ConstPlane& src, int width, int height, MutableBuffer dst) {
    const detail::RowFn row = detail::checkedBgraToRgbRow(src, width, height, dst);
    if (!row) return false;
    const Job job{row, src.data, src.bytesPerRow, dst.data, static_cast<std::size_t>(width) * 3, width, height};
    if (threads_.empty()) {
        convertBand(job, 0);
        return true;
    }
    {
        std::lock_guard lock(mutex_);
        job_ = job;
        pending_ = static_cast<int>(threads_.size());
        ++generation_;
    }
    wake_.notify_all();
    convertBand(job, 0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
    return true;
}

}  // namespace platform::pixels
