// The check of a memo file (.DBT): block 0's next free block against the file's length, and each
// memo reference of the table's records inside the file, before the next free block. The memo
// file's bytes: data/memo_file.h.
#pragma once

#include <cstdint>
#include <optional>

#include "check/findings.h"
#include "check/table_check.h"
#include "platform/files.h"

namespace check {

struct MemoExtent {
    std::uint32_t next_free = 0;
    std::uint64_t blocks = 0;  // whole or partial blocks in the file
};

// Block 0 of the memo file; nothing when it cannot be read.
std::optional<MemoExtent> check_memo_file(platform::File& memo, FileFindings& findings);

// The memo fields of one record: blank or zero (no memo), or a block number inside the file and
// before the next free block. Problems are the table's, named by record and field.
void check_memo_references(const TableLayout& layout, std::uint32_t record, const std::uint8_t* bytes,
                           const MemoExtent& memo, FileFindings& table);

}  // namespace check
