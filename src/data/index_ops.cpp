// The index operations. (Initial form: tables hold no index files yet.)
#include "data/index_ops.h"

#include "data/index_file.h"

namespace data {

void close_index_files(core::Runtime&, Table& table) { table.indexes.clear(); }

void empty_index_files(core::Runtime&, Table&) {}

}  // namespace data
