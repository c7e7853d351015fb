// The table operations on the current work area: select, open ("USE"), empty, copy the structure,
// close; and the shared open, lock release and close of every work area for callers. The bytes
// they read and write: data/table_header.h and data/memo_file.h.
#pragma once

#include <string>

#include "core/runtime.h"
#include "core/value.h"

namespace data {

// 1 to 250 makes that work area current, 0 the lowest empty one; anything else is a type mismatch.
void select_area(core::Runtime& rt, const core::Value& n);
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

// Opens the named table in the current work area (closing what it held), exclusive unless the
// table is asked for shared; positioned at its first record.
TableOpen use_table(core::Runtime& rt, const std::string& name, bool shared = false);
void empty_table(core::Runtime& rt);
void copy_structure(core::Runtime& rt, const std::string& name);
void close_table(core::Runtime& rt);
// Closes the table of work area n, whatever work area is current.
void close_area(core::Runtime& rt, int n);

}  // namespace data
