// Memory-variable files: record bytes, the width rule, pattern matching, save and restore.
#include "data/memory_file.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/files.h"
#include "support/le_bytes.h"
#include "support/lock_holder.h"
#include "support/memfile_builder.h"
#include "support/shop_runtime.h"
#include "support/variables.h"

namespace {

using core::Kind;
using core::Value;
using Bytes = std::vector<std::uint8_t>;

using testsupport::double_bytes;
using testsupport::memory_record;

// Joins the records in the order given and closes them with the 0x1A end byte. A comparison with
// the result therefore fixes the order of records as well as their bytes; with no records the file
// is that one byte.
Bytes file_of(std::initializer_list<Bytes> records) {
    Bytes out;
    for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
    out.push_back(0x1A);
    return out;
}

// The count in bytes 16 and 17 takes in the zero byte after the text: "abc" is stored with 4 and
// the empty string with 1, so an empty value still has one value byte.
TEST(EncodeMemoryFile, CharacterValuesCountTheirZeroByte) {
    EXPECT_EQ(data::encode_memory_file({{"S", Value::character("abc")}}),
              file_of({memory_record("S", 0xC3, 4, 0, {'a', 'b', 'c', 0})}));
    EXPECT_EQ(data::encode_memory_file({{"E", Value::character("")}}),
              file_of({memory_record("E", 0xC3, 1, 0, {0})}));
    // A value of 300 bytes puts the high byte of 301 into byte 17.
    const Bytes encoded = data::encode_memory_file({{"LONG", Value::character(std::string(300, 'x'))}});
    // An assertion that stops the test, because the lines below index up to byte 332. The sum is
    // the header, 300 letters with their zero byte, and the end byte: 334 bytes.
    ASSERT_EQ(encoded.size(), 32u + 301u + 1u);
    // 301 is 1 * 256 + 45, so byte 16 holds 45 and byte 17 holds 1.
    EXPECT_EQ(encoded[16], 301 & 0xFF);
    EXPECT_EQ(encoded[17], 301 >> 8);
    // Offset 332 is the zero byte of the text; the end byte follows it at 333.
    EXPECT_EQ(encoded[32 + 300], 0);
}

// Dates and logicals carry a constant 1, 0 in bytes 16 and 17. The encoder also keeps the order it
// is given, T before F and D before BLANK, so a caller that needs names in byte order must pass
// them sorted.
TEST(EncodeMemoryFile, LogicalDateAndNumberRecords) {
    EXPECT_EQ(data::encode_memory_file({{"T", Value::boolean(true)}, {"F", Value::boolean(false)}}),
              file_of({memory_record("T", 0xCC, 1, 0, {1}), memory_record("F", 0xCC, 1, 0, {0})}));
    EXPECT_EQ(data::encode_memory_file({{"D", Value::date(2451545)}, {"BLANK", Value::date(0)}}),
              file_of({memory_record("D", 0xC4, 1, 0, double_bytes(2451545.0)),
                       memory_record("BLANK", 0xC4, 1, 0, double_bytes(0.0))}));
    // A fixed width is written as it is, even for zero: 13 and 2 go into bytes 16 and 17 without
    // the width rule being applied.
    EXPECT_EQ(data::encode_memory_file({{"ALL", Value::num(0, 13, 2)}}),
              file_of({memory_record("ALL", 0xCE, 13, 2, double_bytes(0.0))}));
}

TEST(EncodeMemoryFile, NamesInCapitalsTenCharactersWithZeroByteTen) {
    const Bytes encoded = data::encode_memory_file({{"zs_heading", Value::boolean(true)}});
    EXPECT_EQ(encoded, file_of({memory_record("ZS_HEADING", 0xCC, 1, 0, {1})}));
    // Byte 10 is the eleventh of the name field. It stays zero even when the name fills the ten
    // bytes before it, so a reader finds the end of the name.
    EXPECT_EQ(encoded[10], 0);
    // Past ten characters the name is cut.
    EXPECT_EQ(data::encode_memory_file({{"ABCDEFGHIJKLM", Value::boolean(true)}}),
              file_of({memory_record("ABCDEFGHIJ", 0xCC, 1, 0, {1})}));
}

// Such variables get no header either. A list made up only of them gives a file that is just the
// end byte.
TEST(EncodeMemoryFile, NoValueAndArraysAreLeftOut) {
    EXPECT_EQ(data::encode_memory_file({{"A", Value::array()}, {"N", Value::none()}}), Bytes{0x1A});
}

// The width is 10 from -999999999 to 1410065407, both included, and 20 outside. Decimals add their
// count and one for the point: 1.5 with 1 decimal gives 10 + 1 + 1 = 12, and -1e12 with 2 gives 20
// + 2 + 1 = 23.
TEST(EncodeMemoryFile, WidthOfNumbersWithoutFixedWidth) {
    struct Case {
        double value;
        int decimals;
        int width;
    } cases[] = {
        {0, 0, 10},
        {-999999999, 0, 10},
        {-1000000000, 0, 20},
        {1410065407, 0, 10},
        {1410065408, 0, 20},
        {9999999999.0, 0, 20},
        {1.5, 1, 12},
        {-1e12, 2, 23},
    };
    for (const Case& c : cases) {
        // The width argument 0 marks the number as having no fixed width, which is what brings the
        // rule into play; the decimals are still stored in byte 17 as given.
        const Bytes encoded = data::encode_memory_file({{"X", Value::num(c.value, 0, c.decimals)}});
        EXPECT_EQ(encoded, file_of({memory_record("X", 0xCE, static_cast<std::uint8_t>(c.width),
                                           static_cast<std::uint8_t>(c.decimals), double_bytes(c.value))}))
            << c.value << " with " << c.decimals << " decimals";
    }
}

// A question mark takes one character, or none once the name has ended. For "AB" against "A?C" the
// question mark takes B and the C is left with nothing to match, so the answer is no. The matcher
// does not change case, so a pattern in small letters fails against a name in capitals.
TEST(MatchesPattern, QuestionMarksStarsAndExactLetters) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"ZSLAST", "ZSLAST*", true},
        {"ZSLASTINV", "ZSLAST*", true},
        {"ZSLAS", "ZSLAST*", false},
        {"ZS_COLOR1", "ZSLAST*", false},
        {"FILE1", "FILE?", true},
        {"FILE", "FILE?", true},      // "?" stands for nothing at the end
        {"FILE12", "FILE?", false},
        {"FILE12", "FILE??", true},
        {"AB", "A?C", false},
        {"ABC", "A*X", true},         // nothing after "*" is looked at
        {"ZSLASTINV", "zslast*", false},
        {"", "*", true},
        {"", "", true},
        {"A", "", false},
        {"*LOW", "*", true},          // a "*" of the pattern is never taken literally
        {"A*B", "A*C", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(data::matches_pattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

// The data-layer runtime of tests, every report answered "give up" unless a test answers
// otherwise.
struct Shop : testsupport::DataShop {
    // With this answer a failing save or restore reports once and returns. Tests of the retry
    // replace the function with one that returns true.
    Shop() { errors.answer = testsupport::RecordingErrors::give_up; }
    // With choice true the names that match the pattern are saved, with false those that do not.
    void save(const char* name, const char* pattern, bool choice = true) {
        data::save_memory_file(rt, Value::character(name), Value::character(pattern), Value::boolean(choice));
    }
    // The additive form: variables already there stay unless the file holds a record of the same
    // name. Tests that need the old ones released first call restore_memory_file_replacing
    // directly.
    void restore(const char* name) { data::restore_memory_file(rt, Value::character(name)); }
};

// The names of the records of a file, in order.
std::vector<std::string> record_names(const Bytes& file) {
    // Walks the file from header to header, working out the length of each value to find the next
    // one. It checks nothing else, so it suits files whose layout is already known to be good.
    std::vector<std::string> names;
    std::size_t at = 0;
    // A whole header must remain. The lone end byte fails this condition, which is how the walk
    // stops after the last record.
    while (at + 32 <= file.size()) {
        // Reads up to the first zero byte, so it depends on the name field holding one.
        names.emplace_back(reinterpret_cast<const char*>(&file[at]));
        const std::uint8_t kind = file[at + 11];
        // Character values give their own length, low byte first: 45 and 1 make 45 + 256 = 301.
        // Logicals take one byte and the rest the 8 of a double. Only the kind bytes seen in saved
        // files are known here; a plain 'C' or 'L', which a restore accepts, would be measured
        // wrongly as 8.
        const std::size_t value = kind == 0xC3 ? file[at + 16] + 256u * file[at + 17] : kind == 0xCC ? 1 : 8;
        at += 32 + value;
    }
    return names;
}

// Each number or date takes 32 + 8 = 40 bytes, so four of them and the end byte make 161. FILE1
// and ZS_HEADING are there to be left out by the pattern.
TEST(SaveMemoryFile, CountersFileOfFourCountersIs161ExactBytes) {
    Shop shop;
    core::Memory& m = shop.rt.memory;
    core::ProcedureCall call(m, "DIVUVOD");
    m.assign("FILE1", Value::character("SALES"));
    m.assign("ZS_HEADING", Value::character("Corner Shop"));
    // The counter is the result of a subtraction and must still be written with width 10 and no
    // decimals, like the plain whole number of ZSLASTCUS.
    m.assign("ZSLASTINV", core::subtract_numbers(Value::whole(1000), Value::whole(1)));
    m.assign("ZSLASTDAY", Value::date(2461397));
    m.assign("ZSLASTCUS", Value::whole(0));
    m.assign("ZSLASTALL", Value::num(0, 13, 2));
    shop.save("CP.DAT", "ZSLAST*");

    // The records stand in byte order of the names, the reverse of the order in which the four
    // counters were assigned above.
    const Bytes expected = file_of({
        memory_record("ZSLASTALL", 0xCE, 13, 2, double_bytes(0.0)),
        memory_record("ZSLASTCUS", 0xCE, 10, 0, double_bytes(0.0)),
        memory_record("ZSLASTDAY", 0xC4, 1, 0, double_bytes(2461397.0)),
        memory_record("ZSLASTINV", 0xCE, 10, 0, double_bytes(999.0)),
    });
    // Checks the expected bytes themselves, so that a slip in the helper functions cannot pass by
    // matching a file that is wrong in the same way.
    ASSERT_EQ(expected.size(), 161u);
    EXPECT_EQ(shop.dir.read("CP.DAT"), expected);
    EXPECT_TRUE(shop.errors.reports.empty());
}

// In ASCII the digit 1 comes before A and A before the underscore, so Z1 precedes ZA and ZAB
// precedes Z_A. Z comes first because a name sorts before the longer ones that begin with it.
TEST(SaveMemoryFile, NamesInByteOrderWhateverTheOrderOfCreation) {
    Shop shop;
    for (const char* name : {"Z_A", "ZAB", "Z1", "ZA", "Z", "Y"}) shop.rt.memory.assign(name, Value::boolean(true));
    shop.save("ORDER.MEM", "Z*");
    EXPECT_EQ(record_names(shop.dir.read("ORDER.MEM")),
              (std::vector<std::string>{"Z", "Z1", "ZA", "ZAB", "Z_A"}));
    // The same pattern with the choice turned round saves the complement, here only Y.
    shop.save("OTHERS.MEM", "Z*", false);
    EXPECT_EQ(record_names(shop.dir.read("OTHERS.MEM")), (std::vector<std::string>{"Y"}));
}

TEST(SaveMemoryFile, PatternChoosesByCapitalsAndTenCharacters) {
    // ZSLAS is one letter short of the part before the star, and ZS_COLOR1 and ZS_HEADING differ
    // from it at the third character, so none of these may be chosen.
    Shop shop;
    core::Memory& m = shop.rt.memory;
    for (const char* name : {"ZSLAST", "ZSLASTINV", "ZSLAS", "FILE1", "ZS_COLOR1", "ZS_HEADING"})
        m.assign(name, Value::whole(1));
    shop.save("A.MEM", "ZSLAST*");
    EXPECT_EQ(record_names(shop.dir.read("A.MEM")), (std::vector<std::string>{"ZSLAST", "ZSLASTINV"}));
    shop.save("B.MEM", "zslast*");  // letters match only as capitals
    // A pattern that matches nothing is not an error: the file is still made and holds only the
    // end byte.
    EXPECT_EQ(shop.dir.read("B.MEM"), Bytes{0x1A});
    // The pattern is cut to "ZSLASTINV?", whose question mark stands for nothing at the end of
    // ZSLASTINV. If the X counted, the name would not match.
    shop.save("C.MEM", "ZSLASTINV?X");  // only 10 characters of the pattern count
    EXPECT_EQ(record_names(shop.dir.read("C.MEM")), (std::vector<std::string>{"ZSLASTINV"}));
}

// Two variables share the name SHADOWED, but only one record is written, with the private value
// that hides the public one. Its length is 7 letters and a zero byte, 8. The array and the
// variable without value match the star and still leave no record.
TEST(SaveMemoryFile, VisibleVariableOfEachNameAndNoValuesOrArrays) {
    Shop shop;
    core::Memory& m = shop.rt.memory;
    m.declare_public("SHADOWED", Value::character("public"));
    m.declare_public("ARR", Value::array());
    m.declare_public("NOTHING", Value::none());
    core::ProcedureCall call(m, "DIVUVOD");
    m.declare_private("SHADOWED", Value::character("private"));
    shop.save("V.MEM", "*");
    EXPECT_EQ(shop.dir.read("V.MEM"), file_of({memory_record("SHADOWED", 0xC3, 8, 0,
                                                       {'p', 'r', 'i', 'v', 'a', 't', 'e', 0})}));
}

// The name without extension becomes a .MEM file and reaches the one already there in capitals.
// The new contents are 32 + 1 + 1 = 34 bytes, so any tail left over from the 500 old ones would
// show in the comparison.
TEST(SaveMemoryFile, DefaultExtensionAndReplacingAnOldFile) {
    Shop shop;
    shop.rt.memory.assign("L", Value::boolean(false));
    shop.dir.write("BACKUP.MEM", std::string(500, 'x'));
    shop.save("backup", "*");
    EXPECT_EQ(shop.dir.read("BACKUP.MEM"), file_of({memory_record("L", 0xCC, 1, 0, {0})}));
}

// Each call has exactly one argument of the wrong kind: the file name, the pattern, then the
// choice, where the character value "T" does not pass for a logical.
TEST(SaveMemoryFile, WrongKindsOfArgumentsAreATypeMismatch) {
    Shop shop;
    data::save_memory_file(shop.rt, Value::whole(1), Value::character("*"), Value::boolean(true));
    data::save_memory_file(shop.rt, Value::character("X.MEM"), Value::whole(1), Value::boolean(true));
    data::save_memory_file(shop.rt, Value::character("X.MEM"), Value::character("*"), Value::character("T"));
    ASSERT_EQ(shop.errors.reports.size(), 3u);
    for (const core::ErrorReport& r : shop.errors.reports) {
        EXPECT_EQ(r.kind, core::ErrorKind::TypeMismatch);
        EXPECT_TRUE(r.by_command);
        EXPECT_EQ(r.model, "SAVE");
    }
    // The second and third calls name a usable file, so its absence shows that the kinds are
    // checked before anything is created.
    EXPECT_FALSE(shop.dir.has("X.MEM"));
}

TEST(SaveMemoryFile, FileThatCannotBeCreatedIsAnOpenErrorWithRetry) {
    Shop shop;
    shop.rt.memory.assign("ZSLASTCUS", Value::whole(0));
    shop.dir.write("CP.DAT", "old");
    chmod(shop.dir.file("CP.DAT").c_str(), 0444);
    // The report is recorded before the answer is asked for, so the size is 1 during the first
    // call. The first attempt and the first retry fail and give two reports; the second retry
    // finds the file writable and succeeds.
    shop.errors.answer = [&](const core::ErrorReport&) {
        if (shop.errors.reports.size() == 1) return true;  // retry once, still read-only
        chmod(shop.dir.file("CP.DAT").c_str(), 0644);
        return true;  // retry again, now it can be written
    };
    shop.save("CP.DAT", "ZSLAST*");
    ASSERT_EQ(shop.errors.reports.size(), 2u);
    EXPECT_EQ(shop.errors.reports[0].kind, core::ErrorKind::OpenError);
    EXPECT_EQ(shop.errors.reports[0].model, "SAVE");
    ASSERT_EQ(shop.errors.reports[0].operands.size(), 1u);
    EXPECT_EQ(shop.errors.reports[0].operands[0].text, "CP.DAT");
    // The refused permission reaches the error handler as DOS code 5, access denied.
    EXPECT_EQ(shop.errors.dos_errors[0], 5);
    EXPECT_EQ(shop.dir.read("CP.DAT"), file_of({memory_record("ZSLASTCUS", 0xCE, 10, 0, double_bytes(0.0))}));
}

TEST(SaveMemoryFile, RefusedRetryLeavesTheOldFile) {
    Shop shop;
    shop.rt.memory.assign("ZSLASTCUS", Value::whole(0));
    shop.dir.write("CP.DAT", "old");
    chmod(shop.dir.file("CP.DAT").c_str(), 0444);
    shop.save("CP.DAT", "ZSLAST*");
    EXPECT_EQ(shop.errors.reports.size(), 1u);
    EXPECT_EQ(shop.dir.read("CP.DAT"), (Bytes{'o', 'l', 'd'}));
}

// The kind byte is accepted with its high bit set or without: 0xC3 is 'C' + 0x80 and 0xCC is 'L' +
// 0x80. A logical need not be stored as 1 to be true; the byte 'T' counts as well.
TEST(RestoreMemoryFile, EachKindAsStored) {
    Shop shop;
    shop.dir.write("ALL.MEM", file_of({
        memory_record("S", 0xC3, 4, 0, {'a', 'b', 'c', 0}),
        memory_record("EMPTY", 0xC3, 1, 0, {0}),
        memory_record("ZEROES", 0xC3, 4, 0, {'a', 0, 'b', 0}),
        memory_record("PLAINC", 'C', 2, 0, {'p', 0}),
        memory_record("ALL", 0xCE, 13, 2, double_bytes(12.5)),
        memory_record("DAY", 0xC4, 1, 0, double_bytes(2451545.0)),
        memory_record("T", 0xCC, 1, 0, {'T'}),
        memory_record("F", 'L', 1, 0, {0}),
    }));
    core::Memory& m = shop.rt.memory;
    // Taken before the restore and compared after it, to show that reading leaves the directory as
    // it was.
    const auto before = shop.dir.snapshot();
    shop.restore("ALL.MEM");
    EXPECT_TRUE(shop.errors.reports.empty());
    EXPECT_EQ(shop.dir.snapshot(), before);
    EXPECT_EQ(testsupport::variable(m, "S").text, "abc");
    EXPECT_TRUE(testsupport::variable(m, "EMPTY").is(Kind::Character));
    EXPECT_EQ(testsupport::variable(m, "EMPTY").text, "");
    // The stored length decides where the text ends, not the first zero byte: length 4 gives three
    // characters, the middle one zero.
    EXPECT_EQ(testsupport::variable(m, "ZEROES").text, std::string("a\0b", 3));
    EXPECT_EQ(testsupport::variable(m, "PLAINC").text, "p");
    const Value* all = m.find("ALL");
    ASSERT_TRUE(all->is(Kind::Number));
    EXPECT_EQ(all->number, 12.5);
    // The stored width comes back as a fixed width, which is why a later save writes the same 13
    // rather than working out a new one.
    EXPECT_EQ(all->width, 13);
    EXPECT_EQ(all->decimals, 2);
    EXPECT_TRUE(testsupport::variable(m, "DAY").is(Kind::Date));
    EXPECT_EQ(testsupport::variable(m, "DAY").julian(), 2451545);
    EXPECT_TRUE(testsupport::variable(m, "T").is(Kind::Logical) && testsupport::variable(m, "T").logical);
    EXPECT_TRUE(testsupport::variable(m, "F").is(Kind::Logical) && !testsupport::variable(m, "F").logical);
    EXPECT_TRUE(shop.errors.reports.empty());
}

TEST(RestoreMemoryFile, NumbersAndBlankDatesRoundTripUnchanged) {
    Shop shop;
    // The names are already in byte order, so the saved file can equal this one byte for byte. ODD
    // has more decimals than width and must come back as 3 and 7, not adjusted to a consistent
    // pair.
    const Bytes original = file_of({
        memory_record("ALL", 0xCE, 13, 2, double_bytes(1234.56)),
        memory_record("BLANK", 0xC4, 1, 0, double_bytes(0.0)),
        memory_record("ODD", 0xCE, 3, 7, double_bytes(-0.25)),
    });
    shop.dir.write("IN.MEM", original);
    shop.restore("IN.MEM");
    shop.save("OUT.MEM", "*");
    EXPECT_EQ(shop.dir.read("OUT.MEM"), original);
}

// The fraction is dropped, so 2451545.9 gives 2451545 and -3.7 gives -3. 9.9e98 lies just under
// the limit for blank dates and is held at 2147483647 instead. NaN is false in every ordered
// comparison, so a plain test for 1e99 or more would not catch it.
TEST(RestoreMemoryFile, DatesFrom1e99AreBlankOthersCutTowardZero) {
    struct Case {
        double stored;
        long julian;
    } cases[] = {
        {1e99, 0}, {1e100, 0}, {INFINITY, 0}, {NAN, 0}, {2451545.9, 2451545}, {-3.7, -3}, {9.9e98, 2147483647},
    };
    for (const Case& c : cases) {
        // A new shop for each row, so that a D left by an earlier row cannot hide a restore that
        // made none.
        Shop shop;
        shop.dir.write("D.MEM", file_of({memory_record("D", 0xC4, 1, 0, double_bytes(c.stored))}));
        shop.restore("D.MEM");
        const Value* d = shop.rt.memory.find("D");
        ASSERT_TRUE(d && d->is(Kind::Date)) << c.stored;
        EXPECT_EQ(d->julian(), c.julian) << c.stored;
    }
}

TEST(RestoreMemoryFile, NamesSkipLeadingSpaceEndAtBlankAndAreCapitals) {
    Shop shop;
    // The record is made with an empty name and the field is then overwritten, which puts bytes
    // there that a normal name would not have.
    Bytes tabbed = memory_record("", 0xCC, 1, 0, {1});
    const char lead[] = " \t\r\nlow";
    // Seven bytes are the four blank characters and "low"; the zero byte that ends the name is
    // already in the field.
    std::memcpy(tabbed.data(), lead, 7);
    Bytes full = memory_record("", 0xCC, 1, 0, {1});
    // Eleven letters fill bytes 0 to 10 and stop just before the kind in byte 11. With no zero
    // byte to end it, the name has to be cut at ten characters.
    std::memcpy(full.data(), "ABCDEFGHIJK", 11);  // no zero byte in the name field
    shop.dir.write("N.MEM", file_of({tabbed, full, memory_record("AB CD", 0xCC, 1, 0, {1})}));
    shop.restore("N.MEM");
    // The names come back in byte order, not in the order of the file, where LOW was first.
    EXPECT_EQ(shop.rt.memory.names(), (std::vector<std::string>{"AB", "ABCDEFGHIJ", "LOW"}));
}

// A character record of length 0 (no zero byte even) is the empty string, and the record after it
// starts directly after its header.
TEST(RestoreMemoryFile, CharacterValueOfLengthZeroIsEmptyAndReadsOn) {
    Shop shop;
    shop.dir.write("Z.MEM", file_of({memory_record("NOTHING", 0xC3, 0, 0, {}), memory_record("NEXT", 0xCC, 1, 0, {1})}));
    shop.restore("Z.MEM");
    EXPECT_TRUE(shop.errors.reports.empty());
    // Finding NEXT shows that no value byte was read for NOTHING. Reading even one would shift the
    // following header and spoil its name and kind.
    EXPECT_EQ(shop.rt.memory.names(), (std::vector<std::string>{"NEXT", "NOTHING"}));
    EXPECT_TRUE(testsupport::variable(shop.rt.memory, "NOTHING").is(Kind::Character));
    EXPECT_EQ(testsupport::variable(shop.rt.memory, "NOTHING").text, "");
    EXPECT_TRUE(testsupport::variable(shop.rt.memory, "NEXT").logical);
}

// A record whose name field holds no name (zeros, or only blanks): its value is read past, it
// takes no named variable's place, reading goes on, and a counters save does not write it.
TEST(RestoreMemoryFile, RecordWithoutANameIsReadPastAndTakesNoVariablesPlace) {
    // The first field is left as zeros. The second is ten blanks, which are skipped as leading
    // space and leave an empty name.
    for (const char* field : {"", "          "}) {
        Shop shop;
        shop.rt.memory.assign("ZSLASTINV", Value::num(41, 10, 0));
        Bytes unnamed = memory_record("", 0xC3, 4, 0, {'a', 'b', 'c', 0});
        std::memcpy(unnamed.data(), field, std::strlen(field));
        shop.dir.write("E.MEM", file_of({unnamed, memory_record("NEXT", 0xCC, 1, 0, {1})}));
        shop.restore("E.MEM");
        EXPECT_TRUE(shop.errors.reports.empty()) << '"' << field << '"';
        EXPECT_TRUE(testsupport::variable(shop.rt.memory, "NEXT").logical) << '"' << field << '"';
        // The unnamed record must not overwrite a variable that exists, so the counter still has
        // its 41.
        EXPECT_EQ(testsupport::variable(shop.rt.memory, "ZSLASTINV").number, 41) << '"' << field << '"';
        shop.save("CP.DAT", "ZSLAST*");
        EXPECT_EQ(shop.dir.read("CP.DAT"), file_of({memory_record("ZSLASTINV", 0xCE, 10, 0, double_bytes(41))}))
            << '"' << field << '"';
    }
}

// An unknown kind is taken to have no value bytes, whatever byte 16 says. Going by the 200 stored
// here would run past the end of the file and lose NEXT.
TEST(RestoreMemoryFile, UnknownKindDefinesTheVariableWithoutValueAndReadsOn) {
    Shop shop;
    shop.dir.write("U.MEM", file_of({memory_record("ODD", 'X', 200, 0, {}), memory_record("NEXT", 0xCC, 1, 0, {1})}));
    shop.restore("U.MEM");
    // The variable is defined, so find gives a pointer, though what it points to has no value.
    ASSERT_NE(shop.rt.memory.find("ODD"), nullptr);
    EXPECT_TRUE(testsupport::variable(shop.rt.memory, "ODD").is(Kind::None));
    EXPECT_TRUE(testsupport::variable(shop.rt.memory, "NEXT").logical);
}

TEST(RestoreMemoryFile, FilesCutShort) {
    {  // inside a header: the variables before it stay
        Shop shop;
        Bytes bytes = memory_record("FIRST", 0xCC, 1, 0, {1});
        const Bytes second = memory_record("SECOND", 0xCC, 1, 0, {1});
        // Twenty bytes hold the whole name and the kind, yet the record is dropped because its
        // header is not complete.
        bytes.insert(bytes.end(), second.begin(), second.begin() + 20);
        shop.dir.write("H.MEM", bytes);
        shop.restore("H.MEM");
        EXPECT_EQ(shop.rt.memory.names(), (std::vector<std::string>{"FIRST"}));
    }
    {  // inside a character value: the missing bytes are zero
        Shop shop;
        // The header promises 4 bytes and only 2 are there. Filled up with zeros they are a, b, 0,
        // 0; the last is taken as the closing zero byte, which leaves three characters.
        Bytes bytes = memory_record("S", 0xC3, 4, 0, {'a', 'b'});
        shop.dir.write("C.MEM", bytes);
        shop.restore("C.MEM");
        EXPECT_EQ(testsupport::variable(shop.rt.memory, "S").text, std::string("ab\0", 3));
    }
    {  // inside a number: the missing high bytes are zero, and reading stops there
        Shop shop;
        // In little-endian order the only byte of 2.0 that is not zero is the last, 0x40. Cutting
        // it off and filling with zero turns the value into 0.0, so the result shows the filling
        // at work.
        const Bytes whole = double_bytes(2.0);  // 00 .. 00 00 40
        Bytes bytes = memory_record("N", 0xCE, 10, 0, Bytes(whole.begin(), whole.begin() + 7));
        shop.dir.write("N.MEM", bytes);
        shop.restore("N.MEM");
        EXPECT_EQ(testsupport::variable(shop.rt.memory, "N").number, 0.0);
        EXPECT_EQ(shop.rt.memory.names(), (std::vector<std::string>{"N"}));
    }
}

// A record whose name is already visible assigns to that variable and keeps its scope; a new name
// becomes private to the running procedure. Names not in the file, such as OTHER, are left alone.
TEST(RestoreMemoryFile, AdditiveKeepsScopesAndAddsPrivates) {
    Shop shop;
    core::Memory& m = shop.rt.memory;
    m.declare_public("KEPT", Value::character("public before"));
    m.declare_public("OTHER", Value::whole(7));
    shop.dir.write("CP.DAT", file_of({memory_record("KEPT", 0xC3, 4, 0, {'n', 'e', 'w', 0}),
                                      memory_record("ADDED", 0xCC, 1, 0, {1})}));
    {
        // The inner block ends the procedure call before the last two checks, which look at what
        // is left once its private variables are gone.
        core::ProcedureCall call(m, "DIVUVOD");
        shop.restore("CP.DAT");
        EXPECT_EQ(testsupport::variable(m, "ADDED").logical, true);
        EXPECT_EQ(testsupport::variable(m, "OTHER").number, 7);
    }
    // Out of the procedure: the public one took the value, the new one was private.
    EXPECT_EQ(testsupport::variable(m, "KEPT").text, "new");
    EXPECT_EQ(m.find("ADDED"), nullptr);
}

// Both the public variable and the private one of the running procedure are released, leaving only
// what the file holds.
TEST(RestoreMemoryFile, ReplacingReleasesEverythingFirst) {
    Shop shop;
    core::Memory& m = shop.rt.memory;
    m.declare_public("GONE", Value::whole(1));
    core::ProcedureCall call(m, "DIVUVOD");
    m.declare_private("ALSO_GONE", Value::whole(2));
    shop.dir.write("S-DEFINE.DAT", file_of({memory_record("FILE1", 0xC3, 6, 0, {'S', 'A', 'L', 'E', 'S', 0})}));
    data::restore_memory_file_replacing(shop.rt, Value::character("S-DEFINE.DAT"));
    EXPECT_EQ(m.names(), (std::vector<std::string>{"FILE1"}));
}

// The variables are released before the file is opened, so OLD is lost even though the first open
// fails. The answer function then makes a variable and the missing file, and the retry repeats the
// opening and reading but not the release.
TEST(RestoreMemoryFile, MissingFileIsAnOpenErrorAndRetryRestartsTheRestoreOnly) {
    Shop shop;
    core::Memory& m = shop.rt.memory;
    m.declare_public("OLD", Value::whole(1));
    core::ProcedureCall call(m, "DIVUVOD");
    shop.errors.answer = [&](const core::ErrorReport&) {
        m.assign("MADE_MEANWHILE", Value::whole(3));  // not released again by the retry
        // Written in small letters on purpose: the retry must find it under the name given in
        // capitals.
        shop.dir.write("s-define.dat", file_of({memory_record("ZS_HEADING", 0xC3, 2, 0, {'H', 0})}));
        return true;
    };
    data::restore_memory_file_replacing(shop.rt, Value::character("S-DEFINE.DAT"));
    ASSERT_EQ(shop.errors.reports.size(), 1u);
    EXPECT_EQ(shop.errors.reports[0].kind, core::ErrorKind::OpenError);
    EXPECT_EQ(shop.errors.reports[0].model, "RESTORE");
    EXPECT_EQ(shop.errors.reports[0].operands[0].text, "S-DEFINE.DAT");
    // DOS code 2, file not found.
    EXPECT_EQ(shop.errors.dos_errors[0], 2);
    // MADE_MEANWHILE appears as its first ten characters, the length to which memory names are
    // cut.
    EXPECT_EQ(m.names(), (std::vector<std::string>{"MADE_MEANW", "ZS_HEADING"}));
}

TEST(RestoreMemoryFile, GivenUpOpenErrorRestoresNothingAndNamesTheFileAsFormed) {
    Shop shop;
    shop.restore("settings");
    ASSERT_EQ(shop.errors.reports.size(), 1u);
    // The report names the file with the extension added but in the letters given, not turned into
    // capitals.
    EXPECT_EQ(shop.errors.reports[0].operands[0].text, "settings.MEM");
    EXPECT_TRUE(shop.rt.memory.names().empty());
    data::restore_memory_file(shop.rt, Value::whole(3));
    EXPECT_EQ(shop.errors.reports.back().kind, core::ErrorKind::TypeMismatch);
    EXPECT_EQ(shop.errors.reports.back().model, "RESTORE");
}

TEST(RestoreMemoryFile, FileThatCannotBeReadIsAnOpenErrorOfAccessDenied) {
    Shop shop;
    // A directory takes the name of the file. The name exists, so the error must be code 5, access
    // denied, and not 2, file not found.
    ASSERT_EQ(mkdir(shop.dir.file("S-DEFINE.DAT").c_str(), 0755), 0);  // not a file that can be read
    data::restore_memory_file_replacing(shop.rt, Value::character("S-DEFINE.DAT"));
    ASSERT_EQ(shop.errors.reports.size(), 1u);
    EXPECT_EQ(shop.errors.reports[0].kind, core::ErrorKind::OpenError);
    EXPECT_EQ(shop.errors.reports[0].model, "RESTORE");
    EXPECT_EQ(shop.errors.dos_errors[0], 5);
    EXPECT_TRUE(shop.rt.memory.names().empty());
}

TEST(RestoreMemoryFile, OpenedForReadingWithoutShareLock) {
    Shop shop;
    shop.dir.write("CP.DAT", file_of({memory_record("ZSLASTCUS", 0xCE, 10, 0, double_bytes(4.0))}));
    // Another holder has the file open under an exclusive share lock: the restore still reads it.
    testsupport::LockHolder held(shop.dir.file("CP.DAT"), std::uint64_t{1} << 62, 1, F_WRLCK);
    // Taken once the other holder is in place, so that the comparison below covers the restore
    // alone.
    const auto before = shop.dir.snapshot();
    shop.restore("CP.DAT");
    EXPECT_TRUE(shop.errors.reports.empty());
    EXPECT_EQ(shop.dir.snapshot(), before);
    EXPECT_EQ(testsupport::variable(shop.rt.memory, "ZSLASTCUS").number, 4.0);
}

// A read that fails anywhere in the file is an open error of the file with its DOS code: nothing
// of the file is taken, and the retry reads the whole file afresh.
TEST(RestoreMemoryFile, AFailedReadIsAnOpenErrorAndNothingOfTheFileIsTaken) {
    // ZSLASTCUS stands first so that a restore which assigned records while still reading would
    // leave it behind and be noticed.
    const Bytes file = file_of({memory_record("ZSLASTCUS", 0xCE, 10, 0, double_bytes(4.0)), memory_record("ZS_HEADING", 0xC3, 2, 0, {'H', 0}),
                                memory_record("ZSLASTINV", 0xCE, 10, 0, double_bytes(41.0))});
    for (const bool retry : {false, true}) {  // the file is read whole, in one read
        Shop shop;
        shop.dir.write("CP.DAT", file);
        // The fault strikes the first read only; a retry reads without hindrance.
        shop.faults.fail(testsupport::FileOp::Read, 1, EIO, "CP.DAT");
        int asked = 0;
        // Without retry the answer is no at once. With it only the first question is answered yes,
        // so a second failure would end the restore instead of looping for ever.
        shop.errors.answer = [&](const core::ErrorReport&) { return retry && ++asked == 1; };
        shop.restore("CP.DAT");
        ASSERT_EQ(shop.errors.reports.size(), 1u);
        EXPECT_EQ(shop.errors.reports[0].kind, core::ErrorKind::OpenError);
        EXPECT_EQ(shop.errors.reports[0].model, "RESTORE");
        EXPECT_EQ(shop.errors.reports[0].operands[0].text, "CP.DAT");
        // EIO is reported as DOS code 31, general failure.
        EXPECT_EQ(shop.errors.dos_errors[0], 31);
        const std::vector<std::string> all = {"ZSLASTCUS", "ZSLASTINV", "ZS_HEADING"};
        EXPECT_EQ(shop.rt.memory.names(), retry ? all : std::vector<std::string>{});
    }
}

// A save replaces the old file whole or not at all: whatever call of it fails, the old file is
// there whole and no temporary file is left; a full disk goes to the continue prompt, any other
// failure to the open error of the file.
TEST(SaveMemoryFile, AFailureAtAnyStepLeavesTheWholeOldFile) {
    // One row for each call that can fail, with the errno it fails with and the report expected.
    // The DOS code is compared only for open errors, so it is 0 in the rows for a full disk.
    struct Case {
        testsupport::FileOp op;
        int error;
        core::ErrorKind reported;
        int dos_error;  // for the open error
    };
    const Case cases[] = {
        {testsupport::FileOp::Write, ENOSPC, core::ErrorKind::DiskFull, 0},
        {testsupport::FileOp::Write, EFBIG, core::ErrorKind::DiskFull, 0},
        {testsupport::FileOp::Write, EDQUOT, core::ErrorKind::DiskFull, 0},
        {testsupport::FileOp::Write, EIO, core::ErrorKind::OpenError, 31},
        {testsupport::FileOp::Sync, EIO, core::ErrorKind::OpenError, 31},
        {testsupport::FileOp::Rename, EACCES, core::ErrorKind::OpenError, 5},
    };
    const Bytes old = file_of({memory_record("ZSLASTCUS", 0xCE, 10, 0, double_bytes(77.0))});
    for (const Case& c : cases) {
        Shop shop;
        // The old file is in small letters and the save names it in capitals. Both must mean the
        // same file, or the directory would end up with two.
        shop.dir.write("cp.dat", old);
        shop.rt.memory.declare_public("ZSLASTCUS", Value::whole(0));
        // No file name is given, because the write and the sync are made on the temporary file and
        // not on the old one.
        shop.faults.fail(c.op, 1, c.error);
        shop.save("CP.DAT", "ZSLAST*");
        ASSERT_EQ(shop.errors.reports.size(), 1u) << c.error;
        EXPECT_EQ(shop.errors.reports[0].kind, c.reported) << c.error;
        if (c.reported == core::ErrorKind::OpenError) {
            EXPECT_EQ(shop.errors.reports[0].operands[0].text, "CP.DAT");
            EXPECT_EQ(shop.errors.dos_errors[0], c.dos_error) << c.error;
        }
        EXPECT_EQ(shop.dir.read("cp.dat"), old) << c.error;
        // One entry means that neither a temporary file nor a second CP.DAT in capitals was left.
        EXPECT_EQ(shop.dir.snapshot().size(), 1u) << "only the old file: " << c.error;
    }
}

// The old file is held exclusively through the save: another holder refuses it with code 5 and
// the old file stays; a new file is made when there was none.
TEST(SaveMemoryFile, HeldOldFileIsRefusedAndAMissingOneIsMade) {
    Shop shop;
    shop.rt.memory.declare_public("ZSLASTCUS", Value::whole(0));
    shop.save("CP.DAT", "ZSLAST*");
    EXPECT_TRUE(shop.errors.reports.empty());
    EXPECT_EQ(shop.dir.read("CP.DAT"), file_of({memory_record("ZSLASTCUS", 0xCE, 10, 0, double_bytes(0.0))}));
    const Bytes before = shop.dir.read("CP.DAT");
    // Even a holder that only reads and shares the file is enough to refuse the save. The handle
    // has to stay open until the second save has returned.
    platform::OpenResult held = shop.files.open("CP.DAT", platform::Access::Read, platform::Share::Shared);
    ASSERT_TRUE(held.file);
    // A value other than the saved 0, so that a save which went through would change the bytes.
    shop.rt.memory.assign("ZSLASTCUS", Value::whole(5));
    shop.save("CP.DAT", "ZSLAST*");
    ASSERT_EQ(shop.errors.reports.size(), 1u);
    EXPECT_EQ(shop.errors.dos_errors[0], 5);
    EXPECT_EQ(shop.dir.read("CP.DAT"), before);
    EXPECT_EQ(shop.dir.snapshot().size(), 1u);
}

// A save killed at any step (by SIGKILL, in a child process, just before each of its calls of the
// file service) leaves the whole old file under its name.
TEST(SaveMemoryFile, KilledAtAnyStepLeavesTheWholeOldFile) {
    const Bytes old = file_of({memory_record("ZSLASTCUS", 0xCE, 10, 0, double_bytes(77.0))});
    // The bound must match the number of file service calls the save makes. With fewer calls the
    // child would reach its normal exit and the check for a signal below would fail; further calls
    // would need further steps.
    for (int step = 1; step <= 3; ++step) {  // before the temporary file's write, its sync, the rename
        Shop shop;
        shop.dir.write("CP.DAT", old);
        // The old file is written before the fork, and the hook is set only in the child, so the
        // parent's copy of the shop is not affected.
        const pid_t pid = fork();
        if (pid == 0) {
            int calls = 0;
            shop.faults.on_call = [&](testsupport::FileOp, const std::string&) {
                // SIGKILL cannot be caught, so no destructor or cleanup code of the child runs and
                // the directory stays as the save had left it at that moment.
                if (++calls == step) raise(SIGKILL);
            };
            shop.rt.memory.declare_public("ZSLASTCUS", Value::whole(0));
            shop.save("CP.DAT", "ZSLAST*");
            // Ends the child without running destructors or exit handlers. Returning instead would
            // let it carry on with the remaining tests as a second test process.
            _exit(0);
        }
        // Waits for the child to end before the file is read, and fetches the status that tells a
        // kill from a normal exit.
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << step;
        EXPECT_EQ(shop.dir.read("CP.DAT"), old) << step;
    }
}

}  // namespace
