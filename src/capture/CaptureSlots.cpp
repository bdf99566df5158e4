#include "capture/CaptureSlots.h"

#include <cstring>
#include <new>

#include "platform/foundation/PageMemory.h"

namespace vd {

namespace {
constexpr std::size_t kHugePage = 2u << 20;
constexpr std::size_t kMapThreshold = 4u << 20;
}  // namespace

ByteBuffer::~ByteBuffer() {
    if (mapped_)
        platform::memory::unmapPages(bytes_, mapped_);
    else
        delete[] bytes_;
}

std::shared_ptr<ByteBuffer> ByteBuffer::allocate(std::size_t size) {
    auto b = std::make_shared<ByteBuffer>();
    if (size >= kMapThreshold) {
        const std::size_t len = (size + kHugePage - 1) / kHugePage * kHugePage;
        void* p = platform::memory::mapPages(len);
        if (!p) return nullptr;
        b->bytes_ = static_cast<std::uint8_t*>(p);
        b->mapped_ = len;
    } else {
        b->bytes_ = new (std::nothrow) std::uint8_t[size ? size : 1];
        if (!b->bytes_) return nullptr;
    }
    b->size_ = size;
    return b;
}

std::shared_ptr<ByteBuffer> ByteBuffer::copyOf(const std::uint8_t* data, std::size_t size) {
    auto b = allocate(size);
    if (b && size) std::memcpy(b->bytes_, data, size);
    return b;
}

void CaptureSlots::shift() {
    for (int n = 1; n < kCount; ++n) (*this)[n].rgbImageData = (*this)[n + 1].rgbImageData;
    for (int n = 1; n < kCount; ++n) (*this)[n].metaDict = (*this)[n + 1].metaDict;
    for (int n = 1; n < kCount; ++n) (*this)[n].exifUserComment = (*this)[n + 1].exifUserComment;
    for (int n = 1; n < kMatteSlots; ++n) {
        pem[static_cast<std::size_t>(n)] = pem[static_cast<std::size_t>(n) + 1];
        depthData[static_cast<std::size_t>(n)] = depthData[static_cast<std::size_t>(n) + 1];
    }
    pem[kMatteSlots].reset();
    depthData[kMatteSlots].reset();
}

std::vector<SlotData> CaptureSlots::releasePixels(bool keepFirstTen) {
    std::vector<SlotData> out;
    auto take = [&](SlotData& d) {
        if (d) out.push_back(std::move(d));
        d.reset();
    };
    take(rgbImageData);
    for (int n = keepFirstTen ? 11 : 1; n <= kCount; ++n) take((*this)[n].rgbImageData);
    return out;
}

std::size_t CaptureSlots::reserveBytes() const {
    std::size_t n = 0;
    for (const auto& b : reserve) n += b->size();
    return n;
}

void CaptureSlots::releaseAllPixels() {
    rgbImageData.reset();
    for (int n = 1; n <= kCount; ++n) (*this)[n].rgbImageData.reset();
}

int CaptureSlots::filledSlots() const {
    int c = 0;
    for (int n = 1; n <= kCount; ++n) c += (*this)[n].empty() ? 0 : 1;
    return c;
}

}  // namespace vd
