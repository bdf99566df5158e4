/*
 * Allocates large pixel blocks, recycles them through a pool and moves references to them between
 * numbered slots. A block handed out by the pool carries a deleter that remembers the pool's
 * epoch; when its last holder lets go, the deleter returns it to the free list only if epoch and
 * size still match, and frees it otherwise. Pool bookkeeping is guarded by one mutex, while new
 * blocks are allocated and made resident outside it. The slot container takes no lock itself, so
 * its callers must serialise access to it.
 */
#include "capture/CaptureSlots.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/foundation/PageMemory.h"

namespace vd {

namespace {
constexpr std::size_t kMapAlign = 2u << 20;
constexpr std::size_t kMapThreshold = 4u << 20;
// At most every slot, the working frame and one conversion in flight.
constexpr std::size_t kPoolMaxBlocks = CaptureSlots::kCount + 2;
}  // namespace

ByteBuffer::~ByteBuffer() {
    if (mapped_)
        platform::memory::unmapPages(bytes_, mapped_);
    else
        delete[] bytes_;
}

std::unique_ptr<ByteBuffer> ByteBuffer::allocateUnique(std::size_t size) {
    auto b = std::make_unique<ByteBuffer>();
    if (size >= kMapThreshold) {
        // Rounds up to whole 2 MiB units: a request of 5 MiB maps 6 MiB. The rounded length goes
        // into mapped_ for the unmapping, while size() still reports the 5 MiB asked for.
        const std::size_t len = (size + kMapAlign - 1) / kMapAlign * kMapAlign;
        void* p = platform::memory::mapPages(len, platform::memory::PageSize::normal);
        if (!p) return nullptr;
        b->bytes_ = static_cast<std::uint8_t*>(p);
        b->mapped_ = len;
    } else {
        // A request for 0 bytes still gets one byte, so bytes_ is non-null and null keeps meaning
        // failure.
        b->bytes_ = new (std::nothrow) std::uint8_t[size ? size : 1];
        if (!b->bytes_) return nullptr;
    }
    b->size_ = size;
    return b;
}

std::shared_ptr<ByteBuffer> ByteBuffer::allocate(std::size_t size) {
    return std::shared_ptr<ByteBuffer>(allocateUnique(size));
}

// Call this before pixels are written: a heap block is overwritten with zeros here.
void ByteBuffer::populate() {
    if (mapped_)
        platform::memory::populatePages(bytes_, mapped_);
    else if (size_)
        std::memset(bytes_, 0, size_);
}

// ---------------------------------------------------------------------------
// SlotPool

struct SlotPool::Core {
    mutable std::mutex mu;
    std::size_t bytes = 0;       // block size; 0 before the first prime or take
    std::size_t owned = 0;       // blocks of that size made for the pool and not freed
    std::size_t primedFor = 0;   // the blocks a prime of this size asked for; 0: never primed
    std::vector<std::unique_ptr<ByteBuffer>> free;
    std::atomic<std::int64_t> freeBytes{0};
    std::atomic<std::int64_t> allocations{0};
    std::atomic<std::int64_t> primed{0};
    std::atomic<std::int64_t> reuses{0};
    std::atomic<std::uint64_t> epoch{0};  // +1 at every release or size change

    // The caller holds mu, because the product needs a matching list and block size. The atomic
    // result lets freeBytes() read without the lock.
    void syncFreeBytes() { freeBytes.store(static_cast<std::int64_t>(free.size() * bytes)); }
};

namespace {

// Gives a block back to its pool when its last holder lets go.
struct ReturnToPool {
    // Weak, so that a block still in use does not keep the pool's core alive; once the core is
    // gone the block is simply freed.
    std::weak_ptr<SlotPool::Core> core;
    std::uint64_t epoch = 0;
    void operator()(ByteBuffer* b) const;
};

}  // namespace

void ReturnToPool::operator()(ByteBuffer* b) const {
    // Declared before the lock, so on an early return the mutex is released before the block is
    // freed.
    std::unique_ptr<ByteBuffer> block(b);
    auto c = core.lock();
    if (!c) return;
    std::unique_lock lock(c->mu);
    if (c->epoch.load() != epoch || block->size() != c->bytes) return;  // freed outside the lock
    c->free.push_back(std::move(block));
    c->syncFreeBytes();
    lock.unlock();
}

SlotPool::SlotPool() : core_(std::make_shared<Core>()) {}

SlotPool::~SlotPool() {
    release();
}

std::size_t SlotPool::prime(std::size_t bytes, std::size_t count) {
    if (bytes == 0) return 0;
    count = std::min(count, kPoolMaxBlocks);
    std::size_t made = 0;
    std::vector<std::unique_ptr<ByteBuffer>> dropped;
    std::uint64_t epoch = 0;
    std::size_t missing = 0;
    {
        std::lock_guard lock(core_->mu);
        if (core_->bytes != bytes) {
            dropped.swap(core_->free);
            core_->bytes = bytes;
            core_->owned = 0;
            core_->primedFor = 0;
            core_->epoch.fetch_add(1);
            core_->syncFreeBytes();
        }
        // Set before the blocks exist, so primedFor() can be true while they are still being made
        // or after an allocation failed. A smaller later request does not lower it.
        core_->primedFor = std::max(core_->primedFor, count);
        epoch = core_->epoch.load();
        // Blocks in use count as owned: with 20 owned and 32 asked for, 12 are made.
        missing = count > core_->owned ? count - core_->owned : 0;
        core_->owned += missing;  // claimed now, so that two primes do not both make them
    }
    dropped.clear();
    for (; made < missing; ++made) {
        auto b = ByteBuffer::allocateUnique(bytes);
        if (!b) break;
        b->populate();
        std::lock_guard lock(core_->mu);
        if (core_->epoch.load() != epoch) break;  // released meanwhile: the block goes
        core_->free.push_back(std::move(b));
        core_->syncFreeBytes();
        core_->primed.fetch_add(1);
    }
    if (made < missing) {
        std::lock_guard lock(core_->mu);
        // Gives back the part of the claim that was not made: 12 claimed and 7 made lowers owned
        // by 5. After an epoch change owned was already reset, so the old claim must not be
        // subtracted from it.
        if (core_->epoch.load() == epoch) core_->owned -= missing - made;
    }
    return made;
}

std::shared_ptr<ByteBuffer> SlotPool::take(std::size_t bytes, bool mayAllocate) {
    std::unique_ptr<ByteBuffer> block;
    std::uint64_t epoch = 0;
    {
        std::lock_guard lock(core_->mu);
        if (core_->bytes != bytes) {
            // A caller that may not allocate cannot change the pool's block size either; the pool
            // stays as it is.
            if (!mayAllocate) return nullptr;
            if (core_->bytes != 0 && !core_->free.empty()) core_->free.clear();
            core_->bytes = bytes;
            core_->owned = 0;
            core_->primedFor = 0;
            // Blocks of the old size still in use now carry an outdated epoch and are freed when
            // let go.
            core_->epoch.fetch_add(1);
        }
        epoch = core_->epoch.load();
        if (!core_->free.empty()) {
            block = std::move(core_->free.back());
            core_->free.pop_back();
            core_->syncFreeBytes();
            core_->reuses.fetch_add(1);
        } else if (!mayAllocate) {
            return nullptr;
        } else if (core_->owned < kPoolMaxBlocks) {
            ++core_->owned;  // joins the pool when let go
        } else {
            // The counter does not reach this all-ones value in practice, so the deleter rejects
            // the block, and the failure path below leaves owned alone because nothing was
            // claimed.
            epoch = ~std::uint64_t{0};  // beyond the pool's size: freed when let go
        }
    }
    if (!block) {
        // Allocated without the lock, so other threads can take and return blocks meanwhile.
        block = ByteBuffer::allocateUnique(bytes);
        if (!block) {
            std::lock_guard lock(core_->mu);
            if (core_->epoch.load() == epoch && core_->owned > 0) --core_->owned;
            return nullptr;
        }
        core_->allocations.fetch_add(1);
    }
    return std::shared_ptr<ByteBuffer>(block.release(), ReturnToPool{core_, epoch});
}

void SlotPool::release() {
    // Declared before the lock and so destroyed after it: the blocks are freed with the mutex
    // already released.
    std::vector<std::unique_ptr<ByteBuffer>> gone;
    std::lock_guard lock(core_->mu);
    gone.swap(core_->free);
    core_->bytes = 0;
    core_->owned = 0;
    core_->primedFor = 0;
    core_->epoch.fetch_add(1);
    core_->syncFreeBytes();
}

std::size_t SlotPool::blockBytes() const {
    std::lock_guard lock(core_->mu);
    return core_->bytes;
}

bool SlotPool::primedFor(std::size_t bytes) const {
    std::lock_guard lock(core_->mu);
    return core_->primedFor > 0 && core_->bytes == bytes;
}

std::size_t SlotPool::capacity() const {
    std::lock_guard lock(core_->mu);
    return core_->owned;
}

std::size_t SlotPool::freeBlocks() const {
    std::lock_guard lock(core_->mu);
    return core_->free.size();
}

std::int64_t SlotPool::freeBytes() const {
    return core_->freeBytes.load();
}

std::int64_t SlotPool::allocations() const {
    return core_->allocations.load();
}

std::int64_t SlotPool::primedBlocks() const {
    return core_->primed.load();
}

std::int64_t SlotPool::reuses() const {
    return core_->reuses.load();
}

// Returns null if the allocation fails. A size of 0 gives a valid block of size 0, which a slot
// counts as empty, and data is then not read.
std::shared_ptr<ByteBuffer> ByteBuffer::copyOf(const std::uint8_t* data, std::size_t size) {
    auto b = allocate(size);
    if (b && size) std::memcpy(b->bytes_, data, size);
    return b;
}

void CaptureSlots::shift() {
    // Ascending order matters: slot n must read slot n + 1 before that one is overwritten. Going
    // down instead would spread slot 91 over all the others. Afterwards slots 90 and 91 share the
    // same pixels.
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

// The references are moved out, so the blocks live until the caller drops the vector, which it can
// do after unlocking. A block shared by several slots appears once for each of them.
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
