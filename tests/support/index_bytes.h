// Expected bytes of index files (.NDX), written out by the test itself, independent of the index
// engine: page 0 with every value as the test gives it (nothing derived, so damaged headers can be
// written too), entries put into node pages, and whole files that fit in one leaf page.
//
//   page 0:  0..3 root page, 4..7 page count, 8..11 zero, 12..13 key length,
//            14..15 keys per page (508 / entry size), 16..17 key kind (0 character, 1 numeric),
//            18..21 entry size (key length + 8 rounded up to a multiple of 4), 22 zero,
//            23 unique flag, 24.. the key expression and a zero byte; the rest zero
//   node:    0..3 number of entries, then each entry: child page (0 in a leaf), record number
//            (0 in a branch), key bytes, zero padding to the entry size; after the entries the
//            last child page (0 in a leaf); the rest zero
//
//   single_leaf_index("note_invo", 6, false, {{4, "000090"}, {2, "000100"}});
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct NdxHeader {
    std::uint32_t root = 1, pages = 2;
    std::uint32_t key_length = 0, keys_per_page = 0, kind = 0, entry_size = 0;
    bool unique = false;
    std::string expression;
};

// Page 0 as given, then pages - 1 zero pages.
std::vector<std::uint8_t> ndx_file(const NdxHeader& header);
// Entry j of a node page.
void put_ndx_entry(std::vector<std::uint8_t>& file, std::uint32_t page, std::uint32_t j, std::uint32_t entry_size,
                   std::uint32_t child, std::uint32_t record, const std::string& key);
// The entry count of a node page and the child pointer after its entries.
void put_ndx_count(std::vector<std::uint8_t>& file, std::uint32_t page, std::uint32_t count);
void put_ndx_last_child(std::vector<std::uint8_t>& file, std::uint32_t page, std::uint32_t count,
                        std::uint32_t entry_size, std::uint32_t child);

struct LeafEntry {
    std::uint32_t record;
    std::string key;  // exactly key-length bytes (see numeric_key for numeric keys)
};

// A file of page 0 with the values derived from the key length, and one leaf holding the entries
// as given.
std::vector<std::uint8_t> single_leaf_index(const std::string& expression, int key_length, bool numeric,
                                            const std::vector<LeafEntry>& entries);
// The file of an index built on a table with no records: exactly 1024 bytes.
inline std::vector<std::uint8_t> empty_index(const std::string& expression, int key_length, bool numeric) {
    return single_leaf_index(expression, key_length, numeric, {});
}
// What emptying leaves of a file: page 0 as it was (stray bytes included) but for root 1 and page
// count 2, then one empty leaf.
std::vector<std::uint8_t> emptied_ndx(std::vector<std::uint8_t> before);
// A numeric key: the value as an 8-byte IEEE double, little-endian (dates as Julian day numbers).
std::string numeric_key(double value);

}  // namespace testsupport
