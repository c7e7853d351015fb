// The pages of a fresh insertion in compact form (what they hold: index_pages.h).
#include "data/index_pages.h"

#include <cstring>
#include <utility>

namespace data {

// Puts keys in order, builds a tree over their ranks, and serves single pages from the two. A
// leaf's ranks are consecutive, so its first rank serves as an offset into both the record and the
// key arrays; a branch's ranks are scattered, so they go with the whole key array.
std::unique_ptr<IndexPages> IndexPages::worked_out(KeyBytes keys, std::uint32_t count,
                                                   const IndexHeader& header, const IndexThreads& threads) {
    return of_order(order_keys(std::move(keys), count, header.key_length, header.key_kind, header.unique, threads),
                    header);
}

std::unique_ptr<IndexPages> IndexPages::of_order(KeyOrder order, const IndexHeader& header) {
    const auto ranks = static_cast<std::uint32_t>(order.record_at.size());
    IndexTree tree(header.keys_per_page, ranks, order.rank_of.data(), order.rank_of.size());
    // The tree reads these ranks only in its constructor and keeps no pointer to them, so they are
    // dropped after it is built, not before.
    order.rank_of = {};
    return std::unique_ptr<IndexPages>(
        new IndexPages{std::move(order), std::move(tree), {header.key_length, header.entry_size}});
}

KeyBytes IndexPages::keys_of_first(std::uint32_t count) const {
    const std::size_t key_length = shape.key_length;
    KeyBytes keys(std::size_t{count} * key_length);
    for (std::size_t rank = 0; rank < order.record_at.size(); ++rank) {
        const std::uint32_t index = order.record_at[rank];
        // With 10-byte keys and a count of 8, record_at[3] = 7 copies bytes 30-39 to 70-79; an
        // index of 8 would land past the end of keys.
        if (index < count) std::memcpy(&keys[index * key_length], &order.keys[rank * key_length], key_length);
    }
    return keys;
}

// A leaf's records and keys lie anywhere in the key order.
void IndexPages::fetch(std::uint32_t p) const {
    // A branch's keys have no single run to fetch.
    if (!tree.is_leaf(p)) return;
    const std::uint32_t first = tree.first_rank(p);
    const std::uint8_t* records = reinterpret_cast<const std::uint8_t*>(order.record_at.data() + first);
    const std::uint8_t* keys = order.keys.data() + std::size_t{first} * shape.key_length;
    const std::size_t n = tree.count(p);
    for (std::size_t at = 0; at < n * 4; at += 64) __builtin_prefetch(records + at);
    for (std::size_t at = 0; at < n * shape.key_length; at += 64) __builtin_prefetch(keys + at);
}

void IndexPages::make(std::uint32_t p, std::uint8_t* bytes) const {
    const std::uint32_t n = tree.count(p);
    if (tree.is_leaf(p)) {
        // Widening the first rank before multiplying below keeps a large key offset from wrapping
        // at 32 bits.
        const std::uint32_t first = tree.first_rank(p);
        encode_leaf_page(bytes, shape, n, order.record_at.data() + first,
                         order.keys.data() + std::size_t{first} * shape.key_length);
    } else {
        encode_branch_page(bytes, shape, n, tree.ranks(p), tree.children(p), order.keys.data());
    }
}

}  // namespace data
