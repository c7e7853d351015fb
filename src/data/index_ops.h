// The index operations on the current work area: build an index file ("INDEX ON"), open index
// files ("SET INDEX"); and closing and emptying the index files of a table, which the table
// operations call. The bytes of the files: data/index_file.h (page 0) and data/index_page.h (the
// node pages).
#pragma once

#include <string>
#include <vector>

#include "core/runtime.h"
#include "data/work_areas.h"

namespace data {

void build_index(core::Runtime& rt, const std::string& key_expression, const std::string& file_name);
void set_index(core::Runtime& rt, const std::vector<std::string>& file_names);

// Every index file of the table brought up to date on disk and closed, last to first.
void close_index_files(core::Runtime& rt, Table& table);
// Every index file of the table emptied and refilled from the table's records.
void empty_index_files(core::Runtime& rt, Table& table);

}  // namespace data
