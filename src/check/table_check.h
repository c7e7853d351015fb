// The check of a table file (.DBF): the version byte, the header length, the descriptors and their
// terminator, the record length against the fields, the record count against the file's length,
// the end mark; and the walk over its records in large sequential blocks, which the memo and index
// checks ride on, so that a table is read once. The table header's bytes: data/table_header.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "check/findings.h"
#include "check/progress.h"
#include "data/work_areas.h"
#include "platform/files.h"

namespace check {

struct TableLayout {
    std::vector<data::Field> fields;
    std::uint32_t header_length = 0;
    std::uint32_t record_length = 0;  // 1 + the sum of the field lengths
    std::uint32_t record_count = 0;
    bool has_memo_field = false;
    // The records stand where the header says, so they can be read and matched.
    bool records_readable = false;
};

// The header and the end of the table; nothing when it is not a table at all (too short, or not
// of the dBASE III version), which the findings say.
std::optional<TableLayout> check_table_header(platform::File& file, FileFindings& findings);

// Reads records 1 to the count in order, in blocks of about block_bytes (whole records, one at
// least). Each block read is handed to visit_block (the number of its first record, its count of
// records and their bytes), for work whose order does not matter; then each of its records, in
// order, to visit (its number and bytes, the deletion byte first), when one is given. A deletion
// byte that is neither blank nor "*" is a problem of the table, named before visit is called.
// False when a read fails, which the findings say.
bool walk_records(platform::File& file, const TableLayout& layout, FileFindings& findings, Progress& progress,
                  std::size_t block_bytes,
                  const std::function<void(std::uint32_t first, std::uint32_t count, const std::uint8_t* records)>& visit_block,
                  const std::function<void(std::uint32_t record, const std::uint8_t* bytes)>& visit);

}  // namespace check
