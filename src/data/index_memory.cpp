// How the index engine's large arrays are allocated (index_memory.h).
#include "data/index_memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace data {

void keep_arrays_in_one_heap() {
    // The threads allocate from the program's one heap rather than from heaps of their own, which
    // would keep what a build gives back from the builds that follow.
    mallopt(M_ARENA_MAX, 1);
    // Arrays up to the largest that the allocator keeps in its heap come from there, not each from
    // a mapping of its own, and what is given back stays, so that the next array reuses pages
    // already in memory: a fresh page costs a fault and the zeroing of its 4 KiB (2 microseconds
    // on a virtual machine), a millisecond for every 2 MiB of an array.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

void back_with_large_pages(void* at, std::size_t bytes) {
    constexpr std::uintptr_t large_page = large_page_bytes;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(at) + large_page - 1) & ~(large_page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(at) + bytes) & ~(large_page - 1);
    // Only advice: where the system gives no large pages the array has small ones, as before.
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace data
