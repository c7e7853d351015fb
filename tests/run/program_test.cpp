// The whole program headless: exit codes, both refusals leaving the shop untouched, the open
// error of a missing settings file, a missing heading, the interrupt prompt at the first clear,
// a complete run, and the quit with its rules for errors while it closes the tables.
#include "run/program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "console/keyboard.h"
#include "core/date.h"
#include "data/index_file.h"
#include "data/memory_file.h"
#include "support/fixture_shop.h"
#include "support/headless.h"
#include "support/interrupt_hook.h"
#include "support/memfile_builder.h"

namespace {

const std::string blank_row(80, ' ');

void expect_blank_screen(const testsupport::Headless& h) {
    for (int r = 0; r < 25; ++r) EXPECT_EQ(h.row(r), blank_row) << "row " << r;
}

bool any_table_open(testsupport::Headless& h) {
    for (int n = 1; n <= data::WorkAreas::count; ++n)
        if (h.areas.area(n)) return true;
    return false;
}

TEST(Program, BothRefusalsLeaveEveryByteOfTheShop) {
    for (const char* keys : {"n", "\r", "yq", "YQ"}) {
        testsupport::Headless h;
        testsupport::FixtureShop shop(h.dir);
        const auto before = h.dir.snapshot();
        h.terminal.type_text(keys);
        EXPECT_EQ(run::run_program(h.rt), 0) << keys;
        EXPECT_EQ(h.dir.snapshot(), before) << keys;
        expect_blank_screen(h);
        EXPECT_FALSE(any_table_open(h));
        EXPECT_FALSE(h.terminal.keys_left());
    }
}

TEST(Program, MissingSettingsFileAnsweredNoEndsWithExitCodeZero) {
    testsupport::Headless h;
    h.terminal.type('N');
    EXPECT_EQ(run::run_program(h.rt), 0);
    const std::string message = "Proc DIVUVOD line 4, open error S-DEFINE.DAT (2)";
    EXPECT_EQ(h.row(0), message + std::string(65 - message.size(), ' ') + "Retry? (Y/N)   ");
    EXPECT_TRUE(h.speaker.tones.empty());
}

TEST(Program, SettingsFilePutBackAndYesGoesOn) {
    testsupport::Headless h;
    testsupport::FixtureShop shop(h.dir);
    const std::vector<std::uint8_t> settings = h.dir.read("S-DEFINE.DAT");
    std::remove(h.dir.file("S-DEFINE.DAT").c_str());
    std::string confirmation;
    int idle = 0;
    h.terminal.on_idle = [&] {
        ++idle;
        if (idle == 1) {
            h.dir.write("S-DEFINE.DAT", settings);
            h.terminal.type('Y');
        } else if (confirmation.empty()) {
            confirmation = h.row(7);
            h.terminal.type('n');
        }
    };
    EXPECT_EQ(run::run_program(h.rt), 0);
    EXPECT_EQ(confirmation.substr(18, 22), "Please CONFIRM ... [ ]");
}

TEST(Program, MissingHeadingEndsWithTheUndefinedIdentifierLine) {
    testsupport::Headless h;
    h.dir.write("S-DEFINE.DAT", testsupport::MemFileBuilder().character("ZS_COLOR1", "W/B").bytes());
    EXPECT_EQ(run::run_program(h.rt), 0);
    const std::string message = "Proc DIVUVOD line 18, undefined identifier ZS_HEADING";
    EXPECT_EQ(h.row(0), message + std::string(80 - message.size(), ' '));
}

TEST(Program, InterruptPromptAtTheFirstClear) {
    {  // "n" quits there: the heading is never drawn
        testsupport::Headless h;
        testsupport::FixtureShop shop(h.dir);
        const auto before = h.dir.snapshot();
        h.terminal.type(console::keys::alt_c);
        h.terminal.on_idle = [&] { h.terminal.type('n'); };  // the answer comes once the prompt waits
        EXPECT_EQ(run::run_program(h.rt), 0);
        EXPECT_EQ(h.row(1), blank_row);
        EXPECT_EQ(h.dir.snapshot(), before);
    }
    {  // "y" goes on where the program was
        testsupport::Headless h;
        testsupport::FixtureShop shop(h.dir);
        h.terminal.type(console::keys::alt_c);
        bool answered = false;
        std::string heading;
        h.terminal.on_idle = [&] {
            if (!answered) {
                answered = true;
                h.terminal.type('y');
                return;
            }
            if (!heading.empty()) return;
            heading = h.row(1);
            h.terminal.type('n');
        };
        EXPECT_EQ(run::run_program(h.rt), 0);
        EXPECT_EQ(heading.substr(27, 26), "Qordex SYSTEM INITIALIZING");
    }
}

TEST(Program, CompleteRunEndsBlankWithEveryTableClosed) {
    testsupport::Headless h;
    h.clock.set(2026, 12, 22, 10, 30, 15);
    testsupport::FixtureShop shop(h.dir);
    h.terminal.type_text("yx");
    bool typed = false;
    h.terminal.on_idle = [&] {
        if (typed || h.rt.memory.line() != 56) return;
        typed = true;
        h.terminal.type_text("1000\r");
    };
    EXPECT_EQ(run::run_program(h.rt), 0);
    expect_blank_screen(h);
    EXPECT_FALSE(any_table_open(h));
    shop.expect_reinitialised(26, 12, 22);
    testsupport::expect_file_bytes(h.dir, "CP.DAT",
                                   shop.counters_after_run(core::julian_day({2026, 12, 22}), 999));
}

// Memory running out in the middle of an index build: the fatal line at the build's line, then
// the quit closes the tables; the run ends with exit code 0 and the counters file unchanged.
TEST(Program, MemoryExhaustedDuringTheRunGivesTheFatalLineAndQuits) {
    testsupport::Headless h;
    testsupport::FixtureShop shop(h.dir);
    h.terminal.type_text("yx");
    bool typed = false, exhausted = false;
    std::string fatal_line;
    h.terminal.on_idle = [&] {
        if (!typed && h.rt.memory.line() == 56) {
            typed = true;
            h.terminal.type_text("1000\r");
        }
        if (fatal_line.empty() && h.row(0).compare(61, 12, "  Continue? ") == 0) {
            fatal_line = h.row(0);
            h.terminal.type('y');  // any key: the program quits
        }
    };
    testsupport::InterruptHook hook(h.rt, [&] {
        if (!exhausted && h.rt.memory.line() == 69) {  // the first build of the inventory table
            exhausted = true;
            throw std::bad_alloc();
        }
    });
    EXPECT_EQ(run::run_program(h.rt), 0);
    const std::string text = "proc DIVUVOD line 69, out of memory";
    EXPECT_EQ(fatal_line, text + std::string(61 - text.size(), ' ') + "  Continue? " + std::string(7, ' '));
    EXPECT_EQ(h.row(0), blank_row);
    EXPECT_FALSE(any_table_open(h));
    testsupport::expect_file_bytes(h.dir, "CP.DAT", shop.old_counters());
}

TEST(Program, AnUnforeseenFailureStillClosesTheTablesBeforeItEndsTheProgram) {
    testsupport::Headless h;
    testsupport::FixtureShop shop(h.dir);
    h.terminal.type_text("yx");
    h.terminal.on_idle = [&] {
        if (h.rt.memory.line() == 56 && !h.terminal.keys_left()) h.terminal.type_text("1000\r");
    };
    testsupport::InterruptHook hook(h.rt, [&] {
        if (h.rt.memory.line() == 69) throw std::runtime_error("unforeseen");  // inventory emptied
    });
    EXPECT_THROW(run::run_program(h.rt), std::runtime_error);
    EXPECT_FALSE(any_table_open(h));
    // header rewritten, end byte written, file cut
    testsupport::expect_file_bytes(h.dir, "INVENT.DBF",
                                   testsupport::FixtureShop::emptied_table(shop.table("INVENT.DBF"), 26, 12, 22));
}

// A table whose header must be rewritten but whose file cannot be written: closing it raises an
// error (the write fails as a full disk would).
void place_unclosable_table(testsupport::Headless& h, int area) {
    auto table = std::make_unique<data::Table>();
    table->header_changed = true;
    table->alias = "BROKEN";
    h.areas.slot(area) = std::move(table);
}

TEST(Program, ErrorWhileClosingStartsAFurtherQuitThatGoesOnClosing) {
    testsupport::Headless h;
    h.terminal.type('N');  // no settings file: the open error is refused at once
    place_unclosable_table(h, 1);
    place_unclosable_table(h, 3);
    place_unclosable_table(h, 255);
    EXPECT_EQ(run::run_program(h.rt), 0);
    EXPECT_FALSE(any_table_open(h));
    // Nothing of the quit showed: row 0 still holds the open error's line.
    EXPECT_EQ(h.row(0).substr(0, 32), "Proc DIVUVOD line 4, open error ");
    EXPECT_EQ(&*h.rt.errors, &h.console.errors);
}

TEST(Program, FromTheFifthQuitOnTheClosingIsSkipped) {
    testsupport::Headless h;
    h.terminal.type('N');
    for (int area = 1; area <= 5; ++area) place_unclosable_table(h, area);
    EXPECT_EQ(run::run_program(h.rt), 0);
    // Quit n failed in area n and quit n + 1 closed that area; the fifth closed nothing.
    EXPECT_EQ(h.areas.area(1), nullptr);
    EXPECT_EQ(h.areas.area(2), nullptr);
    EXPECT_EQ(h.areas.area(3), nullptr);
    EXPECT_NE(h.areas.area(4), nullptr);
    EXPECT_NE(h.areas.area(5), nullptr);
}

}  // namespace
