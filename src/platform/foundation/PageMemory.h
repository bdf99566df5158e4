// Large buffers straight from the kernel: anonymous, private, read-write pages.
#pragma once

#include <cstddef>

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

}  // namespace platform::memory
