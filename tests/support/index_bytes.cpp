// Expected bytes of index files (layout in index_bytes.h).
#include "support/index_bytes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "support/le_bytes.h"

namespace testsupport {

namespace {

constexpr std::size_t page_size = 512;

}  // namespace

// Needs at least one page, and an expression of at most 487 bytes so that its closing zero, left
// by the zero fill, still lies in page 0.
std::vector<std::uint8_t> ndx_file(const NdxHeader& h) {
    std::vector<std::uint8_t> f(page_size * h.pages, 0);
    put32(f, 0, h.root);
    put32(f, 4, h.pages);
    put16(f, 12, h.key_length);
    put16(f, 14, h.keys_per_page);
    put16(f, 16, h.kind);
    put32(f, 18, h.entry_size);
    f[23] = h.unique ? 1 : 0;
    std::memcpy(f.data() + 24, h.expression.data(), h.expression.size());
    return f;
}

// With entries of 16 bytes, entry 2 of page 1 starts at 512 + 4 + 32 = 548, its key at 556. The
// key must fit in entry_size - 8 bytes; padding is whatever the file already holds there. The
// page's count is not touched.
void put_ndx_entry(std::vector<std::uint8_t>& f, std::uint32_t page, std::uint32_t j, std::uint32_t entry_size,
                   std::uint32_t child, std::uint32_t record, const std::string& key) {
    const std::size_t at = page_size * page + 4 + j * entry_size;
    put32(f, at, child);
    put32(f, at + 4, record);
    std::memcpy(f.data() + at + 8, key.data(), key.size());
}

void put_ndx_count(std::vector<std::uint8_t>& f, std::uint32_t page, std::uint32_t count) {
    put32(f, page_size * page, count);
}

// The pointer lies where entry number count would start, so count must be the number of entries in
// the page.
void put_ndx_last_child(std::vector<std::uint8_t>& f, std::uint32_t page, std::uint32_t count,
                        std::uint32_t entry_size, std::uint32_t child) {
    put32(f, page_size * page + 4 + count * entry_size, child);
}

std::vector<std::uint8_t> single_leaf_index(const std::string& expression, int key_length, bool numeric,
                                            const std::vector<LeafEntry>& entries) {
    // Rounds up to a multiple of 4: a key of 6 gives 16, hence 31 keys per page.
    const std::uint32_t entry_size = (key_length + 8 + 3) / 4 * 4;
    const std::uint32_t keys_per_page = 508 / entry_size;
    if (entries.size() > keys_per_page) throw std::invalid_argument("entries do not fit one leaf");
    std::vector<std::uint8_t> out = ndx_file({.root = 1, .pages = 2, .key_length = static_cast<std::uint32_t>(key_length),
                                              .keys_per_page = keys_per_page, .kind = numeric ? 1u : 0u,
                                              .entry_size = entry_size, .expression = expression});
    put_ndx_count(out, 1, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A short key would leave zero padding inside the key and a long one could run into the
        // next entry.
        if (static_cast<int>(entries[i].key.size()) != key_length) throw std::invalid_argument("key of wrong length");
        put_ndx_entry(out, 1, static_cast<std::uint32_t>(i), entry_size, 0, entries[i].record, entries[i].key);
    }
    return out;
}

// A longer file is cut to two pages, and page 1 is cleared, which makes its entry count 0.
std::vector<std::uint8_t> emptied_ndx(std::vector<std::uint8_t> before) {
    before.resize(2 * page_size);
    put32(before, 0, 1);
    put32(before, 4, 2);
    std::fill(before.begin() + page_size, before.end(), 0);
    return before;
}

// Copied by range, because the eight bytes may include zeros that would end a C string.
std::string numeric_key(double value) {
    const std::vector<std::uint8_t> bytes = double_bytes(value);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace testsupport
