// Work areas and the open tables they hold: positioning on a record and the blank record.
#include "data/work_areas.h"

#include <algorithm>

#include "data/index_builds_ahead.h"
#include "data/index_file.h"
#include "data/index_threads.h"
#include "data/read_error.h"
#include "data/table_layout.h"

namespace data {

WorkAreas::WorkAreas() { start_index_threads(); }

bool Table::has_memo_field() const { return data::has_memo_field(fields); }

int Table::go_to(std::uint32_t n) {
    record.assign(record_length, ' ');
    if (n == 0 || n > record_count) {
        current_record = record_count + 1;
        return 0;
    }
    current_record = n;
    // Bytes the file does not hold stay blank.
    const platform::IoResult r =
        file.read_at(header_length + std::uint64_t{n - 1} * record_length, record.data(), record.size());
    if (r.dos_error == 0) return 0;
    record.assign(record_length, ' ');
    return r.dos_error;
}

void go_to_record(core::Runtime& rt, Table& table, std::uint32_t n) {
    if (const int e = table.go_to(n)) read_failed(rt, table.formed_name, e);
}

Table::Table() = default;
Table::~Table() = default;

int WorkAreas::lowest_empty() const {
    for (int n = 1; n <= last_user_area; ++n)
        if (!areas_[n]) return n;
    return 0;
}

}  // namespace data
