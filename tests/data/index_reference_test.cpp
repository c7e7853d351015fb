// The .NDX files that INDEX ON and emptying write, compared byte for byte with the reference index
// of tests/support (a plain key-by-key insertion), over fixture tables written as explicit bytes:
// character keys (random bytes, duplicates, sorted input, long keys that split branch pages over
// several levels, short keys of digits or of a few letters), numeric and date keys, a concatenated key, deleted records, empty tables.
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/index_ops.h"
#include "data/table_ops.h"
#include "support/byte_difference.h"
#include "support/dbf_builder.h"
#include "support/le_bytes.h"
#include "support/reference_ndx.h"
#include "support/shop_runtime.h"

namespace {

using testsupport::DbfBuilder;
using testsupport::first_difference;
using testsupport::hex;
using testsupport::ReferenceNdx;
using Bytes = std::vector<std::uint8_t>;

// A fixed-seed generator; values taken by modulo so that every platform sees the same fixtures.
struct Rng {
    explicit Rng(unsigned seed) : engine(seed) {}
    int below(int n) { return static_cast<int>(engine() % static_cast<unsigned>(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    std::string text(int length, int lo, int hi) {
        std::string s;
        for (int i = 0; i < length; ++i) s += static_cast<char>(between(lo, hi));
        return s;
    }
    std::mt19937 engine;
};

// A fixture table, the key expression to build on it, and the reference file of that build.
struct Fixture {
    DbfBuilder table;
    std::string expression;
    ReferenceNdx reference;
};

struct Case {
    const char* name;
    std::function<Fixture()> make;
};

// Records are added to the table and, with their record numbers, to the reference.
void add(Fixture& f, const std::vector<std::string>& values, bool deleted) {
    if (deleted)
        f.table.deleted_record(values);
    else
        f.table.record(values);
}

// One character field KEYF of the given length; value(i) for record i (from 1), every
// deleted_every-th record deleted (0: none).
Fixture character_table(int field_length, int records, const std::function<std::string(int)>& value,
                        int deleted_every = 0) {
    Fixture f{DbfBuilder().field("KEYF", 'C', field_length), "keyf",
              ReferenceNdx::character("keyf", std::min(field_length, 100))};
    for (int i = 1; i <= records; ++i) {
        const std::string v = value(i);
        add(f, {v}, deleted_every && i % deleted_every == 0);
        f.reference.insert(v, i);
    }
    return f;
}

Fixture random_keys(int length, int records, unsigned seed, int deleted_every = 0) {
    auto rng = std::make_shared<Rng>(seed);
    return character_table(length, records, [rng, length](int) { return rng->text(length, 0x01, 0xFF); },
                           deleted_every);
}

std::string padded_number(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%010d", n);
    return buf;
}

// An amount in cents as the text of an N field with 2 decimals ("-0.50", "1234.05").
std::string cents_text(long cents) {
    const long whole = std::labs(cents) / 100, part = std::labs(cents) % 100;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%ld.%02ld", cents < 0 ? "-" : "", whole, part);
    return buf;
}

Fixture amounts(int records, unsigned seed) {
    Rng rng(seed);
    Fixture f{DbfBuilder().field("CODE", 'C', 4).field("AMOUNT", 'N', 9, 2), "amount", ReferenceNdx::numeric("amount")};
    for (int i = 1; i <= records; ++i) {
        long cents = 0;
        switch (rng.below(4)) {
            case 0: cents = 0; break;
            case 1: cents = rng.between(-300, 300); break;  // many equal values near zero
            default: cents = rng.between(-9999999, 9999999);
        }
        add(f, {"X", cents_text(cents)}, i % 5 == 0);
        f.reference.insert(static_cast<double>(cents) / 100.0, i);
    }
    return f;
}

Fixture whole_numbers(int records, unsigned seed) {
    Rng rng(seed);
    Fixture f{DbfBuilder().field("QTY", 'N', 5, 0), "QTY", ReferenceNdx::numeric("QTY")};
    for (int i = 1; i <= records; ++i) {
        const int n = rng.between(-9999, 99999);
        add(f, {std::to_string(n)}, false);
        f.reference.insert(static_cast<double>(n), i);
    }
    return f;
}

Fixture dates(int records, unsigned seed) {
    Rng rng(seed);
    Fixture f{DbfBuilder().field("DATE", 'D', 8).field("NOTE", 'C', 3), "date", ReferenceNdx::numeric("date")};
    static const int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int i = 1; i <= records; ++i) {
        if (rng.below(8) == 0) {  // a blank date: day 0
            add(f, {"", "b"}, i % 3 == 0);
            f.reference.insert(0.0, i);
            continue;
        }
        const int year = rng.between(1800, 2199), month = rng.between(1, 12);
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        const int last = month == 2 && !leap ? 28 : month_days[month - 1];
        const int day = rng.below(3) == 0 ? rng.between(1, 3) : rng.between(1, last);
        char text[40];
        std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
        add(f, {text, "d"}, i % 3 == 0);
        f.reference.insert(static_cast<double>(testsupport::julian_day(year, month, day)), i);
    }
    return f;
}

// "UPPE(name)+STR(num,5)": names in mixed case that are equal in capitals, whole numbers that
// STR gives right-aligned in 5 characters.
Fixture name_and_number(int records, unsigned seed) {
    Rng rng(seed);
    const std::string expression = "UPPE(name)+STR(num,5)";
    Fixture f{DbfBuilder().field("NAME", 'C', 12).field("NUM", 'N', 5, 0), expression,
              ReferenceNdx::character(expression, 12 + 5)};
    static const char* names[] = {"smith", "Smith", "SMITH", "mcDonald", "McDonald", "o'brien", "zed", "Zed",
                                  "ab", "Ab c", "", "a"};
    for (int i = 1; i <= records; ++i) {
        const std::string name = names[rng.below(12)];
        const int num = rng.below(3) == 0 ? rng.between(-999, 20) : rng.between(-999, 9999);
        add(f, {name, std::to_string(num)}, i % 4 == 0);
        std::string key = name;
        for (char& c : key)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        key.resize(12, ' ');
        const std::string digits = std::to_string(num);
        key += std::string(5 - digits.size(), ' ') + digits;
        f.reference.insert(key, i);
    }
    return f;
}

const Case cases[] = {
    {"EmptyTable", [] { return random_keys(10, 0, 1); }},
    {"OneRecord", [] { return random_keys(10, 1, 2); }},
    {"OneFullLeaf", [] { return random_keys(10, 25, 3); }},
    {"FirstLeafSplit", [] { return random_keys(10, 26, 4); }},
    {"Random200", [] { return random_keys(10, 200, 5, 3); }},
    {"Random3000", [] { return random_keys(10, 3000, 6, 7); }},
    {"Random20000", [] { return random_keys(10, 20000, 7, 11); }},
    {"ThirtyTwoKeysOfLength8", [] { return random_keys(8, 32, 8); }},
    {"KeyLength100Deep", [] { return random_keys(100, 400, 9, 5); }},
    {"KeyLength100Wide", [] { return random_keys(100, 2500, 10); }},
    {"LongFieldCutTo100",
     [] {
         // Values equal in their first 100 bytes differ after them: equal keys, in record order.
         auto rng = std::make_shared<Rng>(11);
         return character_table(120, 300, [rng](int) {
             std::string value(1, static_cast<char>(rng->between('A', 'E')));
             value.append(98, '-');
             value += rng->text(21, 'a', 'z');
             return value;
         });
     }},
    {"ExpressionOver256Characters",
     [] {
         // The stored text is the first 256 characters of the expression.
         std::string expression = "keyf";
         for (int i = 0; i < 45; ++i) expression = "UPPER(" + expression + ")";
         Rng rng(18);
         Fixture f{DbfBuilder().field("KEYF", 'C', 10), expression, ReferenceNdx::character(expression, 10)};
         for (int i = 1; i <= 60; ++i) {
             const std::string v = rng.text(10, 'A', 'Z');
             add(f, {v}, false);
             f.reference.insert(v, i);
         }
         return f;
     }},
    // Short keys whose differing bits lie far apart (the low bits of every byte) but are few.
    {"SixDigitsScattered",
     [] {
         auto rng = std::make_shared<Rng>(19);
         return character_table(6, 3000, [rng](int) { return rng->text(6, '0', '9'); }, 7);
     }},
    {"SixDigitsInTwoAscendingRuns",
     [] { return character_table(6, 2400, [](int i) { return std::to_string(100000 + (i % 1300) * 7); }); }},
    {"EightLettersOfFour",
     [] {
         auto rng = std::make_shared<Rng>(20);
         return character_table(8, 2500, [rng](int) { return rng->text(8, 'A', 'D'); });
     }},
    {"Ascending", [] { return character_table(10, 1200, [](int i) { return padded_number(i); }, 9); }},
    // Keys of 10 bytes: 25 a page. Ascending keys fill the first leaf with 25 and split it at the 26th;
    // the next split comes 13 keys later, at the 39th.
    {"AscendingFillingOneLeaf", [] { return character_table(10, 25, [](int i) { return padded_number(i); }); }},
    {"AscendingSplittingOnce", [] { return character_table(10, 26, [](int i) { return padded_number(i); }); }},
    {"AscendingJustBeforeTheSecondSplit", [] { return character_table(10, 38, [](int i) { return padded_number(i); }); }},
    {"AscendingSplittingTwice", [] { return character_table(10, 39, [](int i) { return padded_number(i); }); }},
    {"Descending", [] { return character_table(10, 1200, [](int i) { return padded_number(5000 - i); }); }},
    {"AscendingLength100", [] { return character_table(100, 300, [](int i) { return padded_number(i); }); }},
    {"DescendingLength100", [] { return character_table(100, 300, [](int i) { return padded_number(-i); }); }},
    {"ThreeValues",
     [] {
         auto rng = std::make_shared<Rng>(12);
         static const char* values[] = {"BETA", "alpha", "\xE9t\xE9"};
         return character_table(10, 3000, [rng](int) { return std::string(values[rng->below(3)]); }, 4);
     }},
    {"AllEqual", [] { return character_table(10, 700, [](int) { return std::string("SAME"); }, 2); }},
    {"AllEqualLength100", [] { return character_table(100, 200, [](int) { return std::string("SAME"); }); }},
    {"Amounts", [] { return amounts(4000, 13); }},
    {"WholeNumbers", [] { return whole_numbers(1500, 14); }},
    {"Dates", [] { return dates(3000, 15); }},
    {"NameAndNumber", [] { return name_and_number(2000, 16); }},
};

class BuiltIndex : public ::testing::TestWithParam<Case> {};

TEST_P(BuiltIndex, EqualsTheReferenceByteForByte) {
    Fixture f = GetParam().make();
    testsupport::DataShop shop;
    shop.dir.write("T.DBF", f.table.bytes());
    data::use_table(shop.rt, "T");
    data::build_index(shop.rt, f.expression, "KEYS");
    data::close_table(shop.rt);
    EXPECT_TRUE(shop.errors.reports.empty());
    const std::string difference = first_difference(shop.dir.read("KEYS.NDX"), f.reference.bytes());
    EXPECT_EQ(difference, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, BuiltIndex, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The reference itself, against bytes written out here for the small cases whose layout is plain.
TEST(ReferenceIndex, EmptyFileIsTwoPagesWithTheHeaderValues) {
    const Bytes file = ReferenceNdx::character("cu_no", 6).bytes();
    ASSERT_EQ(file.size(), 1024u);
    Bytes expected(1024, 0);
    const Bytes head = hex("01000000 02000000 00000000 0600 1F00 0000 10000000 00 00"
                           "63 75 5F 6E 6F 00");  // root 1, 2 pages, length 6, 31 per page, entry 16, "cu_no"
    std::copy(head.begin(), head.end(), expected.begin());
    EXPECT_EQ(file, expected);
    EXPECT_EQ(ReferenceNdx::numeric("date").keys_per_page(), 31);
    EXPECT_EQ(ReferenceNdx::character("k", 10).keys_per_page(), 25);
    EXPECT_EQ(ReferenceNdx::character("k", 100).entry_size(), 108);
    EXPECT_EQ(ReferenceNdx::character("k", 100).keys_per_page(), 4);
    EXPECT_EQ(testsupport::julian_day(2000, 1, 1), 2451545);
    EXPECT_EQ(testsupport::julian_day(1999, 12, 31), 2451544);
    EXPECT_EQ(testsupport::julian_day(1900, 3, 1) - testsupport::julian_day(1900, 2, 28), 1);
}

TEST(ReferenceIndex, ThirtyTwoKeysSplitTheFirstLeafSixteenAndSixteenUnderARootAtPage3) {
    ReferenceNdx ndx = ReferenceNdx::character("k", 8);
    for (int i = 1; i <= 32; ++i) ndx.insert(std::string("K").append(std::to_string(100 + 33 - i)), i);  // descending
    const Bytes file = ndx.bytes();
    ASSERT_EQ(file.size(), 4u * 512);
    EXPECT_EQ(testsupport::get32(&file[0]), 3u);
    EXPECT_EQ(testsupport::get32(&file[4]), 4u);
    const std::uint8_t* leaf1 = &file[512];
    const std::uint8_t* leaf2 = &file[1024];
    const std::uint8_t* root = &file[1536];
    // Descending input: the old page holds the 16 smallest keys K101..K116 (records 32..17).
    ASSERT_EQ(testsupport::get32(leaf1), 16u);
    ASSERT_EQ(testsupport::get32(leaf2), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(testsupport::get32(leaf1 + 4 + 16 * i + 4), static_cast<std::uint32_t>(32 - i));
        EXPECT_EQ(testsupport::get32(leaf2 + 4 + 16 * i + 4), static_cast<std::uint32_t>(16 - i));
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(leaf1 + 4 + 15 * 16 + 8), 8), "K116    ");
    Bytes root_page(root, root + 512);
    Bytes expected(512, 0);
    const Bytes entry = hex("01000000 01000000 00000000 4B313136 20202020 02000000");
    std::copy(entry.begin(), entry.end(), expected.begin());  // n 1, (child 1, record 0, "K116"), last 2
    EXPECT_EQ(root_page, expected);
}

// Key length 100 holds 4 keys a page (h = 2). Ascending keys 1 to 17:
//   5 splits page 1: [1 2 3], page 2 [4 5], root page 3 [3 | 2];
//   8 splits page 2: [4 5 6], page 4 [7 8]; 11 splits page 4: [7 8 9], page 5 [10 11];
//   14 splits page 5: [10 11 12], page 6 [13 14]; the root is now [3 6 9 12 | 6];
//   17 splits page 6: [13 14 15], page 7 [16 17], and the root's fifth entry splits it as a
//   branch: page 3 keeps [3 6] with the child of 9 (page 4) as last pointer, page 8 gets [12 15]
//   with the old last pointer (page 7), and a new root page 9 holds [9 | 8].
TEST(ReferenceIndex, BranchSplitKeepsTheMiddlesChildAsLastPointer) {
    ReferenceNdx ndx = ReferenceNdx::character("k", 100);
    for (int i = 1; i <= 17; ++i) ndx.insert(padded_number(i), i);
    const Bytes file = ndx.bytes();
    ASSERT_EQ(file.size(), 10u * 512);
    EXPECT_EQ(testsupport::get32(&file[0]), 9u);
    EXPECT_EQ(testsupport::get32(&file[4]), 10u);
    const auto page = [&](int p) { return &file[512 * p]; };
    const auto count = [&](int p) { return testsupport::get32(page(p)); };
    const auto child = [&](int p, int i) { return testsupport::get32(page(p) + 4 + 108 * i); };
    const auto record = [&](int p, int i) { return testsupport::get32(page(p) + 4 + 108 * i + 4); };
    const auto key = [&](int p, int i) {
        return std::string(reinterpret_cast<const char*>(page(p) + 4 + 108 * i + 8), 10);
    };
    EXPECT_EQ(count(9), 1u);
    EXPECT_EQ(child(9, 0), 3u);
    EXPECT_EQ(record(9, 0), 0u);
    EXPECT_EQ(key(9, 0), padded_number(9));
    EXPECT_EQ(child(9, 1), 8u);  // the last pointer stands where entry 1 would
    EXPECT_EQ(count(3), 2u);
    EXPECT_EQ(child(3, 0), 1u);
    EXPECT_EQ(child(3, 1), 2u);
    EXPECT_EQ(child(3, 2), 4u);
    EXPECT_EQ(key(3, 1), padded_number(6));
    EXPECT_EQ(count(8), 2u);
    EXPECT_EQ(child(8, 0), 5u);
    EXPECT_EQ(key(8, 0), padded_number(12));
    EXPECT_EQ(child(8, 1), 6u);
    EXPECT_EQ(key(8, 1), padded_number(15));
    EXPECT_EQ(child(8, 2), 7u);
    EXPECT_EQ(count(7), 2u);
    EXPECT_EQ(child(7, 0), 0u);
    EXPECT_EQ(record(7, 1), 17u);
    EXPECT_EQ(key(7, 1), padded_number(17));
}

// Emptying a table whose index files are open leaves each of them as an index built on no records.
TEST(EmptiedIndex, EqualsTheReferenceOfAnEmptyIndex) {
    Rng rng(17);
    DbfBuilder table = DbfBuilder().field("CODE", 'C', 10).field("QTY", 'N', 7, 2);
    for (int i = 1; i <= 600; ++i) table.record({rng.text(10, 'A', 'Z'), cents_text(rng.between(-99999, 999999))});
    testsupport::DataShop shop;
    shop.dir.write("T.DBF", table.bytes());
    data::use_table(shop.rt, "T");
    data::build_index(shop.rt, "code", "BYCODE");
    data::build_index(shop.rt, "qty", "BYQTY");
    data::close_table(shop.rt);
    ASSERT_GT(shop.dir.read("BYCODE.NDX").size(), 1024u);
    ASSERT_GT(shop.dir.read("BYQTY.NDX").size(), 1024u);

    data::use_table(shop.rt, "T");
    data::set_index(shop.rt, {"BYCODE", "BYQTY"});
    data::empty_table(shop.rt);
    data::close_table(shop.rt);
    EXPECT_TRUE(shop.errors.reports.empty());
    EXPECT_EQ(first_difference(shop.dir.read("BYCODE.NDX"), ReferenceNdx::character("code", 10).bytes()), "");
    EXPECT_EQ(first_difference(shop.dir.read("BYQTY.NDX"), ReferenceNdx::numeric("qty").bytes()), "");
}

}  // namespace
