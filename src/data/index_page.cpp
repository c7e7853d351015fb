// The bytes of an index file's node pages (the layout is written down in index_page.h).
#include "data/index_page.h"

#include <cstring>

#include "core/bytes.h"

namespace data {

namespace {

// A key into its entry: the 8 bytes of a numeric key as one word, other lengths as they come.
void copy_key(std::uint8_t* to, const std::uint8_t* from, std::uint32_t key_length) {
    if (key_length == 8) std::memcpy(to, from, 8);
    else std::memcpy(to, from, key_length);
}

}  // namespace

void encode_leaf_page(std::uint8_t* page, EntryShape shape, std::uint32_t n, const std::uint32_t* record_index,
                      const std::uint8_t* keys) {
    core::put_u32le(page, n);
    for (std::uint32_t j = 0; j < n; ++j) {
        std::uint8_t* entry = page + 4 + std::size_t{j} * shape.entry_size;
        core::put_u32le(entry + 4, record_index[j] + 1);
        copy_key(entry + 8, keys + std::size_t{j} * shape.key_length, shape.key_length);
    }
}

void encode_branch_page(std::uint8_t* page, EntryShape shape, std::uint32_t n, const std::uint32_t* children,
                        const std::uint8_t* keys) {
    core::put_u32le(page, n);
    for (std::uint32_t j = 0; j < n; ++j) {
        std::uint8_t* entry = page + 4 + std::size_t{j} * shape.entry_size;
        core::put_u32le(entry, children[j]);
        copy_key(entry + 8, keys + std::size_t{j} * shape.key_length, shape.key_length);
    }
    core::put_u32le(page + 4 + std::size_t{n} * shape.entry_size, children[n]);
}

}  // namespace data
