// The check of a table file (.DBF): the version byte, the header length, the descriptors (at least
// one field) and their terminator, the record length against the fields, the record count against
// the file's length, the end mark and what follows it (bytes that would make whole records of a
// count taken from the file's size are damage, fewer a note); and the walk over its records in large sequential blocks, which the memo and index
// checks ride on, so that a table is read once. The table header's bytes: data/table_header.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/findings.h"
#include "check/progress.h"
#include "data/index_threads.h"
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

// A table that the run makes afresh with another table's fields (its structure copy): the fields
// of its header against those the copy gives, the source's by name, kind, length and decimals.
void check_copied_fields(const TableLayout& layout, const std::vector<data::Field>& source, const std::string& source_name,
                         FileFindings& findings);

// Work on a block of records just read: the number of its first record, its count of records,
// their bytes, and the thread (0 to the threads' count - 1) that does it.
using BlockVisit = std::function<void(std::uint32_t first, std::uint32_t count, const std::uint8_t* records, unsigned thread)>;
using RecordVisit = std::function<void(std::uint32_t record, const std::uint8_t* bytes)>;

// Reads records 1 to the count in blocks of 1 MiB (whole records), a round of as many blocks as
// there are threads at once, each block read on a thread and handed there to visit_block, for work
// whose order does not matter. Then, block after block in order, each record to visit (its number
// and bytes, the deletion byte first), when one is given; a deletion byte that is neither blank nor
// "*" is a problem of the table, named before visit is called. A block that cannot be read stops
// the walk there, which the findings say, and the result is false.
bool walk_records(platform::File& file, const TableLayout& layout, FileFindings& findings, Progress& progress,
                  const data::IndexThreads& threads, const BlockVisit& visit_block, const RecordVisit& visit);

}  // namespace check
