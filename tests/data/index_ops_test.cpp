// The index operations with their bytes on disk: INDEX ON over empty and filled tables, SET INDEX
// with its open errors and damaged files, closing, emptying, the interrupt-key checks.
#include "data/index_ops.h"

#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "data/index_file.h"
#include "data/table_ops.h"
#include "support/byte_difference.h"
#include "support/dbf_builder.h"
#include "support/index_bytes.h"
#include "support/le_bytes.h"
#include "support/ndx_walk.h"
#include "support/reference_ndx.h"
#include "support/shop_runtime.h"

namespace {

using core::ErrorKind;
using testsupport::DbfBuilder;
using Bytes = std::vector<std::uint8_t>;

using Shop = testsupport::DataShop;

using testsupport::put16;
using testsupport::put32;

// The key lengths expected in the tests follow from these widths:
// UPPE(sold_to)+STR(sold_tono,5)+UPPE(prod_code) is 20 + 5 + 10 = 35 characters, and
// prod_desc+notes is 120. A changed width here changes the expected page layout too.
DbfBuilder sales_fields() {
    return DbfBuilder()
        .field("trans_no", 'N', 6)
        .field("date", 'D', 8)
        .field("sold_to", 'C', 20)
        .field("sold_tono", 'N', 5)
        .field("prod_code", 'C', 10)
        .field("prod_desc", 'C', 60)
        .field("notes", 'C', 60)
        .field("paid", 'L', 1);
}

TEST(IndexOn, EveryIndexOfAnEmptyTableIsExactly1024Bytes) {
    // The sizes depend on each other. An entry is a 4-byte child page, a 4-byte record number and
    // the key, rounded up to a multiple of 4; a page holds as many as fit in the 508 bytes after
    // its 4-byte count. Key length 35 gives 43, rounded to 44, and 508 / 44 gives 11 keys per
    // page. Numeric and date keys are 8 bytes.
    struct Case {
        std::string expression;
        std::uint32_t key_length, keys_per_page, kind, entry_size;
    };
    const Case cases[] = {
        {"date", 8, 31, 1, 16},
        {"trans_no", 8, 31, 1, 16},
        {"prod_code", 10, 25, 0, 20},
        {"UPPE(sold_to)+STR(sold_tono,5)+UPPE(prod_code)", 35, 11, 0, 44},
        {"UPPE(prod_code)+UPPE(sold_to)+STR(sold_tono,5)", 35, 11, 0, 44},
        {"prod_desc+notes", 100, 4, 0, 108},  // 120 characters cut to 100
    };
    for (const Case& c : cases) {
        // A new shop for each case starts the error list and the interrupt count at zero, so the
        // checks below count this one build alone.
        Shop shop;
        shop.dir.write("SALES.DBF", sales_fields().bytes());
        data::use_table(shop.rt, "SALES");
        data::build_index(shop.rt, c.expression, "salecust");
        ASSERT_EQ(shop.current()->indexes.size(), 1u) << c.expression;
        EXPECT_TRUE(shop.current()->at_blank_record());
        // The single check is the one made before record 1, so a table without records still gives
        // the user one chance to interrupt.
        EXPECT_EQ(shop.errors.interrupt_checks, 1);
        data::close_table(shop.rt);
        EXPECT_TRUE(shop.errors.reports.empty()) << c.expression;
        // The expected file is page 0 and one leaf without entries, two pages of 512 bytes. It is
        // read after close_table, so the comparison covers what closing leaves on disk.
        EXPECT_EQ(shop.dir.read("SALECUST.NDX"),
                  testsupport::ndx_file({.key_length = c.key_length, .keys_per_page = c.keys_per_page, .kind = c.kind,
                                         .entry_size = c.entry_size, .expression = c.expression}))
            << c.expression;
    }
}

// The records are out of key order and hold two pairs of equal keys, one pair deleted. By
// NOTE_INVO the order is records 4, 2, 5, 1, 3; by NOTE_CUNO it is 2, 5, 1, 3, 4. The two orders
// start at different records, so a test can tell from the current record which index controls the
// table.
DbfBuilder salenote() {
    return DbfBuilder()
        .field("NOTE_INVO", 'C', 6)
        .field("NOTE_CUNO", 'N', 5)
        .record({"000100", "7"})
        .deleted_record({"000090", "3"})
        .record({"000100", "7"})
        .record({"000050", "12"})
        .deleted_record({"000090", "3"});
}

// The index of salenote() on "note_invo": equal keys in record order, deleted records included.
Bytes salenote_index() {
    // A 6-character key makes an entry of 8 + 6 = 14 bytes, rounded up to 16, and 31 of those fit
    // in a page. The five entries therefore stay in the one leaf, page 1, which is also the root.
    Bytes f = testsupport::ndx_file(
        {.key_length = 6, .keys_per_page = 31, .kind = 0, .entry_size = 16, .expression = "note_invo"});
    testsupport::put_ndx_count(f, 1, 5);
    const std::pair<std::uint32_t, const char*> entries[] = {{4, "000050"}, {2, "000090"}, {5, "000090"}, {1, "000100"}, {3, "000100"}};
    for (std::uint32_t j = 0; j < 5; ++j) testsupport::put_ndx_entry(f, 1, j, 16, 0, entries[j].first, entries[j].second);
    return f;
}

TEST(IndexOn, RecordsStandInKeyOrderEqualKeysInRecordOrderDeletedOnesIncluded) {
    Shop shop;
    shop.dir.write("SALENOTE.DBF", salenote().bytes());
    data::use_table(shop.rt, "SALENOTE");
    data::build_index(shop.rt, "note_invo", "SALENOTE");
    EXPECT_EQ(shop.current()->current_record, 4u);  // the first record in key order
    data::close_table(shop.rt);
    EXPECT_EQ(shop.dir.read("SALENOTE.NDX"), salenote_index());
    // Building an index only reads the table: the deleted marks and the record order in the .DBF
    // stay as they were.
    EXPECT_EQ(shop.dir.read("SALENOTE.DBF"), salenote().bytes());
}

// A date key is 8 bytes, so a page holds 31 entries and the 32nd record forces exactly one split.
// The finished file has page 0, the two leaves 1 and 2, and the root on page 3.
TEST(IndexOn, ThirtyTwoDatesSplitTheLeafInto16And16UnderANewRootAtPage3) {
    Shop shop;
    DbfBuilder table = DbfBuilder().field("DATE", 'D', 8);
    std::uint32_t record_of_day[32];
    for (std::uint32_t r = 1; r <= 32; ++r) {
        const std::uint32_t day = r * 7 % 32;  // 0 to 31, each once
        // The expected leaves are written in day order but must carry record numbers, so the
        // number is remembered by day. Record 1 has day 7 (8 January) and record 9 has 63 % 32 =
        // 31, which the text below turns into 1 February. 7 and 32 share no factor, so no day
        // comes twice.
        record_of_day[day] = r;
        char text[9];
        std::snprintf(text, sizeof text, "2000%02u%02u", day < 31 ? 1 : 2, day < 31 ? day + 1 : 1);
        table.record({text});
    }
    shop.dir.write("DAYS.DBF", table.bytes());
    data::use_table(shop.rt, "DAYS");
    data::build_index(shop.rt, "date", "DAYS");
    data::close_table(shop.rt);

    Bytes expected = testsupport::ndx_file(
        {.root = 3, .pages = 4, .key_length = 8, .keys_per_page = 31, .kind = 1, .entry_size = 16, .expression = "date"});
    testsupport::put_ndx_count(expected, 1, 16);
    testsupport::put_ndx_count(expected, 2, 16);
    for (std::uint32_t day = 0; day < 32; ++day)
        testsupport::put_ndx_entry(expected, day < 16 ? 1 : 2, day % 16, 16, 0, record_of_day[day],
                                   testsupport::numeric_key(2451545 + day));
    testsupport::put_ndx_count(expected, 3, 1);
    // The root's one entry points to page 1 and repeats the highest key of that leaf, day 15,
    // which is 16 January or 2451560. Its record number is 0 because a branch entry leads to a
    // page, not to a record.
    testsupport::put_ndx_entry(expected, 3, 0, 16, 1, 0, testsupport::numeric_key(2451545 + 15));
    // A branch has one child more than it has entries. The pointer to page 2, for the keys above
    // day 15, stands where the child number of entry 1 would be, and the count of 1 does not
    // include it.
    testsupport::put_ndx_last_child(expected, 3, 1, 16, 2);
    EXPECT_EQ(shop.dir.read("DAYS.NDX"), expected);
}

TEST(IndexOn, ReplacesTheIndexListAndAnOldFile) {
    Shop shop;
    shop.dir.write("SALENOTE.DBF", salenote().bytes());
    // The old file is longer than the 1024 bytes of the new index and is no index at all. The
    // comparison at the end fails if any of its tail survives or if its contents are interpreted.
    shop.dir.write("SALENOTE.NDX", Bytes(5000, 0x77));
    data::use_table(shop.rt, "SALENOTE");
    data::build_index(shop.rt, "note_invo", "SALENOTE");
    data::build_index(shop.rt, "note_cuno", "SALENOCU");
    data::set_index(shop.rt, {"SALENOTE", "SALENOCU"});
    ASSERT_EQ(shop.current()->indexes.size(), 2u);
    // This rebuilds a file that is itself open as the first of the two indexes. The list is
    // replaced, not extended, so SALENOCU is no longer open afterwards.
    data::build_index(shop.rt, "note_invo", "SALENOTE");
    EXPECT_EQ(shop.current()->indexes.size(), 1u);
    data::close_table(shop.rt);
    EXPECT_EQ(shop.dir.read("SALENOTE.NDX"), salenote_index());
}

// Each case fails while the key is being set up, after the target file has been emptied. The
// previous index is therefore lost even though the new one is never built, and what remains is a
// file of zero bytes, not the 1024 bytes of an empty index.
TEST(IndexOn, KeyErrorsLeaveTheNewFileEmpty) {
    struct Case {
        const char* expression;
        ErrorKind kind;
        bool in_index_key;
        const char* model;
    };
    // The model names where the error is reported from: a wrong argument type is charged to the
    // function UPPER, the others to the command. The zero-length key is the one case not marked as
    // an error in the index key, since the expression itself compiles.
    const Case cases[] = {
        {"cu_name", ErrorKind::UndefinedIdentifier, true, "INDEX ON"},
        {"UPPER(note_cuno)", ErrorKind::TypeMismatch, true, "UPPER"},
        {"UPPER(note_invo", ErrorKind::ExpressionError, true, "INDEX ON"},
        {"TRIM(note_invo)", ErrorKind::ZeroLengthKey, false, "INDEX ON"},
    };
    for (const Case& c : cases) {
        Shop shop;
        shop.dir.write("SALENOTE.DBF", salenote().bytes());
        // A complete index is put there first, so that finding zero bytes afterwards proves the
        // file was emptied and not merely created.
        shop.dir.write("X.NDX", salenote_index());
        data::use_table(shop.rt, "SALENOTE");
        EXPECT_THROW(data::build_index(shop.rt, c.expression, "x"), core::Quit) << c.expression;
        ASSERT_EQ(shop.errors.reports.size(), 1u) << c.expression;
        const core::ErrorReport& r = shop.errors.reports[0];
        EXPECT_EQ(r.kind, c.kind) << c.expression;
        EXPECT_EQ(r.in_index_key, c.in_index_key) << c.expression;
        EXPECT_EQ(r.model, c.model) << c.expression;
        EXPECT_TRUE(shop.current()->indexes.empty());
        EXPECT_EQ(shop.dir.read("X.NDX"), Bytes{}) << c.expression;
    }
    Shop shop;
    shop.dir.write("SALENOTE.DBF", salenote().bytes());
    data::use_table(shop.rt, "SALENOTE");
    EXPECT_THROW(data::build_index(shop.rt, "cu_name", "x"), core::Quit);
    ASSERT_EQ(shop.errors.reports[0].operands.size(), 1u);
    // The operand is the field name in capitals although the expression has it in lower case, and
    // the message text gets its "(in index key)" ending from the report's flag.
    EXPECT_EQ(shop.errors.reports[0].operands[0].text, "CU_NAME");
    EXPECT_EQ(core::error_text(shop.errors.reports[0]), "undefined identifier (in index key)");
}

TEST(IndexOn, AFileHeldElsewhereIsAnOpenErrorAndIsNotClobbered) {
    Shop shop;
    shop.dir.write("SALENOTE.DBF", salenote().bytes());
    shop.dir.write("HELD.NDX", salenote_index());
    // The exclusive handle is kept until the test ends, so the retry meets the same obstacle as
    // the first attempt.
    platform::OpenResult holder = shop.files.open("HELD.NDX", platform::Access::ReadWrite, platform::Share::Exclusive);
    ASSERT_TRUE(holder.file);
    data::use_table(shop.rt, "SALENOTE");
    // An open error can be answered, unlike the key errors, which quit. Giving up makes
    // build_index return normally with no index open, so there is no EXPECT_THROW here, and the
    // two answers produce two equal reports.
    shop.errors.answers = {true, false};  // one retry, then given up
    data::build_index(shop.rt, "note_invo", "held");
    EXPECT_EQ(shop.errors.summaries(),
              (std::vector<std::string>{"INDEX ON: open error held.NDX (5)", "INDEX ON: open error held.NDX (5)"}));
    for (const core::ErrorReport& r : shop.errors.reports) EXPECT_EQ(r.operands.size(), 1u);
    EXPECT_TRUE(shop.current()->indexes.empty());
    EXPECT_EQ(shop.dir.read("HELD.NDX"), salenote_index());
}

// Without a current table the command returns before it creates a file or makes its first
// interrupt check. The count is 0 here, while an empty table that is open gives 1.
TEST(IndexOn, NoTableNothingHappens) {
    Shop shop;
    shop.dir.write("SALES.DBF", sales_fields().bytes());  // not open: stays as it is
    const auto before = shop.dir.snapshot();
    data::build_index(shop.rt, "date", "NOWHERE");
    EXPECT_FALSE(shop.dir.has("NOWHERE.NDX"));
    EXPECT_EQ(shop.dir.snapshot(), before);
    EXPECT_TRUE(shop.errors.reports.empty());
    EXPECT_EQ(shop.errors.interrupt_checks, 0);
}

// The values run downwards, from records - 1 in record 1 to 0 in the last, so each new key is the
// smallest so far and goes in at the front of the tree.
DbfBuilder numbered(int records) {
    DbfBuilder b = DbfBuilder().field("N", 'N', 4);
    for (int i = 1; i <= records; ++i) b.record({std::to_string(records - i)});
    return b;
}

TEST(IndexOn, InterruptCheckBeforeRecord1AndAfterEvery16th) {
    // The expected count is 1 + records / 16 in whole numbers: 15 records give 1, 16 give 2 and 40
    // give 1 + 2 = 3. At 48 the check after the last record is still made although no record
    // follows.
    const std::pair<int, long> cases[] = {{0, 1}, {15, 1}, {16, 2}, {40, 3}, {48, 4}};
    for (const auto& [records, checks] : cases) {
        Shop shop;
        shop.dir.write("T.DBF", numbered(records).bytes());
        data::use_table(shop.rt, "T");
        data::build_index(shop.rt, "n", "T");
        EXPECT_EQ(shop.errors.interrupt_checks, checks) << records;
    }
}

TEST(IndexOn, AQuitAtAnInterruptCheckLeavesAnIndexOfTheRecordsVisited) {
    Shop shop;
    shop.dir.write("T.DBF", numbered(100).bytes());
    data::use_table(shop.rt, "T");
    // Check 1 comes before record 1, check 2 after record 16 and check 3 after record 32.
    // Thirty-two is also the first count that splits a leaf of 31 numeric keys, so the interrupted
    // index already has a branch page.
    shop.errors.quit_at_check = 3;  // after record 32
    EXPECT_THROW(data::build_index(shop.rt, "n", "T"), core::Quit);
    data::close_area(shop.rt, 1);  // as the quit does
    const Bytes interrupted = shop.dir.read("T.NDX");
    const testsupport::NdxWalk w = testsupport::walk_ndx(interrupted);
    EXPECT_EQ(ndx_faults(w, 32), std::vector<std::string>{});

    // Byte for byte the index of a table that holds only the 32 records visited: the records 1 to
    // 32 of numbered(100) hold 99 down to 68.
    DbfBuilder first32 = DbfBuilder().field("N", 'N', 4);
    for (int i = 1; i <= 32; ++i) first32.record({std::to_string(100 - i)});
    // A second shop lets the comparison table and its index use the same names as the interrupted
    // ones. The expression must also be the same "n", because its text is stored in page 0 and
    // would show up as a difference.
    Shop whole;
    whole.dir.write("T.DBF", first32.bytes());
    data::use_table(whole.rt, "T");
    data::build_index(whole.rt, "n", "T");
    data::close_table(whole.rt);
    EXPECT_EQ(interrupted, whole.dir.read("T.NDX"));
    EXPECT_EQ(interrupted.size(), 4u * 512);  // the leaf split into 16 and 16 under a new root
}

Bytes random_table(int records) {
    // The fixed seed makes each call return the same bytes for the same record count. Values are
    // taken from the engine by modulo, because the standard fixes the output of std::mt19937 but
    // not that of its distributions.
    std::mt19937 rng(5);
    DbfBuilder b = DbfBuilder().field("NAME", 'C', 10).field("QTY", 'N', 5);
    for (int i = 0; i < records; ++i) {
        std::string name;
        for (int k = 0; k < 4; ++k) name += static_cast<char>('a' + rng() % 26);
        // About one record in four is deleted. The tests expect as many index entries as there are
        // records, so the deleted ones count too.
        if (rng() % 4 == 0) b.deleted_record({name, std::to_string(rng() % 1000)});
        else b.record({name, std::to_string(rng() % 1000)});
    }
    return b.bytes();
}

TEST(IndexOn, HundredThousandRandomKeysMakeASoundTreeAndRefillingGivesTheSameFile) {
    Shop shop;
    shop.dir.write("BIG.DBF", random_table(100000));
    data::use_table(shop.rt, "BIG");
    data::build_index(shop.rt, "UPPE(name)+STR(qty,5)", "BIG");
    data::close_table(shop.rt);
    const Bytes built = shop.dir.read("BIG.NDX");
    const testsupport::NdxWalk w = testsupport::walk_ndx(built);
    EXPECT_EQ(ndx_faults(w, 100000), std::vector<std::string>{});
    // The key is 10 characters of name and 5 of STR, which makes entries of 24 bytes and 21 to a
    // page. Two branch levels with 22 children each would reach at most 22 * 22 * 21 = 10164
    // entries, too few for 100000, so the tree must be deeper than that.
    EXPECT_EQ(w.key_length, 15u);
    EXPECT_GE(w.leaf_depth, 3);

    data::use_table(shop.rt, "BIG");
    data::set_index(shop.rt, {"BIG"});
    // The table still has its records, so the open index is emptied and then filled again from
    // them. Page numbers depend on the order of insertion, and equality with the built file shows
    // that both ways visit the records in the same order.
    data::empty_index_files(shop.rt, *shop.current());
    data::close_table(shop.rt);
    const Bytes refilled = shop.dir.read("BIG.NDX");
    EXPECT_EQ(ndx_faults(testsupport::walk_ndx(refilled), 100000), std::vector<std::string>{});
    EXPECT_EQ(testsupport::first_difference(refilled, built), "");
    EXPECT_TRUE(shop.errors.reports.empty());
}

// An index file with the unique flag set keeps it when refilled: of equal keys only the first
// record's entry goes in, over several pages, as the reference index has it.
TEST(EmptyIndexFiles, AUniqueIndexIsRefilledWithTheFirstRecordOfEachKey) {
    Shop shop;
    DbfBuilder table = DbfBuilder().field("CODE", 'C', 8);
    testsupport::ReferenceNdx expected = testsupport::ReferenceNdx::character("code", 8, true);
    for (std::uint32_t r = 1; r <= 600; ++r) {
        // 7 and 90 share no factor, so records 1 to 90 bring each of the 90 keys once and the rest
        // only repeat them. Record 91 gives 637 % 90 = 7, the same K7 as record 1, and must not
        // get an entry.
        const std::string code = "K" + std::to_string(r * 7 % 90);
        table.record({code});
        expected.insert(code, r);
    }
    ASSERT_GT(expected.page_count(), 3u);  // the 90 keys fill more than one leaf
    shop.dir.write("CODES.DBF", table.bytes());
    // The file on disk starts as an index without entries but with the unique flag set. Opening it
    // does not bring in the table's 600 records; the call to empty_index_files does.
    shop.dir.write("CODES.NDX", testsupport::ReferenceNdx::character("code", 8, true).bytes());
    data::use_table(shop.rt, "CODES");
    data::set_index(shop.rt, {"CODES"});
    ASSERT_EQ(shop.current()->indexes.size(), 1u);
    data::empty_index_files(shop.rt, *shop.current());
    data::close_table(shop.rt);
    EXPECT_TRUE(shop.errors.reports.empty());
    const Bytes refilled = shop.dir.read("CODES.NDX");
    EXPECT_EQ(testsupport::first_difference(refilled, expected.bytes()), "");
    const testsupport::NdxWalk walk = testsupport::walk_ndx(refilled);
    EXPECT_TRUE(walk.unique);
    EXPECT_EQ(walk.entries.size(), 90u);
    EXPECT_EQ(walk.faults, std::vector<std::string>{});
}

TEST(IndexOn, ABuildOnASharedTableStillGetsItsRootAndPageCount) {
    Shop shop;
    shop.dir.write("BIG.DBF", random_table(3000));
    // The third argument opens the table shared. The finished file is checked by walking the tree,
    // which starts from the root and page count in page 0, so both must have been written for all
    // 3000 entries to be found.
    data::use_table(shop.rt, "BIG", true);
    data::build_index(shop.rt, "name", "BIG");
    data::close_table(shop.rt);
    EXPECT_EQ(ndx_faults(testsupport::walk_ndx(shop.dir.read("BIG.NDX")), 3000), std::vector<std::string>{});
}

TEST(SetIndex, AFileOnlyOpenedKeepsEveryByteAndTheTableStandsAtItsFirstKey) {
    Shop shop;
    shop.dir.write("SALENOTE.DBF", salenote().bytes());
    Bytes file = salenote_index();
    // The expression starts at byte 24 of page 0, so byte 300 lies well past its end. The five
    // entries of page 1 end at 512 + 4 + 5 * 16 = 596, so byte 1000 is unused as well. Writing
    // either page out afresh with cleared space would lose these marks.
    file[300] = 0x41;  // leftovers in page 0 after the expression
    file[1000] = 0x42;  // and behind the entries of page 1
    shop.dir.write("SALENOTE.NDX", file);
    data::use_table(shop.rt, "SALENOTE");
    data::set_index(shop.rt, {"salenote"});
    ASSERT_EQ(shop.current()->indexes.size(), 1u);
    EXPECT_EQ(shop.current()->current_record, 4u);
    data::close_table(shop.rt);
    EXPECT_EQ(shop.dir.read("SALENOTE.NDX"), file);
    EXPECT_TRUE(shop.errors.reports.empty());
}

TEST(SetIndex, BlankNamesAreSkippedTheFirstControlsAndAt15TheRestIsIgnored) {
    Shop shop;
    shop.dir.write("SALENOTE.DBF", salenote().bytes());
    data::use_table(shop.rt, "SALENOTE");
    data::build_index(shop.rt, "note_cuno", "BYCUNO");  // first key: record 2 (cuno 3)
    // The two blank names use up none of the 15 places: BYCUNO and the fourteen files I0 to I13
    // fill them exactly. BYCUNO comes first so that it controls the table; any of the others would
    // put it at record 4.
    std::vector<std::string> names = {"", "  ", "BYCUNO"};
    for (int i = 0; i < 14; ++i) {
        shop.dir.write("I" + std::to_string(i) + ".NDX", salenote_index());
        names.push_back("I" + std::to_string(i));
    }
    names.push_back("MISSING");  // the 16th: ignored without a message
    data::set_index(shop.rt, names);
    EXPECT_TRUE(shop.errors.reports.empty());
    ASSERT_EQ(shop.current()->indexes.size(), 15u);
    EXPECT_EQ(shop.current()->indexes[0]->formed_name(), "BYCUNO.NDX");
    EXPECT_EQ(shop.current()->current_record, 2u);
}

TEST(SetIndex, WithOnlyBlankNamesTheTableStandsAtRecord1) {
    Shop shop;
    shop.dir.write("SALENOTE.DBF", salenote().bytes());
    shop.dir.write("SALENOTE.NDX", salenote_index());
    data::use_table(shop.rt, "SALENOTE");
    data::set_index(shop.rt, {"SALENOTE"});
    ASSERT_EQ(shop.current()->current_record, 4u);
    const auto before = shop.dir.snapshot();
    // A list of blanks still replaces the old one: the open index is closed and the table goes
    // back to record order, from record 4 to record 1.
    data::set_index(shop.rt, {"", "   "});
    EXPECT_TRUE(shop.current()->indexes.empty());
    EXPECT_EQ(shop.current()->current_record, 1u);
    EXPECT_TRUE(shop.errors.reports.empty());
    EXPECT_EQ(shop.dir.snapshot(), before);  // an index file only opened is closed unchanged
}

TEST(SetIndex, WithoutATableNamesAreIgnoredAndNoFileIsTouched) {
    Shop shop;
    shop.dir.write("SALENOTE.NDX", salenote_index());
    const auto before = shop.dir.snapshot();
    // One name exists and the other does not, so the test covers both: nothing is opened, and the
    // missing file causes no open error.
    data::set_index(shop.rt, {"SALENOTE", "MISSING"});
    EXPECT_TRUE(shop.errors.reports.empty());
    EXPECT_EQ(shop.dir.snapshot(), before);
}

TEST(SetIndex, AMissingFileIsAnOpenErrorAndTheRetryOpensItOnceThere) {
    Shop shop;
    testsupport::RecordingErrors& errors = shop.errors;
    // The missing index file is put in place when the open error comes, then the answer is retry.
    errors.answer = [&](const core::ErrorReport&) {
        shop.dir.write("SALENOTE.NDX", salenote_index());
        return true;
    };
    shop.dir.write("SALENOTE.DBF", salenote().bytes());
    shop.dir.write("FIRST.NDX", salenote_index());
    data::use_table(shop.rt, "SALENOTE");
    data::set_index(shop.rt, {"FIRST", "salenote"});
    // A single report means the retry succeeded. It takes up the list at the name that failed, so
    // FIRST is neither opened twice nor moved from its place as the controlling index.
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0].kind, ErrorKind::OpenError);
    EXPECT_EQ(errors.reports[0].model, "SET INDEX");
    // The name is reported as it was typed, with the extension added, not in the capitals of the
    // file on disk. The DOS error 2 below is file not found.
    EXPECT_EQ(errors.reports[0].operands[0].text, "salenote.NDX");
    EXPECT_EQ(errors.dos_errors[0], 2);
    ASSERT_EQ(shop.current()->indexes.size(), 2u);
    EXPECT_EQ(shop.current()->indexes[0]->formed_name(), "FIRST.NDX");
}

TEST(SetIndex, AShortPage0IsAnOpenError) {
    Shop shop;
    shop.dir.write("SALENOTE.DBF", salenote().bytes());
    const Bytes whole = salenote_index();
    // The file ends inside page 0, which needs 512 bytes. That counts as a failed open, which can
    // be given up without quitting, and not as a corrupted index, which quits.
    shop.dir.write("SHORT.NDX", Bytes(whole.begin(), whole.begin() + 100));
    data::use_table(shop.rt, "SALENOTE");
    shop.errors.answers = {false};
    data::set_index(shop.rt, {"SHORT"});
    ASSERT_EQ(shop.errors.reports.size(), 1u);
    EXPECT_EQ(shop.errors.reports[0].kind, ErrorKind::OpenError);
    EXPECT_EQ(shop.errors.reports[0].operands[0].text, "SHORT.NDX");
    EXPECT_TRUE(shop.current()->indexes.empty());
}

// What the index engine finds wrong with the file: page 0's damage, else the walk's.
// Walks the file once the table has closed it (an open file is held alone).
data::IndexDamage damage_found(Shop& shop, const std::string& name, const std::vector<data::Field>& fields) {
    // Sharing cannot be denied to others here because the file is only read, but the table must
    // have let go of it first. The result is dereferenced at once, so the name has to exist.
    platform::OpenResult opened = shop.files.open(name, platform::Access::Read, platform::Share::DenyNone);
    data::IndexHeader header;
    const data::HeaderResult read = data::read_index_header(*opened.file, header);
    if (read.read != data::HeaderRead::Ok) return read.damage;
    // The stored expression must compile against the given fields, as the result is used directly.
    // The damage cases change only sizes, page numbers and counts and leave the text alone, so it
    // does.
    auto index = data::IndexFile::opened(
        std::move(*opened.file), name, header,
        std::move(*data::compile_key_expression(header.expression, fields).expression));
    // The entries themselves do not matter here. The walk is run for the damage it records on the
    // way through the pages.
    index->walk([](const std::uint8_t*, std::uint32_t) { return true; });
    return index->walk_damage();
}

TEST(SetIndex, DamagedFilesAreIndexFileCorrupted) {
    using data::IndexDamage;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        IndexDamage why;
    };
    // The sound file has key length 6, 31 keys per page, entry size 16, root 1 and 2 pages. Each
    // case moves just past a limit: root 2 is beyond pages 0 and 1, page count 3 needs 1536 bytes
    // where there are 1024, and 32 entries are one more than fit.
    const Case cases[] = {
        {"key length 0", [](Bytes& f) { put16(f, 12, 0); }, IndexDamage::KeyLengthOutOfRange},
        {"key length above 100", [](Bytes& f) { put16(f, 12, 101); }, IndexDamage::KeyLengthOutOfRange},
        {"keys per page", [](Bytes& f) { put16(f, 14, 30); }, IndexDamage::SizesNotOfTheKeyLength},
        {"entry size", [](Bytes& f) { put32(f, 18, 20); }, IndexDamage::SizesNotOfTheKeyLength},
        {"root beyond the page count", [](Bytes& f) { put32(f, 0, 2); }, IndexDamage::RootOrPageCountOutOfRange},
        {"page count beyond the file", [](Bytes& f) { put32(f, 4, 3); }, IndexDamage::PagesBeyondTheFile},
        {"entry count above keys per page", [](Bytes& f) { put32(f, 512, 32); }, IndexDamage::TooManyEntries},
        {"child page beyond the page count", [](Bytes& f) {
             // page 1 made a branch whose only child is page 7
             put32(f, 512, 0);
             put32(f, 512 + 4, 7);
         }, IndexDamage::PageOutsideTheFile},
        {"a cycle of child pages", [](Bytes& f) {
             // A count of 0 with a child number after it makes page 1 a branch with only its last
             // pointer. As that pointer is page 1 again, a descent that did not notice repeated
             // pages would never reach a leaf.
             put32(f, 512, 0);
             put32(f, 512 + 4, 1);
         }, IndexDamage::PagesEnteredTwice},
    };
    for (const Case& c : cases) {
        Shop shop;
        shop.dir.write("SALENOTE.DBF", salenote().bytes());
        Bytes file = salenote_index();
        c.damage(file);
        shop.dir.write("SALENOTE.NDX", file);
        data::use_table(shop.rt, "SALENOTE");
        EXPECT_THROW(data::set_index(shop.rt, {"SALENOTE"}), core::Quit) << c.what;
        ASSERT_EQ(shop.errors.reports.size(), 1u) << c.what;
        EXPECT_EQ(shop.errors.reports[0].kind, ErrorKind::IndexCorrupted) << c.what;
        EXPECT_EQ(core::error_text(shop.errors.reports[0]), "index file corrupted");
        // The fields are copied before the table is closed, because damage_found needs them
        // afterwards to compile the stored expression. The error report says only that the index
        // is corrupted, so the second reading is what tells the kinds of damage apart.
        const std::vector<data::Field> fields = shop.current()->fields;
        data::close_table(shop.rt);
        EXPECT_EQ(damage_found(shop, "SALENOTE.NDX", fields), c.why) << c.what;
        EXPECT_EQ(shop.dir.read("SALENOTE.NDX"), file) << c.what;
    }
}

// A file whose stored expression compiles against the table opens with page 0 as it stands, also
// when the expression's kind is not the key kind there (a file of the same name built on another
// table): a numeric page 0 over a character expression, a character one over a numeric expression.
TEST(SetIndex, AKeyKindOtherThanTheExpressionsIsTakenFromPage0) {
    // In the first case a 6-character field meets a page 0 that says numeric with length 8; in the
    // second a numeric field meets one that says character with length 5. Both lengths give
    // entries of 16 bytes and 31 per page, so the size checks pass and only the kind disagrees.
    struct Case {
        const char* expression;
        std::uint32_t key_length, kind;
        data::KeyKind opened_kind;
    } cases[] = {
        {"note_invo", 8, 1, data::KeyKind::Numeric},
        {"note_cuno", 5, 0, data::KeyKind::Character},
    };
    for (const Case& c : cases) {
        Shop shop;
        shop.dir.write("SALENOTE.DBF", salenote().bytes());
        Bytes file = testsupport::ndx_file({.root = 1, .pages = 2, .key_length = c.key_length, .keys_per_page = 31,
                                            .kind = c.kind, .entry_size = 16, .expression = c.expression});
        testsupport::put_ndx_count(file, 1, 1);
        // The only entry points to record 3. Standing there after set_index shows that the
        // position came from the file, since record order would give record 1.
        testsupport::put_ndx_entry(file, 1, 0, 16, 0, 3, std::string(c.key_length, '\x01'));
        shop.dir.write("OTHER.NDX", file);
        data::use_table(shop.rt, "SALENOTE");
        data::set_index(shop.rt, {"OTHER"});
        EXPECT_TRUE(shop.errors.reports.empty()) << c.expression;
        ASSERT_EQ(shop.current()->indexes.size(), 1u) << c.expression;
        const data::IndexHeader& header = shop.current()->indexes[0]->header();
        EXPECT_EQ(header.key_kind, c.opened_kind) << c.expression;
        EXPECT_EQ(header.key_length, c.key_length) << c.expression;
        EXPECT_EQ(shop.current()->current_record, 3u) << c.expression;
        data::close_table(shop.rt);
        EXPECT_EQ(shop.dir.read("OTHER.NDX"), file) << c.expression;
    }
}

TEST(SetIndex, AStoredExpressionNamingAMissingFieldIsAnErrorInTheIndexKey) {
    Shop shop;
    // This table has only CODE, while the stored expression is note_invo. The index file itself is
    // sound, so the error is an undefined identifier found while compiling, not a corrupted index.
    shop.dir.write("OTHER.DBF", DbfBuilder().field("CODE", 'C', 6).bytes());
    shop.dir.write("SALENOTE.NDX", salenote_index());
    data::use_table(shop.rt, "OTHER");
    EXPECT_THROW(data::set_index(shop.rt, {"SALENOTE"}), core::Quit);
    ASSERT_EQ(shop.errors.reports.size(), 1u);
    EXPECT_EQ(shop.errors.reports[0].kind, ErrorKind::UndefinedIdentifier);
    EXPECT_TRUE(shop.errors.reports[0].in_index_key);
    EXPECT_EQ(shop.errors.reports[0].model, "SET INDEX");
}

TEST(EmptyIndexFiles, EmptyingTheTableLeavesEachIndex1024BytesWithPage0KeptButRootAndCount) {
    Shop shop;
    shop.dir.write("BIG.DBF", random_table(2000));
    data::use_table(shop.rt, "BIG");
    data::build_index(shop.rt, "name", "BYNAME");
    data::build_index(shop.rt, "qty", "BYQTY");
    // The second build has replaced the first in the index list, so the table is closed here and
    // both files are opened together by set_index before the table is emptied.
    data::close_table(shop.rt);
    Bytes byname = shop.dir.read("BYNAME.NDX");
    byname[200] = 0x33;  // leftovers in page 0 stay
    shop.dir.write("BYNAME.NDX", byname);
    const Bytes byqty = shop.dir.read("BYQTY.NDX");

    data::use_table(shop.rt, "BIG");
    data::set_index(shop.rt, {"BYNAME", "BYQTY"});
    // The two builds have already made interrupt checks, so the count is taken here and only the
    // increase is tested.
    const long checks = shop.errors.interrupt_checks;
    data::empty_table(shop.rt);
    EXPECT_EQ(shop.errors.interrupt_checks, checks + 2);  // one visit of no records per index file
    data::close_table(shop.rt);

    EXPECT_EQ(shop.dir.read("BYNAME.NDX"), testsupport::emptied_ndx(byname));
    EXPECT_EQ(shop.dir.read("BYQTY.NDX"), testsupport::emptied_ndx(byqty));
    EXPECT_TRUE(shop.errors.reports.empty());
}

TEST(EmptyIndexFiles, ASharedTableIsRefused) {
    Shop shop;
    shop.dir.write("SALENOTE.DBF", salenote().bytes());
    shop.dir.write("SALENOTE.NDX", salenote_index());
    data::use_table(shop.rt, "SALENOTE", true);
    // Opening an index on a shared table is allowed; only emptying it needs the table for itself.
    // The refusal comes before any change, so the file still has all its entries after closing.
    data::set_index(shop.rt, {"SALENOTE"});
    EXPECT_THROW(data::empty_index_files(shop.rt, *shop.current()), core::Quit);
    ASSERT_EQ(shop.errors.reports.size(), 1u);
    EXPECT_EQ(shop.errors.reports[0].kind, ErrorKind::ExclusiveRequired);
    data::close_table(shop.rt);
    EXPECT_EQ(shop.dir.read("SALENOTE.NDX"), salenote_index());
}

}  // namespace
