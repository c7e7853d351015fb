// The index operations on the current work area: build an index file ("INDEX ON"), open index
// files ("SET INDEX"); and closing and emptying the index files of a table, which the table
// operations call. The bytes of the files: data/index_file.h (page 0) and data/index_page.h (the
// node pages).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/runtime.h"
#include "data/key_expression.h"
#include "data/work_areas.h"

namespace data {

// The key that a build forms on a table of these fields: the expression compiled and the length of
// its keys (a character value's length on the blank record, cut to 100; 8 for a number or a date).
// Without an expression, the build refuses it, and error is what the build reports: the expression
// does not compile on the fields, or its keys have no length. Every build, and whoever tells
// beforehand what a build would do, decides here.
struct IndexKey {
    std::optional<KeyExpression> expression;
    std::size_t length = 0;
    core::ErrorReport error;
};
IndexKey index_key(const std::string& key_expression, const std::vector<Field>& fields, std::size_t record_length);

void build_index(core::Runtime& rt, const std::string& key_expression, const std::string& file_name);
// What build_index does once it has created the file: the key expression compiled on the table's
// fields, page 0 formed and every record inserted; the new index appended to the table's index list
// (close_index_files writes it out). False when index_key refuses the expression, which is
// reported; the file is then closed as it came, 0 bytes long.
bool build_index_into(core::Runtime& rt, Table& table, const std::string& key_expression, platform::File created,
                      const std::string& formed_name);
void set_index(core::Runtime& rt, const std::vector<std::string>& file_names);

// The key expressions of the index builds about to run on the current table, in their order, so
// that the first of them forms every key in its one reading of the table and the later files are
// worked out while the earlier ones are written. Nothing visible happens here: no file is touched,
// no key is checked for, nothing is reported; each build still does all that as it runs.
void expect_index_builds(core::Runtime& rt, std::vector<std::string> key_expressions);

// Every index file of the table brought up to date on disk and closed, last to first.
void close_index_files(core::Runtime& rt, Table& table);
// Every index file of the table emptied and refilled from the table's records.
void empty_index_files(core::Runtime& rt, Table& table);

}  // namespace data
