// The time, date, text and number functions, TONE, and the file-existence test.
#include "console/functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/tone.h"
#include "core/date.h"
#include "core/runtime.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/shop_runtime.h"

namespace {

using namespace console;

// The platform services the functions use, over a temporary directory; no console is needed.
using Platform = testsupport::ShopRuntime;

// The hundredths are dropped, not rounded: 21:05:09.99 still gives "09". Every field has two
// digits, so the seconds stand at a fixed place and can be cut out as characters 7 and 8, counted
// from 1.
TEST(Functions, TimeOfDayIsHoursMinutesSecondsOnThe24HourClock) {
    Platform h;
    h.clock.set(2026, 3, 1, 21, 5, 9, 99);
    EXPECT_EQ(time_of_day(h.rt), "21:05:09");
    EXPECT_EQ(part_of_text(time_of_day(h.rt), 7, 2), "09");
    h.clock.set(2026, 3, 1, 0, 0, 0);
    EXPECT_EQ(time_of_day(h.rt), "00:00:00");
}

TEST(Functions, TodayComesFromTheClock) {
    Platform h;
    h.clock.set(1999, 12, 31, 23, 59, 59, 99);
    EXPECT_EQ(today(h.rt).julian(), core::julian_day({1999, 12, 31}));
    EXPECT_TRUE(today(h.rt).is(core::Kind::Date));
    // The clock stood at the last hundredth of 1999, so one step is enough to move the day, the
    // month and the year together.
    h.clock.advance(1);
    EXPECT_EQ(today(h.rt).julian(), core::julian_day({2000, 1, 1}));
}

TEST(Functions, DayNames) {
    EXPECT_EQ(day_name(core::Value::date(core::julian_day({2000, 1, 1}))), "Saturday");
    EXPECT_EQ(day_name(core::Value::date(core::julian_day({2026, 12, 20}))), "Sunday");
    EXPECT_EQ(day_name(core::Value::date(core::julian_day({2026, 12, 21}))), "Monday");
    // Day number 0 stands for no day and must give empty text, not the weekday that plain
    // arithmetic on 0 would yield.
    EXPECT_EQ(day_name(core::Value::date(0)), "");
}

// The code is first cut to a whole number and then taken modulo 256: 66.9 becomes 66, "B", and 321
// - 256 = 65, "A". Code 0 gives a text of length 1 holding a zero byte, so the expected value is
// built with a count; a plain literal would compare as empty.
TEST(Functions, CharacterOfACodeTakesItsLow8Bits) {
    EXPECT_EQ(character_of_code(65), "A");
    EXPECT_EQ(character_of_code(321), "A");
    EXPECT_EQ(character_of_code(0), std::string(1, '\0'));
    EXPECT_EQ(character_of_code(255), "\xff");
    EXPECT_EQ(character_of_code(66.9), "B");
}

// A result may have at most 64999 characters. A longer one comes back empty, not shortened: 3 *
// 21666 = 64998 fits, while 3 * 21667 = 65001 does not. The count 1e300 fits no integer type, so
// the limit has to hold for it too.
TEST(Functions, Repetition) {
    EXPECT_EQ(repetition("ab", 3), "ababab");
    EXPECT_EQ(repetition("ab", 0), "");
    EXPECT_EQ(repetition("ab", -2), "");
    EXPECT_EQ(repetition("-", 64999).size(), 64999u);
    EXPECT_EQ(repetition("-", 65000), "");
    EXPECT_EQ(repetition("abc", 21666).size(), 64998u);
    EXPECT_EQ(repetition("abc", 21667), "");
    EXPECT_EQ(repetition("abc", 1e300), "");
}

// Start and count are doubles because fractions and values far outside the integer range are among
// the cases.
struct PartCase {
    const char* text;
    double start, count;
    const char* part;
};

class PartOfText : public ::testing::TestWithParam<PartCase> {};

TEST_P(PartOfText, Cases) {
    const PartCase& c = GetParam();
    EXPECT_EQ(part_of_text(c.text, c.start, c.count), c.part)
        << '"' << c.text << "\" from " << c.start << " for " << c.count;
}

// Positions count from 1, and a negative start counts back from the end: -3 for 2 in "Monday"
// begins at the fourth letter and gives "da". Start 0, or one before the first letter such as -7,
// begins at the first letter. Fractions are cut, so 2.9 for 2.9 acts as 2 for 2, "on". A start
// past the end or a count below 1 gives empty text.
INSTANTIATE_TEST_SUITE_P(
    Table, PartOfText,
    ::testing::Values(PartCase{"Monday", 1, 3, "Mon"}, PartCase{"Monday", 4, 3, "day"},
                      PartCase{"Monday", 0, 2, "Mo"}, PartCase{"Monday", 5, 10, "ay"},
                      PartCase{"Monday", 6, 1, "y"}, PartCase{"Monday", 7, 1, ""},
                      PartCase{"Monday", -1, 5, "y"}, PartCase{"Monday", -3, 2, "da"},
                      PartCase{"Monday", -6, 1, "M"}, PartCase{"Monday", -7, 2, "Mo"},
                      PartCase{"Monday", 2, 0, ""}, PartCase{"Monday", 2, -1, ""},
                      PartCase{"Monday", 2.9, 2.9, "on"}, PartCase{"", 1, 1, ""},
                      PartCase{"Monday", 1e300, 1, ""}, PartCase{"Monday", -1e300, 1, "M"}));

// The braces come right after "z" in ASCII and catch a letter range that is one too wide; the two
// bytes above 127 must not be taken for letters either.
TEST(Functions, CapitalsChangeOnlyLettersAToZ) {
    EXPECT_EQ(capitals("abc xyz 09 \x81\xe1{}"), "ABC XYZ 09 \x81\xe1{}");
}

// The decimals are the digits found after the point, so they are expected separately from the
// number.
struct NumberCase {
    const char* text;
    double number;
    int decimals;
};

class NumberOfText : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberOfText, Cases) {
    const NumberCase& c = GetParam();
    const core::Value v = number_of_text(c.text);
    EXPECT_TRUE(v.is(core::Kind::Number));
    // The comparison is exact, so the conversion must give the very double the compiler makes of
    // the literal, also for 1.2, which has no exact binary form.
    EXPECT_EQ(v.number, c.number) << '"' << c.text << '"';
    EXPECT_EQ(v.decimals, c.decimals) << '"' << c.text << '"';
    EXPECT_EQ(v.width, 0);
}

// Leading white space is skipped and reading stops at the first character that cannot continue the
// number: "1,000" and "1e5" both give 1, and "1.2.3" gives 1.2 with one decimal. A sign must touch
// its digits, so "- 5" is 0, as is text without a number.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberOfText,
    ::testing::Values(NumberCase{"123", 123, 0}, NumberCase{"  12.50abc", 12.5, 2},
                      NumberCase{"\t\r\n -7.125", -7.125, 3}, NumberCase{"+4", 4, 0},
                      NumberCase{"12.", 12, 0}, NumberCase{"12.x", 12, 0},
                      NumberCase{".5", 0.5, 1}, NumberCase{"1,000", 1, 0},
                      NumberCase{"1e5", 1, 0}, NumberCase{"- 5", 0, 0},
                      NumberCase{"abc", 0, 0}, NumberCase{"", 0, 0},
                      NumberCase{"    ", 0, 0}, NumberCase{"00042", 42, 0},
                      NumberCase{"1.2.3", 1.2, 1}));

// 400 nines lie beyond the largest double, about 1.8e308. The display form then shows a field full
// of asterisks instead of digits.
TEST(Functions, NumberOfAnOverlongTextIsInfiniteNotGarbage) {
    const core::Value v = number_of_text(std::string(400, '9'));
    EXPECT_TRUE(std::isinf(v.number));
    EXPECT_EQ(number_as_text(v), "**********");
}

// Rounding down would turn -7.9 into -8; cutting gives -7. The result is shown ten columns wide.
TEST(Functions, WholePartCutsTowardZero) {
    EXPECT_EQ(whole_part(7.9).number, 7);
    EXPECT_EQ(whole_part(-7.9).number, -7);
    EXPECT_EQ(whole_part(-7.9).decimals, 0);
    EXPECT_EQ(whole_part(-7.9).width, 10);
}

// Numbers stand right-aligned in their width. A number read from text has width 0 and gets ten
// columns plus room for the point and its decimals: 10 + 1 + 2 = 13 for 2.25. One too wide for its
// field becomes asterisks.
TEST(Functions, NumberAsTextIsTheDisplayForm) {
    EXPECT_EQ(number_as_text(core::Value::whole(1001)), "      1001");
    EXPECT_EQ(number_as_text(core::Value::num(3.5, 6, 2)), "  3.50");
    EXPECT_EQ(number_as_text(number_of_text("2.25")), "         2.25");
    EXPECT_EQ(number_as_text(core::Value::num(123456, 4, 0)), "****");
}

// Only the space counts as a blank: a leading tab stays, and so do trailing spaces.
TEST(Functions, LeadingBlanksRemoved) {
    EXPECT_EQ(without_leading_blanks("   a b  "), "a b  ");
    EXPECT_EQ(without_leading_blanks("\tx"), "\tx");
    EXPECT_EQ(without_leading_blanks("   "), "");
}

// The first argument is looked for in the second, with case respected. Empty text is never found,
// unlike with std::string::find, which would report it at position 0.
TEST(Functions, SubstringTest) {
    EXPECT_TRUE(occurs_in("EXE", "QOR.EXE"));
    EXPECT_TRUE(occurs_in("QOR.EXE", "QOR.EXE"));
    EXPECT_FALSE(occurs_in("exe", "QOR.EXE"));
    EXPECT_FALSE(occurs_in("", "QOR.EXE"));
    EXPECT_FALSE(occurs_in("QOR.EXE!", "QOR.EXE"));
}

TEST(Functions, FileExistenceCountsOrdinaryFilesOnly) {
    Platform h;
    // The stream is a temporary, so the file is closed and on disk when the statement ends. Its
    // lower-case name is looked up in upper case below.
    std::ofstream(h.dir.path() + "/qor254.exe") << "x";
    std::filesystem::create_directory(h.dir.path() + "/QOR.EXE");
    EXPECT_TRUE(file_exists(h.rt, "QOR254.EXE"));
    EXPECT_FALSE(file_exists(h.rt, "QOR254"));  // no extension is added
    EXPECT_FALSE(file_exists(h.rt, "QOR.EXE"));
    EXPECT_FALSE(file_exists(h.rt, "MISSING.DAT"));
    EXPECT_FALSE(file_exists(h.rt, ""));
    // The length 15 covers the 10 letters of the name, the zero byte and "junk"; without it the
    // string would end at the zero byte by itself.
    EXPECT_TRUE(file_exists(h.rt, std::string("QOR254.EXE\0junk", 15)));  // the name ends at a zero byte
    // wildcards match as in a find-first search; the directory still does not count
    EXPECT_TRUE(file_exists(h.rt, "QOR2?4.EXE"));
    EXPECT_TRUE(file_exists(h.rt, "qor*.exe"));
    // This pattern fits only the directory.
    EXPECT_FALSE(file_exists(h.rt, "QOR.E?E"));
    EXPECT_FALSE(file_exists(h.rt, "*.COM"));
}

// The pitch 10 is passed on as 0 but still takes its 3 ticks. Durations below one tick become 1,
// and 2.7 is cut to 2.
TEST(Tone, SoundsThroughTheSpeakerForItsTicks) {
    Platform h;
    tone(h.rt, 1500, 3);
    tone(h.rt, 10, 3);
    tone(h.rt, 440, 0);
    tone(h.rt, 440, -5);
    tone(h.rt, 0, 2.7);
    const std::vector<std::pair<int, int>> expected = {{1500, 3}, {0, 3}, {440, 1}, {440, 1}, {0, 2}};
    EXPECT_EQ(h.speaker.tones, expected);
}

}  // namespace
