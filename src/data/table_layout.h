// Whether an opened file is a table the program can use: its header prefix and field descriptors
// read and judged by the rules of opening a table. The run's open and the checker's plan both ask
// here, so that the plan passes over exactly the files the run passes over.
#pragma once

#include <cstdint>
#include <vector>

#include "data/table_header.h"
#include "platform/file_service.h"

namespace data {

// What became of opening a table. A file that opens but is no table the program can use is passed
// over without a report, the work area left empty; the outcome says which check refused it.
enum class TableOpen {
    Opened,
    OpenErrorGivenUp,      // the file could not be opened and the open error was given up
    HeaderCutShort,        // fewer than the 32 bytes of the header prefix
    NotATableVersion,      // the version byte is none of a dBASE III table's
    HeaderLengthTooSmall,  // the header length is below the 32-byte prefix
    DescriptorsCutShort,   // the file ends before the header length
    RecordTooLong,         // the fields add up to more than a record can hold
    MemoNotOpened,         // the table has a memo field and its memo file cannot be opened
};

struct TableLayout {
    HeaderPrefix prefix{};
    std::vector<Field> fields;
    std::uint32_t record_length = 0;
    int read_error = 0;  // the DOS code of a read that failed (not the end of the file); 0 if none
};

bool has_memo_field(const std::vector<Field>& fields);

// The records a file of that size holds whole after its header: what a table's count can be at
// most, and what a shared close takes as the count.
std::uint32_t records_stored(std::uint64_t file_size, std::uint32_t header_length, std::uint32_t record_length);

// Reads the header of the opened file: Opened when it is a table (its memo file not yet looked
// at), else the check that refused it. A failed read stops there with read_error set.
TableOpen read_table_layout(platform::File& file, TableLayout& layout);

}  // namespace data
