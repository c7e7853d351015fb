// The memory of the index engine's large arrays (keys, ranks, sort items, blocks of records and
// pages): left as it comes when an array is made, since every element is written before it is
// read, so that its pages are first touched by the threads that fill it, each its own share, and
// not all zeroed first by the one thread that makes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace data {

// Asks that the memory of a large array be backed by the machine's large pages (2 MiB) where it
// can: each first touch of one then costs one fault rather than 512, and the faults that many
// threads take at once as they fill an array no longer queue for the process's memory map.
void back_with_large_pages(void* at, std::size_t bytes);

// Arrays of at least large_array_bytes start on a large page, so that all of them but their tail
// can be backed by large pages.
inline constexpr std::size_t large_page_bytes = std::size_t{2} << 20, large_array_bytes = std::size_t{4} << 20;

template <typename T>
struct FilledLater : std::allocator<T> {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = FilledLater<U>;
    };
    FilledLater() = default;
    template <typename U>
    FilledLater(const FilledLater<U>&) {}

    T* allocate(std::size_t n) {
        if (n * sizeof(T) < large_array_bytes) return std::allocator<T>::allocate(n);
        void* at = ::operator new(n * sizeof(T), std::align_val_t{large_page_bytes});
        back_with_large_pages(at, n * sizeof(T));
        return static_cast<T*>(at);
    }
    void deallocate(T* at, std::size_t n) {
        if (n * sizeof(T) < large_array_bytes) return std::allocator<T>::deallocate(at, n);
        ::operator delete(at, std::align_val_t{large_page_bytes});
    }

    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) ::new (static_cast<void*>(at)) U;  // no value given: none written
        else ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

template <typename T>
using Unfilled = std::vector<T, FilledLater<T>>;

// Keys of key-length bytes each, one after the other.
using KeyBytes = Unfilled<std::uint8_t>;

// Called before an index build and before a thread of the engine is started: the engine's arrays
// come from the program's one heap and stay there when given back (see index_memory.cpp).
void keep_arrays_in_one_heap();

}  // namespace data
