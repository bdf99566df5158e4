#include "platform/foundation/PageMemory.h"

#include <malloc.h>
#include <sys/mman.h>

namespace platform::memory {

void* mapPages(std::size_t length) {
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(p, length, MADV_HUGEPAGE);
#endif
    return p;
}

void unmapPages(void* pages, std::size_t length) {
    if (pages) munmap(pages, length);
}

void giveBackFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace platform::memory
