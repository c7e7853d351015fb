// Large working memory, mapped from the system.
#include "platform/large_buffer.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace platform {

LargeBuffer::LargeBuffer(std::size_t bytes) {
    if (bytes == 0) return;
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    // Only advice: where huge pages are not to be had, the buffer works the same on small ones.
    madvise(mapped, bytes, MADV_HUGEPAGE);
    data_ = static_cast<std::uint8_t*>(mapped);
    size_ = bytes;
}

LargeBuffer::~LargeBuffer() {
    if (data_) munmap(data_, size_);
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
        if (data_) munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

}  // namespace platform
