// The layout of an index file's pages: sizes derived from the key length, and the bytes of a node
// page. (Page 0, the header, is the index file's own: data/index_file.h.)
//
// A file is a sequence of 512-byte pages numbered from 0 by their position. Numbers are
// little-endian. Node pages, 1 onward:
//   0..3    number of entries n (u32), at most keys per page
//   4..     n entries of entry-size bytes: child page (u32; 0 in a leaf), record number (u32; 0 in
//           a branch), key (key-length bytes), zero padding to the entry size
//   then    in a branch the last child pointer (the subtree of keys greater than every key of the
//           page); in a leaf 0, which is what tells a leaf from a branch
//   rest    zero
// The entry size is the key length + 8 rounded up to a multiple of 4; keys per page is the 508
// bytes after the entry count divided by the entry size, rounded down.
#pragma once

#include <cstddef>
#include <cstdint>

namespace data {

inline constexpr std::size_t index_page_size = 512;
inline constexpr std::uint16_t longest_index_key = 100;
inline constexpr std::size_t node_space = index_page_size - 4;  // what follows the entry count

enum class KeyKind : std::uint16_t { Character = 0, Numeric = 1 };

constexpr std::uint32_t entry_size_for(std::uint32_t key_length) { return (key_length + 8 + 3) / 4 * 4; }
inline std::uint32_t keys_per_page_for(std::uint32_t entry_size) {
    return static_cast<std::uint32_t>(node_space / entry_size);
}
// The most entries any page holds: those of the shortest keys.
inline constexpr std::uint32_t most_page_entries = static_cast<std::uint32_t>(node_space / entry_size_for(1));

// The sizes every entry of a file's node pages has.
struct EntryShape {
    std::uint32_t key_length, entry_size;
};

// A leaf page of n entries into zeroed page memory: entry j has the record number
// record_index[j] + 1 and the key at keys + j * key length.
void encode_leaf_page(std::uint8_t* page, EntryShape shape, std::uint32_t n, const std::uint32_t* record_index,
                      const std::uint8_t* keys);
// A branch page of n entries into zeroed page memory: entry j has the child children[j] and the
// j-th of keys; children[n] is the last child pointer.
void encode_branch_page(std::uint8_t* page, EntryShape shape, std::uint32_t n, const std::uint32_t* children,
                        const std::uint8_t* keys);

}  // namespace data
