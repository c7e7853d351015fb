// The file-lock and record-lock tests and the release of the station's locks (ranges in locks.h).
//
// Records are never changed in place through this system's data layer, so there are no pending
// changes of the current record to write before a lock is given up.
#include "data/locks.h"

namespace data {

namespace {

constexpr int lock_violation = 33;

bool exclusive(const Table& t) { return t.access == platform::Share::Exclusive; }

void release_record_lock(Table& t) {
    if (t.locked_record == 0) return;
    t.file.unlock_region(platform::lock_ranges::record(t.locked_record), 1);
    t.locked_record = 0;
}

void release_table_lock(Table& t) {
    if (!t.table_locked) return;
    t.file.unlock_region(platform::lock_ranges::table_start, platform::lock_ranges::table_length);
    t.table_locked = false;
}

// Only a refusal because another holder has a conflicting lock counts as refused; a system that
// cannot lock regions at all must not keep a station waiting for ever.
bool granted(int dos_error) { return dos_error != lock_violation; }

}  // namespace

bool file_lock_test(core::Runtime& rt, Table* table) {
    if (!table) return false;
    Table& t = *table;
    if (exclusive(t) || t.table_locked) return true;
    release_record_lock(t);
    const bool ok = granted(t.file.lock_region(platform::lock_ranges::table_start, platform::lock_ranges::table_length));
    t.table_locked = ok;
    go_to_record(rt, t, t.current_record);
    return ok;
}

bool record_lock_test(core::Runtime& rt, Table* table) {
    if (!table) return false;
    Table& t = *table;
    if (exclusive(t) || (t.locked_record != 0 && t.locked_record == t.current_record)) return true;
    release_record_lock(t);
    release_table_lock(t);
    const bool ok = granted(t.file.lock_region(platform::lock_ranges::record(t.current_record), 1));
    t.locked_record = ok ? t.current_record : 0;
    go_to_record(rt, t, t.current_record);
    return ok;
}

void release_locks(Table& table) {
    release_record_lock(table);
    release_table_lock(table);
}

}  // namespace data
