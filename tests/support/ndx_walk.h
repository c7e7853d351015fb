// An independent structural walk of the bytes of an .NDX file, for tests: page 0's values, every
// entry in key order, and every rule the file breaks. It shares no code with the index engine.
//
// Checked: the file is page count x 512 bytes; page 0's derived values (entry size = key length
// + 8 rounded up to 4, keys per page = 508 / entry size), its reserved bytes and the zeros after
// the expression; every node page is reached exactly once from the root; at most keys-per-page
// entries per page; a leaf's child fields and trailing pointer are 0 and a branch's record fields
// are 0; padding and the rest of each page are zero; a branch entry's key is the greatest key of
// its child's subtree; keys ascend through the whole tree, equal keys in ascending record order;
// all leaves lie at one depth.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct NdxEntry {
    std::string key;
    std::uint32_t record = 0;
};

struct NdxWalk {
    std::uint32_t root = 0, page_count = 0;
    std::uint32_t key_length = 0, keys_per_page = 0, key_kind = 0, entry_size = 0;
    bool unique = false;
    std::string expression;
    std::vector<NdxEntry> entries;   // leaf entries in key order
    int leaf_depth = 0;              // 1 when the root is a leaf
    std::vector<std::string> faults; // empty for a sound file
};

NdxWalk walk_ndx(const std::vector<std::uint8_t>& file);

// The faults, plus one when the records are not exactly 1 to record_count, each once.
std::vector<std::string> ndx_faults(const NdxWalk& walk, std::uint32_t record_count);

}  // namespace testsupport
