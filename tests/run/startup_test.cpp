// The start-up of DIVUVOD: the heading screen with its colours, the date and day text, the
// product variant, and what a missing settings file or heading does.
#include "run/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "console/colour_string.h"
#include "core/date.h"
#include "support/headless.h"
#include "support/memfile_builder.h"

namespace {

using core::Kind;
using testsupport::MemFileBuilder;

const std::string blank_row(80, ' ');

// Returns the builder rather than the bytes, so a test can append a variable before calling
// bytes(). The first name is in lower case on purpose: SettingsFileReplacesEveryVariable expects
// it back as ZS_COLOR1.
MemFileBuilder settings(const std::string& heading = "Corner Hardware") {
    return MemFileBuilder()
        .character("zs_color1", "W/B")
        .character("ZS_COLOR2", "GR+/N")
        .character("ZS_HEADING", heading)
        .character("FILE1", "SALES");
}

// GoogleTest builds a new fixture for each test, so h starts afresh every time. Tests that loop
// over cases make their own Headless per case instead, so that no screen, file or variable carries
// over.
struct StartUp : ::testing::Test {
    testsupport::Headless h;

    // Runs the start-up in the DIVUVOD call frame; `inside` then looks at the variables, which
    // are private to that frame.
    void run_start_up(const std::function<void()>& inside = [] {}) {
        // The frame ends when in_procedure returns, and its private variables go with it. Anything
        // a test needs from them must be checked or copied out inside the callback.
        h.in_procedure("DIVUVOD", [&] {
            run::start_up(h.rt);
            inside();
        });
    }
};

TEST_F(StartUp, HeadingRowsTextAndColours) {
    h.clock.set(2026, 12, 22, 9, 5, 7);  // a Tuesday
    h.dir.write("S-DEFINE.DAT", settings().bytes());
    core::Value mmdate, x_go, qor;
    run_start_up([&] {
        mmdate = *h.rt.memory.find("MMDATE");
        x_go = *h.rt.memory.find("X_GO");
        qor = *h.rt.memory.find("QOR");
        EXPECT_EQ(h.rt.memory.line(), 23);
    });

    EXPECT_EQ(h.row(0), blank_row);
    // The pieces cover the row without a gap: 14 + 13 = 27 for the title, 27 + 26 = 53, 53 + 19 =
    // 72 for the date, and 72 + 8 = 80.
    const std::string row1 = h.row(1);
    EXPECT_EQ(row1.substr(0, 14), "Time: 09:05:07");
    EXPECT_EQ(row1.substr(14, 13), std::string(13, ' '));
    EXPECT_EQ(row1.substr(27, 26), "Qordex SYSTEM INITIALIZING");
    EXPECT_EQ(row1.substr(53, 19), std::string(19, ' '));
    EXPECT_EQ(row1.substr(72, 8), "12/22/26");
    // 15 characters of heading and 59 blanks reach column 74; the marker and three letters take
    // columns 74 to 77, and two blanks fill the row to 80.
    EXPECT_EQ(h.row(2), "Corner Hardware" + std::string(74 - 15, ' ') + "\x10Tue" + "  ");
    EXPECT_EQ(h.row(3), std::string(80, '\xC4'));
    for (int r = 4; r < 25; ++r) EXPECT_EQ(h.row(r), blank_row) << "row " << r;

    // The title in the standard colour of zs_color2, everything else in that of zs_color1, the
    // cleared background included.
    for (int c = 0; c < 80; ++c) {
        const bool title = c >= 27 && c < 53;
        // 0x0E is bright yellow on black (GR+/N) and 0x17 is white on blue (W/B), with the
        // background in the high four bits.
        EXPECT_EQ(h.attr(1, c), title ? 0x0E : 0x17) << "row 1 column " << c;
        EXPECT_EQ(h.attr(2, c), 0x17) << "row 2 column " << c;
        EXPECT_EQ(h.attr(3, c), 0x17) << "row 3 column " << c;
        EXPECT_EQ(h.attr(0, c), 0x17);
        EXPECT_EQ(h.attr(24, c), 0x17);
    }
    // The title's colour is temporary: the first setting must be in force again once the start-up
    // ends.
    EXPECT_EQ(h.console.screen.colours().standard, 0x17);

    ASSERT_TRUE(mmdate.is(Kind::Date));
    EXPECT_EQ(mmdate.julian(), core::julian_day({2026, 12, 22}));
    EXPECT_TRUE(x_go.is(Kind::Logical) && x_go.logical);
    EXPECT_TRUE(qor.is(Kind::Logical) && !qor.logical);
    EXPECT_EQ(h.speaker.tones, (std::vector<std::pair<int, int>>{{1500, 3}}));
    EXPECT_TRUE(h.console.fields.pending().empty());
}

TEST_F(StartUp, TimeIsTakenWhenTheRowIsWritten) {
    h.clock.set(2026, 12, 22, 9, 5, 7);
    h.dir.write("S-DEFINE.DAT", settings().bytes());
    // The step counts hundredths of a second: 09:05:07 plus 12.34 seconds shows as 09:05:19, the
    // fraction dropped.
    h.clock.advance(1234);  // after the program started, before the heading
    run_start_up();
    EXPECT_EQ(h.row(1).substr(0, 14), "Time: 09:05:19");
}

TEST_F(StartUp, DateAndDayTextWhateverTheYear) {
    struct Case {
        int year, month, day;
        const char* shown;
        const char* day_text;
    } cases[] = {
        {2026, 12, 20, "12/20/26", "Sun"},
        {1999, 12, 31, "12/31/99", "Fri"},
        {2000, 1, 1, "01/01/00", "Sat"},
        {2100, 3, 1, "03/01/00", "Mon"},
    };
    for (const Case& c : cases) {
        testsupport::Headless run;
        run.clock.set(c.year, c.month, c.day, 12, 0, 0);
        run.dir.write("S-DEFINE.DAT", settings().bytes());
        run.in_procedure("DIVUVOD", [&] { run::start_up(run.rt); });
        EXPECT_EQ(run.row(1).substr(72), c.shown);
        EXPECT_EQ(run.row(2).substr(74, 4), std::string("\x10") + c.day_text) << c.shown;
    }
}

TEST_F(StartUp, LongHeadingIsOverwrittenByTheDayText) {
    h.clock.set(2026, 12, 20, 8, 0, 0);
    const std::string heading = std::string(40, 'A') + std::string(40, 'B');
    h.dir.write("S-DEFINE.DAT", settings(heading).bytes());
    run_start_up();
    // The heading fills all 80 columns. Its first 74 stay (40 A, 34 B), the marker and day cover
    // columns 74 to 77, and the last two B remain at 78 and 79.
    EXPECT_EQ(h.row(2), heading.substr(0, 74) + "\x10Sun" + "BB");
}

TEST_F(StartUp, HeadingOfAnotherKindIsShownInItsDisplayForm) {
    h.clock.set(2026, 12, 22, 8, 0, 0);
    h.dir.write("S-DEFINE.DAT", MemFileBuilder().character("zs_color1", "W/B").logical("ZS_HEADING", true).bytes());
    run_start_up();
    EXPECT_EQ(h.row(2).substr(0, 2), "T ");
}

TEST_F(StartUp, ProductVariantFromQorFiles) {
    struct Case {
        const char* file;
        bool directory;
        bool qor;
    } cases[] = {
        {nullptr, false, false},
        {"QOR254.EXE", false, true},
        {"QOR.EXE", false, true},
        {"qor.exe", false, true},
        {"QOR.EXE", true, false},
        {"QOR.COM", false, false},
    };
    for (const Case& c : cases) {
        testsupport::Headless run;
        run.dir.write("S-DEFINE.DAT", settings().bytes());
        // A directory called QOR.EXE must not count as the program file, so this case expects QOR
        // to be false.
        if (c.file && c.directory) std::filesystem::create_directory(run.dir.file(c.file));
        if (c.file && !c.directory) run.dir.write(c.file, std::string("MZ"));
        core::Value qor;
        run.in_procedure("DIVUVOD", [&] {
            run::start_up(run.rt);
            qor = *run.rt.memory.find("QOR");
        });
        ASSERT_TRUE(qor.is(Kind::Logical));
        EXPECT_EQ(qor.logical, c.qor) << (c.file ? c.file : "neither") << (c.directory ? " (directory)" : "");
    }
}

TEST_F(StartUp, SettingsFileReplacesEveryVariable) {
    // Declared public before the run, so its absence from the list below shows that the load
    // clears public variables too.
    h.rt.memory.declare_public("LEFTOVER", core::Value::whole(1));
    h.dir.write("S-DEFINE.DAT", settings().number("EXTRA", 3, 10, 0).bytes());
    run_start_up([&] {
        EXPECT_EQ(h.rt.memory.names(), (std::vector<std::string>{"EXTRA", "FILE1", "MMDATE", "QOR", "X_GO",
                                                                 "ZS_COLOR1", "ZS_COLOR2", "ZS_HEADING"}));
    });
}

TEST_F(StartUp, MissingColourStringsPassTheirReferenceOn) {
    // ZS_COLOR1 is a number here and ZS_COLOR2 is absent. Substitution replaces only character
    // variables, so the text "&zs_color1" itself reaches the colour parser.
    h.dir.write("S-DEFINE.DAT", MemFileBuilder().number("ZS_COLOR1", 7, 10, 0).character("ZS_HEADING", "x").bytes());
    run_start_up();
    const std::uint8_t expected =
        console::apply_colour_string(console::ColourSetting{}, "&zs_color1").standard;
    EXPECT_EQ(h.attr(5, 0), expected);
    EXPECT_EQ(h.attr(1, 0), expected);
}

TEST_F(StartUp, MissingSettingsFileOffersRetryAtLineFour) {
    std::string seen;
    h.terminal.on_idle = [&] {
        // The idle hook can run again after the answer; this stops it from overwriting the
        // captured row or typing a second key.
        if (!seen.empty()) return;
        seen = h.row(0);
        EXPECT_EQ(h.rt.memory.line(), 4);
        h.dir.write("S-DEFINE.DAT", settings().bytes());  // put back, then answer yes
        h.terminal.type('Y');
    };
    run_start_up();
    const std::string message = "Proc DIVUVOD line 4, open error S-DEFINE.DAT (2)";
    // The message is 48 characters long, so 17 blanks lead to column 65; the 12 of the question
    // and 3 blanks complete the 80.
    EXPECT_EQ(seen, message + std::string(65 - message.size(), ' ') + "Retry? (Y/N)" + std::string(3, ' '));
    EXPECT_EQ(h.row(2).substr(0, 15), "Corner Hardware");
    EXPECT_EQ(h.row(0), blank_row);
}

TEST_F(StartUp, MissingSettingsFileAnsweredNoQuits) {
    // The key is queued before the run, so it is already waiting when the retry question asks for
    // it.
    h.terminal.type('N');
    EXPECT_THROW(run_start_up(), core::Quit);
    EXPECT_EQ(h.row(0).substr(0, 48), "Proc DIVUVOD line 4, open error S-DEFINE.DAT (2)");
    EXPECT_TRUE(h.speaker.tones.empty());
}

TEST_F(StartUp, MissingHeadingIsAnUndefinedIdentifierAtLine18) {
    h.dir.write("S-DEFINE.DAT", MemFileBuilder().character("zs_color1", "W/B").bytes());
    EXPECT_THROW(run_start_up(), core::Quit);
    const std::string message = "Proc DIVUVOD line 18, undefined identifier ZS_HEADING";
    EXPECT_EQ(h.row(0), message + std::string(80 - message.size(), ' '));
    EXPECT_EQ(h.row(2), blank_row);
    // The title is already on the screen while row 2 is still blank, which places the failure
    // between writing the two rows.
    EXPECT_EQ(h.row(1).substr(27, 26), "Qordex SYSTEM INITIALIZING");
}

}  // namespace
