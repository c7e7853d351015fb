// The pages of a fresh insertion in compact form, worked out in memory before they reach a file:
// the records and keys in key order and the tree of ranks. Pages are made into their bytes only
// when the index file reads or writes them out. Working them out touches nothing but memory, so
// that it can be done ahead, on another thread, for a file not yet created.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "data/index_file.h"
#include "data/index_key_order.h"
#include "data/index_page.h"
#include "data/index_threads.h"
#include "data/index_tree.h"

namespace data {

struct IndexPages {
    KeyOrder order;
    IndexTree tree;
    EntryShape shape;

    // The pages that inserting records 1 to count one by one in record order gives, their keys
    // (key-length bytes each, in record order) taken over.
    static std::unique_ptr<IndexPages> worked_out(KeyBytes keys, std::uint32_t count,
                                                  const IndexHeader& header, const IndexThreads& threads);
    // The same from the records put in key order already.
    static std::unique_ptr<IndexPages> of_order(KeyOrder order, const IndexHeader& header, const IndexThreads& threads);

    std::uint32_t page_count() const { return tree.page_count(); }
    // The keys of the records 1 to count, in record order, back from the key order (every record
    // is in it: the unique flag was off).
    KeyBytes keys_of_first(std::uint32_t count) const;
    // Asks the processor to fetch what page p is made from.
    void fetch(std::uint32_t p) const;
    // Page p (1 to page_count - 1) as its 512 bytes, into zeroed memory.
    void make(std::uint32_t p, std::uint8_t* bytes) const;
};

}  // namespace data
