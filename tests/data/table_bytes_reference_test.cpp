// Emptied and structure-copied tables against bytes worked out from the table and memo file
// layouts, independent of the data layer's own header code. Today is 2026-12-22 (1A 0C 16).
//
// An emptied table, once closed: its first 32 bytes rewritten (version 0x03, or 0x83 with a memo
// field; today's date; count 0; the header length as read; the record length recomputed as 1 +
// the field lengths; zeros in 12-31), every further header byte as it was, then 0x1A and nothing
// after. Its memo file: next free block 1 in bytes 0-3, the rest of block 0 as it was, cut to 512.
// A copied structure: a fresh header, one descriptor per field rebuilt (name in capitals and zero
// padded, kind letter, "U" for an unknown kind, length, decimals for "N", length high byte for "C",
// zeros elsewhere), 0x0D 0x00, 0x1A; with a memo field a fresh memo file of one block.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/table_ops.h"
#include "data/work_areas.h"
#include "support/dbf_builder.h"
#include "support/shop_runtime.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::DbfBuilder;
using testsupport::DbtBuilder;
using testsupport::hex;

std::string hex_of(const Bytes& b) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i && i % 32 == 0) out += '\n';
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
        out += ' ';
    }
    return out;
}

// The emptied table file from the original bytes, as described above.
Bytes emptied(const Bytes& original, std::uint8_t version, unsigned header_length, unsigned record_length) {
    Bytes out(original.begin(), original.begin() + header_length);
    const Bytes first = {version, 0x1A, 0x0C, 0x16, 0, 0, 0, 0,
                         static_cast<std::uint8_t>(header_length & 0xFF), static_cast<std::uint8_t>(header_length >> 8),
                         static_cast<std::uint8_t>(record_length & 0xFF), static_cast<std::uint8_t>(record_length >> 8)};
    std::fill(out.begin(), out.begin() + 32, 0);
    std::copy(first.begin(), first.end(), out.begin());
    out.push_back(0x1A);
    return out;
}

class TableBytesReference : public ::testing::Test {
protected:
    void empty_and_close(const std::string& table) {
        data::use_table(shop.rt, table);
        ASSERT_NE(shop.current(), nullptr) << table << " did not open";
        data::empty_table(shop.rt);
        data::close_table(shop.rt);
        EXPECT_TRUE(shop.errors.reports.empty());
    }

    testsupport::DataShop shop;
};

TEST_F(TableBytesReference, EmptiedTablesKeepTheirDescriptorsAndGetAFreshFirst32Bytes) {
    auto plain = [] {
        return DbfBuilder().field("CODE", 'C', 4).field("QTY", 'N', 5, 0).record({"A1", "12"}).record({"B2", "3"})
            .deleted_record({"C3", "44"});
    };
    struct Case {
        const char* what;
        DbfBuilder table;
        std::uint8_t version;
        unsigned header_length, record_length;
    };
    const std::vector<Case> cases = {
        {"plain, reserved bytes set", plain().poke(12, 0x11).poke(20, 0x22).poke(31, 0x33), 0x03, 98, 10},
        {"version 0x83 without a memo field", plain().version(0x83), 0x03, 98, 10},
        {"record length in the header wrong", plain().record_length(99), 0x03, 98, 10},
        {"field names in small letters stay so",
         DbfBuilder().field("code", 'C', 4).field("qty", 'N', 5, 0).record({"A1", "12"}), 0x03, 98, 10},
        {"a longer header keeps its extra bytes", plain().header_length(110), 0x03, 110, 10},
        {"a header with 0x0D alone", plain().header_length(97), 0x03, 97, 10},
        {"no records and no end byte", DbfBuilder().field("CODE", 'C', 4).no_end_byte(), 0x03, 66, 5},
        {"a wide character field", DbfBuilder().field("TEXT", 'C', 300).record({"x"}), 0x03, 66, 301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes original = c.table.bytes();
        shop.dir.write("STOCK.DBF", original);
        empty_and_close("STOCK");
        EXPECT_EQ(hex_of(shop.dir.read("STOCK.DBF")), hex_of(emptied(original, c.version, c.header_length, c.record_length)));
    }
}

TEST_F(TableBytesReference, EmptiedMemoFileIsBlockZeroWithNextFreeBlockOne) {
    DbtBuilder memo;
    const std::uint32_t first = memo.memo("first note");
    const std::uint32_t second = memo.memo(std::string(700, 'n'));  // two blocks
    memo.poke(4, 0xAB).poke(300, 0xCD).poke(511, 0xEF).poke(600, 0x99);
    const Bytes memo_bytes = memo.bytes();
    // A memo table written with version 0x03 gets 0x83.
    const Bytes table = DbfBuilder()
                            .field("CODE", 'C', 4)
                            .field("NOTES", 'M', 10)
                            .record({"A1", std::to_string(first)})
                            .record({"B2", std::to_string(second)})
                            .version(0x03)
                            .bytes();
    shop.dir.write("NOTES.DBF", table);
    shop.dir.write("NOTES.DBT", memo_bytes);
    empty_and_close("NOTES");

    EXPECT_EQ(hex_of(shop.dir.read("NOTES.DBF")), hex_of(emptied(table, 0x83, 98, 15)));
    Bytes expected_memo(memo_bytes.begin(), memo_bytes.begin() + 512);
    expected_memo[0] = 1;
    expected_memo[1] = expected_memo[2] = expected_memo[3] = 0;
    EXPECT_EQ(hex_of(shop.dir.read("NOTES.DBT")), hex_of(expected_memo));
}

TEST_F(TableBytesReference, CopiedStructureIsWrittenAfreshFromTheFieldList) {
    DbtBuilder memo;
    const std::uint32_t block = memo.memo("a note");
    // Field names in small letters, one ended by blanks, leftovers after a name's zero byte and in
    // reserved bytes, a kind letter the system does not know, decimals on a date field.
    auto source = DbfBuilder()
                      .field("prod_code", 'C', 10)
                      .field("desc", 'C', 300)
                      .field("qty", 'N', 7, 2)
                      .field("sold", 'D', 8)
                      .field("ok", 'L', 1)
                      .field("notes", 'M', 10)
                      .field("odd", 'X', 5, 3)
                      .record({"P1", "text", "1.50", "20261222", "T", std::to_string(block), "?????"})
                      .poke(32 * 3 + 6, 'Z')     // qty: after its zero byte
                      .poke(32 * 3 + 13, 0x44)   // qty: reserved
                      .poke(32 * 3 + 25, 0x55)   // qty: reserved
                      .poke(32 * 4 + 17, 0x04);  // sold: decimals byte
    for (int i = 2; i < 11; ++i) source.poke(32 * 5 + i, ' ');  // "ok" padded with blanks
    const Bytes source_bytes = source.bytes();
    const Bytes memo_bytes = memo.bytes();
    shop.dir.write("SALES.DBF", source_bytes);
    shop.dir.write("SALES.DBT", memo_bytes);
    // An older table of the new name is replaced whole.
    shop.dir.write("NEWSALES.DBF", std::string(2000, '\x77'));
    shop.dir.write("NEWSALES.DBT", std::string(3000, '\x66'));

    data::use_table(shop.rt, "SALES");
    ASSERT_NE(shop.current(), nullptr);
    data::copy_structure(shop.rt, "NEWSALES");
    EXPECT_TRUE(shop.errors.reports.empty());
    ASSERT_NE(shop.current(), nullptr);
    EXPECT_EQ(shop.current()->alias, "SALES");

    const std::string zeros14 = "0000000000000000000000000000";
    const Bytes expected = hex(
        // 0x83, 26-12-22, count 0, header 32 * 8 + 2 = 258, record 1 + 10 + 300 + 7 + 8 + 1 + 10 + 5 = 342
        "83 1A 0C 16 00000000 0201 5601 0000000000000000000000000000000000000000"
        "50524F445F434F44450000 43 00000000 0A 00" + zeros14 +  // PROD_CODE C 10
        "4445534300000000000000 43 00000000 2C 01" + zeros14 +  // DESC C 300
        "5154590000000000000000 4E 00000000 07 02" + zeros14 +  // QTY N 7.2
        "534F4C4400000000000000 44 00000000 08 00" + zeros14 +  // SOLD D 8
        "4F4B000000000000000000 4C 00000000 01 00" + zeros14 +  // OK L 1
        "4E4F544553000000000000 4D 00000000 0A 00" + zeros14 +  // NOTES M 10
        "4F44440000000000000000 55 00000000 05 00" + zeros14 +  // ODD of no kind, written "U"
        "0D 00 1A");
    EXPECT_EQ(hex_of(shop.dir.read("NEWSALES.DBF")), hex_of(expected));
    Bytes expected_memo(512, 0);
    expected_memo[0] = 1;
    EXPECT_EQ(hex_of(shop.dir.read("NEWSALES.DBT")), hex_of(expected_memo));

    // The source is untouched, on disk as well once it is closed.
    data::close_table(shop.rt);
    EXPECT_EQ(hex_of(shop.dir.read("SALES.DBF")), hex_of(source_bytes));
    EXPECT_EQ(hex_of(shop.dir.read("SALES.DBT")), hex_of(memo_bytes));
}

TEST_F(TableBytesReference, CopiedStructureWithoutMemoFieldHasVersion3AndNoMemoFile) {
    shop.dir.write("SALES.DBF", DbfBuilder().field("TRANS_NO", 'N', 6, 0).record({"17"}).version(0x83).bytes());
    data::use_table(shop.rt, "SALES");
    ASSERT_NE(shop.current(), nullptr);
    data::copy_structure(shop.rt, "NEWSALES");
    EXPECT_EQ(hex_of(shop.dir.read("NEWSALES.DBF")),
              hex_of(hex("03 1A 0C 16 00000000 4200 0700 0000000000000000000000000000000000000000"
                         "5452414E535F4E4F000000 4E 00000000 06 00 0000000000000000000000000000"
                         "0D 00 1A")));
    EXPECT_FALSE(shop.dir.has("NEWSALES.DBT"));
}

}  // namespace
