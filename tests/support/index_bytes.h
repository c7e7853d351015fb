// Expected bytes of index files (.NDX) that fit in one leaf page, written out by the test itself,
// independent of the index engine.
//
//   page 0:  0..3 root page (1), 4..7 page count (2), 8..11 zero, 12..13 key length,
//            14..15 keys per page (508 / entry size), 16..17 key kind (0 character, 1 numeric),
//            18..21 entry size (key length + 8 rounded up to a multiple of 4), 22 zero,
//            23 unique flag (0), 24.. the key expression and a zero byte; the rest zero
//   page 1:  0..3 number of entries, then each entry: child page 0, record number, key bytes,
//            zero padding to the entry size; the rest zero
//
//   single_leaf_index("note_invo", 6, false, {{4, "000090"}, {2, "000100"}});
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct LeafEntry {
    std::uint32_t record;
    std::string key;  // exactly key-length bytes (see numeric_key for numeric keys)
};

std::vector<std::uint8_t> single_leaf_index(const std::string& expression, int key_length, bool numeric,
                                            const std::vector<LeafEntry>& entries);
// The file of an index built on a table with no records: exactly 1024 bytes.
inline std::vector<std::uint8_t> empty_index(const std::string& expression, int key_length, bool numeric) {
    return single_leaf_index(expression, key_length, numeric, {});
}
// A numeric key: the value as an 8-byte IEEE double, little-endian (dates as Julian day numbers).
std::string numeric_key(double value);

}  // namespace testsupport
