// The station's region locks on shared tables: the file-lock and record-lock tests that the lock
// waits repeat, and the release of a lock for callers. Every station that shares the tables
// locks the same byte ranges of the table file, far beyond its data (platform/dos_codes.h):
//   record n        offset 1,000,000,000 + n, 1 byte
//   the whole table offset 1,000,000,001, 1,000,000,000 bytes (the byte of every record number)
// A station holds at most one record lock per table, and never a record lock and the table lock
// at once (Table::locked_record, Table::table_locked).
#pragma once

#include <cstdint>

#include "data/work_areas.h"

namespace data {

// True when the station may change the whole table: it is open for exclusive use, or the station
// holds (or has now taken) the table lock. A record lock held is given up first. False when
// there is no table, or another station holds a conflicting lock. The current record is read
// again from the file after every try (a read that fails there is the fatal read error).
bool file_lock_test(core::Runtime& rt, Table* table);
// True when the station may change the current record: exclusive use, or the station holds (or
// has now taken) that record's lock. A lock on another record, or the table lock, is given up
// first. False when there is no table, or another station holds that record or the table.
bool record_lock_test(core::Runtime& rt, Table* table);

// Gives up whatever lock the station holds on the table.
void release_locks(Table& table);

}  // namespace data
