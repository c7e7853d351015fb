// The key order of a fresh index: the records of a table put in key order (equal keys by record
// number) by a stable radix sort, giving each record its rank, its position in the finished
// index, and each rank its record and key.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "data/index_memory.h"
#include "data/index_page.h"
#include "data/index_threads.h"
#include "data/index_tree.h"

namespace data {

// How packed order prefixes give back their keys (index_key_order.cpp).
struct PrefixUnpacking;

struct KeyOrder {
    static constexpr std::uint32_t left_out = IndexTree::left_out;
    Unfilled<std::uint32_t> rank_of;  // by record index; left_out for a record left out

    std::uint32_t ranks() const;
    // The record indexes (record number - 1) and keys (key-length bytes each) of ranks first to
    // first + n - 1.
    void unpack(std::uint32_t first, std::uint32_t n, std::uint32_t* record_index, std::uint8_t* keys) const;
    // The keys of the n ranks given, one after the other.
    void keys_of(const std::uint32_t* ranks, std::uint32_t n, std::uint8_t* keys) const;
    // Asks the processor to fetch what ranks first to first + n - 1 are unpacked from.
    void fetch(std::uint32_t first, std::uint32_t n) const;

    // By rank, in one of two forms. Where every key is held whole by its order prefix and the
    // prefixes were packed, the packed prefixes as the sort left them, each the key's bits above
    // the record index; no key is laid out again. Otherwise each record's index and its key.
    Unfilled<std::uint64_t> packed;
    std::shared_ptr<const PrefixUnpacking> unpacking;  // with packed
    Unfilled<std::uint32_t> record_at;
    KeyBytes keys;
    std::uint32_t key_length = 0;
    KeyKind kind = KeyKind::Character;
};

// Orders `count` keys of key_length bytes each, given in record order. With unique, a record
// whose key an earlier record has is left out. The keys are taken over, so that their memory goes
// as soon as they stand in key order. The work on keys of up to 8 bytes (the prefix sort) is
// shared out among the threads; the order is the same whatever their number.
KeyOrder order_keys(KeyBytes keys, std::uint32_t count, std::uint32_t key_length, KeyKind kind,
                    bool unique, const IndexThreads& threads);

}  // namespace data
