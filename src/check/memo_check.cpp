// The check of memo files and of the memo references in records.
#include "check/memo_check.h"

#include <string>

#include "core/bytes.h"
#include "data/memo_file.h"

namespace check {

// Reads just four bytes and takes the block count from the file's size. A wrong next free block is
// reported but the extent is still returned, so that the records' references can be checked
// against it.
std::optional<MemoExtent> check_memo_file(platform::File& memo, FileFindings& findings) {
    const std::uint64_t size = memo.size();
    std::uint8_t block0[4];
    // Block 0 is the file's own, whole: a memo file is at least one block.
    if (size < data::memo_block_size || memo.read_at(0, block0, 4).count < 4) {
        findings.problem(Place{.offset = 0}, "block 0 short: " + std::to_string(size) + " bytes of " +
                                                 std::to_string(data::memo_block_size));
        return std::nullopt;
    }
    MemoExtent extent;
    extent.next_free = core::get_u32le(block0);
    // Rounds up, so that a partial last block counts: two blocks and one byte make 3.
    extent.blocks = (size + data::memo_block_size - 1) / data::memo_block_size;
    if (extent.next_free == 0)
        findings.problem(Place{.offset = 0}, "next free block 0 at offset 0: block 0 is the file's own");
    else if (extent.next_free < extent.blocks)
        findings.problem(Place{.offset = 0}, "next free block " + std::to_string(extent.next_free) +
                                                 " at offset 0, but the file holds " + std::to_string(extent.blocks) +
                                                 " blocks: a new memo would overwrite block " +
                                                 std::to_string(extent.next_free));
    findings.counts.blocks = extent.blocks;
    return extent;
}

// Each memo field gives at most one problem, and a bad one does not keep the later fields from
// being checked. The bytes must be those of the whole record, since the field offsets count from
// their start.
void check_memo_references(const TableLayout& layout, std::uint32_t record, const std::uint8_t* bytes,
                           const MemoExtent& memo, FileFindings& table) {
    for (const data::Field& f : layout.fields) {
        if (f.kind != 'M') continue;
        const std::uint8_t* text = bytes + f.offset;
        // Digits, right-aligned among blanks (or zero bytes); nothing but blanks is no memo.
        std::uint64_t block = 0;
        // Where the scan stands: before, within or after the digits. "  12 " gives 12; in "1 2"
        // the second digit comes after a blank, matches neither of the first two branches and
        // makes the field no number.
        enum { before, within, after } at = before;
        bool number = true;
        for (int i = 0; i < f.length && number; ++i) {
            const std::uint8_t c = text[i];
            if (c >= '0' && c <= '9' && at != after) {
                // 64 bits, because ten digits can reach 9999999999, more than 32 bits hold.
                block = block * 10 + (c - '0');
                at = within;
            } else if (c == ' ' || c == 0) {
                // Blanks ahead of the first digit leave the state alone, so a blank field ends
                // with block 0, like a written zero.
                if (at == within) at = after;
            } else {
                number = false;
            }
        }
        const std::string place = "record " + std::to_string(record) + ", field " + f.name + ": ";
        const Place where{.record = record};
        // The order matters: block means nothing unless the scan succeeded, and 0 is no memo. With
        // 10 blocks and next free block 8, reference 7 passes, 8 and 9 are at or after the free
        // block, and 10 is past the end.
        if (!number)
            table.problem(where, place + "memo reference \"" + std::string(text, text + f.length) + "\" is no block number");
        else if (block == 0)
            continue;
        else if (block >= memo.blocks)
            table.problem(where, place + "memo block " + std::to_string(block) + " is past the memo file's end (" +
                          std::to_string(memo.blocks) + " blocks)");
        else if (block >= memo.next_free)
            table.problem(where, place + "memo block " + std::to_string(block) + " is at or after the next free block " +
                          std::to_string(memo.next_free));
    }
}

}  // namespace check
