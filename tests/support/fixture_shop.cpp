// A small fixture shop written as explicit bytes, with the bytes its files hold after a run.
#include "support/fixture_shop.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/byte_difference.h"
#include "support/memfile_builder.h"

namespace testsupport {

namespace {

// The list of entries is left empty, as for a table that holds no records after the run. The flag
// is false for character keys and true for date and numeric ones.
FixtureIndex empty_char_index(std::string file, std::string expression, int key_length) {
    return {std::move(file), std::move(expression), key_length, false, {}};
}

// Date keys take 8 bytes and set the flag, as does the numeric PROD_CODE key of SERIAL.DBF.
FixtureIndex empty_date_index(std::string file, std::string expression) {
    return {std::move(file), std::move(expression), 8, true, {}};
}

std::vector<std::uint8_t> stale_bytes(std::size_t size, std::uint8_t fill) {
    return std::vector<std::uint8_t>(size, fill);
}

// One field list serves both SALES.DBF and the structure copy expected in SALEHIST.DBF, so lengths
// and order can't drift apart. Only the case of two names differs: the table has "date" and
// "sold_to", the copy "DATE" and "SOLD_TO".
DbfBuilder sales_fields(DbfBuilder b, bool capitals) {
    return b.field(capitals ? "DATE" : "date", 'D', 8)
        .field("TRANS_NO", 'C', 8)
        .field(capitals ? "SOLD_TO" : "sold_to", 'C', 20)
        .field("SOLD_TONO", 'N', 5, 0)
        .field("PROD_CODE", 'C', 10)
        .field("REMARK", 'M', 10);
}

// The table that the structure copy replaces, with a memo file of its own.
DbfBuilder old_history() {
    // Without a field of kind 'M' the version byte is 0x03, although a memo file lies beside this
    // table.
    return DbfBuilder().field("OLD_FIELD", 'C', 12).field("AMT", 'N', 8, 2).record({"kept?", "1.50"});
}

// Three blocks of 512 bytes, longer than the single block of fresh_memo, so a replacement that
// only overwrote the start would show.
std::vector<std::uint8_t> old_history_memo() { return stale_bytes(1536, 0x33); }

}  // namespace

// Fills tables_ first and then writes the directory from it, so the same descriptions later supply
// the expected bytes. Index files other than the stale ones are not written: they should appear
// only through the run. The order of the tables matters where two name the same index file,
// because expect_reinitialised lets the later one win.
FixtureShop::FixtureShop(const TempDir& dir, ShopOptions options) : dir_(dir), options_(options) {
    {
        FixtureTable t;
        t.file = "INVENT.DBF";
        t.memo_file = "INVENT.DBT";
        t.dbf.field("PROD_CODE", 'C', 10).field("PROD_DESC", 'C', 30).field("QTY", 'N', 6).field("NOTES", 'M', 10);
        // The last value of a record is the number of its memo's block. Both texts below fit in
        // one block, so they land in blocks 1 and 2 in the order they are added.
        t.dbf.record({"A100", "Hammer, claw", "12", "1"}).record({"B200", "Saw, panel", "3", "2"});
        t.dbt.memo("claw hammer, 16 oz");
        t.dbt.memo("panel saw, 22 in");
        t.dbt.poke(100, 0x55);  // leftovers in block 0, which emptying keeps
        // The file name follows the option, and settings() gives the same name as FILE4, so the
        // two must stay in step.
        t.indexes = {empty_char_index(options.inventory_code_index + ".NDX", "prod_code", 10),
                     empty_char_index("INVDESC.IDX", "prod_desc", 30)};
        tables_.push_back(std::move(t));
    }
    {
        FixtureTable t;
        t.file = "SALES.DBF";
        t.memo_file = "SALES.DBT";
        t.dbf = sales_fields(DbfBuilder(), false);
        // The second sale leaves its memo number blank, so a single memo is enough for both
        // records.
        t.dbf.record({"20261201", "00000412", "Smith", "7", "A100", "1"})
            .record({"20261202", "00000413", "Jones", "12", "B200", ""});
        t.dbf.poke(14, 0x01).poke(29, 0x57);  // reserved header bytes, zero after emptying
        // The second field's descriptor starts at 64, after the 32-byte header and the first
        // descriptor. Byte 12 within it is the first of the four zero bytes behind the kind
        // letter.
        t.dbf.poke(64 + 12, 0x5A);            // a reserved descriptor byte, kept by emptying
        t.dbt.memo("delivered to the back door");
        // The two combined keys are 35 long: 20 for sold_to, 5 for the STR result and 10 for
        // prod_code.
        t.indexes = {empty_date_index("SALEDATE.NDX", "date"), empty_char_index("SALENO.NDX", "trans_no", 8),
                     empty_char_index("SALECUST.NDX", "UPPE(sold_to)+STR(sold_tono,5)+UPPE(prod_code)", 35),
                     empty_char_index("SALEPROD.NDX", "UPPE(prod_code)+UPPE(sold_to)+STR(sold_tono,5)", 35)};
        tables_.push_back(std::move(t));
    }
    {
        FixtureTable t;
        t.file = "salenote.dbf";
        // This table keeps its records and is only indexed again, so its expected indexes hold
        // entries, unlike those of the other tables.
        t.emptied = false;
        t.notes = true;
        t.dbf.field("NOTE_INVO", 'C', 6).field("NOTE_CUNO", 'C', 5).field("NOTE_TEXT", 'C', 20);
        t.dbf.record({"000120", "00007", "first"})
            .record({"000100", "00003", "second"})
            .deleted_record({"000120", "00001", "third"})
            .record({"000090", "00007", "fourth"})
            .record({"000100", "00002", "fifth"});
        // Entries are record number and key, sorted by key and, for equal keys, by record number:
        // records 2 and 5 share "000100" and come in that order. Record 3 is marked deleted but
        // still has its entry.
        t.indexes = {{"SALENOTE.NDX", "note_invo", 6, false,
                      {{4, "000090"}, {2, "000100"}, {5, "000100"}, {1, "000120"}, {3, "000120"}}},
                     {"SALENOCU.NDX", "note_cuno", 5, false,
                      {{3, "00001"}, {5, "00002"}, {2, "00003"}, {1, "00007"}, {4, "00007"}}}};
        tables_.push_back(std::move(t));
    }
    {
        FixtureTable t;
        t.file = "RECEIVE.DBF";
        t.dbf.field("DATE", 'D', 8).field("PROD_CODE", 'C', 10).field("QTY", 'N', 5);
        t.dbf.record({"20261130", "A100", "24"});
        t.indexes = {empty_date_index("RECEDATE.NDX", "date")};
        tables_.push_back(std::move(t));
    }
    {
        FixtureTable t;
        t.file = "YEARLY.DBF";
        t.dbf.field("MDATE", 'D', 8).field("AMOUNT", 'N', 12, 2);
        t.dbf.record({"20251231", "81234.50"}).record({"20241231", "79000.00"});
        t.indexes = {empty_date_index("YEARLY.NDX", "mdate")};
        tables_.push_back(std::move(t));
    }
    {
        FixtureTable t;
        t.file = "UPSCOD.DBF";
        t.dbf.field("U_DATE", 'D', 8).field("U_ALTNO", 'C', 8).field("U_TONA", 'C', 25);
        t.dbf.record({"20261215", "1Z99", "Smith"});
        t.indexes = {empty_date_index("CODDATE.NDX", "u_date"), empty_char_index("CODNO.NDX", "u_altno", 8),
                     empty_char_index("CODNAME.NDX", "u_tona", 25)};
        tables_.push_back(std::move(t));
    }
    {
        FixtureTable t;
        t.file = "LEDGER.DBF";
        // Without the ledger variant the run must leave this table and its indexes alone, so they
        // are then compared with the bytes written here.
        t.ledger = true;
        t.dbf.field("CU_NAME", 'C', 25).field("CU_NO", 'C', 6).field("LD_DATE", 'D', 8).field("LD_AMT", 'N', 10, 2);
        t.dbf.record({"Smith", "000007", "20261201", "120.00"}).record({"Jones", "000012", "20261202", "-35.10"});
        t.indexes = {empty_char_index("ledname.ndx", "UPPER(cu_name)", 25), empty_char_index("LEDNO.NDX", "cu_no", 6),
                     empty_date_index("LEDDATE.NDX", "ld_date")};
        tables_.push_back(std::move(t));
    }
    {
        FixtureTable t;
        t.file = "MSALES.DBF";
        t.dbf.field("MDATE", 'D', 8).field("TOTAL", 'N', 12, 2);
        t.dbf.record({"20261130", "6120.00"});
        t.indexes = {empty_date_index("MSDATE.NDX", "mdate")};
        tables_.push_back(std::move(t));
    }
    {
        FixtureTable t;
        t.file = "SERIAL.DBF";
        // The type of PROD_CODE decides the key: a number gives 8 bytes with the flag set, text
        // gives the field's 10 characters.
        if (options.numeric_serial_code) {
            t.dbf.field("PROD_CODE", 'N', 6).field("SERIAL_NO", 'C', 15);
            t.dbf.record({"200", "SN-0042"});
            t.indexes = {{"SERICODE.NDX", "prod_code", 8, true, {}}};
        } else {
            t.dbf.field("PROD_CODE", 'C', 10).field("SERIAL_NO", 'C', 15);
            t.dbf.record({"B200", "SN-0042"});
            t.indexes = {empty_char_index("SERICODE.NDX", "prod_code", 10)};
        }
        tables_.push_back(std::move(t));
    }
    {
        FixtureTable t;
        t.file = "customer.dbf";
        t.memo_file = "customer.dbt";
        t.dbf.field("CU_NAME", 'C', 25).field("CU_CPU", 'C', 10).field("CU_ZIP", 'C', 10).field("CU_NO", 'C', 6)
            .field("CU_NOTE", 'M', 10);
        t.dbf.record({"Smith", "SMI", "12345", "000007", "1"});
        t.dbt.memo("pays cash");
        // custid.ndx is also one of the stale files, so a run that handles this table must replace
        // its old content.
        t.indexes = {empty_char_index("CUSTOMER.NDX", "UPPER(cu_name)", 25),
                     empty_char_index("custid.ndx", "UPPER(cu_cpu)", 10),
                     empty_char_index("CUSTZIP.NDX", "UPPER(cu_zip)", 10), empty_char_index("CUSTNO.NDX", "cu_no", 6)};
        tables_.push_back(std::move(t));
    }
    {
        FixtureTable t;
        t.file = "VENDOR.DBF";
        t.dbf.field("CU_NAME", 'C', 25).field("CU_CPU", 'C', 10).field("CU_ZIP", 'C', 10).field("CU_NO", 'C', 6);
        t.dbf.record({"Acme Tools", "ACM", "54321", "000101"});
        t.indexes = {empty_char_index("VENDOR.NDX", "UPPER(cu_name)", 25),
                     empty_char_index("VENDID.NDX", "UPPER(cu_cpu)", 10),
                     empty_char_index("VENDZIP.NDX", "UPPER(cu_zip)", 10), empty_char_index("VENDNO.NDX", "cu_no", 6)};
        tables_.push_back(std::move(t));
    }
    {
        FixtureTable t;
        t.file = "CREDIT.DBF";
        t.dbf.field("DATE", 'D', 8).field("TRANS_NO", 'C', 8).field("AMOUNT", 'N', 10, 2);
        t.dbf.record({"20261203", "00000399", "15.00"});
        t.indexes = {empty_date_index("CREDIT.NDX", "date"), empty_char_index("CRETNO.NDX", "trans_no", 8)};
        tables_.push_back(std::move(t));
    }
    {
        FixtureTable t;
        t.file = "ADJUST.DBF";
        t.dbf.field("DATE", 'D', 8).field("PROD_CODE", 'C', 10).field("QTY", 'N', 5);
        t.dbf.record({"20261204", "A100", "-1"});
        t.indexes = {empty_date_index("ADJUST.NDX", "date")};
        tables_.push_back(std::move(t));
    }

    dir.write("S-DEFINE.DAT", settings());
    dir.write("CP.DAT", old_counters());
    for (const FixtureTable& t : tables_) {
        // The notes table is left out here, yet its stale SALENOTE.NDX is still written below and
        // must then survive unchanged.
        if (t.notes && !options_.notes_table) continue;
        dir.write(t.file, t.dbf.bytes());
        if (!t.memo_file.empty()) dir.write(t.memo_file, t.dbt.bytes());
    }
    dir.write("SALEHIST.DBF", old_history().bytes());
    dir.write("SALEHIST.DBT", old_history_memo());
    // Stale index files, replaced by the builds (or left alone where their table is not touched).
    stale_ = {{"INVCODE.NDX", stale_bytes(2048, 0xEE)},
              {"custid.ndx", stale_bytes(1536, 0xCC)},
              {"SALENOTE.NDX", stale_bytes(1024, 0xAB)},
              {"ledname.ndx", stale_bytes(1024, 0x11)}};
    for (const auto& [name, bytes] : stale_) dir.write(name, bytes);
    // This file exists only in the ledger variant, and the listing after the run must still show
    // it.
    if (options_.ledger_variant) dir.write("QOR254.EXE", std::string("MZ fixture"));
}

// The name must match in case too: "customer.dbf" is found, "CUSTOMER.DBF" throws. The reference
// points into tables_ and lives as long as the shop.
const FixtureTable& FixtureShop::table(const std::string& file) const {
    for (const FixtureTable& t : tables_)
        if (t.file == file) return t;
    throw std::invalid_argument("no fixture table " + file);
}

std::vector<std::uint8_t> FixtureShop::settings() const { return settings_without(""); }

// Builds the settings file with one variable missing, for tests of incomplete settings. The name
// is compared exactly, so one that matches no variable leaves the file complete.
std::vector<std::uint8_t> FixtureShop::settings_without(const std::string& name) const {
    // The variables are written in this order, so changing it changes the bytes. The FILE4 pointer
    // borrows from options_, which outlives this call.
    const std::pair<const char*, const char*> texts[] = {
        {"ZS_COLOR1", "W+/B,N/W,,,W/N"},
        {"ZS_COLOR2", "GR+/B"},
        {"ZS_HEADING", "Fixture Hardware, 12 Main Street"},
        {"FILE1", "SALES"},
        {"FILE2", "SALEDATE"},
        {"FILE3", "INVENT"},
        {"FILE4", options_.inventory_code_index.c_str()},
        {"FILE5", "SALEHIST"},
        {"FILE6", "INVDESC.IDX"},
        {"FILE7", "MSALES"},
        {"FILE8", "MSDATE"},
    };
    MemFileBuilder b;
    for (const auto& [variable, text] : texts)
        if (name != variable) b.character(variable, text);
    // The same 314 appears in counters_after_run, so a run must carry ZSLASTPO over from the
    // settings; the old counters don't have it.
    if (name != "ZSLASTPO") b.number("ZSLASTPO", 314, 10, 0);
    return b.bytes();
}

// The values differ from those expected afterwards, so an untouched file is noticed: CP_NOTE must
// vanish, ZSLASTALL and ZSLASTCUS drop to 0, and ZSLASTPO is added. Only ZSLASTCRD keeps its 12.
std::vector<std::uint8_t> FixtureShop::old_counters() const {
    return MemFileBuilder()
        .character("CP_NOTE", "old")
        .number("ZSLASTINV", 5000, 10, 0)
        .number("ZSLASTALL", 1234.56, 13, 2)
        .number("ZSLASTCUS", 77, 10, 0)
        .date("ZSLASTDAY", 2460000)
        .number("ZSLASTCRD", 12, 10, 0)
        .bytes();
}

// The variables stand in alphabetical order, unlike in old_counters, and the comparison is by
// bytes, so the order counts. The day and the last invoice depend on the run and come from the
// test.
std::vector<std::uint8_t> FixtureShop::counters_after_run(long julian_day, double last_invoice) const {
    return MemFileBuilder()
        .number("ZSLASTALL", 0, 13, 2)
        .number("ZSLASTCRD", 12, 10, 0)
        .number("ZSLASTCUS", 0, 10, 0)
        .date("ZSLASTDAY", julian_day)
        .number("ZSLASTINV", last_invoice, 10, 0)
        .number("ZSLASTPO", 314, 10, 0)
        .bytes();
}

// Starts from the header with its pokes applied and changes only what emptying changes, so field
// descriptors and both lengths stay. INVENT.DBF with 4 fields becomes 32 * 5 + 2 = 162 header
// bytes and the end byte, 163 in all. yy is the year without its century, since it must fit one
// byte.
std::vector<std::uint8_t> FixtureShop::emptied_table(const FixtureTable& t, int yy, int mm, int dd) {
    std::vector<std::uint8_t> out = t.dbf.header_bytes();
    out[1] = static_cast<std::uint8_t>(yy);
    out[2] = static_cast<std::uint8_t>(mm);
    out[3] = static_cast<std::uint8_t>(dd);
    for (int i = 4; i < 8; ++i) out[i] = 0;
    // Clears the reserved header bytes, among them 14 and 29 poked into SALES.DBF; byte 76, in a
    // descriptor, lies beyond this range and keeps its 0x5A.
    for (int i = 12; i < 32; ++i) out[i] = 0;
    out.push_back(0x1A);
    return out;
}

// Cuts the file to block 0 and makes block 1 the next free one. Other bytes of block 0 stay, such
// as the 0x55 at 100 in INVENT.DBT.
std::vector<std::uint8_t> FixtureShop::emptied_memo(const FixtureTable& t) {
    std::vector<std::uint8_t> out = t.dbt.bytes();
    out.resize(512);
    out[0] = 1;
    out[1] = out[2] = out[3] = 0;
    return out;
}

// No records are added, so the count is 0 and the file is 32 * 7 + 2 header bytes plus the end
// byte, 227 in all. The memo field makes the version 0x83.
std::vector<std::uint8_t> FixtureShop::structure_copy(int yy, int mm, int dd) {
    return sales_fields(DbfBuilder(), true).date(yy, mm, dd).bytes();
}

// A newly created memo file has no leftovers to keep, so unlike emptied_memo all bytes but the
// first are zero.
std::vector<std::uint8_t> FixtureShop::fresh_memo() {
    std::vector<std::uint8_t> out(512, 0);
    out[0] = 1;
    return out;
}

void FixtureShop::expect_reinitialised(int yy, int mm, int dd, const std::set<std::string>& passed_over,
                                       bool unfinished) const {
    std::set<std::string> expected_files = {"S-DEFINE.DAT", "CP.DAT", "SALEHIST.DBF", "SALEHIST.DBT"};
    if (unfinished) expected_files.insert("DIVUVOD.RUN");
    for (const auto& [name, bytes] : stale_) expected_files.insert(name);
    if (options_.ledger_variant) expected_files.insert("QOR254.EXE");
    // Filled during the loop and compared after it, because only the last build of a file
    // survives. With inventory_code_index "VENDNO", INVENT.DBF and VENDOR.DBF both build
    // VENDNO.NDX, and the bytes for VENDOR.DBF are the ones expected.
    std::map<std::string, std::vector<std::uint8_t>> built;  // index file: its bytes after the last build

    for (const FixtureTable& t : tables_) {
        const bool absent = t.notes && !options_.notes_table;
        if (!absent) {
            expected_files.insert(t.file);
            if (!t.memo_file.empty()) expected_files.insert(t.memo_file);
        }
        // Tables the run doesn't handle must keep their original bytes, date and records included.
        // Their index names aren't added to the expected files, so an index wrongly built for one
        // shows up in the final listing unless it was there as a stale file.
        if (absent || passed_over.count(t.file) || (t.ledger && !options_.ledger_variant)) {
            if (!absent) {
                expect_file_bytes(dir_, t.file, t.dbf.bytes());
                if (!t.memo_file.empty()) expect_file_bytes(dir_, t.memo_file, t.dbt.bytes());
            }
            for (const auto& [name, bytes] : stale_)
                for (const FixtureIndex& index : t.indexes)
                    if (index.file == name) expect_file_bytes(dir_, name, bytes);
            continue;
        }
        // A table that isn't emptied must stay the same to the byte, its date of last update too,
        // even though its indexes are rebuilt.
        expect_file_bytes(dir_, t.file, t.emptied ? emptied_table(t, yy, mm, dd) : t.dbf.bytes());
        if (!t.memo_file.empty()) expect_file_bytes(dir_, t.memo_file, emptied_memo(t));
        for (const FixtureIndex& index : t.indexes) built[index.file] = index.bytes();  // a later build replaces
    }
    for (const auto& [name, bytes] : built) {
        expected_files.insert(name);
        expect_file_bytes(dir_, name, bytes);
    }
    // Covers INVCODE.NDX, for example, when the option gives the inventory index another name: no
    // table builds it then, and its 0xEE bytes must remain.
    for (const auto& [name, bytes] : stale_)
        if (!built.count(name)) expect_file_bytes(dir_, name, bytes);  // a stale file nothing rebuilt
    // SALEHIST isn't among tables_, so it is checked apart: either the old table and memo are both
    // untouched, or both are replaced.
    if (passed_over.count("SALEHIST.DBF")) {
        expect_file_bytes(dir_, "SALEHIST.DBF", old_history().bytes());
        expect_file_bytes(dir_, "SALEHIST.DBT", old_history_memo());
    } else {
        expect_file_bytes(dir_, "SALEHIST.DBF", structure_copy(yy, mm, dd));
        expect_file_bytes(dir_, "SALEHIST.DBT", fresh_memo());
    }

    std::set<std::string> present;
    for (const auto& [name, bytes] : dir_.snapshot()) present.insert(name);
    EXPECT_EQ(present, expected_files) << "the files of the shop directory";
}

// Failures are recorded without ending the test, so one run reports all the files that differ. A
// missing file is reported by name and not read; for others the message gives the sizes and the
// first differing offset instead of the whole content.
void expect_file_bytes(const TempDir& dir, const std::string& name, const std::vector<std::uint8_t>& expected) {
    if (!dir.has(name)) {
        ADD_FAILURE() << name << " is missing";
        return;
    }
    EXPECT_EQ(first_difference(dir.read(name), expected), "") << name;
}

}  // namespace testsupport
