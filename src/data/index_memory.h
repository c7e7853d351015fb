// The memory of the index engine's large arrays (keys, ranks, sort items, blocks of records and
// pages): left as it comes when an array is made, since every element is written before it is
// read, so that its pages are first touched by the threads that fill it, each its own share, and
// not all zeroed first by the one thread that makes it.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace data {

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
