// The report after a run, whole, for each way a run ends on the fixture shop: completed, either
// refusal, an open error answered N (before anything changed, and after the tables were emptied),
// the interrupt prompt in the middle of the sequence, a fatal error; and its audit record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "console/keyboard.h"
#include "run/run_report.h"
#include "support/interrupt_hook.h"
#include "support/lock_holder.h"
#include "support/whole_run.h"

namespace {

using Lines = std::vector<std::string>;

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

Lines joined(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

void expect_within_80_columns(const Lines& lines) {
    for (const std::string& l : lines) EXPECT_LE(l.size(), 80u) << l;
}

TEST(RunReport, ACompletedRun) {
    testsupport::WholeRun w;
    w.answer_dialogue("1000");
    ASSERT_EQ(w.run(), 0);
    const Lines report = run::report_lines(w.h.rt.record);
    EXPECT_EQ(report, joined({{"divuvod: the run completed"},
                              emptied_tables,
                              {"Replaced by an empty table: SALEHIST.DBF",
                               "Built 26 index files.",
                               "CP.DAT rewritten: the first invoice number is 1000."}}));
    expect_within_80_columns(report);
}

TEST(RunReport, EachRefusal) {
    {
        testsupport::WholeRun w;
        w.h.terminal.type('n');
        ASSERT_EQ(w.run(), 0);
        EXPECT_EQ(run::report_lines(w.h.rt.record), Lines{"divuvod: refused at the confirmation; nothing changed"});
    }
    {
        testsupport::WholeRun w;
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
    EXPECT_EQ(run::report_lines(w.h.rt.record), (Lines{"divuvod: stopped at line 50 with the message:",
                                                       "  Proc DIVUVOD line 50, open error CP.DAT (2)",
                                                       "Nothing was changed."}));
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
    core::RunRecord r;
    r.ending = core::Ending::ErrorMessage;
    r.procedure = "DIVUVOD";
    r.line = 67;
    r.message = "Proc DIVUVOD line 67, undefined identifier (in index key) PROD_CODE_WITH_A_VERY_LONG_NAME_AND_MORE_TEXT";
    r.table_emptied("INVENT.DBF", 2);
    r.table_passed_over("SALEHIST.DBF", "left empty (0 bytes): its memo file SALEHIST.DBT cannot be created (read-only)");
    const Lines report = run::report_lines(r);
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

TEST(AuditRecord, TheOutcomeTheCountsTheShopAndTheUser) {
    testsupport::WholeRun w;
    ASSERT_EQ(chmod(w.h.dir.file("VENDOR.DBF").c_str(), 0444), 0);
    w.answer_dialogue("1000");
    ASSERT_EQ(w.run(), 0);
    EXPECT_EQ(run::audit_record(w.h.rt.record, "/srv/shop \"one\"", "clerk"),
              "shop=\"/srv/shop \\\"one\\\"\" user=\"clerk\" outcome=completed tables_emptied=10 records_erased=13 "
              "tables_replaced=1 tables_passed_over=1 index_files_built=22 counters=rewritten first_invoice=1000");

    core::RunRecord stopped;
    stopped.ending = core::Ending::OpenErrorAnsweredNo;
    stopped.procedure = "DIVUVOD";
    stopped.line = 50;
    stopped.message = "Proc DIVUVOD line 50, open error CP.DAT (2)";
    EXPECT_EQ(run::audit_record(stopped, "/srv/shop\nx", "clerk"),
              "shop=\"/srv/shop\\x0Ax\" user=\"clerk\" outcome=stopped procedure=\"DIVUVOD\" line=50 "
              "message=\"Proc DIVUVOD line 50, open error CP.DAT (2)\" tables_emptied=0 records_erased=0 "
              "tables_replaced=0 tables_passed_over=0 index_files_built=0 counters=kept");
}

}  // namespace
