// How another program reads an .NDX file, for tests: a reader that takes root, page count, key
// length, keys per page and entry size from page 0, walks the tree in key order and searches each
// key from the root. It shares no code with the system and knows none of the checker's rules: a
// test holds what this reader gets against what the table holds.
//
// A page holds its entry count n in its first 4 bytes, and at most the keys per page of page 0. It
// is a leaf when it has no entries or the child pointer of its first entry is 0: its n entries
// give their records in turn. Otherwise it is a branch of n + 1 entries, the last one's child pointer being the
// pointer after the n entries and its record number the 4 bytes after that: each child is walked
// in turn, and an entry whose record number is not 0 gives that record too.
// A search for a key descends from the root into the child of the first of the n entries whose
// key is greater than or equal to it, else into the child after them; in the leaf it takes the
// first entry whose key is greater than or equal to it. It finds the key when that entry is the
// first leaf entry that the walk gives with the key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/ndx_walk.h"

namespace testsupport {

struct NdxRead {
    std::vector<NdxEntry> walked;  // what the walk gave, in its order
    bool walk_failed = false;      // a page outside the file, reached twice, or holding more than fits
    // The keys searched for that the search does not find.
    std::vector<std::string> not_found;
};

// The walk of the file, and a search for each of the keys (key-length bytes each).
NdxRead read_like_a_reader(const std::vector<std::uint8_t>& file, const std::vector<std::string>& searched);

// Whether the walk gave exactly these records, each once, in ascending order of their keys
// (the keys as the table gives them, record 1 first).
bool walked_in_key_order(const NdxRead& read, const std::vector<std::string>& keys_by_record, bool numeric);

}  // namespace testsupport
