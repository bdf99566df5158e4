/*
 * Allocates pixel storage, recycles it through a bounded pool and wraps it in timed sample buffers
 * with EXIF attachments. A PixelBuffer keeps its planes back to back in one vector, and its
 * accessors find them through PlaneInfo offsets. The pool recognises a free buffer by its
 * reference count, so holders release one simply by dropping their pointer. Preview conversion
 * leaves the source frame alone and puts new pixels into a copy of its sample buffer.
 */
#include "platform/av/SampleBuffer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/av/CameraCatalogue.h"
#include "platform/foundation/Strings.h"
#include "platform/pixels/Pixels.h"

namespace platform::av {

std::shared_ptr<PixelBuffer> PixelBuffer::create(FourCC format, int width, int height,
                                                 std::size_t rowPadding) {
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536) return nullptr;
    std::shared_ptr<PixelBuffer> pb(new PixelBuffer());
    pb->format_ = format;
    pb->width_ = width;
    pb->height_ = height;
    const std::size_t w = static_cast<std::size_t>(width);
    if (format == kPixelFormatBGRA) {
        pb->planes_.push_back(PlaneInfo{0, w * 4 + rowPadding, width, height});
    } else if (format == kPixelFormatx422 || format == kPixelFormatx420) {
        // Chroma is stored as one pair for two pixels, so an odd width has no whole number of
        // pairs and is refused.
        if (width % 2) return nullptr;
        // An odd height rounds up for 4:2:0, so the last luma row still has chroma: 5 rows need 3.
        const int chromaRows = format == kPixelFormatx422 ? height : (height + 1) / 2;
        // Both planes share this stride: half as many chroma pairs, each twice the size of a luma
        // sample, fill the same bytes. A width of 1920 gives 3840 for either plane.
        const std::size_t stride = w * 2 + rowPadding;
        pb->planes_.push_back(PlaneInfo{0, stride, width, height});
        pb->planes_.push_back(
            PlaneInfo{stride * static_cast<std::size_t>(height), stride, width / 2, chromaRows});
    } else {
        return nullptr;
    }
    const PlaneInfo& last = pb->planes_.back();
    pb->storage_.assign(last.offset + last.bytesPerRow * static_cast<std::size_t>(last.height), 0);
    return pb;
}

const std::uint8_t* PixelBuffer::baseAddress(std::size_t i) const {
    return i < planes_.size() ? storage_.data() + planes_[i].offset : nullptr;
}

std::uint8_t* PixelBuffer::mutableBaseAddress(std::size_t i) {
    // The tag goes as soon as the pointer is asked for, even for a bad index, so a producer must
    // call setContentTag() after its last call here.
    tag_.reset();
    return i < planes_.size() ? storage_.data() + planes_[i].offset : nullptr;
}

std::size_t PixelBuffer::bytesPerRow(std::size_t i) const {
    return i < planes_.size() ? planes_[i].bytesPerRow : 0;
}

std::size_t PixelBuffer::bytesAvailable(std::size_t i) const {
    // For plane 0 of a planar buffer this counts the chroma plane behind it too.
    return i < planes_.size() ? storage_.size() - planes_[i].offset : 0;
}

PixelBufferPool::PixelBufferPool(FourCC format, int width, int height, std::size_t capacity)
    : format_(format), width_(width), height_(height), capacity_(capacity) {}

std::shared_ptr<PixelBuffer> PixelBufferPool::get() {
    std::lock_guard lock(mu_);
    // A count of 1 means only the pool holds the buffer. It comes back with its old pixels and
    // content tag, which lets the producer redraw just the differences.
    for (auto& b : buffers_)
        if (b.use_count() == 1) return b;
    if (buffers_.size() >= capacity_) return nullptr;
    auto b = PixelBuffer::create(format_, width_, height_);
    if (b) buffers_.push_back(b);
    return b;
}

void PixelBufferPool::preallocate(const std::function<void(PixelBuffer&)>& prepare) {
    for (;;) {
        {
            std::lock_guard lock(mu_);
            if (buffers_.size() >= capacity_) return;
        }
        auto b = PixelBuffer::create(format_, width_, height_);
        // Without this exit, a format or size that create() refuses would loop forever.
        if (!b) return;
        if (prepare) prepare(*b);
        std::lock_guard lock(mu_);
        // get() may have filled the pool while this buffer was being made, so capacity is checked
        // again and the surplus buffer dropped.
        if (buffers_.size() >= capacity_) return;
        buffers_.push_back(std::move(b));
    }
}

void setExifDateTimeOriginal(Dict& exif, double wallSeconds) {
    const double wall = std::max(0.0, wallSeconds);
    const double whole = std::floor(wall);
    // Milliseconds are cut, not rounded: .3456 gives 345. The cap keeps a product that rounds up
    // to 1000 from producing four digits.
    const int millis = std::min(999, static_cast<int>((wall - whole) * 1000.0));
    const std::time_t secs = static_cast<std::time_t>(whole);
    std::tm tm{};
    localtime_r(&secs, &tm);
    exif[kExifDateTimeOriginal] = Value(str::format("%04d:%02d:%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                                                    tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec));
    exif[kExifSubsecTimeOriginal] = Value(str::format("%03d", millis));
}

SampleBufferRef makeVideoSampleBuffer(std::shared_ptr<const PixelBuffer> pixels, MediaTime pts,
                                      std::int64_t frameNumber, float iso, double exposureSeconds) {
    auto sb = std::make_shared<SampleBuffer>();
    sb->mediaType = MediaType::Video;
    sb->imageBuffer = std::move(pixels);
    sb->presentationTimeStamp = pts;
    sb->frameNumber = frameNumber;
    Dict exif;
    exif[kExifISOSpeedRatings] = Array{Value(static_cast<int>(std::lround(iso)))};
    exif[kExifExposureTime] = Value(exposureSeconds);
    // The camera stamps its frames with the local wall-clock time of the
    // frame's presentation time (now, for a frame that has none), so the
    // frames of a run are dated in the order they were made.
    const double media = pts.isValid() && pts.seconds() > 0 ? pts.seconds() : MediaClock::now();
    setExifDateTimeOriginal(exif, MediaClock::wallClockSeconds(media));
    sb->attachments[kExifDictionaryKey] = Value(std::move(exif));
    sb->attachments[kDpiWidthKey] = Value(72);
    sb->attachments[kDpiHeightKey] = Value(72);
    return sb;
}

SampleBufferRef previewFrameOf(const SampleBufferRef& sb, int maxSide) {
    if (!sb || !sb->imageBuffer) return nullptr;
    const PixelBuffer& pb = *sb->imageBuffer;
    // A BGRA frame is passed on at its own size; `maxSide` has no effect on it.
    if (pb.pixelFormat() == kPixelFormatBGRA && !pb.isPlanar()) return sb;
    if (pb.pixelFormat() != kPixelFormatx422 || pb.planeCount() != 2 || maxSide <= 0) return nullptr;
    const int side = std::max(pb.width(), pb.height());
    // Rounds the division up so the result fits: 4032 x 3024 with a limit of 1920 gives factor 3
    // and 1344 x 1008.
    const int factor = std::max(1, (side + maxSide - 1) / maxSide);
    const int w = pb.width() / factor, h = pb.height() / factor;
    // A very thin frame can lose its short side entirely, such as 2 rows divided by 5.
    if (w <= 0 || h <= 0) return nullptr;
    auto out = PixelBuffer::create(kPixelFormatBGRA, w, h);
    // The converter is given no stride for its output, so the rows must be tightly packed.
    if (!out || out->bytesPerRow(0) != static_cast<std::size_t>(w) * 4) return nullptr;
    const pixels::ConstPlane luma{pb.baseAddress(0), pb.bytesAvailable(0), pb.bytesPerRow(0)};
    const pixels::ConstPlane chroma{pb.baseAddress(1), pb.bytesAvailable(1), pb.bytesPerRow(1)};
    if (!pixels::x422ToBgraScaledDown(luma, chroma, pb.width(), pb.height(), factor,
                                      pixels::MutableBuffer{out->mutableBaseAddress(0), out->bytesAvailable(0)}))
        return nullptr;
    // The source is shared and const, so its time, number and attachments are copied and only the
    // image is replaced.
    auto copy = std::make_shared<SampleBuffer>(*sb);
    copy->imageBuffer = std::move(out);
    return copy;
}

}  // namespace platform::av
