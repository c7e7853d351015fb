// Work areas and the open tables they hold: table file, memo file, alias, access, field list,
// header values, current record, header-changed mark, index list and the station's locks. The
// bytes of the files: data/table_header.h, data/memo_file.h, data/index_file.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "platform/file_service.h"

namespace data {

struct Field {
    std::string name;   // in capitals
    char kind = 'C';    // 'C', 'N', 'D', 'L', 'M'; 'U' for a field of no known kind
    int length = 0;     // bytes (character fields: 16-bit, low byte and high byte)
    int decimals = 0;   // numeric fields
    int offset = 0;     // within the record; the deletion byte is offset 0, so fields start at 1
};

class IndexFile;         // data/index_file.h
class IndexBuildsAhead;  // data/index_builds_ahead.h

struct Table {
    platform::File file;
    std::optional<platform::File> memo;
    std::string alias;          // base name in capitals
    std::string formed_name;    // the table's file name as formed ("CUSTOMER.DBF")
    platform::Share access = platform::Share::Exclusive;
    std::vector<Field> fields;
    std::uint32_t header_length = 0;
    std::uint32_t record_length = 1;  // 1 + the sum of the field lengths
    std::uint32_t record_count = 0;
    std::uint32_t current_record = 1;  // record_count + 1 is the blank record
    std::vector<std::uint8_t> record;  // bytes of the current record (blanks for the blank record)
    bool header_changed = false;
    std::vector<std::unique_ptr<IndexFile>> indexes;  // at most 15; the first controls the order
    std::unique_ptr<IndexBuildsAhead> builds_ahead;   // the index builds expected next, worked on ahead

    // The station's lock bookkeeping for shared tables.
    bool table_locked = false;
    std::uint32_t locked_record = 0;  // 0: none

    bool has_memo_field() const;
    bool at_blank_record() const { return current_record > record_count; }
    // Moves to record n (record_count + 1 or beyond: the blank record) and reads it into record.
    // 0, or the DOS code of a read that failed (the record then stands blank).
    int go_to(std::uint32_t n);
    Table();  // out of line, where the index engine's types are complete
    ~Table();
};

// Table::go_to with a failed read reported (the fatal read error).
void go_to_record(core::Runtime& rt, Table& table, std::uint32_t n);

class WorkAreas {
public:
    // Starts the index engine's threads, for the builds to come (data/index_threads.h).
    WorkAreas();

    static constexpr int last_user_area = 250;
    static constexpr int scratch_area = 251;  // used only inside copy the structure
    static constexpr int count = 255;

    int current_number() const { return current_; }
    void make_current(int n) { current_ = n; }
    // The table in the current work area, or nullptr.
    Table* current() { return area(current_); }
    Table* area(int n) { return areas_[n].get(); }
    std::unique_ptr<Table>& slot(int n) { return areas_[n]; }
    // The lowest-numbered work area (1 to 250) that holds no table, 0 when none is free.
    int lowest_empty() const;

private:
    std::array<std::unique_ptr<Table>, count + 1> areas_;  // index 0 unused
    int current_ = 1;
};

}  // namespace data
