// Whole headless runs of the program on the fixture shop: a complete run with every file checked
// byte by byte and the screen as it stands before and after the final clear, and each way the
// run can fail after the confirmation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include "console/keyboard.h"
#include "data/work_areas.h"
#include "platform/files.h"
#include "run/program.h"
#include "support/fixture_shop.h"
#include "support/headless.h"
#include "support/whole_run.h"
#include "support/interrupt_hook.h"
#include "support/other_process.h"

namespace {

using testsupport::FixtureShop;
using testsupport::ShopOptions;
using testsupport::WholeRun;
using testsupport::blank_row;
using testsupport::december_22_2026;
using testsupport::expect_file_bytes;
using testsupport::screen_row;

// The screen just before the final clear, as a complete run on the fixture shop leaves it.
std::vector<std::string> final_screen() {
    std::vector<std::string> rows(25, blank_row);
    rows[1] = screen_row({{0, "Time: 10:30:15"}, {27, "Qordex SYSTEM INITIALIZING"}, {72, "12/22/26"}});
    rows[2] = screen_row({{0, "Fixture Hardware, 12 Main Street"}, {74, "\x10Tue"}});
    rows[3] = std::string(80, '\xC4');
    const char* labels[] = {"Initialize Inventory Records", "Initialize Sales Records",
                            "Initialize Monthly Sales Record", "Initialize Customers Record",
                            "Initialize Return/Credit Record"};
    for (int g = 0; g < 5; ++g) rows[10 + 2 * g] = screen_row({{26, "\x10"}, {28, labels[g]}});
    rows[21] = screen_row({{26, "*********  COMPLETE  *********"}});
    return rows;
}

class CompleteRun : public ::testing::TestWithParam<ShopOptions> {};

TEST_P(CompleteRun, ReinitialisesTheShopWritesTheCountersAndEndsOnABlankScreen) {
    WholeRun w(GetParam());
    w.answer_dialogue();
    std::vector<std::string> during_pause;
    std::vector<std::uint8_t> attributes_during_pause;
    w.h.terminal.on_idle = [&] {
        if (!during_pause.empty() || w.h.rt.memory.procedure() != "DELAY") return;
        during_pause = w.rows();
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) attributes_during_pause.push_back(w.h.attr(r, c));
    };

    EXPECT_EQ(w.run(), 0);

    EXPECT_EQ(during_pause, final_screen());
    ASSERT_EQ(attributes_during_pause.size(), 2000u);
    for (int i = 0; i < 2000; ++i) {
        const bool title = i / 80 == 1 && i % 80 >= 27 && i % 80 < 53;
        ASSERT_EQ(attributes_during_pause[i], title ? 0x1E : 0x1F) << "row " << i / 80 << " col " << i % 80;
    }

    // The end: a blank screen in the standard colour, the cursor at 0,0, as the terminal shows it.
    for (int r = 0; r < 25; ++r) EXPECT_EQ(w.h.row(r), blank_row) << "row " << r;
    EXPECT_EQ(w.h.attr(12, 40), 0x1F);
    EXPECT_EQ(w.h.terminal.page(), w.h.console.screen.page());
    EXPECT_EQ(w.h.terminal.cursor_row(), 0);
    EXPECT_EQ(w.h.terminal.cursor_col(), 0);
    EXPECT_EQ(w.h.speaker.tones.size(), 3u);
    w.expect_all_areas_empty();

    w.shop.expect_reinitialised(26, 12, 22);
    expect_file_bytes(w.h.dir, "CP.DAT", w.shop.counters_after_run(december_22_2026, 999));
}

// With FILE4 "SERICODE" the inventory table's code index is rebuilt by the serial table later on,
// with that table's numeric key; opening it for the inventory table at the end takes page 0 as
// it stands, so the run completes and the file keeps what the serial build wrote.
INSTANTIATE_TEST_SUITE_P(Variants, CompleteRun,
                         ::testing::Values(ShopOptions{true, false}, ShopOptions{false, true},
                                           ShopOptions{true, false, "SERICODE", true}),
                         [](const auto& info) {
                             return std::string(info.param.notes_table ? "WithNotes" : "WithoutNotes") +
                                    (info.param.ledger_variant ? "AndLedgerVariant" : "") +
                                    (info.param.numeric_serial_code ? "AndFile4NamingTheNumericSericode" : "");
                         });

// A missing table refused at its open error: the run ends there, with the tables before it
// emptied, the ones after it as they were, and the counters file unchanged.
TEST(WholeRunFailure, MissingTableRefusedEndsTheRunWithEarlierTablesEmptied) {
    WholeRun w;
    std::remove(w.h.dir.file("YEARLY.DBF").c_str());
    w.answer_dialogue();
    w.h.terminal.type('n');

    EXPECT_EQ(w.run(), 0);

    EXPECT_EQ(w.h.row(0), screen_row({{0, "Proc DIVUVOD line 91, open error YEARLY.DBF (2)"}, {65, "Retry? (Y/N)"}}));
    EXPECT_EQ(w.h.row(21), blank_row);
    w.expect_all_areas_empty();
    expect_file_bytes(w.h.dir, "CP.DAT", w.shop.old_counters());
    w.expect_emptied("INVENT.DBF");
    w.expect_emptied("SALES.DBF");
    w.expect_emptied("RECEIVE.DBF");  // left open at the failure, closed by the opening of YEARLY
    expect_file_bytes(w.h.dir, "RECEDATE.NDX", w.shop.table("RECEIVE.DBF").indexes[0].bytes());
    expect_file_bytes(w.h.dir, "SALEHIST.DBF", FixtureShop::structure_copy(26, 12, 22));
    for (const char* later : {"UPSCOD.DBF", "MSALES.DBF", "SERIAL.DBF", "customer.dbf", "VENDOR.DBF", "CREDIT.DBF",
                              "ADJUST.DBF"})
        w.expect_untouched(later);
    EXPECT_FALSE(w.h.dir.has("CODDATE.NDX"));
    expect_file_bytes(w.h.dir, "custid.ndx", w.shop.stale_indexes()[1].second);
}

// Another process that holds a file open exclusively (as another station holding a table) until
// the object goes.
testsupport::OtherProcess other_station(const std::string& root, const std::string& dos_name) {
    return testsupport::OtherProcess([root, dos_name] {
        platform::FileSystem files(root);
        // Kept open on purpose: the child's exit is what lets go of the table.
        auto* held = new platform::OpenResult(files.open(dos_name, platform::Access::ReadWrite, platform::Share::Exclusive));
        return held->file.has_value();
    });
}

TEST(WholeRunFailure, TableHeldByAnotherProcessIsPassedOverSilently) {
    WholeRun w;
    testsupport::OtherProcess station = other_station(w.h.dir.path(), "UPSCOD.DBF");
    ASSERT_TRUE(station.holding());
    w.answer_dialogue();
    const std::string& row0_during_pause = w.row0_during_pause();

    EXPECT_EQ(w.run(), 0);

    EXPECT_EQ(row0_during_pause, blank_row);
    station.release();  // while it holds the table, nobody else can open it to look
    w.shop.expect_reinitialised(26, 12, 22, {"UPSCOD.DBF"});
    expect_file_bytes(w.h.dir, "CP.DAT", w.shop.counters_after_run(december_22_2026, 999));
}

// The sales table passed over (not a table): the structure copy finds no table and stops the
// program with the fatal line.
TEST(WholeRunFailure, SalesTableThatCannotBeOpenedStopsAtTheStructureCopy) {
    WholeRun w;
    const std::vector<std::uint8_t> not_a_table = testsupport::hex("05 7E 0C 01 00 00 00 00 41 00 0A 00");
    w.h.dir.write("SALES.DBF", not_a_table);
    w.answer_dialogue();
    const std::string& fatal_line = w.row0_at_prompt("  Continue? ", 61, 'x');

    EXPECT_EQ(w.run(), 0);

    EXPECT_EQ(fatal_line, screen_row({{0, "proc DIVUVOD line 76, internal error 16"}, {61, "  Continue? "}}));
    EXPECT_EQ(w.h.row(0), blank_row);  // the fatal line goes before the quit
    w.expect_all_areas_empty();
    expect_file_bytes(w.h.dir, "CP.DAT", w.shop.old_counters());
    w.expect_emptied("INVENT.DBF");
    expect_file_bytes(w.h.dir, "SALES.DBF", not_a_table);
    EXPECT_FALSE(w.h.dir.has("SALEDATE.NDX"));
    w.expect_untouched("RECEIVE.DBF");
}

// The table named by FILE5 cannot be created (read-only, with its memo file): nothing is reported
// and the run completes without the copy.
TEST(WholeRunFailure, StructureCopyThatCannotBeCreatedIsSkippedSilently) {
    WholeRun w;
    ASSERT_EQ(chmod(w.h.dir.file("SALEHIST.DBF").c_str(), 0444), 0);
    ASSERT_EQ(chmod(w.h.dir.file("SALEHIST.DBT").c_str(), 0444), 0);
    w.answer_dialogue();
    const std::string& row0_during_pause = w.row0_during_pause();

    EXPECT_EQ(w.run(), 0);

    EXPECT_EQ(row0_during_pause, blank_row);
    w.shop.expect_reinitialised(26, 12, 22, {"SALEHIST.DBF"});
    expect_file_bytes(w.h.dir, "CP.DAT", w.shop.counters_after_run(december_22_2026, 999));
}

// A read-only counters file: the save's open error offers a retry; refused, the tables are
// re-initialised but the counters file keeps its old contents and the completion line never shows;
// retried once the file is writable again, the run completes.
class ReadOnlyCounters : public ::testing::TestWithParam<bool> {};

TEST_P(ReadOnlyCounters, SaveGivesAnOpenErrorWithRetry) {
    const bool retry = GetParam();
    WholeRun w;
    ASSERT_EQ(chmod(w.h.dir.file("CP.DAT").c_str(), 0444), 0);
    w.answer_dialogue();
    const std::string& message = w.row0_at_prompt("Retry? (Y/N)", 65, retry ? 'Y' : 'N', [&] {
        if (retry) chmod(w.h.dir.file("CP.DAT").c_str(), 0644);
    });

    EXPECT_EQ(w.run(), 0);

    EXPECT_EQ(message, screen_row({{0, "Proc DIVUVOD line 166, open error CP.DAT (5)"}, {65, "Retry? (Y/N)"}}));
    // Refused, the run did not complete: its record stands.
    w.shop.expect_reinitialised(26, 12, 22, {}, !retry);
    if (retry) {
        expect_file_bytes(w.h.dir, "CP.DAT", w.shop.counters_after_run(december_22_2026, 999));
        EXPECT_EQ(w.h.row(0), blank_row);
    } else {
        expect_file_bytes(w.h.dir, "CP.DAT", w.shop.old_counters());
        EXPECT_EQ(w.h.row(21), blank_row);
        EXPECT_EQ(w.h.speaker.tones.size(), 2u);  // no completion tone
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ReadOnlyCounters, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Retried" : "Refused"; });

// FILE3 missing from the settings file: "&FILE3" is taken as the name and gives its open error;
// refusing it ends the run before any table is changed. The record that the run had begun its
// changes stands: the shop holds an unfinished run until one completes.
TEST(WholeRunFailure, MissingInventoryNameGivesTheOpenErrorOfTheUnsubstitutedName) {
    WholeRun w;
    w.h.dir.write("S-DEFINE.DAT", w.shop.settings_without("FILE3"));
    auto before = w.h.dir.snapshot();
    w.answer_dialogue();
    w.h.terminal.type('n');

    EXPECT_EQ(w.run(), 0);

    EXPECT_EQ(w.h.row(0), screen_row({{0, "Proc DIVUVOD line 67, open error &FILE3.DBF (2)"}, {65, "Retry? (Y/N)"}}));
    ASSERT_TRUE(w.h.dir.has("DIVUVOD.RUN"));
    before.emplace_back("DIVUVOD.RUN", w.h.dir.read("DIVUVOD.RUN"));
    std::sort(before.begin(), before.end());
    EXPECT_EQ(w.h.dir.snapshot(), before);
}

// Alt-C during a long build of the notes table's index, then "n": the program quits there, the
// tables are closed and the counters file is unchanged.
TEST(WholeRunFailure, InterruptDuringALongNotesBuildQuitsWithTablesClosed) {
    WholeRun w;
    testsupport::DbfBuilder notes;
    notes.field("NOTE_INVO", 'C', 6).field("NOTE_CUNO", 'C', 5).field("NOTE_TEXT", 'C', 20);
    for (int i = 0; i < 3000; ++i) {
        char invoice[8], customer[8];
        std::snprintf(invoice, sizeof invoice, "%06d", (i * 7919) % 3000);
        std::snprintf(customer, sizeof customer, "%05d", i % 97);
        notes.record({invoice, customer, "note"});
    }
    const std::vector<std::uint8_t> notes_bytes = notes.bytes();
    w.h.dir.write("salenote.dbf", notes_bytes);
    w.answer_dialogue();

    // Alt-C at the 40th check of the build of "SALENOTE" (line 84), about record 624; "n" once
    // the interrupt prompt waits.
    int checks_in_build = 0;
    testsupport::InterruptHook hook(w.h.rt, [&] {
        if (w.h.rt.memory.line() == 84 && ++checks_in_build == 40) w.h.terminal.type(console::keys::alt_c);
    });
    const std::string& prompt = w.row0_at_prompt("  Continue? ", 61, 'n');

    EXPECT_EQ(w.run(), 0);

    EXPECT_EQ(prompt, screen_row({{0, "proc DIVUVOD line 84, paused..."}, {61, "  Continue? "}}));
    w.expect_all_areas_empty();
    platform::FileSystem other(w.h.dir.path());
    EXPECT_TRUE(other.open("SALENOTE.DBF", platform::Access::ReadWrite, platform::Share::Exclusive).file)
        << "the notes table is still held";
    expect_file_bytes(w.h.dir, "salenote.dbf", notes_bytes);
    expect_file_bytes(w.h.dir, "CP.DAT", w.shop.old_counters());
    w.expect_emptied("INVENT.DBF");
    w.expect_emptied("SALES.DBF");
    expect_file_bytes(w.h.dir, "SALEHIST.DBF", FixtureShop::structure_copy(26, 12, 22));
    w.expect_untouched("RECEIVE.DBF");
    EXPECT_FALSE(w.h.dir.has("SALENOCU.NDX"));
}

// Alt-C and "y" in one burst from the terminal ("ESC c y" in one read) at each read of the
// dialogue and at the closing pause: the "y" came with the interrupt key, so it is typed ahead
// and dropped; the prompt stays until the next key, whose "y" lets the run go on to its end.
TEST(WholeRunBurst, AltCWithAKeyInTheSameBurstKeepsThePromptUntilTheNextKey) {
    struct Place {
        const char* what;
        const char* procedure;
        int line;  // the read's line; 0 for the pause, whose line does not matter
        const char* prompt;
    } places[] = {
        {"confirmation", "DIVUVOD", 29, "proc DIVUVOD line 29, paused..."},
        {"any key", "DIVUVOD", 43, "proc DIVUVOD line 43, paused..."},
        {"invoice number", "DIVUVOD", 56, "proc DIVUVOD line 56, paused..."},
        {"closing pause", "DELAY", 0, "proc DELAY line 187, paused..."},
    };
    for (const Place& place : places) {
        WholeRun w;
        enum class Stage { Before, BurstTyped, Answered } stage = Stage::Before;
        int waits_with_prompt = 0;
        std::string prompt;
        std::set<int> reads_answered;
        w.h.terminal.on_idle = [&] {
            core::Memory& memory = w.h.rt.memory;
            const bool here = memory.procedure() == place.procedure && (!place.line || memory.line() == place.line);
            if (stage == Stage::Before && here) {
                w.h.terminal.type(console::keys::alt_c);
                w.h.terminal.type('y');
                stage = Stage::BurstTyped;
                return;
            }
            if (stage == Stage::BurstTyped) {
                if (!w.prompt_on_row_0("  Continue? ", 61)) {
                    stage = Stage::Answered;  // answered by the burst: the count below shows it
                } else if (++waits_with_prompt == 3) {
                    prompt = w.h.row(0);
                    w.h.terminal.type('y');
                    stage = Stage::Answered;
                    return;
                } else {
                    return;
                }
            }
            // The dialogue's answers, each typed once its read waits for it.
            const int line = memory.line();
            if (memory.procedure() != "DIVUVOD" || reads_answered.count(line)) return;
            if (line == 29) w.h.terminal.type('y');
            else if (line == 43) w.h.terminal.type(console::keys::enter);
            else if (line == 56) w.h.terminal.type_text("1000\r");
            else return;
            reads_answered.insert(line);
        };

        EXPECT_EQ(w.run(), 0) << place.what;

        EXPECT_EQ(waits_with_prompt, 3) << place.what << ": the prompt stays while no further key comes";
        EXPECT_EQ(prompt, screen_row({{0, place.prompt}, {61, "  Continue? "}})) << place.what;
        w.shop.expect_reinitialised(26, 12, 22);
        expect_file_bytes(w.h.dir, "CP.DAT", w.shop.counters_after_run(december_22_2026, 999));
    }
}

}  // namespace
