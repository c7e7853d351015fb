// Writes a table file (.DBF), and its memo file (.DBT) when it has a memo field, record by record
// through buffered streams, with the data layer's header and memo encodings. The header is written
// again with the final record count when the table is finished.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "data/work_areas.h"
#include "platform/clock.h"

namespace sampleshop {

class TableWriter {
public:
    // dir/file is written; memo_file (host name) is needed when a field is of kind 'M'.
    TableWriter(const std::string& dir, const std::string& file, std::vector<data::Field> fields,
                const platform::LocalTime& updated, const std::string& memo_file = "");

    // One record: a value per field, character and date values left-aligned, numbers and memo
    // block numbers right-aligned, each blank-padded to its field; too long a value throws.
    void add(const std::vector<std::string>& values) { add_record(' ', values); }
    void add_deleted(const std::vector<std::string>& values) { add_record('*', values); }
    // Appends a memo text to the memo file; the block number to put into the memo field.
    std::string memo(const std::string& text);
    // Rewrites the header with the record count, writes the end byte, closes the files.
    void finish();

private:
    void add_record(char deletion, const std::vector<std::string>& values);

    std::string path_;
    std::vector<data::Field> fields_;
    platform::LocalTime updated_;
    std::ofstream table_;
    std::ofstream memo_;
    std::uint32_t records_ = 0;
    std::uint32_t next_memo_block_ = 1;
    std::string record_;
};

// Field values: a number with its decimals ("125.50"), a date as stored ("20261130").
std::string number(double value, int decimals);
std::string date(int year, int month, int day);

}  // namespace sampleshop
