/*
 * Moves viewer data out of the device at the pace the viewer can take. OutputQueue buffers bytes
 * between a writer and the connection and tells the writer when to go on. Two helpers shrink and
 * convert frames. PhotoStreamRun sends photos one at a time: photo() starts a write, written()
 * turns it into a wait for the acknowledgement, and ack() or a timeout in poll() releases the
 * stored `next`. One timer and one poll counter serve both waits, which never overlap.
 */
#include "multiview/viewer/PhotoStreaming.h"

#include <algorithm>
#include <climits>

#include "platform/pixels/Pixels.h"

namespace vd::mvc::viewer {

void OutputQueue::open() {
    // Set before the callback, which may write at once.
    open_ = true;
    if (hasSpace_) hasSpace_();
}

std::size_t OutputQueue::write(std::span<const std::uint8_t> bytes) {
    if (!open_) return 0;
    const std::size_t n = std::min(bytes.size(), kCapacity - queued());
    // Taken bytes are cut off only when the new ones would not fit behind them. With 100 KiB
    // taken, 150 queued and 20 to add, 270 exceeds 256, so the queue moves to the front and ends
    // at 170.
    if (head_ > 0 && head_ + queued() + n > kCapacity) {
        q_.erase(q_.begin(), q_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    q_.insert(q_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    if (queued() == kCapacity) wasFull_ = true;
    return n;
}

std::vector<std::uint8_t> OutputQueue::take(std::size_t max) {
    const std::size_t n = std::min(max, queued());
    const auto from = q_.begin() + static_cast<std::ptrdiff_t>(head_);
    std::vector<std::uint8_t> out(from, from + static_cast<std::ptrdiff_t>(n));
    head_ += n;
    if (head_ == q_.size()) q_.clear(), head_ = 0;
    if (wasFull_ && queued() < kLowWater) {
        // Cleared before the callback, whose writes may fill the queue and set it again.
        wasFull_ = false;
        if (hasSpace_) hasSpace_();
    }
    return out;
}

std::vector<std::uint8_t> halveFrame(std::span<const std::uint8_t> px, int width, int height, std::size_t stride) {
    if (width < 2 || height < 2 || stride < std::size_t(width) * 4) return {};
    // The last row needs no padding after its pixels, so it counts as width * 4 bytes rather than
    // a full stride.
    if (px.size() < stride * std::size_t(height - 1) + std::size_t(width) * 4) return {};
    // An odd last column or row is dropped: 5 x 3 becomes 2 x 1.
    const int w = width / 2, h = height / 2;
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* r0 = px.data() + stride * std::size_t(2 * y);
        const std::uint8_t* r1 = r0 + stride;
        std::uint8_t* o = out.data() + std::size_t(y) * w * 4;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                const std::size_t a = std::size_t(8 * x + c), b = a + 4;
                // Adding 2 rounds to nearest: 1, 2, 2 and 2 sum to 7, and 9 / 4 gives 2 where 7 /
                // 4 would give 1.
                o[4 * x + c] = static_cast<std::uint8_t>((r0[a] + r0[b] + r1[a] + r1[b] + 2) / 4);
            }
    }
    return out;
}

std::vector<std::uint8_t> bgraOfRgb888(std::span<const std::uint8_t> rgb) {
    if (rgb.empty() || rgb.size() % 3 != 0 || rgb.size() / 3 > std::size_t(INT32_MAX)) return {};
    // A frame of a known size row by row, else the pixels as one long row.
    auto f = rawFrameOfLength(rgb.size());
    if (f && f->bytesPerPixel != 3) f.reset();
    const int w = f ? f->width : static_cast<int>(rgb.size() / 3), h = f ? f->height : 1;
    return platform::pixels::rgb888ToBgra({rgb.data(), rgb.size(), std::size_t(w) * 3}, w, h);
}

PhotoStreamRun::PhotoStreamRun(platform::dispatch::MainLoop& loop, StreamFormat format, int photoCount, Port port)
    : loop_(loop), format_(format), photos_(photoCount), count_(std::clamp(photoCount, 0, kMaxPhotoId)),
      port_(std::move(port)) {
    PacketWriter w;
    w.loadHeaderOnly(static_cast<std::uint32_t>(count_));
    port_.send(w, nullptr);
}

PhotoStreamRun::~PhotoStreamRun() {
    // The poll timer holds a bare `this`, so it must not outlive the run.
    if (timer_) loop_.cancel(timer_);
}

void PhotoStreamRun::schedulePoll() {
    timer_ = loop_.schedule(kPollSeconds, [this] { timer_ = 0; poll(); });
}

void PhotoStreamRun::photo(int n, std::vector<std::uint8_t> bytes, std::function<void()> next) {
    if (ended_ || n < 1 || n > count_) {
        if (next) next();
        return;
    }
    PacketWriter w;
    if (!w.load(n, std::move(bytes))) {
        // A photo the header cannot carry: the viewer would take the next
        // photo for this one, so the run's streaming ends here.
        ended_ = ignoreAcks_ = true;
        if (port_.sendText) port_.sendText(TextCommand::ExitingEarly);
        if (next) next();
        return;
    }
    // First the photo is written whole into the stream, then its
    // acknowledgement is awaited; both waits are bounded.
    writing_ = n;
    // The state is complete before the send, which may report completion before it returns.
    polls_ = 0;
    next_ = std::move(next);
    port_.send(w, context_.wrap([this, n] {
        // A completion that comes after poll() gave up on this photo finds writing_ changed and is
        // ignored.
        if (writing_ == n) written();
    }));
    if (writing_) schedulePoll();
}

void PhotoStreamRun::written() {
    const int n = writing_;
    writing_ = 0;
    if (timer_) loop_.cancel(timer_), timer_ = 0;
    // The acknowledgement may have come before the write was reported complete; ack() has recorded
    // it, so there is nothing left to wait for.
    if (n == count_ || ignoreAcks_ || acks_.ackPid >= n) {
        if (n == count_) ended_ = true;
        if (auto next = std::move(next_)) next();
        return;
    }
    waitingFor_ = n;
    polls_ = 0;
    schedulePoll();
}

void PhotoStreamRun::ack(int id) {
    acks_.apply(id);
    // A later id also releases the wait: 4 does so for photo 3.
    if (waitingFor_ && acks_.ackPid >= waitingFor_) {
        if (timer_) loop_.cancel(timer_), timer_ = 0;
        waitingFor_ = 0;
        if (auto n = std::move(next_)) n();
    }
}

void PhotoStreamRun::streamed() {
    // Only a write is extended by progress; the wait for an acknowledgement keeps its bound.
    if (writing_) polls_ = 0;
}

void PhotoStreamRun::poll() {
    if (writing_) {
        // The 25th poll without progress gives up, after 25 x 0.2 = 5 seconds.
        if (++polls_ < kLongPolls) return schedulePoll();
        // The stream took no more of the photo in time: its streaming ends.
        writing_ = 0;
        giveUp(true);
        return;
    }
    if (!waitingFor_) return;
    const int limit = format_ == StreamFormat::Jpeg ? kJpegPolls : kLongPolls;
    if (++polls_ < limit) return schedulePoll();
    // The viewer did not answer in time: the run stops waiting for it.
    waitingFor_ = 0;
    // After 3 polls, 0.6 seconds, a JPEG run goes on streaming without waiting for
    // acknowledgements; other formats end their streaming.
    giveUp(format_ != StreamFormat::Jpeg);
}

void PhotoStreamRun::giveUp(bool exitEarly) {
    ignoreAcks_ = true;
    if (exitEarly) {
        ended_ = true;  // the rest of the run does not stream
        if (port_.sendText) port_.sendText(TextCommand::ExitingEarly);
        if (port_.indicatorRed) port_.indicatorRed();
        if (port_.restartSession) port_.restartSession();
    }
    // Runs last: with ended_ set, a photo() call made from `next` returns at once and streams
    // nothing.
    if (auto n = std::move(next_)) n();
}

}  // namespace vd::mvc::viewer
