// A small fixture shop: the settings file, the counters file and every table of the catalogue with
// a few records, memo files and some stale index files, all written as explicit bytes by the
// builders of tests/support. It also gives the bytes each file must hold after a complete run, as
// the test itself derives them from what it wrote.
//
// Settings: FILE1 "SALES", FILE2 "SALEDATE", FILE3 "INVENT", FILE4 "INVCODE", FILE5 "SALEHIST",
// FILE6 "INVDESC.IDX" (a name with its own extension), FILE7 "MSALES", FILE8 "MSDATE"; the extra
// counter ZSLASTPO 314. Counters: ZSLASTALL, ZSLASTCUS, ZSLASTDAY, ZSLASTINV, the extra ZSLASTCRD 12
// and CP_NOTE, which a run drops. Some files stand in lower case on disk ("salenote.dbf",
// "customer.dbf", "custid.ndx"), as a shop copied from DOS may have them.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/dbf_builder.h"
#include "support/index_bytes.h"
#include "support/temp_dir.h"

namespace testsupport {

struct ShopOptions {
    bool notes_table = true;        // "salenote.dbf" present
    bool ledger_variant = false;    // "QOR254.EXE" present, so the ledger tables are re-initialised
    // FILE4, the inventory-by-code index file. "SERICODE" names the file that the serial table's
    // build replaces later in the run, so the inventory table opens SERIAL's index at the end.
    std::string inventory_code_index = "INVCODE";
    bool numeric_serial_code = false;  // SERIAL's PROD_CODE a number, its index numeric
};

struct FixtureIndex {
    std::string file;        // the host file name after a run
    std::string expression;  // as stored
    int key_length;
    bool numeric;
    std::vector<LeafEntry> entries;  // in key order; empty for an emptied table
    std::vector<std::uint8_t> bytes() const { return single_leaf_index(expression, key_length, numeric, entries); }
};

struct FixtureTable {
    std::string file;       // host file name of the table
    std::string memo_file;  // host file name of its memo file, empty when it has none
    DbfBuilder dbf;
    DbtBuilder dbt;
    bool emptied = true;
    bool ledger = false;  // touched only with the ledger variant
    bool notes = false;   // the notes table, present only with notes_table
    std::vector<FixtureIndex> indexes;
};

class FixtureShop {
public:
    // Writes the shop into dir.
    FixtureShop(const TempDir& dir, ShopOptions options = {});

    const std::vector<FixtureTable>& tables() const { return tables_; }
    const FixtureTable& table(const std::string& file) const;
    // A stale index file written before the run (host name, bytes).
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& stale_indexes() const { return stale_; }

    std::vector<std::uint8_t> settings() const;
    // The settings file without one of its variables.
    std::vector<std::uint8_t> settings_without(const std::string& name) const;
    std::vector<std::uint8_t> old_counters() const;
    // "CP.DAT" after a complete run on the day given, with the invoice counter given.
    std::vector<std::uint8_t> counters_after_run(long julian_day, double last_invoice) const;

    // An emptied table: its header with the date of update (year % 100, month, day), record count
    // 0 and bytes 12 to 31 zero, descriptors unchanged, then 0x1A.
    static std::vector<std::uint8_t> emptied_table(const FixtureTable& t, int yy, int mm, int dd);
    // An emptied memo file: block 0 as it was, with next free block 1.
    static std::vector<std::uint8_t> emptied_memo(const FixtureTable& t);
    // "SALEHIST.DBF" and "SALEHIST.DBT" after the structure copy from "SALES.DBF".
    static std::vector<std::uint8_t> structure_copy(int yy, int mm, int dd);
    static std::vector<std::uint8_t> fresh_memo();

    // Checks every file of the shop directory against what a complete re-initialisation leaves on
    // the day given, and that no other file is there (gtest expectations). The tables named in
    // passed_over (their file names as written) are expected as they were, with no index file
    // built; "SALEHIST.DBF" there means the structure copy made nothing. The ledger table is
    // passed over without the ledger variant. The counters file is left to the caller. With
    // unfinished, the record of a started run (DIVUVOD.RUN) is expected to stand too, as after a
    // run that stopped once its tables were done.
    void expect_reinitialised(int yy, int mm, int dd, const std::set<std::string>& passed_over = {},
                              bool unfinished = false) const;

private:
    const TempDir& dir_;
    ShopOptions options_;
    std::vector<FixtureTable> tables_;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> stale_;
};

// A gtest expectation that the file holds exactly these bytes; on a difference it names the file,
// both sizes and the first offset that differs.
void expect_file_bytes(const TempDir& dir, const std::string& name, const std::vector<std::uint8_t>& expected);

}  // namespace testsupport
