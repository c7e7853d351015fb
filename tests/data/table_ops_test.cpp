// The table operations with their exact bytes on disk: open ("USE") with its open errors and quiet
// pass-overs, empty, copy the structure, close; select; tables held by another process.
#include "data/table_ops.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <tuple>

#include <gtest/gtest.h>

#include "core/runtime.h"
#include "data/work_areas.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/dbf_builder.h"
#include "support/lock_holder.h"
#include "support/other_process.h"
#include "support/shop_runtime.h"

namespace {

using core::ErrorKind;
using testsupport::DbfBuilder;
using testsupport::DbtBuilder;
using testsupport::hex;

using Bytes = std::vector<std::uint8_t>;

// Today is 2026-12-22 (header date 1A 0C 16).
using Shop = testsupport::DataShop;

// The sales table of a shop: lower-case names as some tools write them, a memo field, records of
// which one is deleted, and leftovers of other programs in reserved bytes.
DbfBuilder sales_fixture() {
    // The header takes 32 * 7 + 2 = 226 bytes and a record 1 + 54 = 55. The last column holds memo
    // block numbers, so the 1 and 2 must match the order in which sales_memos adds its notes; the
    // deleted record has no note.
    return DbfBuilder()
        .date(91, 3, 4)
        .field("trans_no", 'N', 6, 0)
        .field("date", 'D', 8)
        .field("sold_to", 'C', 20)
        .field("amount", 'N', 9, 2)
        .field("paid", 'L', 1)
        .field("notes", 'M', 10)
        .record({"101", "19910301", "ACME TRADING", "125.50", "T", "1"})
        .deleted_record({"102", "19910302", "BOLT & NUT", "9.99", "F", ""})
        .record({"103", "19910303", "CORNER SHOP", "1000.00", "T", "2"});
}

// Block 0 is the memo file's header, so the first note lands in block 1 and the second starts at
// block 2. At 700 bytes the second needs two blocks, which makes the file clearly longer than the
// 512 bytes an emptied one keeps.
DbtBuilder sales_memos() {
    DbtBuilder m;
    m.memo("first sale of the year");
    m.memo(std::string(700, 'n'));
    return m;
}

// Header bytes 12 to 31 and descriptor reserved bytes with leftovers of another program.
DbfBuilder with_leftovers(DbfBuilder b) {
    // The first two offsets lie in the table header, the other two in the reserved bytes of the
    // first and second descriptors. An emptying clears the former and keeps the latter, so both
    // groups are needed. The builder is taken by value and the caller's copy stays as it was.
    return b.poke(12, 0x55).poke(29, 0x01).poke(32 + 12, 0x77).poke(64 + 20, 0x88);
}

// Opens a table by a name in another case than its file and checks the values held in memory:
// lengths, field list, position and the first record's bytes.
TEST(UseTable, OpensExclusiveAtTheFirstRecordWithTheHeaderValues) {
    Shop shop;
    shop.dir.write("SALES.DBF", sales_fixture().record_length(99).bytes());  // wrong record length field
    shop.dir.write("SALES.DBT", sales_memos().bytes());
    data::use_table(shop.rt, "sales");
    data::Table* t = shop.current();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(shop.errors.reports.empty());
    EXPECT_EQ(t->alias, "SALES");
    EXPECT_EQ(t->formed_name, "sales.DBF");
    EXPECT_EQ(t->access, platform::Share::Exclusive);
    // One 32-byte block for the table header and six for the descriptors, then two closing bytes:
    // 226.
    EXPECT_EQ(t->header_length, 32u * 7 + 2);
    // The sum is 55, not the 99 written in the header: the record length comes from the fields,
    // with one byte more for the deletion mark.
    EXPECT_EQ(t->record_length, 1u + 6 + 8 + 20 + 9 + 1 + 10);
    EXPECT_EQ(t->record_count, 3u);
    EXPECT_TRUE(t->memo.has_value());
    ASSERT_EQ(t->fields.size(), 6u);
    // Offsets count from the start of the record, where byte 0 is the deletion mark. So the first
    // field is at 1, the next at 1 + 6 = 7, then 7 + 8 = 15, 15 + 20 = 35, 35 + 9 = 44 and 44 + 1
    // = 45.
    const std::tuple<const char*, char, int, int, int> expected[] = {
        {"TRANS_NO", 'N', 6, 0, 1}, {"DATE", 'D', 8, 0, 7}, {"SOLD_TO", 'C', 20, 0, 15},
        {"AMOUNT", 'N', 9, 2, 35},  {"PAID", 'L', 1, 0, 44}, {"NOTES", 'M', 10, 0, 45},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& [name, kind, length, decimals, offset] = expected[i];
        EXPECT_EQ(t->fields[i].name, name);
        EXPECT_EQ(t->fields[i].kind, kind);
        EXPECT_EQ(t->fields[i].length, length);
        EXPECT_EQ(t->fields[i].decimals, decimals);
        EXPECT_EQ(t->fields[i].offset, offset);
    }
    EXPECT_EQ(t->current_record, 1u);
    EXPECT_FALSE(t->at_blank_record());
    const std::string first(t->record.begin(), t->record.end());
    // Of the four leading blanks one is the mark of a record that is not deleted and three pad 101
    // to six places. Numbers and the memo block number stand at the right of their fields, text at
    // the left.
    EXPECT_EQ(first, "    10119910301ACME TRADING           125.50T         1");
}

TEST(UseTable, EmptyTableIsAtTheBlankRecordAndACountPastTheFileIsCut) {
    Shop shop;
    shop.dir.write("EMPTY.DBF", DbfBuilder().field("CODE", 'C', 4).bytes());
    // The header claims four thousand million records, but after its 66 bytes the file has one
    // 5-byte record and the end byte. Trusting the count would put later records far past the end
    // of the file.
    shop.dir.write("SHORT.DBF", DbfBuilder().field("CODE", 'C', 4).record({"AAAA"}).record_count(4000000000u).bytes());
    data::use_table(shop.rt, "EMPTY");
    ASSERT_NE(shop.current(), nullptr);
    EXPECT_TRUE(shop.current()->at_blank_record());
    // The blank record has full length, one mark byte and four for CODE, so fields can be read
    // from it without a special case.
    EXPECT_EQ(std::string(shop.current()->record.begin(), shop.current()->record.end()), "     ");
    data::use_table(shop.rt, "SHORT");
    ASSERT_NE(shop.current(), nullptr);
    EXPECT_EQ(shop.current()->record_count, 1u);  // the one whole record the file holds
    EXPECT_EQ(std::string(shop.current()->record.begin(), shop.current()->record.end()), " AAAA");
}

// Covers a table and memo whose names differ from each other in case, and a small-letter file
// asked for in capitals. The alias is in capitals regardless of the file's name.
TEST(UseTable, FindsTheTableAndMemoWithoutRegardToCase) {
    Shop shop;
    shop.dir.write("Customer.dbf", DbfBuilder().field("CU_NAME", 'C', 10).field("CU_NOTE", 'M', 10).bytes());
    shop.dir.write("customer.dbt", DbtBuilder().bytes());
    shop.dir.write("salenote.dbf", DbfBuilder().field("NOTE_INVO", 'N', 6).record({"7"}).bytes());
    data::use_table(shop.rt, "customer");
    ASSERT_NE(shop.current(), nullptr);
    EXPECT_TRUE(shop.current()->memo.has_value());
    // A second work area keeps the customer table open while the next one is opened; in the same
    // area the first would be closed.
    data::select_area(shop.rt, core::Value::whole(2));
    data::use_table(shop.rt, "SALENOTE");
    ASSERT_NE(shop.current(), nullptr);
    EXPECT_EQ(shop.current()->alias, "SALENOTE");
}

TEST(UseTable, OnlyOpenedAndClosedLeavesEveryByte) {
    Shop shop;
    // Leftovers, a wrong record length field and no end byte: nothing of it may be "repaired".
    shop.dir.write("SALES.DBF", with_leftovers(sales_fixture()).record_length(7).no_end_byte().bytes());
    shop.dir.write("SALES.DBT", sales_memos().bytes());
    shop.dir.write("salenote.dbf", DbfBuilder().field("NOTE_INVO", 'N', 6).record({"7"}).bytes());
    const auto before = shop.dir.snapshot();
    data::use_table(shop.rt, "SALES");
    data::select_area(shop.rt, core::Value::whole(2));
    data::use_table(shop.rt, "SALENOTE");
    ASSERT_NE(shop.areas.area(1), nullptr);
    ASSERT_NE(shop.areas.area(2), nullptr);
    // Two ways of closing are covered: close_table acts on the current area, here 2, while
    // close_area is given its number and closes area 1 without selecting it.
    data::close_table(shop.rt);
    data::close_area(shop.rt, 1);
    EXPECT_EQ(shop.areas.area(1), nullptr);
    EXPECT_EQ(shop.areas.area(2), nullptr);
    EXPECT_EQ(shop.dir.snapshot(), before);
}

TEST(UseTable, OpeningAnotherTableClosesTheFirstWithItsChanges) {
    Shop shop;
    shop.dir.write("SALES.DBF", sales_fixture().bytes());
    shop.dir.write("SALES.DBT", sales_memos().bytes());
    shop.dir.write("OTHER.DBF", DbfBuilder().field("X", 'C', 1).bytes());
    data::use_table(shop.rt, "SALES");
    data::empty_table(shop.rt);
    data::use_table(shop.rt, "OTHER");
    // 227 bytes are the header and the end byte. The table file is cut when it is closed, so this
    // size shows that opening OTHER went through the full close of SALES.
    EXPECT_EQ(shop.dir.read("SALES.DBF").size(), 32u * 7 + 2 + 1);
    EXPECT_EQ(shop.current()->alias, "OTHER");
}

TEST(UseTable, MissingTableIsAnOpenErrorOfferingRetry) {
    Shop shop;
    // The answers are used up in turn: the first asks for a retry, which fails again, and the
    // second gives up. That is why two equal reports are expected for one call.
    shop.errors.answers = {true, false};
    EXPECT_EQ(data::use_table(shop.rt, "c:\\Inventry"), data::TableOpen::OpenErrorGivenUp);
    EXPECT_EQ(shop.current(), nullptr);
    EXPECT_EQ(shop.errors.summaries(), (std::vector<std::string>{"USE: open error c:\\Inventry.DBF (2)",
                                                                  "USE: open error c:\\Inventry.DBF (2)"}));
    for (const core::ErrorReport& r : shop.errors.reports) EXPECT_EQ(r.operands.size(), 1u);
    // A missing file must not look like one held by another station, which is what this flag tells
    // the program.
    EXPECT_FALSE(shop.rt.error_flags.network_error);

    shop.errors.answers.clear();
    // With no scripted answer left the error ends in Quit. The directory itself is missing here,
    // so DOS error 3, path not found, takes the place of 2, file not found.
    EXPECT_THROW(data::use_table(shop.rt, "NODIR\\SALES"), core::Quit);  // no answer: the program ends
    EXPECT_EQ(shop.errors.dos_errors.back(), 3);
}

TEST(UseTable, RetryAfterTheTableIsPutBackOpensIt) {
    Shop shop;
    // The missing table is put back when the open error comes, then the answer is retry.
    shop.errors.answer = [&](const core::ErrorReport&) {
        // Written from inside the error callback, so the file appears between the failed attempt
        // and the retry. One report and the result Opened show that the retry looks at the disk
        // again.
        shop.dir.write("INVENT.DBF", DbfBuilder().field("PROD_CODE", 'C', 10).bytes());
        return true;
    };
    EXPECT_EQ(data::use_table(shop.rt, "INVENT"), data::TableOpen::Opened);
    EXPECT_EQ(shop.errors.summaries(), std::vector<std::string>{"USE: open error INVENT.DBF (2)"});
    ASSERT_NE(shop.current(), nullptr);
    EXPECT_EQ(shop.current()->alias, "INVENT");
}

// The share-mode byte that another station holding a table exclusively has locked.
constexpr std::uint64_t share_byte = std::uint64_t{1} << 62;

// A table held elsewhere does not raise the retry question of a missing file: the call returns
// with the area empty and the error flags set, and the program is expected to look at those flags.
TEST(UseTable, TableHeldByAnotherProcessPassesQuietly) {
    Shop shop;
    shop.dir.write("SALES.DBF", sales_fixture().bytes());
    shop.dir.write("SALES.DBT", sales_memos().bytes());
    const auto before = shop.dir.snapshot();
    {
        // The holder lives for this block. Its end releases the lock, so the open further down can
        // succeed.
        testsupport::LockHolder holder(shop.dir.file("SALES.DBF"), share_byte, 1);
        data::use_table(shop.rt, "SALES");
        EXPECT_EQ(shop.current(), nullptr);
        // Quiet means that the program goes on, not that nothing is recorded: the error handler
        // still gets one report for the USE. DOS error 5 is access denied.
        ASSERT_EQ(shop.errors.reports.size(), 1u);
        EXPECT_EQ(shop.errors.reports[0].model, "USE");
        EXPECT_TRUE(shop.rt.error_flags.network_error);
        EXPECT_EQ(shop.rt.error_flags.dos_error, 5);
        data::empty_table(shop.rt);  // later operations on the empty work area do nothing
        data::close_table(shop.rt);
    }
    EXPECT_EQ(shop.dir.snapshot(), before);
    data::use_table(shop.rt, "SALES");
    EXPECT_NE(shop.current(), nullptr);
    // A successful open clears the flag left by the refused one; otherwise a program testing it
    // would think the table still held.
    EXPECT_FALSE(shop.rt.error_flags.network_error);
}

// The first open is exclusive, so a second one from the same program is refused just as one from
// another station would be. Area 1 must keep its table, and area 2 stays empty.
TEST(UseTable, TableOpenInAnotherWorkAreaPassesQuietly) {
    Shop shop;
    shop.dir.write("SALES.DBF", sales_fixture().bytes());
    shop.dir.write("SALES.DBT", sales_memos().bytes());
    data::use_table(shop.rt, "SALES");
    data::select_area(shop.rt, core::Value::whole(2));
    data::use_table(shop.rt, "SALES");
    EXPECT_EQ(shop.current(), nullptr);
    EXPECT_TRUE(shop.rt.error_flags.network_error);
    EXPECT_NE(shop.areas.area(1), nullptr);
}

// A memo file that is there but cannot be opened keeps its table closed, without a message, and
// lets go of the table file again.
TEST(UseTable, AMemoFileThatCannotBeOpenedKeepsTheTableClosedQuietly) {
    struct Case {
        const char* what;
        bool memo_is_a_directory;  // else another station holds the memo file exclusively
    };
    // Both causes must end alike. A missing memo file gives the same result and is covered with
    // the files that are no tables.
    for (const Case c : {Case{"memo held by another station", false}, Case{"memo name taken by a directory", true}}) {
        Shop shop;
        shop.dir.write("SALES.DBF", sales_fixture().bytes());
        if (c.memo_is_a_directory) std::filesystem::create_directory(shop.dir.file("SALES.DBT"));
        else shop.dir.write("SALES.DBT", sales_memos().bytes());
        const auto before = shop.dir.snapshot();
        {
            // Optional because one of the two cases needs a lock. It is released at the end of the
            // block, before the files are read again for the comparison.
            std::optional<testsupport::LockHolder> holder;
            if (!c.memo_is_a_directory) holder.emplace(shop.dir.file("SALES.DBT"), share_byte, 1);
            EXPECT_EQ(data::use_table(shop.rt, "SALES"), data::TableOpen::MemoNotOpened) << c.what;
            EXPECT_EQ(shop.current(), nullptr) << c.what;
            EXPECT_TRUE(shop.errors.reports.empty()) << c.what;
            // The table file is already open when its memo fails. If its handle were kept, the
            // share byte would stay locked and other stations could not open a table that nobody
            // here is using.
            EXPECT_FALSE(testsupport::region_locked(shop.dir.file("SALES.DBF"), share_byte, 1)) << c.what;
            data::empty_table(shop.rt);  // nothing open: nothing emptied
            data::close_table(shop.rt);
        }
        EXPECT_EQ(shop.dir.snapshot(), before) << c.what;
    }
}

// Each refusal has its own result but the same outward behaviour: no table in the area, no report
// and no byte changed on disk.
TEST(UseTable, FilesThatAreNoTablesAreQuietlyNotOpened) {
    const DbfBuilder good = DbfBuilder().field("CODE", 'C', 4).field("QTY", 'N', 5).record({"A", "1"});
    DbfBuilder many;
    // The header needs 32 * 2001 + 2 = 64,034 bytes, which still fits its 16-bit length field, so
    // it is the record length that causes the refusal.
    for (int i = 0; i < 2000; ++i) many.field("F" + std::to_string(i), 'C', 40);  // 80,001-byte records
    // The file has 98 header bytes, one 10-byte record and an end byte, 109 in all. A cut at 31
    // therefore ends inside the table header, a cut at 60 inside the first descriptor, and a
    // header length of 4000 reaches past the end.
    const Bytes whole = good.bytes();
    using data::TableOpen;
    const std::tuple<const char*, Bytes, TableOpen> cases[] = {
        {"empty file", {}, TableOpen::HeaderCutShort},
        {"31 bytes", Bytes(whole.begin(), whole.begin() + 31), TableOpen::HeaderCutShort},
        {"version 0x04", DbfBuilder(good).version(0x04).bytes(), TableOpen::NotATableVersion},
        {"version 0x8B", DbfBuilder(good).version(0x8B).bytes(), TableOpen::NotATableVersion},
        {"header length below 32", DbfBuilder(good).header_length(31).bytes(), TableOpen::HeaderLengthTooSmall},
        {"header length past the file", DbfBuilder(good).header_length(4000).bytes(), TableOpen::DescriptorsCutShort},
        {"descriptors cut short", Bytes(whole.begin(), whole.begin() + 60), TableOpen::DescriptorsCutShort},
        {"record longer than 65535", many.bytes(), TableOpen::RecordTooLong},
        {"memo file missing", DbfBuilder().field("NOTE", 'M', 10).bytes(), TableOpen::MemoNotOpened},
    };
    for (const auto& [what, bytes, refusal] : cases) {
        Shop shop;
        shop.dir.write("T.DBF", bytes);
        const auto before = shop.dir.snapshot();
        EXPECT_EQ(data::use_table(shop.rt, "T"), refusal) << what;
        EXPECT_EQ(shop.current(), nullptr) << what;
        EXPECT_TRUE(shop.errors.reports.empty()) << what;
        data::close_table(shop.rt);
        EXPECT_EQ(shop.dir.snapshot(), before) << what;
    }
}

// The other side of the refusals above: headers that look odd but whose descriptors can still be
// read, down to a table with no fields at all.
TEST(UseTable, UnusualButValidHeadersOpen) {
    DbfBuilder many;
    // The same 2000 descriptors as in the refused table, but with one-byte fields: the record is
    // 2001 bytes long and within the limit.
    for (int i = 0; i < 2000; ++i) many.field("F" + std::to_string(i), 'C', 1);
    const std::tuple<const char*, Bytes, std::size_t> cases[] = {
        {"version 0x83 without memo", DbfBuilder().version(0x83).field("A", 'C', 1).bytes(), 1},
        {"2000 descriptors", many.bytes(), 2000},
        {"no descriptors", DbfBuilder().bytes(), 0},
        // Descriptors end where one starts with 0x0D, even with room for more.
        {"padding after terminator", DbfBuilder().field("A", 'C', 1).field("B", 'C', 1).poke(64, 0x0D).bytes(), 1},
        // A header without the terminator: descriptors end when fewer than 32 bytes are left.
        {"no terminator", DbfBuilder().field("A", 'C', 1).header_length(64).bytes(), 1},
    };
    for (const auto& [what, bytes, field_count] : cases) {
        Shop shop;
        shop.dir.write("T.DBF", bytes);
        data::use_table(shop.rt, "T");
        ASSERT_NE(shop.current(), nullptr) << what;
        EXPECT_EQ(shop.current()->fields.size(), field_count) << what;
    }
}

// Follows one emptying through its two stages: the memo file changes on disk at once, while the
// table file waits for the close.
TEST(EmptyTable, LeavesTheOldHeaderUpdatedAndTheEndByte) {
    Shop shop;
    shop.dir.write("SALES.DBF", with_leftovers(sales_fixture()).record_length(7).bytes());
    DbtBuilder memos = sales_memos();
    memos.poke(16, 0x03).poke(511, 0xEE);  // rest of block 0 as another program left it
    shop.dir.write("SALES.DBT", memos.bytes());
    data::use_table(shop.rt, "SALES");
    data::empty_table(shop.rt);
    // This mark is what makes the close write the header; a table opened and closed without it
    // leaves its file untouched.
    EXPECT_TRUE(shop.current()->header_changed);
    EXPECT_TRUE(shop.current()->at_blank_record());
    Bytes memo_expected(512, 0);
    memo_expected[0] = 1;
    memo_expected[16] = 0x03;
    memo_expected[511] = 0xEE;
    EXPECT_EQ(shop.dir.read("SALES.DBT"), memo_expected);  // cut at once
    // The old records are still on disk here. The size is taken from a fresh fixture, as the
    // altered record length field does not change how long the file is.
    EXPECT_EQ(shop.dir.read("SALES.DBF").size(), with_leftovers(sales_fixture()).bytes().size());  // until close
    data::close_table(shop.rt);

    // Date 26-12-22, count 0, lengths, bytes 12 to 31 zero; the descriptors as they were.
    Bytes expected = hex("83 1A 0C 16 00000000 E200 3700 00000000 00000000 00000000 00000000 00000000");
    // In the bytes above, low byte first, E2 00 is the header length 226 and 37 00 the record
    // length 55, recomputed from the fields in place of the 7 on disk. From byte 32 on the old
    // header is expected back, leftovers in the descriptors included.
    const Bytes old = with_leftovers(sales_fixture()).header_bytes();
    expected.insert(expected.end(), old.begin() + 32, old.end());
    expected.push_back(0x1A);
    EXPECT_EQ(shop.dir.read("SALES.DBF"), expected);
    EXPECT_EQ(expected.size(), 0xE2u + 1);
}

TEST(EmptyTable, AMemoFileShorterThanItsBlockOpensAndBecomesOneWholeBlock) {
    Shop shop;
    shop.dir.write("SALES.DBF", sales_fixture().bytes());
    // Seven bytes in all: a next free block of 7 and three bytes more. The emptying sets the first
    // four bytes to block 1, keeps the three that follow and fills up with zeros to 512.
    shop.dir.write("SALES.DBT", hex("07000000 AABBCC"));
    data::use_table(shop.rt, "SALES");
    ASSERT_NE(shop.current(), nullptr);
    data::empty_table(shop.rt);
    data::close_table(shop.rt);
    Bytes expected(512, 0);
    expected[0] = 1;
    expected[4] = 0xAA;
    expected[5] = 0xBB;
    expected[6] = 0xCC;
    EXPECT_EQ(shop.dir.read("SALES.DBT"), expected);
    EXPECT_TRUE(shop.errors.reports.empty());
}

TEST(EmptyTable, SharedTableRefusesWithExclusiveRequired) {
    Shop shop;
    shop.dir.write("SALES.DBF", sales_fixture().bytes());
    shop.dir.write("SALES.DBT", sales_memos().bytes());
    const auto before = shop.dir.snapshot();
    // Emptying needs the table exclusively, since other stations may be using the records. The
    // refusal comes before any change, so the memo file, which is otherwise cut at once, is intact
    // too.
    data::use_table(shop.rt, "SALES", /*shared=*/true);
    ASSERT_NE(shop.current(), nullptr);
    EXPECT_EQ(shop.current()->access, platform::Share::Shared);
    EXPECT_THROW(data::empty_table(shop.rt), core::Quit);
    ASSERT_EQ(shop.errors.reports.size(), 1u);
    EXPECT_EQ(shop.errors.reports[0].kind, ErrorKind::ExclusiveRequired);
    EXPECT_EQ(core::error_text(shop.errors.reports[0]), "exclusive required");
    // The refusal leaves the table open, so it is closed here; the snapshot then also shows that
    // the close had nothing to write.
    data::close_table(shop.rt);
    EXPECT_EQ(shop.dir.snapshot(), before);
}

TEST(EmptyTable, NoTableNothingHappens) {
    Shop shop;
    shop.dir.write("SALES.DBF", sales_fixture().bytes());  // not open: stays as it is
    const auto before = shop.dir.snapshot();
    data::empty_table(shop.rt);
    EXPECT_TRUE(shop.errors.reports.empty());
    EXPECT_EQ(shop.dir.snapshot(), before);
}

TEST(CloseTable, SharedChangedTableTakesItsCountFromTheFile) {
    Shop shop;
    // Without an end byte the file stops right after its record, at 66 + 4 = 70, so the other
    // station's record can follow directly.
    shop.dir.write("SALES.DBF", DbfBuilder().field("CODE", 'C', 3).record({"AAA"}).no_end_byte().bytes());
    data::use_table(shop.rt, "SALES", true);
    {
        // Another station appends a record meanwhile.
        auto other = shop.files.open("SALES.DBF", platform::Access::ReadWrite, platform::Share::Shared);
        ASSERT_TRUE(other.file);
        // The offset is the 66-byte header and one 4-byte record. The leading blank in the data is
        // the deletion mark.
        other.file->write_at(32 * 2 + 2 + 4, " BBB", 4);
    }
    // Set by hand because nothing in this test changes the header, and an unchanged table would be
    // closed without writing.
    shop.current()->header_changed = true;
    data::close_table(shop.rt);
    // The table was opened with a count of 1. Writing that back would lose the other station's
    // record, so the count is worked out from the file's length: two records, with the end byte
    // after the second.
    Bytes expected = DbfBuilder().date(26, 12, 22).field("CODE", 'C', 3).record({"AAA"}).record({"BBB"}).bytes();
    EXPECT_EQ(shop.dir.read("SALES.DBF"), expected);
}

// The two poked bytes are reserved ones in the first and third descriptors. A copy that carried
// descriptors over instead of rebuilding them would show them in the new file.
DbfBuilder structure_source() {
    return DbfBuilder()
        .field("sold_to", 'C', 300)  // a character field longer than 255
        .field("Sold_Tono", 'N', 5, 0)
        .field("amount", 'N', 9, 2)
        .field("date", 'D', 8)
        .field("paid", 'L', 1)
        .field("note", 'M', 10)
        .field("rate", 'F', 8, 3)  // not a kind of this system: copied as 'U'
        .record({"ACME", "17", "12.00", "19910101", "T", "1", "1.5"})
        .poke(32 + 12, 0x77)
        .poke(32 * 3 + 25, 0x99);
}

TEST(CopyStructure, ReplacesAnExistingTableWithTheFieldsRebuilt) {
    Shop shop;
    shop.dir.write("SALES.DBF", structure_source().bytes());
    DbtBuilder memos;
    memos.memo("a note");
    shop.dir.write("SALES.DBT", memos.bytes());
    // The target already exists with other fields, two records and a memo file in small letters;
    // none of its contents may survive.
    shop.dir.write("SALETEMP.DBF", DbfBuilder().field("OLD", 'C', 5).record({"stale"}).record({"stale"}).bytes());
    shop.dir.write("saletemp.dbt", sales_memos().bytes());
    data::use_table(shop.rt, "SALES");
    const auto sales_before = shop.dir.read("SALES.DBF");
    data::copy_structure(shop.rt, "SALETEMP");
    EXPECT_TRUE(shop.errors.reports.empty());

    // Built with names in capitals and without the poked bytes. RATE loses its 3 decimals because
    // a field of unknown kind does not keep them. No records follow, just the end byte.
    const Bytes expected = DbfBuilder()
                               .date(26, 12, 22)
                               .field("SOLD_TO", 'C', 300)
                               .field("SOLD_TONO", 'N', 5, 0)
                               .field("AMOUNT", 'N', 9, 2)
                               .field("DATE", 'D', 8)
                               .field("PAID", 'L', 1)
                               .field("NOTE", 'M', 10)
                               .field("RATE", 'U', 8, 0)
                               .bytes();
    EXPECT_EQ(expected[0], 0x83);
    EXPECT_EQ(shop.dir.read("SALETEMP.DBF"), expected);
    Bytes memo_expected(512, 0);
    memo_expected[0] = 1;
    EXPECT_EQ(shop.dir.read("saletemp.dbt"), memo_expected);  // the existing file, found in its case
    EXPECT_FALSE(shop.dir.has("SALETEMP.DBT"));

    // The source stays open, current and untouched; the scratch area is empty.
    EXPECT_EQ(shop.areas.current_number(), 1);
    ASSERT_NE(shop.current(), nullptr);
    EXPECT_EQ(shop.current()->alias, "SALES");
    EXPECT_EQ(shop.current()->current_record, 1u);
    EXPECT_EQ(shop.areas.area(data::WorkAreas::scratch_area), nullptr);
    data::close_table(shop.rt);
    // The copy must not mark the source as changed, or this close would give it a new date and
    // header.
    EXPECT_EQ(shop.dir.read("SALES.DBF"), sales_before);
}

// A file that does not exist yet gets a name in capitals, whereas the test above finds an existing
// one in the case it has.
TEST(CopyStructure, NewTableWithoutMemoFieldIsCreatedInCapitals) {
    Shop shop;
    shop.dir.write("Customer.DBF", DbfBuilder().field("CU_NAME", 'C', 30).field("CU_NO", 'N', 5).bytes());
    data::use_table(shop.rt, "customer");
    data::copy_structure(shop.rt, "vendor");
    EXPECT_EQ(shop.dir.read("VENDOR.DBF"),
              DbfBuilder().date(26, 12, 22).field("CU_NAME", 'C', 30).field("CU_NO", 'N', 5).bytes());
    EXPECT_EQ(shop.dir.read("VENDOR.DBF")[0], 0x03);
    EXPECT_FALSE(shop.dir.has("VENDOR.DBT"));
}

TEST(CopyStructure, FileThatCannotBeCreatedFailsQuietly) {
    Shop shop;
    shop.dir.write("SALES.DBF", structure_source().bytes());
    shop.dir.write("SALES.DBT", DbtBuilder().bytes());
    shop.dir.write("HELD.DBF", "held elsewhere");
    // A directory under the memo's name stops the memo file from being created, while the table
    // file of the same name can be.
    std::filesystem::create_directory(shop.dir.file("BLOCKED.DBT"));
    auto held = shop.files.open("HELD.DBF", platform::Access::ReadWrite, platform::Share::Exclusive);
    ASSERT_TRUE(held.file);
    data::use_table(shop.rt, "SALES");

    data::copy_structure(shop.rt, "HELD");  // the table file is refused, its memo file is made
    EXPECT_EQ(shop.dir.read("HELD.DBF"), Bytes({'h', 'e', 'l', 'd', ' ', 'e', 'l', 's', 'e', 'w', 'h', 'e', 'r', 'e'}));
    // The memo file is created but stays empty: the copy stops once the table file is refused,
    // before block 0 is written.
    EXPECT_EQ(shop.dir.read("HELD.DBT"), Bytes{});
    data::copy_structure(shop.rt, "BLOCKED");  // the memo file cannot be made, the table file stays empty
    EXPECT_EQ(shop.dir.read("BLOCKED.DBF"), Bytes{});

    EXPECT_TRUE(shop.errors.reports.empty());
    EXPECT_EQ(shop.areas.current_number(), 1);
    EXPECT_EQ(shop.current()->alias, "SALES");
    EXPECT_EQ(shop.areas.area(data::WorkAreas::scratch_area), nullptr);
}

// Without an open table there is no field list to copy. The error ends in Quit before the target
// is created.
TEST(CopyStructure, NoTableIsInternalError16) {
    Shop shop;
    EXPECT_THROW(data::copy_structure(shop.rt, "SALETEMP"), core::Quit);
    ASSERT_EQ(shop.errors.reports.size(), 1u);
    EXPECT_EQ(core::error_text(shop.errors.reports[0]), "internal error 16");
    EXPECT_FALSE(shop.dir.has("SALETEMP.DBF"));
}

TEST(CopyStructure, FullDiskIsReportedOnceAndTheRunGoesOn) {
    Shop shop;
    shop.dir.write("SALES.DBF", DbfBuilder().field("CODE", 'C', 3).field("QTY", 'N', 5).bytes());
    testsupport::RecordingErrors& errors = shop.errors;
    // The continue prompt of a full disk answered with "Y": the program goes on.
    errors.answer = [&](const core::ErrorReport& r) { return r.kind == ErrorKind::DiskFull ? false : errors.scripted_answer(r); };
    data::use_table(shop.rt, "SALES");
    // The checks inside the limit are gathered into one bool, and a result of 0 means that it was
    // true. The header is 32 * 3 + 2 = 98 bytes, so the limit of 50 falls in the middle of it.
    const int result = testsupport::with_file_size_limit(50, [&] {
        data::copy_structure(shop.rt, "SALETEMP");  // a 98-byte header
        return errors.reports.size() == 1 && errors.reports[0].kind == ErrorKind::DiskFull &&
               shop.areas.current_number() == 1 && shop.areas.area(data::WorkAreas::scratch_area) == nullptr;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(shop.dir.read("SALETEMP.DBF").size(), 50u);  // what fit; no end byte written after it
}

TEST(CloseTable, FullDiskAnsweredWithQuitIsNotWrittenAgainByTheQuit) {
    Shop shop;
    shop.dir.write("SALES.DBF", DbfBuilder().field("CODE", 'C', 30).record({"A"}).record({"B"}).bytes());
    data::use_table(shop.rt, "SALES");
    // Emptying marks the header as changed, so that the close has something to write and runs into
    // the limit.
    data::empty_table(shop.rt);
    const int result = testsupport::with_file_size_limit(50, [&] {  // the end byte at 66 cannot be written
        bool quit = false;
        try {
            data::close_table(shop.rt);
        } catch (const core::Quit&) {
            quit = true;
        }
        // The failed close has to leave the area empty even though it threw. This second call then
        // finds no table and writes nothing, which keeps the number of reports at one.
        data::close_table(shop.rt);  // the quit closes the work area again
        return quit && shop.errors.reports.size() == 1 && shop.errors.reports[0].kind == ErrorKind::DiskFull &&
               shop.current() == nullptr;
    });
    EXPECT_EQ(result, 0);
}

// Area numbers run from 1 to 250, and 0 asks for an area that is not in use.
TEST(SelectArea, NumbersZeroAndOutOfRange) {
    Shop shop;
    shop.dir.write("A.DBF", DbfBuilder().field("X", 'C', 1).bytes());
    data::use_table(shop.rt, "A");
    data::select_area(shop.rt, core::Value::whole(250));
    EXPECT_EQ(shop.areas.current_number(), 250);
    data::use_table(shop.rt, "A.DBF");  // held in area 1: passes quietly
    // Area 1 holds table A, and the refused open left area 250 empty. Zero takes the lowest free
    // area, which is 2, and not the current one although that is free as well.
    data::select_area(shop.rt, core::Value::whole(0));
    EXPECT_EQ(shop.areas.current_number(), 2);
    for (const core::Value& v : {core::Value::whole(251), core::Value::whole(-1), core::Value::character("1")}) {
        // Cleared for each value because one report is expected per refusal. A number out of range
        // gets the same type mismatch as a character value, and the current area does not move.
        shop.errors.reports.clear();
        EXPECT_THROW(data::select_area(shop.rt, v), core::Quit);
        ASSERT_EQ(shop.errors.reports.size(), 1u);
        EXPECT_EQ(shop.errors.reports[0].kind, ErrorKind::TypeMismatch);
        EXPECT_TRUE(shop.errors.reports[0].by_command);
        EXPECT_EQ(shop.areas.current_number(), 2);
    }
}

}  // namespace
