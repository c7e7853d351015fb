// The notes table of the fixture shop after a run, and a notes index over it written here as a
// tree of two levels, for the check tests that damage index pages at known places.
//
// The notes table: fields NOTE_INVO C6, NOTE_CUNO C5, NOTE_TEXT C20 (header 130 bytes, records of
// 32), records 1 "000120", 2 "000100", 3 "000120" (deleted), 4 "000090", 5 "000100". Its index on
// note_invo: key length 6, entries of 16 bytes (2 bytes of padding after each key), 31 keys per
// page;
//   page 1 leaf: (4 "000090") (2 "000100") (5 "000100")
//   page 2 leaf: (1 "000120") (3 "000120")
//   page 3 root: (child 1, "000100"), last child 2
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/index_bytes.h"
#include "support/le_bytes.h"

namespace checktest {

constexpr std::size_t page = 512, entry = 16;
inline std::size_t entry_at(std::size_t p, std::size_t j) { return p * page + 4 + j * entry; }

inline std::vector<std::uint8_t> two_level_notes_index() {
    using testsupport::put32;
    std::vector<std::uint8_t> b =
        testsupport::single_leaf_index("note_invo", 6, false, {{4, "000090"}, {2, "000100"}, {5, "000100"}});
    b.resize(4 * page, 0);
    put32(b, 0, 3);  // root
    put32(b, 4, 4);  // page count
    const std::pair<std::uint32_t, const char*> leaf2[] = {{1, "000120"}, {3, "000120"}};
    put32(b, 2 * page, 2);
    for (std::size_t j = 0; j < 2; ++j) {
        put32(b, entry_at(2, j) + 4, leaf2[j].first);
        std::copy_n(leaf2[j].second, 6, b.begin() + entry_at(2, j) + 8);
    }
    put32(b, 3 * page, 1);
    put32(b, entry_at(3, 0), 1);
    std::copy_n("000100", 6, b.begin() + entry_at(3, 0) + 8);
    put32(b, entry_at(3, 1), 2);  // the last child pointer
    return b;
}

}  // namespace checktest
