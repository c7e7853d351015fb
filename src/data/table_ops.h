// The table operations on the current work area: select, open ("USE"), empty, copy the structure,
// close; and the shared open, lock release and close of every work area for callers. The bytes
// they read and write: data/table_header.h and data/memo_file.h.
#pragma once

#include <string>

#include "core/runtime.h"
#include "core/value.h"
#include "data/table_layout.h"

namespace data {

// 1 to 250 makes that work area current, 0 the lowest empty one; anything else is a type mismatch.
void select_area(core::Runtime& rt, const core::Value& n);
// Opens the named table in the current work area (closing what it held), exclusive unless the
// table is asked for shared; positioned at its first record.
TableOpen use_table(core::Runtime& rt, const std::string& name, bool shared = false);
void empty_table(core::Runtime& rt);
void copy_structure(core::Runtime& rt, const std::string& name);
void close_table(core::Runtime& rt);
// Closes the table of work area n, whatever work area is current.
void close_area(core::Runtime& rt, int n);

}  // namespace data
