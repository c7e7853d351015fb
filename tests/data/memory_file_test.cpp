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
#include <functional>

#include "core/runtime.h"
#include "platform/clock.h"
#include "platform/fake_speaker.h"
#include "platform/files.h"
#include "platform/headless_terminal.h"
#include "support/faulty_files.h"
#include "support/temp_dir.h"

namespace {

using core::Kind;
using core::Value;
using Bytes = std::vector<std::uint8_t>;

// One record as the file holds it, written out byte by byte: the name zero-padded over bytes
// 0..10, the kind byte, zeros, bytes 16 and 17, zeros, then the value bytes.
Bytes record(const std::string& name, std::uint8_t kind, std::uint8_t b16, std::uint8_t b17,
             const Bytes& value) {
    Bytes out(32, 0);
    for (std::size_t i = 0; i < name.size(); ++i) out[i] = static_cast<std::uint8_t>(name[i]);
    out[11] = kind;
    out[16] = b16;
    out[17] = b17;
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// The eight little-endian bytes of a double, from its bit pattern.
Bytes f64(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    Bytes out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    return out;
}

Bytes file_of(std::initializer_list<Bytes> records) {
    Bytes out;
    for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
    out.push_back(0x1A);
    return out;
}

TEST(EncodeMemoryFile, CharacterValuesCountTheirZeroByte) {
    EXPECT_EQ(data::encode_memory_file({{"S", Value::character("abc")}}),
              file_of({record("S", 0xC3, 4, 0, {'a', 'b', 'c', 0})}));
    EXPECT_EQ(data::encode_memory_file({{"E", Value::character("")}}),
              file_of({record("E", 0xC3, 1, 0, {0})}));
    // A value of 300 bytes puts the high byte of 301 into byte 17.
    const Bytes encoded = data::encode_memory_file({{"LONG", Value::character(std::string(300, 'x'))}});
    ASSERT_EQ(encoded.size(), 32u + 301u + 1u);
    EXPECT_EQ(encoded[16], 301 & 0xFF);
    EXPECT_EQ(encoded[17], 301 >> 8);
    EXPECT_EQ(encoded[32 + 300], 0);
}

TEST(EncodeMemoryFile, LogicalDateAndNumberRecords) {
    EXPECT_EQ(data::encode_memory_file({{"T", Value::boolean(true)}, {"F", Value::boolean(false)}}),
              file_of({record("T", 0xCC, 1, 0, {1}), record("F", 0xCC, 1, 0, {0})}));
    EXPECT_EQ(data::encode_memory_file({{"D", Value::date(2451545)}, {"BLANK", Value::date(0)}}),
              file_of({record("D", 0xC4, 1, 0, f64(2451545.0)), record("BLANK", 0xC4, 1, 0, f64(0.0))}));
    EXPECT_EQ(data::encode_memory_file({{"ALL", Value::num(0, 13, 2)}}),
              file_of({record("ALL", 0xCE, 13, 2, f64(0.0))}));
}

TEST(EncodeMemoryFile, NamesInCapitalsTenCharactersWithZeroByteTen) {
    const Bytes encoded = data::encode_memory_file({{"zs_heading", Value::boolean(true)}});
    EXPECT_EQ(encoded, file_of({record("ZS_HEADING", 0xCC, 1, 0, {1})}));
    EXPECT_EQ(encoded[10], 0);
    // Past ten characters the name is cut.
    EXPECT_EQ(data::encode_memory_file({{"ABCDEFGHIJKLM", Value::boolean(true)}}),
              file_of({record("ABCDEFGHIJ", 0xCC, 1, 0, {1})}));
}

TEST(EncodeMemoryFile, NoValueAndArraysAreLeftOut) {
    EXPECT_EQ(data::encode_memory_file({{"A", Value::array()}, {"N", Value::none()}}), Bytes{0x1A});
}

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
        const Bytes encoded = data::encode_memory_file({{"X", Value::num(c.value, 0, c.decimals)}});
        EXPECT_EQ(encoded, file_of({record("X", 0xCE, static_cast<std::uint8_t>(c.width),
                                           static_cast<std::uint8_t>(c.decimals), f64(c.value))}))
            << c.value << " with " << c.decimals << " decimals";
    }
}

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

// A runtime over a temporary directory whose error handler records each report and answers
// through a test's function (default: give up).
struct Shop : core::ErrorHandler {
    testsupport::TempDir dir;
    platform::FakeClock clock{2026, 12, 22};
    platform::HeadlessTerminal terminal{clock};
    platform::FakeSpeaker speaker{clock};
    platform::FileSystem files{dir.path()};
    testsupport::FaultyFiles faults{files};
    core::Runtime rt{faults, clock, terminal, speaker};
    std::vector<core::ErrorReport> reports;
    std::vector<int> dos_errors;
    std::function<bool(const core::ErrorReport&)> answer = [](const core::ErrorReport&) { return false; };

    Shop() { rt.errors = this; }
    bool report(const core::ErrorReport& r) override {
        reports.push_back(r);
        dos_errors.push_back(rt.error_flags.dos_error);
        return answer(r);
    }
    void save(const char* name, const char* pattern, bool choice = true) {
        data::save_memory_file(rt, Value::character(name), Value::character(pattern), Value::boolean(choice));
    }
    void restore(const char* name) { data::restore_memory_file(rt, Value::character(name)); }
};

// The names of the records of a file, in order.
std::vector<std::string> record_names(const Bytes& file) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at + 32 <= file.size()) {
        names.emplace_back(reinterpret_cast<const char*>(&file[at]));
        const std::uint8_t kind = file[at + 11];
        const std::size_t value = kind == 0xC3 ? file[at + 16] + 256u * file[at + 17] : kind == 0xCC ? 1 : 8;
        at += 32 + value;
    }
    return names;
}

TEST(SaveMemoryFile, CountersFileOfFourCountersIs161ExactBytes) {
    Shop shop;
    core::Memory& m = shop.rt.memory;
    core::ProcedureCall call(m, "DIVUVOD");
    m.assign("FILE1", Value::character("SALES"));
    m.assign("ZS_HEADING", Value::character("Corner Shop"));
    m.assign("ZSLASTINV", core::subtract_numbers(Value::whole(1000), Value::whole(1)));
    m.assign("ZSLASTDAY", Value::date(2461397));
    m.assign("ZSLASTCUS", Value::whole(0));
    m.assign("ZSLASTALL", Value::num(0, 13, 2));
    shop.save("CP.DAT", "ZSLAST*");

    const Bytes expected = file_of({
        record("ZSLASTALL", 0xCE, 13, 2, f64(0.0)),
        record("ZSLASTCUS", 0xCE, 10, 0, f64(0.0)),
        record("ZSLASTDAY", 0xC4, 1, 0, f64(2461397.0)),
        record("ZSLASTINV", 0xCE, 10, 0, f64(999.0)),
    });
    ASSERT_EQ(expected.size(), 161u);
    EXPECT_EQ(shop.dir.read("CP.DAT"), expected);
    EXPECT_TRUE(shop.reports.empty());
}

TEST(SaveMemoryFile, NamesInByteOrderWhateverTheOrderOfCreation) {
    Shop shop;
    for (const char* name : {"Z_A", "ZAB", "Z1", "ZA", "Z", "Y"}) shop.rt.memory.assign(name, Value::boolean(true));
    shop.save("ORDER.MEM", "Z*");
    EXPECT_EQ(record_names(shop.dir.read("ORDER.MEM")),
              (std::vector<std::string>{"Z", "Z1", "ZA", "ZAB", "Z_A"}));
    shop.save("OTHERS.MEM", "Z*", false);
    EXPECT_EQ(record_names(shop.dir.read("OTHERS.MEM")), (std::vector<std::string>{"Y"}));
}

TEST(SaveMemoryFile, PatternRules) {
    Shop shop;
    core::Memory& m = shop.rt.memory;
    for (const char* name : {"ZSLAST", "ZSLASTINV", "ZSLAS", "FILE1", "ZS_COLOR1", "ZS_HEADING"})
        m.assign(name, Value::whole(1));
    shop.save("A.MEM", "ZSLAST*");
    EXPECT_EQ(record_names(shop.dir.read("A.MEM")), (std::vector<std::string>{"ZSLAST", "ZSLASTINV"}));
    shop.save("B.MEM", "zslast*");  // letters match only as capitals
    EXPECT_EQ(shop.dir.read("B.MEM"), Bytes{0x1A});
    shop.save("C.MEM", "ZSLASTINV?X");  // only 10 characters of the pattern count
    EXPECT_EQ(record_names(shop.dir.read("C.MEM")), (std::vector<std::string>{"ZSLASTINV"}));
}

TEST(SaveMemoryFile, VisibleVariableOfEachNameAndNoValuesOrArrays) {
    Shop shop;
    core::Memory& m = shop.rt.memory;
    m.declare_public("SHADOWED", Value::character("public"));
    m.declare_public("ARR", Value::array());
    m.declare_public("NOTHING", Value::none());
    core::ProcedureCall call(m, "DIVUVOD");
    m.declare_private("SHADOWED", Value::character("private"));
    shop.save("V.MEM", "*");
    EXPECT_EQ(shop.dir.read("V.MEM"), file_of({record("SHADOWED", 0xC3, 8, 0,
                                                       {'p', 'r', 'i', 'v', 'a', 't', 'e', 0})}));
}

TEST(SaveMemoryFile, DefaultExtensionAndReplacingAnOldFile) {
    Shop shop;
    shop.rt.memory.assign("L", Value::boolean(false));
    shop.dir.write("BACKUP.MEM", std::string(500, 'x'));
    shop.save("backup", "*");
    EXPECT_EQ(shop.dir.read("BACKUP.MEM"), file_of({record("L", 0xCC, 1, 0, {0})}));
}

TEST(SaveMemoryFile, WrongKindsOfArgumentsAreATypeMismatch) {
    Shop shop;
    data::save_memory_file(shop.rt, Value::whole(1), Value::character("*"), Value::boolean(true));
    data::save_memory_file(shop.rt, Value::character("X.MEM"), Value::whole(1), Value::boolean(true));
    data::save_memory_file(shop.rt, Value::character("X.MEM"), Value::character("*"), Value::character("T"));
    ASSERT_EQ(shop.reports.size(), 3u);
    for (const core::ErrorReport& r : shop.reports) {
        EXPECT_EQ(r.kind, core::ErrorKind::TypeMismatch);
        EXPECT_TRUE(r.by_command);
        EXPECT_EQ(r.model, "SAVE");
    }
    EXPECT_FALSE(shop.dir.has("X.MEM"));
}

TEST(SaveMemoryFile, FileThatCannotBeCreatedIsAnOpenErrorWithRetry) {
    Shop shop;
    shop.rt.memory.assign("ZSLASTCUS", Value::whole(0));
    shop.dir.write("CP.DAT", "old");
    chmod(shop.dir.file("CP.DAT").c_str(), 0444);
    shop.answer = [&](const core::ErrorReport&) {
        if (shop.reports.size() == 1) return true;  // retry once, still read-only
        chmod(shop.dir.file("CP.DAT").c_str(), 0644);
        return true;  // retry again, now it can be written
    };
    shop.save("CP.DAT", "ZSLAST*");
    ASSERT_EQ(shop.reports.size(), 2u);
    EXPECT_EQ(shop.reports[0].kind, core::ErrorKind::OpenError);
    EXPECT_EQ(shop.reports[0].model, "SAVE");
    ASSERT_EQ(shop.reports[0].operands.size(), 1u);
    EXPECT_EQ(shop.reports[0].operands[0].text, "CP.DAT");
    EXPECT_EQ(shop.dos_errors[0], 5);
    EXPECT_EQ(shop.dir.read("CP.DAT"), file_of({record("ZSLASTCUS", 0xCE, 10, 0, f64(0.0))}));
}

TEST(SaveMemoryFile, RefusedRetryLeavesTheOldFile) {
    Shop shop;
    shop.rt.memory.assign("ZSLASTCUS", Value::whole(0));
    shop.dir.write("CP.DAT", "old");
    chmod(shop.dir.file("CP.DAT").c_str(), 0444);
    shop.save("CP.DAT", "ZSLAST*");
    EXPECT_EQ(shop.reports.size(), 1u);
    EXPECT_EQ(shop.dir.read("CP.DAT"), (Bytes{'o', 'l', 'd'}));
}

TEST(RestoreMemoryFile, EachKindAsStored) {
    Shop shop;
    shop.dir.write("ALL.MEM", file_of({
        record("S", 0xC3, 4, 0, {'a', 'b', 'c', 0}),
        record("EMPTY", 0xC3, 1, 0, {0}),
        record("ZEROES", 0xC3, 4, 0, {'a', 0, 'b', 0}),
        record("PLAINC", 'C', 2, 0, {'p', 0}),
        record("ALL", 0xCE, 13, 2, f64(12.5)),
        record("DAY", 0xC4, 1, 0, f64(2451545.0)),
        record("T", 0xCC, 1, 0, {'T'}),
        record("F", 'L', 1, 0, {0}),
    }));
    core::Memory& m = shop.rt.memory;
    shop.restore("ALL.MEM");
    EXPECT_EQ(m.find("S")->text, "abc");
    EXPECT_TRUE(m.find("EMPTY")->is(Kind::Character));
    EXPECT_EQ(m.find("EMPTY")->text, "");
    EXPECT_EQ(m.find("ZEROES")->text, std::string("a\0b", 3));
    EXPECT_EQ(m.find("PLAINC")->text, "p");
    const Value* all = m.find("ALL");
    ASSERT_TRUE(all->is(Kind::Number));
    EXPECT_EQ(all->number, 12.5);
    EXPECT_EQ(all->width, 13);
    EXPECT_EQ(all->decimals, 2);
    EXPECT_TRUE(m.find("DAY")->is(Kind::Date));
    EXPECT_EQ(m.find("DAY")->julian(), 2451545);
    EXPECT_TRUE(m.find("T")->is(Kind::Logical) && m.find("T")->logical);
    EXPECT_TRUE(m.find("F")->is(Kind::Logical) && !m.find("F")->logical);
    EXPECT_TRUE(shop.reports.empty());
}

TEST(RestoreMemoryFile, NumbersAndBlankDatesRoundTripUnchanged) {
    Shop shop;
    const Bytes original = file_of({
        record("ALL", 0xCE, 13, 2, f64(1234.56)),
        record("BLANK", 0xC4, 1, 0, f64(0.0)),
        record("ODD", 0xCE, 3, 7, f64(-0.25)),
    });
    shop.dir.write("IN.MEM", original);
    shop.restore("IN.MEM");
    shop.save("OUT.MEM", "*");
    EXPECT_EQ(shop.dir.read("OUT.MEM"), original);
}

TEST(RestoreMemoryFile, DatesFrom1e99AreBlankOthersCutTowardZero) {
    struct Case {
        double stored;
        long julian;
    } cases[] = {
        {1e99, 0}, {1e100, 0}, {INFINITY, 0}, {NAN, 0}, {2451545.9, 2451545}, {-3.7, -3}, {9.9e98, 2147483647},
    };
    for (const Case& c : cases) {
        Shop shop;
        shop.dir.write("D.MEM", file_of({record("D", 0xC4, 1, 0, f64(c.stored))}));
        shop.restore("D.MEM");
        const Value* d = shop.rt.memory.find("D");
        ASSERT_TRUE(d && d->is(Kind::Date)) << c.stored;
        EXPECT_EQ(d->julian(), c.julian) << c.stored;
    }
}

TEST(RestoreMemoryFile, NamesSkipLeadingSpaceEndAtBlankAndAreCapitals) {
    Shop shop;
    Bytes tabbed = record("", 0xCC, 1, 0, {1});
    const char lead[] = " \t\r\nlow";
    std::memcpy(tabbed.data(), lead, 7);
    Bytes full = record("", 0xCC, 1, 0, {1});
    std::memcpy(full.data(), "ABCDEFGHIJK", 11);  // no zero byte in the name field
    shop.dir.write("N.MEM", file_of({tabbed, full, record("AB CD", 0xCC, 1, 0, {1})}));
    shop.restore("N.MEM");
    EXPECT_EQ(shop.rt.memory.names(), (std::vector<std::string>{"AB", "ABCDEFGHIJ", "LOW"}));
}

TEST(RestoreMemoryFile, UnknownKindDefinesTheVariableWithoutValueAndReadsOn) {
    Shop shop;
    shop.dir.write("U.MEM", file_of({record("ODD", 'X', 200, 0, {}), record("NEXT", 0xCC, 1, 0, {1})}));
    shop.restore("U.MEM");
    ASSERT_NE(shop.rt.memory.find("ODD"), nullptr);
    EXPECT_TRUE(shop.rt.memory.find("ODD")->is(Kind::None));
    EXPECT_TRUE(shop.rt.memory.find("NEXT")->logical);
}

TEST(RestoreMemoryFile, FilesCutShort) {
    {  // inside a header: the variables before it stay
        Shop shop;
        Bytes bytes = record("FIRST", 0xCC, 1, 0, {1});
        const Bytes second = record("SECOND", 0xCC, 1, 0, {1});
        bytes.insert(bytes.end(), second.begin(), second.begin() + 20);
        shop.dir.write("H.MEM", bytes);
        shop.restore("H.MEM");
        EXPECT_EQ(shop.rt.memory.names(), (std::vector<std::string>{"FIRST"}));
    }
    {  // inside a character value: the missing bytes are zero
        Shop shop;
        Bytes bytes = record("S", 0xC3, 4, 0, {'a', 'b'});
        shop.dir.write("C.MEM", bytes);
        shop.restore("C.MEM");
        EXPECT_EQ(shop.rt.memory.find("S")->text, std::string("ab\0", 3));
    }
    {  // inside a number: the missing high bytes are zero, and reading stops there
        Shop shop;
        const Bytes whole = f64(2.0);  // 00 .. 00 00 40
        Bytes bytes = record("N", 0xCE, 10, 0, Bytes(whole.begin(), whole.begin() + 7));
        shop.dir.write("N.MEM", bytes);
        shop.restore("N.MEM");
        EXPECT_EQ(shop.rt.memory.find("N")->number, 0.0);
        EXPECT_EQ(shop.rt.memory.names(), (std::vector<std::string>{"N"}));
    }
}

TEST(RestoreMemoryFile, AdditiveKeepsScopesAndAddsPrivates) {
    Shop shop;
    core::Memory& m = shop.rt.memory;
    m.declare_public("KEPT", Value::character("public before"));
    m.declare_public("OTHER", Value::whole(7));
    shop.dir.write("CP.DAT", file_of({record("KEPT", 0xC3, 4, 0, {'n', 'e', 'w', 0}),
                                      record("ADDED", 0xCC, 1, 0, {1})}));
    {
        core::ProcedureCall call(m, "DIVUVOD");
        shop.restore("CP.DAT");
        EXPECT_EQ(m.find("ADDED")->logical, true);
        EXPECT_EQ(m.find("OTHER")->number, 7);
    }
    // Out of the procedure: the public one took the value, the new one was private.
    EXPECT_EQ(m.find("KEPT")->text, "new");
    EXPECT_EQ(m.find("ADDED"), nullptr);
}

TEST(RestoreMemoryFile, ReplacingReleasesEverythingFirst) {
    Shop shop;
    core::Memory& m = shop.rt.memory;
    m.declare_public("GONE", Value::whole(1));
    core::ProcedureCall call(m, "DIVUVOD");
    m.declare_private("ALSO_GONE", Value::whole(2));
    shop.dir.write("S-DEFINE.DAT", file_of({record("FILE1", 0xC3, 6, 0, {'S', 'A', 'L', 'E', 'S', 0})}));
    data::restore_memory_file_replacing(shop.rt, Value::character("S-DEFINE.DAT"));
    EXPECT_EQ(m.names(), (std::vector<std::string>{"FILE1"}));
}

TEST(RestoreMemoryFile, MissingFileIsAnOpenErrorAndRetryRestartsTheRestoreOnly) {
    Shop shop;
    core::Memory& m = shop.rt.memory;
    m.declare_public("OLD", Value::whole(1));
    core::ProcedureCall call(m, "DIVUVOD");
    shop.answer = [&](const core::ErrorReport&) {
        m.assign("MADE_MEANWHILE", Value::whole(3));  // not released again by the retry
        shop.dir.write("s-define.dat", file_of({record("ZS_HEADING", 0xC3, 2, 0, {'H', 0})}));
        return true;
    };
    data::restore_memory_file_replacing(shop.rt, Value::character("S-DEFINE.DAT"));
    ASSERT_EQ(shop.reports.size(), 1u);
    EXPECT_EQ(shop.reports[0].kind, core::ErrorKind::OpenError);
    EXPECT_EQ(shop.reports[0].model, "RESTORE");
    EXPECT_EQ(shop.reports[0].operands[0].text, "S-DEFINE.DAT");
    EXPECT_EQ(shop.dos_errors[0], 2);
    EXPECT_EQ(m.names(), (std::vector<std::string>{"MADE_MEANW", "ZS_HEADING"}));
}

TEST(RestoreMemoryFile, GivenUpOpenErrorRestoresNothingAndNamesTheFileAsFormed) {
    Shop shop;
    shop.restore("settings");
    ASSERT_EQ(shop.reports.size(), 1u);
    EXPECT_EQ(shop.reports[0].operands[0].text, "settings.MEM");
    EXPECT_TRUE(shop.rt.memory.names().empty());
    data::restore_memory_file(shop.rt, Value::whole(3));
    EXPECT_EQ(shop.reports.back().kind, core::ErrorKind::TypeMismatch);
    EXPECT_EQ(shop.reports.back().model, "RESTORE");
}

TEST(RestoreMemoryFile, FileThatCannotBeReadIsAnOpenErrorOfAccessDenied) {
    Shop shop;
    ASSERT_EQ(mkdir(shop.dir.file("S-DEFINE.DAT").c_str(), 0755), 0);  // not a file that can be read
    data::restore_memory_file_replacing(shop.rt, Value::character("S-DEFINE.DAT"));
    ASSERT_EQ(shop.reports.size(), 1u);
    EXPECT_EQ(shop.reports[0].kind, core::ErrorKind::OpenError);
    EXPECT_EQ(shop.reports[0].model, "RESTORE");
    EXPECT_EQ(shop.dos_errors[0], 5);
    EXPECT_TRUE(shop.rt.memory.names().empty());
}

TEST(RestoreMemoryFile, OpenedForReadingWithoutShareLock) {
    Shop shop;
    shop.dir.write("CP.DAT", file_of({record("ZSLASTCUS", 0xCE, 10, 0, f64(4.0))}));
    // Another holder has the file open exclusively: the restore still reads it.
    platform::OpenResult held = shop.files.open("CP.DAT", platform::Access::ReadWrite, platform::Share::Exclusive);
    ASSERT_TRUE(held.file);
    shop.restore("CP.DAT");
    EXPECT_TRUE(shop.reports.empty());
    EXPECT_EQ(shop.rt.memory.find("ZSLASTCUS")->number, 4.0);
}

// A read that fails anywhere in the file is an open error of the file with its DOS code: nothing
// of the file is taken, and the retry reads the whole file afresh.
TEST(RestoreMemoryFile, AFailedReadIsAnOpenErrorAndNothingOfTheFileIsTaken) {
    const Bytes file = file_of({record("ZSLASTCUS", 0xCE, 10, 0, f64(4.0)), record("ZS_HEADING", 0xC3, 2, 0, {'H', 0}),
                                record("ZSLASTINV", 0xCE, 10, 0, f64(41.0))});
    for (const bool retry : {false, true}) {  // the file is read whole, in one read
        Shop shop;
        shop.dir.write("CP.DAT", file);
        shop.faults.fail(testsupport::FileOp::Read, 1, EIO, "CP.DAT");
        int asked = 0;
        shop.answer = [&](const core::ErrorReport&) { return retry && ++asked == 1; };
        shop.restore("CP.DAT");
        ASSERT_EQ(shop.reports.size(), 1u);
        EXPECT_EQ(shop.reports[0].kind, core::ErrorKind::OpenError);
        EXPECT_EQ(shop.reports[0].model, "RESTORE");
        EXPECT_EQ(shop.reports[0].operands[0].text, "CP.DAT");
        EXPECT_EQ(shop.dos_errors[0], 31);
        const std::vector<std::string> all = {"ZSLASTCUS", "ZSLASTINV", "ZS_HEADING"};
        EXPECT_EQ(shop.rt.memory.names(), retry ? all : std::vector<std::string>{});
    }
}

// A save replaces the old file whole or not at all: whatever call of it fails, the old file is
// there whole and no temporary file is left; a full disk goes to the continue prompt, any other
// failure to the open error of the file.
TEST(SaveMemoryFile, AFailureAtAnyStepLeavesTheWholeOldFile) {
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
    const Bytes old = file_of({record("ZSLASTCUS", 0xCE, 10, 0, f64(77.0))});
    for (const Case& c : cases) {
        Shop shop;
        shop.dir.write("cp.dat", old);
        shop.rt.memory.declare_public("ZSLASTCUS", Value::whole(0));
        shop.faults.fail(c.op, 1, c.error);
        shop.save("CP.DAT", "ZSLAST*");
        ASSERT_EQ(shop.reports.size(), 1u) << c.error;
        EXPECT_EQ(shop.reports[0].kind, c.reported) << c.error;
        if (c.reported == core::ErrorKind::OpenError) {
            EXPECT_EQ(shop.reports[0].operands[0].text, "CP.DAT");
            EXPECT_EQ(shop.dos_errors[0], c.dos_error) << c.error;
        }
        EXPECT_EQ(shop.dir.read("cp.dat"), old) << c.error;
        EXPECT_EQ(shop.dir.snapshot().size(), 1u) << "only the old file: " << c.error;
    }
}

// The old file is held exclusively through the save: another holder refuses it with code 5 and
// the old file stays; a new file is made when there was none.
TEST(SaveMemoryFile, HeldOldFileIsRefusedAndAMissingOneIsMade) {
    Shop shop;
    shop.rt.memory.declare_public("ZSLASTCUS", Value::whole(0));
    shop.save("CP.DAT", "ZSLAST*");
    EXPECT_TRUE(shop.reports.empty());
    EXPECT_EQ(shop.dir.read("CP.DAT"), file_of({record("ZSLASTCUS", 0xCE, 10, 0, f64(0.0))}));
    const Bytes before = shop.dir.read("CP.DAT");
    platform::OpenResult held = shop.files.open("CP.DAT", platform::Access::Read, platform::Share::Shared);
    ASSERT_TRUE(held.file);
    shop.rt.memory.assign("ZSLASTCUS", Value::whole(5));
    shop.save("CP.DAT", "ZSLAST*");
    ASSERT_EQ(shop.reports.size(), 1u);
    EXPECT_EQ(shop.dos_errors[0], 5);
    EXPECT_EQ(shop.dir.read("CP.DAT"), before);
    EXPECT_EQ(shop.dir.snapshot().size(), 1u);
}

// A save killed at any step (by SIGKILL, in a child process, just before each of its calls of the
// file service) leaves the whole old file under its name.
TEST(SaveMemoryFile, KilledAtAnyStepLeavesTheWholeOldFile) {
    const Bytes old = file_of({record("ZSLASTCUS", 0xCE, 10, 0, f64(77.0))});
    for (int step = 1; step <= 3; ++step) {  // before the temporary file's write, its sync, the rename
        Shop shop;
        shop.dir.write("CP.DAT", old);
        const pid_t pid = fork();
        if (pid == 0) {
            int calls = 0;
            shop.faults.on_call = [&](testsupport::FileOp, const std::string&) {
                if (++calls == step) raise(SIGKILL);
            };
            shop.rt.memory.declare_public("ZSLASTCUS", Value::whole(0));
            shop.save("CP.DAT", "ZSLAST*");
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << step;
        EXPECT_EQ(shop.dir.read("CP.DAT"), old) << step;
    }
}

}  // namespace
