// The pages of a fresh insertion in compact form (what they hold: index_pages.h).
#include "data/index_pages.h"

#include <cstring>
#include <utility>

namespace data {

std::unique_ptr<IndexPages> IndexPages::worked_out(KeyBytes keys, std::uint32_t count,
                                                   const IndexHeader& header, const IndexThreads& threads) {
    // The caller's keys are given up even if memory runs out in here, so insert_table_records has
    // to form them again from the table before a second try.
    return of_order(order_keys(std::move(keys), count, header.key_length, header.key_kind, header.unique, threads),
                    header, threads);
}

std::unique_ptr<IndexPages> IndexPages::of_order(KeyOrder order, const IndexHeader& header,
                                                 const IndexThreads& threads) {
    const std::uint32_t ranks = order.ranks();
    IndexTree tree(header.keys_per_page, ranks, order.rank_of.data(), order.rank_of.size(), threads);
    // The tree is built from rank_of and the order is kept without it, so neither the tree nor the
    // later unpack, keys_of and fetch calls may depend on it.
    order.rank_of = {};
    return std::unique_ptr<IndexPages>(
        new IndexPages{std::move(order), std::move(tree), {header.key_length, header.entry_size}});
}

KeyBytes IndexPages::keys_of_first(std::uint32_t count) const {
    const std::size_t key_length = shape.key_length;
    KeyBytes keys(std::size_t{count} * key_length);
    constexpr std::uint32_t at_once = most_page_entries;
    std::uint32_t record_index[at_once];
    std::uint8_t key[at_once * longest_index_key];
    const std::uint32_t ranks = order.ranks();
    // Records below count can stand at any rank, so the whole order is walked, in batches that fit
    // the stack arrays: 100 ranks go as 42, 42 and 16.
    for (std::uint32_t first = 0; first < ranks; first += at_once) {
        const std::uint32_t n = std::min(at_once, ranks - first);
        order.unpack(first, n, record_index, key);
        for (std::uint32_t i = 0; i < n; ++i)
            if (record_index[i] < count)
                std::memcpy(&keys[record_index[i] * key_length], key + std::size_t{i} * key_length, key_length);
    }
    return keys;
}

// A leaf's records and keys lie anywhere in the key order.
void IndexPages::fetch(std::uint32_t p) const {
    if (tree.is_leaf(p)) order.fetch(tree.first_rank(p), tree.count(p));
}

void IndexPages::make(std::uint32_t p, std::uint8_t* bytes) const {
    const std::uint32_t n = tree.count(p);
    // With 100-byte keys an entry takes 108 bytes, so a page has at most 4 keys, 400 of these 508
    // bytes.
    std::uint8_t keys[node_space];  // a page's keys, one after the other, take less than its room
    if (tree.is_leaf(p)) {
        std::uint32_t record_index[most_page_entries];
        order.unpack(tree.first_rank(p), n, record_index, keys);
        encode_leaf_page(bytes, shape, n, record_index, keys);
    } else {
        // A leaf's entries are one run of ranks, while a branch's keys are looked up through its
        // own list of ranks; children(p) must give n + 1 pages, as the encoder also writes
        // children[n].
        order.keys_of(tree.ranks(p), n, keys);
        encode_branch_page(bytes, shape, n, tree.children(p), keys);
    }
}

}  // namespace data
