// The bytes of an index file's node pages (the layout is written down in index_page.h).
#include "data/index_page.h"

#include <cstring>

#include "core/bytes.h"

namespace data {

void encode_leaf_page(std::uint8_t* page, EntryShape shape, std::uint32_t n, const std::uint32_t* record_index,
                      const std::uint8_t* keys) {
    core::put_u32le(page, n);
    for (std::uint32_t j = 0; j < n; ++j) {
        std::uint8_t* entry = page + 4 + std::size_t{j} * shape.entry_size;
        core::put_u32le(entry + 4, record_index[j] + 1);
        std::memcpy(entry + 8, keys + std::size_t{j} * shape.key_length, shape.key_length);
    }
}

void encode_branch_page(std::uint8_t* page, EntryShape shape, std::uint32_t n, const std::uint32_t* ranks,
                        const std::uint32_t* children, const std::uint8_t* keys_by_rank) {
    core::put_u32le(page, n);
    for (std::uint32_t j = 0; j < n; ++j) {
        std::uint8_t* entry = page + 4 + std::size_t{j} * shape.entry_size;
        core::put_u32le(entry, children[j]);
        std::memcpy(entry + 8, keys_by_rank + std::size_t{ranks[j]} * shape.key_length, shape.key_length);
    }
    core::put_u32le(page + 4 + std::size_t{n} * shape.entry_size, children[n]);
}

}  // namespace data
