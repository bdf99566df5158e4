/*
 * Obtains, pre-faults and releases anonymous page mappings, and separately steers the C library's
 * allocator so that unused memory goes back to the system. A buffer passes from mapPages through
 * an optional populatePages to unmapPages.
 */
#include "platform/foundation/PageMemory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace platform::memory {

void* mapPages(std::size_t length, PageSize pages) {
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (pages == PageSize::huge) {
#ifdef MADV_HUGEPAGE
        // The advice is only a hint, so its result is ignored and the mapping is used either way.
        madvise(p, length, MADV_HUGEPAGE);
#endif
    } else {
#ifdef MADV_NOHUGEPAGE
        madvise(p, length, MADV_NOHUGEPAGE);
#endif
    }
    return p;
}

// Call it before storing data in the range: the fallback loop writes a zero to the first byte of
// each page.
void populatePages(void* pages, std::size_t length) {
    if (!pages || length == 0) return;
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    // One call faults the whole range in (Linux 5.14 on); older kernels get a write per page.
    static std::atomic<bool> unsupported{false};
    if (!unsupported.load() && madvise(pages, length, MADV_POPULATE_WRITE) == 0) return;
    // One failure of any kind sends all later calls straight to the loop.
    unsupported.store(true);
    const long ps = sysconf(_SC_PAGESIZE);
    const std::size_t step = ps > 0 ? static_cast<std::size_t>(ps) : 4096;
    auto* b = static_cast<volatile unsigned char*>(pages);
    for (std::size_t o = 0; o < length; o += step) b[o] = 0;
}

void unmapPages(void* pages, std::size_t length) {
    if (pages) munmap(pages, length);
}

namespace {
std::atomic<std::uint64_t> givenBack{0};
}

void giveBackFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    givenBack.fetch_add(1);
}

std::uint64_t timesFreedMemoryGivenBack() {
    return givenBack.load();
}

void mapLargeBlocks() {
#if defined(__GLIBC__)
    static std::atomic<bool> done{false};
    // The exchange lets a single caller through, even when several threads arrive at once.
    if (done.exchange(true)) return;
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if ((tunables && std::strstr(tunables, "mmap_threshold")) || std::getenv("MALLOC_MMAP_THRESHOLD_")) return;
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlockBytes));
#endif
}

}  // namespace platform::memory
