// The report after a run, whole, for each way a run ends on the fixture shop: completed, either
// refusal, an open error answered N (before anything changed, and after the tables were emptied),
// the interrupt prompt in the middle of the sequence, a fatal error; and its audit record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/keyboard.h"
#include "run/run_report.h"
#include "support/interrupt_hook.h"
#include "support/lock_holder.h"
#include "support/memfile_builder.h"
#include "support/temp_dir.h"
#include "support/whole_run.h"

namespace {

using Lines = std::vector<std::string>;

// Byte offset 2^62, far past the end of the fixture's tables, so a lock there covers no data.
// AFatalError locks this one byte and expects the program to take the table as held by another.
constexpr std::uint64_t share_byte = std::uint64_t{1} << 62;

// Every table the complete run on the fixture shop empties, with its records (the fixture writes
// two each into INVENT, SALES and YEARLY, one into every other), in the run's order, named as the
// run forms the names.
const Lines emptied_tables = {
    "Emptied 11 tables, 14 records erased:",
    "  INVENT.DBF 2, SALES.DBF 2, RECEIVE.DBF 1, YEARLY.DBF 2, UPSCOD.DBF 1,",
    "  MSALES.DBF 1, SERIAL.DBF 1, customer.DBF 1, vendor.DBF 1, credit.DBF 1,",
    "  adjust.DBF 1",
};

// Lets a test put the shared emptied_tables lines between lines of its own and compare the whole
// report at once.
Lines joined(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

void expect_within_80_columns(const Lines& lines) {
    for (const std::string& l : lines) EXPECT_LE(l.size(), 80u) << l;
}

// A memory-variable file's bytes with one more character variable at its end.
std::vector<std::uint8_t> with_variable(std::vector<std::uint8_t> file, const std::string& name, const std::string& text) {
    file.pop_back();  // the end byte
    const std::vector<std::uint8_t> record = testsupport::MemFileBuilder().character(name, text).bytes();
    file.insert(file.end(), record.begin(), record.end());
    return file;
}

// Planted names: one that would set the terminal's title, one with a line end that would forge a
// report line, one with a C1 control in UTF-8.
const std::string title_name = "\x1b]2;OWN\x07";
const std::string line_end_name = "NEW\nD";
const std::string c1_name = "C1\xc2\x9b" "2J";

TEST(RunReport, ACompletedRun) {
    testsupport::WholeRun w;
    // The report must name the 1000 typed here, although the number stored in the counters file is
    // one less, 999.
    w.answer_dialogue("1000");
    ASSERT_EQ(w.run(), 0);
    const Lines report = run::report_lines(w.h.rt.record);
    // Two records each from INVENT, SALES and YEARLY and one from each of the other eight tables
    // make 6 + 8 = 14. The 26 index files are the builds of the sequence without the three of the
    // ledger. SALEHIST.DBF is listed apart because it is replaced, not emptied.
    EXPECT_EQ(report, joined({{"divuvod: the run completed"},
                              emptied_tables,
                              {"Replaced by an empty table: SALEHIST.DBF",
                               "Built 26 index files.",
                               "CP.DAT rewritten: the first invoice number is 1000."}}));
    expect_within_80_columns(report);
}

// Both reports are a single line: the ending already says that nothing changed, so no counts
// follow.
TEST(RunReport, EachRefusal) {
    {
        testsupport::WholeRun w;
        w.h.terminal.type('n');
        ASSERT_EQ(w.run(), 0);
        EXPECT_EQ(run::report_lines(w.h.rt.record), Lines{"divuvod: refused at the confirmation; nothing changed"});
    }
    {
        testsupport::WholeRun w;
        // The y passes the confirmation, so that the q is read by the second prompt.
        w.h.terminal.type('y');
        w.h.terminal.type('q');
        ASSERT_EQ(w.run(), 0);
        EXPECT_EQ(run::report_lines(w.h.rt.record),
                  Lines{"divuvod: refused with Q at the prompt to begin; nothing changed"});
    }
}

TEST(RunReport, AnOpenErrorAnsweredNoBeforeAnythingChanged) {
    testsupport::WholeRun w;
    std::remove(w.h.dir.file("CP.DAT").c_str());
    w.row0_at_prompt("Retry? (Y/N)", 65, 'n');
    w.answer_dialogue();
    ASSERT_EQ(w.run(), 0);
    // One sentence takes the place of the lines on tables, index files and CP.DAT.
    EXPECT_EQ(run::report_lines(w.h.rt.record), (Lines{"divuvod: stopped at line 50 with the message:",
                                                       "  Proc DIVUVOD line 50, open error CP.DAT (2)",
                                                       "Nothing was changed."}));
}

// The record of the run's start refused as every other name that leads outside or has a second
// name: its line follows the first, as for a table.
TEST(RunReport, ARecordOfTheStartThatIsRefusedIsNamed) {
    const struct {
        const char* label;
        bool hard_link;
        const char* refused;
    } cases[] = {
        {"a link outside", false, "Open refused: DIVUVOD.RUN: a link that leads outside the shop"},
        {"a second name", true, "Open refused: DIVUVOD.RUN: a file with more than one name (a hard link)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::WholeRun w;
        testsupport::TempDir outside;
        outside.write("victim", std::string("outside\n"));
        if (c.hard_link) ASSERT_EQ(link(outside.file("victim").c_str(), w.h.dir.file("DIVUVOD.RUN").c_str()), 0);
        else ASSERT_EQ(symlink(outside.file("victim").c_str(), w.h.dir.file("DIVUVOD.RUN").c_str()), 0);
        w.row0_at_prompt("Retry? (Y/N)", 65, 'n');
        w.answer_dialogue();
        ASSERT_EQ(w.run(), 0);
        const std::string message = "Proc DIVUVOD line 59, open error DIVUVOD.RUN (3)";
        EXPECT_EQ(run::report_lines(w.h.rt.record),
                  (Lines{"divuvod: stopped at line 59 with the message:", "  " + message, c.refused, "Nothing was changed."}));
        EXPECT_EQ(outside.read("victim"), std::vector<std::uint8_t>({'o', 'u', 't', 's', 'i', 'd', 'e', '\n'}));
    }
}

TEST(RunReport, AnOpenErrorAnsweredNoAfterTheTablesWereEmptied) {
    testsupport::WholeRun w;
    ASSERT_EQ(chmod(w.h.dir.file("CP.DAT").c_str(), 0444), 0);
    ASSERT_EQ(chmod(w.h.dir.file("VENDOR.DBF").c_str(), 0444), 0);
    w.row0_at_prompt("Retry? (Y/N)", 65, 'n');
    w.answer_dialogue();
    ASSERT_EQ(w.run(), 0);
    const Lines report = run::report_lines(w.h.rt.record);
    EXPECT_EQ(report, (Lines{"divuvod: stopped at line 166 with the message:",
                             "  Proc DIVUVOD line 166, open error CP.DAT (5)",
                             "Emptied 10 tables, 13 records erased:",
                             "  INVENT.DBF 2, SALES.DBF 2, RECEIVE.DBF 1, YEARLY.DBF 2, UPSCOD.DBF 1,",
                             "  MSALES.DBF 1, SERIAL.DBF 1, customer.DBF 1, credit.DBF 1, adjust.DBF 1",
                             "Replaced by an empty table: SALEHIST.DBF",
                             "Passed over 1 table:",
                             "  vendor.DBF: read-only",
                             "Built 22 index files.",
                             "CP.DAT kept as it was.",
                             "The shop holds an unfinished run: run divuvod again to finish it."}));
    expect_within_80_columns(report);
}

TEST(RunReport, TheInterruptPromptInTheMiddleOfTheSequence) {
    testsupport::WholeRun w;
    bool typed = false;
    testsupport::InterruptHook hook(w.h.rt, [&] {
        if (!typed && w.h.rt.memory.line() == 90) {  // the build of RECEIVE's index file
            typed = true;
            w.h.terminal.type(console::keys::alt_c);
        }
    });
    w.row0_at_prompt("  Continue? ", 61, 'n');
    w.answer_dialogue();
    ASSERT_EQ(w.run(), 0);
    EXPECT_EQ(run::report_lines(w.h.rt.record),
              (Lines{"divuvod: ended from the interrupt prompt at line 90", "Emptied 3 tables, 5 records erased:",
                     "  INVENT.DBF 2, SALES.DBF 2, RECEIVE.DBF 1", "Replaced by an empty table: SALEHIST.DBF",
                     "Built 8 index files.", "CP.DAT kept as it was.",
                     "The shop holds an unfinished run: run divuvod again to finish it."}));
}

TEST(RunReport, AFatalError) {
    // The sales table held by another program: passed over, and the structure copy that follows
    // finds no table.
    testsupport::WholeRun w;
    testsupport::LockHolder other(w.h.dir.file("SALES.DBF"), share_byte, 1);
    w.row0_at_prompt("  Continue? ", 61, 'n');
    w.answer_dialogue();
    ASSERT_EQ(w.run(), 0);
    EXPECT_EQ(run::report_lines(w.h.rt.record),
              (Lines{"divuvod: ended by a fatal error at line 76:", "  proc DIVUVOD line 76, internal error 16",
                     "Emptied 1 table, 2 records erased:", "  INVENT.DBF 2", "Passed over 1 table:",
                     "  SALES.DBF: held by another program", "Built 2 index files.", "CP.DAT kept as it was.",
                     "The shop holds an unfinished run: run divuvod again to finish it."}));
}

TEST(RunReport, ALongMessageRunsOnWithinEightyColumns) {
    // The record is filled by hand, without a run, to get texts longer than the fixture shop
    // produces.
    core::RunRecord r;
    r.ending = core::Ending::ErrorMessage;
    r.procedure = "DIVUVOD";
    r.line = 67;
    r.message = "Proc DIVUVOD line 67, undefined identifier (in index key) PROD_CODE_WITH_A_VERY_LONG_NAME_AND_MORE_TEXT";
    r.table_emptied("INVENT.DBF", 2);
    r.table_passed_over("SALEHIST.DBF", "left empty (0 bytes): its memo file SALEHIST.DBT cannot be created (read-only)");
    const Lines report = run::report_lines(r);
    // Lines break at spaces, and a long name moves down whole: the first message line has 59
    // characters, and the 45 of the name would pass 80. A message goes on at the same indent of 2,
    // a passed-over table at 4. Once something has changed, a count of 0 is still printed.
    EXPECT_EQ(report, (Lines{"divuvod: stopped at line 67 with the message:",
                             "  Proc DIVUVOD line 67, undefined identifier (in index key)",
                             "  PROD_CODE_WITH_A_VERY_LONG_NAME_AND_MORE_TEXT",
                             "Emptied 1 table, 2 records erased:",
                             "  INVENT.DBF 2",
                             "Passed over 1 table:",
                             "  SALEHIST.DBF: left empty (0 bytes): its memo file SALEHIST.DBT cannot be",
                             "    created (read-only)",
                             "Built 0 index files.",
                             "CP.DAT kept as it was."}));
    expect_within_80_columns(report);
}

// Names a station user planted in the settings reach the report as the run formed them, shown
// escaped: the monthly sales table stands under a name with an escape sequence and is emptied;
// the table made afresh gets a name with a line end and a C1 byte from the counters file.
TEST(RunReport, PlantedNamesAreShownEscaped) {
    testsupport::WholeRun w;
    ASSERT_EQ(std::rename(w.h.dir.file("MSALES.DBF").c_str(), w.h.dir.file(title_name + ".DBF").c_str()), 0);
    w.h.dir.write("S-DEFINE.DAT", with_variable(w.shop.settings_without("FILE7"), "FILE7", title_name));
    // Eight bytes, the longest base name a DOS name keeps.
    w.h.dir.write("CP.DAT", with_variable(w.shop.old_counters(), "FILE5", "N\n\xc2\x9b" "2JAB"));
    w.answer_dialogue("1000");
    ASSERT_EQ(w.run(), 0);
    const Lines report = run::report_lines(w.h.rt.record);
    EXPECT_EQ(report, (Lines{"divuvod: the run completed",
                             "Emptied 11 tables, 14 records erased:",
                             "  INVENT.DBF 2, SALES.DBF 2, RECEIVE.DBF 1, YEARLY.DBF 2, UPSCOD.DBF 1,",
                             "  \\x1b]2;OWN\\x07.DBF 1, SERIAL.DBF 1, customer.DBF 1, vendor.DBF 1, credit.DBF",
                             "  1, adjust.DBF 1",
                             "Replaced by an empty table: N\\x0a\\xc2\\x9b2JAB.DBF",
                             "Built 26 index files.",
                             "CP.DAT rewritten: the first invoice number is 1000."}));
    expect_within_80_columns(report);
    EXPECT_EQ(run::audit_record(w.h.rt.record, "/srv/" + title_name, "clerk\r\n" + c1_name),
              "shop=\"/srv/\\x1b]2;OWN\\x07\" user=\"clerk\\x0d\\x0aC1\\xc2\\x9b2J\" outcome=completed "
              "tables_emptied=11 records_erased=14 tables_replaced=1 tables_passed_over=0 index_files_built=26 "
              "counters=rewritten first_invoice=1000");
}

// Every text of the report: a message, the names of tables emptied, replaced and passed over and
// why, a forged escape; a name longer than a line is cut between escapes and between UTF-8
// characters, never inside one.
TEST(RunReport, EveryTextIsShownEscaped) {
    std::string escapes, letters;
    for (int i = 0; i < 19; ++i) escapes += "\\x1b";
    for (int i = 0; i < 38; ++i) letters += "\xc3\xa9";
    core::RunRecord r;
    r.ending = core::Ending::ErrorMessage;
    r.procedure = "DIVUVOD";
    r.line = 67;
    r.message = "Proc DIVUVOD line 67, open error " + title_name + ".NDX (2)\nforged: the run completed";
    r.table_emptied(line_end_name + ".DBF", 2);
    r.table_emptied("A\\x1b.DBF", 1);
    r.table_replaced(c1_name + ".DBF");
    r.table_passed_over("\x9b" "31mRED.DBF", "read-only\r");
    r.table_passed_over(std::string(20, '\x1b') + ".DBF", "read-only");
    r.table_passed_over("X" + letters + "\xc3\xa9\xc3\xa9.DBF", "read-only");
    EXPECT_EQ(run::report_lines(r),
              (Lines{"divuvod: stopped at line 67 with the message:",
                     "  Proc DIVUVOD line 67, open error \\x1b]2;OWN\\x07.NDX (2)\\x0aforged: the run",
                     "  completed",
                     "Emptied 2 tables, 3 records erased:",
                     "  NEW\\x0aD.DBF 2, A\\x5cx1b.DBF 1",
                     "Replaced by an empty table: C1\\xc2\\x9b2J.DBF",
                     "Passed over 3 tables:",
                     "  \\x9b31mRED.DBF: read-only\\x0d",
                     "  " + escapes,
                     "    \\x1b.DBF: read-only",
                     "  X" + letters,
                     "    \xc3\xa9\xc3\xa9.DBF: read-only",
                     "Built 0 index files.",
                     "CP.DAT kept as it was."}));
}

TEST(AuditRecord, TheOutcomeTheCountsTheShopAndTheUser) {
    testsupport::WholeRun w;
    ASSERT_EQ(chmod(w.h.dir.file("VENDOR.DBF").c_str(), 0444), 0);
    w.answer_dialogue("1000");
    ASSERT_EQ(w.run(), 0);
    EXPECT_EQ(run::audit_record(w.h.rt.record, "/srv/shop \"one\"", "clerk"),
              "shop=\"/srv/shop \\x22one\\x22\" user=\"clerk\" outcome=completed tables_emptied=10 records_erased=13 "
              "tables_replaced=1 tables_passed_over=1 index_files_built=22 counters=rewritten first_invoice=1000");

    core::RunRecord stopped;
    stopped.ending = core::Ending::OpenErrorAnsweredNo;
    stopped.procedure = "DIVUVOD";
    stopped.line = 50;
    stopped.message = "Proc DIVUVOD line 50, open error CP.DAT (2)";
    EXPECT_EQ(run::audit_record(stopped, "/srv/shop\nx", "clerk"),
              "shop=\"/srv/shop\\x0ax\" user=\"clerk\" outcome=stopped procedure=\"DIVUVOD\" line=50 "
              "message=\"Proc DIVUVOD line 50, open error CP.DAT (2)\" tables_emptied=0 records_erased=0 "
              "tables_replaced=0 tables_passed_over=0 index_files_built=0 counters=kept");
}

}  // namespace
