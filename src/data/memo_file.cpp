// The dBASE III memo file (layout in memo_file.h).
#include "data/memo_file.h"

#include "core/bytes.h"

namespace data {

std::vector<std::uint8_t> encode_next_free_block(std::uint32_t block) {
    std::vector<std::uint8_t> out(4);
    core::put_u32le(out.data(), block);
    return out;
}

std::vector<std::uint8_t> new_memo_file() {
    std::vector<std::uint8_t> out(memo_block_size, 0);
    // The header itself fills block 0, so the first free block is 1.
    core::put_u32le(out.data(), 1);
    return out;
}

std::vector<std::uint8_t> encode_memo_text(const std::string& text) {
    std::vector<std::uint8_t> out(text.begin(), text.end());
    out.push_back(0x1A);
    out.push_back(0x1A);
    // Rounds up to whole blocks with the two end marks counted: if blocks are 512 bytes, 510
    // characters fill one and 511 take two; empty text still takes one.
    out.resize((out.size() + memo_block_size - 1) / memo_block_size * memo_block_size, 0);
    return out;
}

}  // namespace data
