// Large working memory of hundreds of megabytes: anonymous pages from the system, asked to be
// backed by huge pages where the system allows them, so that filling it takes few page faults and
// scattered reads across it stay within the processor's address cache. The system hands the pages
// zeroed; nothing here clears them again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class LargeBuffer {
public:
    LargeBuffer() = default;
    // Throws std::bad_alloc when the system refuses the memory.
    explicit LargeBuffer(std::size_t bytes);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    std::uint8_t* data() const { return data_; }  // nullptr when empty
    std::size_t size() const { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace platform
