// The dBASE III memo file (.DBT): blocks of 512 bytes. Block 0 holds in its first 4 bytes the
// number of the next free block (u32 LE); the rest of block 0 is not read. A memo text starts at
// the beginning of a block, ends with 0x1A 0x1A and fills whole blocks (zero padded); a memo
// field holds the number of its first block, right-aligned in 10 positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace data {

constexpr std::size_t memo_block_size = 512;

// The next-free-block number as written into the first 4 bytes of block 0.
std::vector<std::uint8_t> encode_next_free_block(std::uint32_t block);
// A new memo file: one block, next free block 1, the other 508 bytes zero.
std::vector<std::uint8_t> new_memo_file();
// The blocks of one memo text: the text, 0x1A 0x1A, zeros up to the block boundary.
std::vector<std::uint8_t> encode_memo_text(const std::string& text);

}  // namespace data
