// The key order of a fresh index: the records of a table put in key order (equal keys by record
// number) by a stable radix sort, giving each record its rank, its position in the finished
// index, and the keys laid out in that order.
#pragma once

#include <cstdint>
#include <vector>

#include "data/index_memory.h"
#include "data/index_page.h"
#include "data/index_threads.h"
#include "data/index_tree.h"

namespace data {

struct KeyOrder {
    static constexpr std::uint32_t left_out = IndexTree::left_out;
    Unfilled<std::uint32_t> record_at;  // by rank: index of the record (record number - 1)
    Unfilled<std::uint32_t> rank_of;    // by record index; left_out for a record left out
    KeyBytes keys;                         // by rank, key-length bytes each
};

// Orders `count` keys of key_length bytes each, given in record order. With unique, a record
// whose key an earlier record has is left out. The keys are taken over, so that their memory goes
// as soon as they stand in key order. The work on keys of up to 8 bytes (the prefix sort) is
// shared out among the threads; the order is the same whatever their number.
KeyOrder order_keys(KeyBytes keys, std::uint32_t count, std::uint32_t key_length, KeyKind kind,
                    bool unique, const IndexThreads& threads);

}  // namespace data
