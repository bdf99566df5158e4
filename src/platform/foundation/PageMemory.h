// Large buffers straight from the kernel: anonymous, private, read-write pages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::memory {

enum class PageSize {
    huge,    // transparent huge pages where the kernel offers them
    normal,  // base pages only, even where huge pages are the system's default
};

// `length` bytes of zeroed pages (length a multiple of the page size); nullptr
// when the mapping fails.
void* mapPages(std::size_t length, PageSize pages = PageSize::huge);

// Makes every page of [pages, pages + length) resident and writable now, so
// that later writes take no page fault (the kernel zeroes them once, here).
void populatePages(void* pages, std::size_t length);

// Returns pages that mapPages gave out (the same pointer and length).
void unmapPages(void* pages, std::size_t length);

// Hands the memory the C library's allocator keeps free (the pools of every
// thread that encoded, converted or wrote) back to the system: for the end of
// a run's writing, a video or a benchmark, when the application goes idle.
void giveBackFreedMemory();
// How often giveBackFreedMemory has run in this process.
std::uint64_t timesFreedMemoryGivenBack();

// Blocks of kMappedBlockBytes and more come straight from the kernel and go
// back to it when they are freed. The photo encoders allocate and free their
// picture buffers (megabytes each) once a photo on every encoder thread; left
// to the C library's own rule, the first such free raises its threshold, the
// later buffers come from the pools of the threads that freed them, and the
// pools of twenty threads hold more than the encoders use at any one time.
// Once a process, at the application's launch; an allocator setting of the
// environment (GLIBC_TUNABLES naming the threshold) is left as it is.
inline constexpr std::size_t kMappedBlockBytes = 256 * 1024;
void mapLargeBlocks();

}  // namespace platform::memory
