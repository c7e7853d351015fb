// Memory that runs short where a test chooses (allocation_faults.h). The program's operator new is
// replaced by one that allocates as the standard library's does, from malloc, and counts.
#include "support/allocation_faults.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace testsupport {

namespace {

std::atomic<bool> armed{false};
std::atomic<int> seen_count{0}, failing_at{0};
std::atomic<bool> has_failed{false};
// Plain variables, unlike the atomics above: they are written before armed is set and read only
// after armed is seen true, which orders the accesses between threads.
std::size_t least = 0;
std::thread::id tests_own;

// Counts only requests made while armed, of at least the chosen size, from threads other than the
// arming one. fetch_add gives each a distinct number from 1, so with failing_at 3 the third fails
// and the fourth succeeds again.
bool fails(std::size_t bytes) {
    if (!armed.load() || bytes < least || std::this_thread::get_id() == tests_own) return false;
    const int n = seen_count.fetch_add(1) + 1;
    if (n != failing_at.load()) return false;
    has_failed = true;
    return true;
}

void* allocate(std::size_t bytes, std::size_t alignment) {
    if (fails(bytes)) throw std::bad_alloc();
    // malloc(0) may return null, which would be mistaken below for exhausted memory.
    if (bytes == 0) bytes = 1;
    // aligned_alloc gets a size rounded up to a multiple of the alignment: 100 bytes at 64 become
    // 128.
    void* at = alignment > alignof(std::max_align_t)
                   ? std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment)
                   : std::malloc(bytes);
    if (!at) throw std::bad_alloc();
    return at;
}

}  // namespace

OffThreadAllocationFault::OffThreadAllocationFault(int nth, std::size_t least_bytes) {
    least = least_bytes;
    tests_own = std::this_thread::get_id();
    seen_count = 0;
    failing_at = nth;
    has_failed = false;
    // Set last, so no thread counts against half-written settings.
    armed = true;
}

OffThreadAllocationFault::~OffThreadAllocationFault() { armed = false; }

int OffThreadAllocationFault::seen() const { return seen_count.load(); }
bool OffThreadAllocationFault::failed() const { return has_failed.load(); }

}  // namespace testsupport

void* operator new(std::size_t bytes) { return testsupport::allocate(bytes, alignof(std::max_align_t)); }
void* operator new[](std::size_t bytes) { return testsupport::allocate(bytes, alignof(std::max_align_t)); }
void* operator new(std::size_t bytes, std::align_val_t a) { return testsupport::allocate(bytes, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t bytes, std::align_val_t a) { return testsupport::allocate(bytes, static_cast<std::size_t>(a)); }
// Every delete form can use free, because it releases memory from both malloc and aligned_alloc.
void operator delete(void* at) noexcept { std::free(at); }
void operator delete[](void* at) noexcept { std::free(at); }
void operator delete(void* at, std::size_t) noexcept { std::free(at); }
void operator delete[](void* at, std::size_t) noexcept { std::free(at); }
void operator delete(void* at, std::align_val_t) noexcept { std::free(at); }
void operator delete[](void* at, std::align_val_t) noexcept { std::free(at); }
void operator delete(void* at, std::size_t, std::align_val_t) noexcept { std::free(at); }
void operator delete[](void* at, std::size_t, std::align_val_t) noexcept { std::free(at); }
