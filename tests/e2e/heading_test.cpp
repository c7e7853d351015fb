// The heading as a person sees it: the built program in a pseudo-terminal, its screen read back
// through a terminal emulator.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "support/memfile_builder.h"
#include "support/pty_screen.h"
#include "support/temp_dir.h"

namespace {

using testsupport::PtyScreen;

// Today's date as mm/dd/yy and the day's three letters, from the local clock.
struct Today {
    std::string date;
    std::string day;
};
// One reading of the clock fills both fields, so the date and the weekday cannot come from
// different days.
Today today() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char date[16];
    std::strftime(date, sizeof date, "%m/%d/%y", &tm);
    // tm_wday counts from Sunday as 0, so the table starts there; a fixed table keeps the names
    // English in any locale.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return {date, days[tm.tm_wday]};
}

// The length is checked first, so the fixed indexes below stay inside the string.
bool is_time_of_day(const std::string& t) {
    if (t.size() != 8 || t[2] != ':' || t[5] != ':') return false;
    for (int i : {0, 1, 3, 4, 6, 7})
        if (t[i] < '0' || t[i] > '9') return false;
    // Two-digit strings order as their numbers do: "23" is below "24" and passes, "24" fails. A
    // leap second, "60", is refused too.
    return t.substr(0, 2) < "24" && t.substr(3, 2) < "60" && t.substr(6, 2) < "60";
}

TEST(HeadingOnATerminal, TextGlyphsAndColours) {
    testsupport::TempDir dir;
    dir.write("S-DEFINE.DAT", testsupport::MemFileBuilder()
                                  .character("zs_color1", "W/B")
                                  .character("zs_color2", "GR+/N")
                                  .character("ZS_HEADING", "Corner Hardware, 12 Main Street")
                                  .bytes());
    // The date is taken before the start and again once the question shows; if midnight falls
    // between, the screen still matches one of the two.
    const Today before = today();
    PtyScreen pty({DIVUVOD_BINARY}, dir.path());
    ASSERT_TRUE(pty.wait_for_text(7, "Please CONFIRM ... [ ]")) << pty.dump();
    const Today after = today();

    const std::string row1 = pty.row_text(1);
    EXPECT_EQ(row1.substr(0, 6), "Time: ");
    EXPECT_TRUE(is_time_of_day(row1.substr(6, 8))) << row1;
    // The 26 characters of the title start at column 27, which centres them on 80 columns; the
    // date's 8 end at the right edge (72 + 8 = 80).
    EXPECT_EQ(row1.substr(27, 26), "Qordex SYSTEM INITIALIZING");
    const std::string shown_date = row1.substr(72, 8);
    EXPECT_TRUE(shown_date == before.date || shown_date == after.date) << shown_date;

    // Read as code points, because the triangle takes three bytes in UTF-8 and byte offsets after
    // it would no longer be columns.
    const std::u32string row2 = pty.row_glyphs(2);
    EXPECT_EQ(row2.substr(0, 31), U"Corner Hardware, 12 Main Street");
    EXPECT_EQ(row2[74], U'\u25BA');  // the right-pointing triangle of code page 437
    const std::u32string day = row2.substr(75, 3);
    const bool day_matches = day == std::u32string(before.day.begin(), before.day.end()) ||
                             day == std::u32string(after.day.begin(), after.day.end());
    EXPECT_TRUE(day_matches);
    EXPECT_EQ(pty.row_glyphs(3), std::u32string(80, U'\u2500'));
    EXPECT_EQ(pty.row_text(0), std::string(80, ' '));

    // White on blue for the texts and the cleared screen, bright yellow on black for the title.
    for (auto [row, col] : {std::pair{1, 0}, {1, 72}, {2, 0}, {2, 74}, {3, 40}, {0, 0}, {24, 79}}) {
        EXPECT_EQ(pty.cell(row, col).foreground, 7) << row << "," << col;
        EXPECT_EQ(pty.cell(row, col).background, 4) << row << "," << col;
    }
    // Columns 27 and 52 are the title's first and last cells; 11 is yellow, 3, plus 8 for bright.
    EXPECT_EQ(pty.cell(1, 27).foreground, 11);
    EXPECT_EQ(pty.cell(1, 52).foreground, 11);
    EXPECT_EQ(pty.cell(1, 52).background, 0);

    // Answering no ends the program normally, with exit code 0.
    pty.send("n");
    EXPECT_EQ(pty.wait_exit(), 0) << pty.dump();
}

TEST(HeadingOnATerminal, WithoutATerminalTheProgramDoesNotStart) {
    testsupport::TempDir dir;
    const std::string command = std::string(DIVUVOD_BINARY) + " </dev/null >/dev/null 2>" + dir.file("err.txt");
    const int status = std::system(command.c_str());
    // The exit code has a meaning only if the shell ended by itself, hence the assertion before it
    // is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<std::uint8_t> err = dir.read("err.txt");
    const std::string message(err.begin(), err.end());
    EXPECT_NE(message.find("not a terminal"), std::string::npos) << message;
    // The first newline is also the last character, so the message is a single finished line.
    EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line";
}

}  // namespace
