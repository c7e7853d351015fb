// Every run's end is known: a run killed at a chosen call of the file service (in a child process,
// ended at once as by SIGKILL) leaves the record that it started, which the check and the plan name
// whatever the files look like one by one; the next run says that it completed an interrupted run
// and leaves the shop as one uninterrupted run does. A lease that the kernel broke under the run is
// named by the run's report and by the check afterwards, until a later run completes without one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "check/plan.h"
#include "check/report.h"
#include "check/shop_check.h"
#include "platform/system_log.h"
#include "run/run_report.h"
#include "support/whole_run.h"

namespace {

using testsupport::december_22_2026;
using testsupport::expect_file_bytes;
using testsupport::FileOp;
using testsupport::WholeRun;

// A whole run of the shop in a child process that ends the moment the nth call of op on a file
// whose DOS name contains `file` comes (before the call is made). Returns the child's process id.
pid_t run_killed_at(WholeRun& w, FileOp op, int nth, const std::string& file) {
    const pid_t pid = fork();
    if (pid == 0) {
        int seen = 0;
        w.h.faults.on_call = [&](FileOp called, const std::string& name) {
            if (called == op && name.find(file) != std::string::npos && ++seen == nth) _exit(9);
        };
        w.answer_dialogue();
        w.run();
        _exit(0);  // not killed: the test fails on the exit code
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the run was not killed at the call";
    return pid;
}

// Another headless runtime on a shop directory that a test already has: a later run.
struct LaterRuntime : testsupport::HostFiles, testsupport::HeadlessStation {
    explicit LaterRuntime(const std::string& dir) : HostFiles(dir), HeadlessStation(files) { console::wire(rt, console); }
    void answer_dialogue() {
        terminal.type('y');
        terminal.type(console::keys::enter);
        terminal.type_text("1000");
        terminal.type(console::keys::enter);
    }
    console::Console console{rt};
};

std::string unfinished_line(pid_t pid) {
    return "a run started at 2026-12-22 10:30:15 by " + platform::user_name() + " (process " + std::to_string(pid) +
           ") did not complete: run divuvod again to finish it";
}

struct KillCase {
    const char* what;
    FileOp op;
    int nth;
    const char* file;
    bool counters_temporary_left;  // DIVUVOD.$$$ stands after the kill
};

class KilledRun : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledRun, IsNamedUntilTheNextRunCompletesIt) {
    const KillCase& c = GetParam();
    WholeRun w;
    const pid_t killed = run_killed_at(w, c.op, c.nth, c.file);
    ASSERT_TRUE(w.h.dir.has("DIVUVOD.RUN"));
    EXPECT_EQ(w.h.dir.has("DIVUVOD.$$$"), c.counters_temporary_left);

    check::Progress quiet(nullptr);
    const check::ShopFindings shop = check::check_shop(w.h.files, quiet);
    EXPECT_EQ(shop.run.id(), std::string("unfinished"));
    std::ostringstream check_text;
    EXPECT_EQ(check::report_check(shop, false, check_text), check::exit_wrong);
    EXPECT_NE(check_text.str().find("divuvod-check: " + unfinished_line(killed).substr(0, 60)), std::string::npos)
        << check_text.str();
    if (c.counters_temporary_left) {
        bool named = false;
        for (const check::FileFindings& f : shop.files)
            named |= f.name == "DIVUVOD.$$$" && f.why == "part of the unfinished run: left as it saved the counters";
        EXPECT_TRUE(named) << check_text.str();
    }
    std::ostringstream joined;  // the line as one, however it was wrapped
    for (const std::string& line : shop.run.lines()) joined << line;
    EXPECT_EQ(joined.str(), unfinished_line(killed));

    const check::RunPlan plan = check::plan_run(w.h.files);
    EXPECT_EQ(plan.run.id(), std::string("unfinished"));
    std::ostringstream plan_text;
    EXPECT_EQ(check::report_plan(plan, false, plan_text), check::exit_wrong);
    std::ostringstream plan_json;
    check::report_plan(plan, true, plan_json);
    EXPECT_NE(plan_json.str().find("\"run\":{\"state\":\"unfinished\",\"lines\":[\"" + unfinished_line(killed) + "\"]}"),
              std::string::npos)
        << plan_json.str();

    // The next run completes the interrupted one and leaves what one uninterrupted run leaves.
    w.answer_dialogue();
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(w.h.rt.record.ending, core::Ending::Completed);
    const std::vector<std::string> report = run::report_lines(w.h.rt.record);
    ASSERT_GE(report.size(), 3u);
    EXPECT_EQ(report[1], "It completed an interrupted run, started at 2026-12-22 10:30:15 by " + platform::user_name() +
                             " (process");
    EXPECT_EQ(report[2], "    " + std::to_string(killed) + ").");
    const std::string audit = run::audit_record(w.h.rt.record, "/shop", "clerk");
    EXPECT_NE(audit.find(" interrupted_run=\"2026-12-22 10:30:15 by " + platform::user_name()), std::string::npos);
    EXPECT_EQ(audit.find("unfinished="), std::string::npos);
    w.shop.expect_reinitialised(26, 12, 22);
    expect_file_bytes(w.h.dir, "CP.DAT", w.shop.counters_after_run(december_22_2026, 999));
    EXPECT_EQ(check::check_shop(w.h.files, quiet).run.id(), std::string("none"));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, KilledRun,
    ::testing::Values(
        // As it opens a table in the middle of the sequence (its header read): three tables
        // emptied, the rest full, the counters old; each file sound by itself.
        KillCase{"OpeningReceive", FileOp::Read, 1, "RECEIVE.DBF", false},
        // In the middle of the notes index's write-out.
        KillCase{"WritingTheNotesIndex", FileOp::Write, 1, "SALENOTE.NDX", false},
        // The new counters file written beside the old one, not yet synced.
        KillCase{"SyncingTheCountersTemporary", FileOp::Sync, 1, "DIVUVOD.$$$", true},
        // At the rename of the new counters over CP.DAT: every table emptied, CP.DAT old.
        KillCase{"RenamingTheCounters", FileOp::Rename, 1, "CP.DAT", true},
        // Everything written, the write-back before the completion line not made.
        KillCase{"SyncBeforeCompletion", FileOp::Sync, 4, "", false}),
    [](const auto& info) { return std::string(info.param.what); });

// A run refused at the confirmation changes nothing, the record of an earlier run included, and
// its report says that the shop still holds the unfinished run.
TEST(UnfinishedRun, StaysThroughARefusedRun) {
    WholeRun w;
    const pid_t killed = run_killed_at(w, FileOp::Read, 1, "RECEIVE.DBF");
    const std::vector<std::uint8_t> record = w.h.dir.read("DIVUVOD.RUN");
    w.h.terminal.type('n');
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(w.h.dir.read("DIVUVOD.RUN"), record);
    EXPECT_EQ(run::report_lines(w.h.rt.record),
              (std::vector<std::string>{"divuvod: refused at the confirmation; nothing changed",
                                        "The shop holds an unfinished run: run divuvod again to finish it."}));
    check::Progress quiet(nullptr);
    std::ostringstream joined;
    for (const std::string& line : check::check_shop(w.h.files, quiet).run.lines()) joined << line;
    EXPECT_EQ(joined.str(), unfinished_line(killed));
}

// A record that cannot be read names an unfinished run too: its presence decides.
TEST(UnfinishedRun, ARecordOfNoKnownTextStillNamesIt) {
    WholeRun w;
    w.h.dir.write("DIVUVOD.RUN", std::string("\x01\x02 no lines of a record"));
    check::Progress quiet(nullptr);
    const check::ShopFindings shop = check::check_shop(w.h.files, quiet);
    EXPECT_EQ(shop.run.lines(),
              (std::vector<std::string>{
                  "a run started (when and by whom is not recorded) did not complete: run divuvod again to finish it"}));
    EXPECT_EQ(check::check_exit_code(shop), check::exit_wrong);
}

// The report's lines as one text each: a wrapped line's continuation joined to it by one blank.
std::vector<std::string> unwrapped(const std::vector<std::string>& lines) {
    std::vector<std::string> joined;
    for (const std::string& line : lines)
        if (!joined.empty() && line.rfind("    ", 0) == 0) joined.back() += " " + line.substr(4);
        else joined.push_back(line);
    return joined;
}

// Whatever a record of a started run says of its run (a run killed as it wrote it leaves it empty;
// any user of the shop can write bytes there), the check and the plan call the shop unfinished
// and the next run says it completed an interrupted run, in the same words, for every set of the
// fields that say who and when.
struct PlantedRecord {
    const char* what;
    const char* bytes;
    const char* started;  // the words after "a run " and after "It completed an interrupted run, "
    const char* audit;    // the audit record's interrupted_run value
};

class PlantedRunRecord : public ::testing::TestWithParam<PlantedRecord> {};

TEST_P(PlantedRunRecord, TheCheckThePlanAndTheNextRunNameTheInterruptedRunAlike) {
    const PlantedRecord& c = GetParam();
    WholeRun w;
    w.h.dir.write("DIVUVOD.RUN", std::string(c.bytes));
    const std::string unfinished =
        std::string("a run ") + c.started + " did not complete: run divuvod again to finish it";

    check::Progress quiet(nullptr);
    const check::ShopFindings shop = check::check_shop(w.h.files, quiet);
    EXPECT_EQ(shop.run.id(), std::string("unfinished"));
    EXPECT_EQ(shop.run.lines(), std::vector<std::string>{unfinished});
    const check::RunPlan plan = check::plan_run(w.h.files);
    EXPECT_EQ(plan.run.lines(), std::vector<std::string>{unfinished});
    std::ostringstream plan_text;
    EXPECT_EQ(check::report_plan(plan, false, plan_text), check::exit_wrong);

    w.answer_dialogue();
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(w.h.rt.record.ending, core::Ending::Completed);
    const std::vector<std::string> report = unwrapped(run::report_lines(w.h.rt.record));
    ASSERT_GE(report.size(), 2u);
    EXPECT_EQ(report[0], "divuvod: the run completed");
    EXPECT_EQ(report[1], std::string("It completed an interrupted run, ") + c.started + ".");
    const std::string audit = run::audit_record(w.h.rt.record, "/shop", "clerk");
    EXPECT_NE(audit.find(std::string(" interrupted_run=\"") + c.audit + "\""), std::string::npos) << audit;
    EXPECT_EQ(audit.find("unfinished="), std::string::npos) << audit;
    EXPECT_FALSE(w.h.dir.has("DIVUVOD.RUN"));
    EXPECT_EQ(check::check_shop(w.h.files, quiet).run.id(), std::string("none"));
}

INSTANTIATE_TEST_SUITE_P(
    Records, PlantedRunRecord,
    ::testing::Values(
        PlantedRecord{"Empty", "", "started (when and by whom is not recorded)", "when and by whom is not recorded"},
        PlantedRecord{"Garbage", "\x01\x02 no lines of a record\xff", "started (when and by whom is not recorded)",
                      "when and by whom is not recorded"},
        PlantedRecord{"OnlyTheProgramTheHostAndTheState", "program=divuvod\nhost=till1\nstate=started\n",
                      "started (when and by whom is not recorded)", "when and by whom is not recorded"},
        PlantedRecord{"Process", "program=divuvod\nprocess=12", "started by process 12", "by process 12"},
        PlantedRecord{"User", "user=clerk\n", "started by clerk", "by clerk"},
        PlantedRecord{"UserAndProcess", "process=12\nuser=clerk\n", "started by clerk (process 12)",
                      "by clerk (process 12)"},
        PlantedRecord{"Since", "since=2026-12-21 09:00:00\n", "started at 2026-12-21 09:00:00", "2026-12-21 09:00:00"},
        PlantedRecord{"SinceAndProcess", "process=12\nsince=2026-12-21 09:00:00\n",
                      "started at 2026-12-21 09:00:00 (process 12)", "2026-12-21 09:00:00 (process 12)"},
        PlantedRecord{"SinceAndUser", "user=clerk\nsince=2026-12-21 09:00:00\n", "started at 2026-12-21 09:00:00 by clerk",
                      "2026-12-21 09:00:00 by clerk"},
        PlantedRecord{"Whole",
                      "program=divuvod\nprocess=12\nuser=clerk\nhost=till1\nsince=2026-12-21 09:00:00\nstate=started\n",
                      "started at 2026-12-21 09:00:00 by clerk (process 12)",
                      "2026-12-21 09:00:00 by clerk (process 12)"}),
    [](const auto& info) { return std::string(info.param.what); });

// A run killed as it writes its record (the file made, nothing in it yet) leaves an empty record:
// the shop is unfinished, and the next run says that it completed the interrupted run.
TEST(UnfinishedRun, ARunKilledAsItWritesItsRecordIsNamedByTheNextRun) {
    WholeRun w;
    run_killed_at(w, FileOp::Write, 1, "DIVUVOD.RUN");
    expect_file_bytes(w.h.dir, "DIVUVOD.RUN", std::vector<std::uint8_t>{});
    check::Progress quiet(nullptr);
    EXPECT_EQ(check::check_shop(w.h.files, quiet).run.id(), std::string("unfinished"));
    w.answer_dialogue();
    EXPECT_EQ(w.run(), 0);
    const std::vector<std::string> report = run::report_lines(w.h.rt.record);
    ASSERT_GE(report.size(), 2u);
    EXPECT_EQ(report[1], "It completed an interrupted run, started (when and by whom is not recorded).");
    EXPECT_NE(run::audit_record(w.h.rt.record, "/shop", "clerk").find(" interrupted_run=\"when and by whom is not recorded\""),
              std::string::npos);
    w.shop.expect_reinitialised(26, 12, 22);
}

// A run refused while an empty record stands changes nothing and says the shop still holds the
// unfinished run, in its report and its audit record.
TEST(UnfinishedRun, AnEmptyRecordStaysThroughARefusedRun) {
    WholeRun w;
    w.h.dir.write("DIVUVOD.RUN", std::string());
    w.h.terminal.type('n');
    EXPECT_EQ(w.run(), 0);
    expect_file_bytes(w.h.dir, "DIVUVOD.RUN", std::vector<std::uint8_t>{});
    EXPECT_EQ(run::report_lines(w.h.rt.record),
              (std::vector<std::string>{"divuvod: refused at the confirmation; nothing changed",
                                        "The shop holds an unfinished run: run divuvod again to finish it."}));
    const std::string audit = run::audit_record(w.h.rt.record, "/shop", "clerk");
    EXPECT_NE(audit.find(" interrupted_run=\"when and by whom is not recorded\" unfinished=yes"), std::string::npos)
        << audit;
}

// Something other than a regular file planted under the record's name (a FIFO) cannot be made the
// record: the run stops at its open error before anything is changed and leaves the FIFO as it
// stands, as the plan says beforehand; its report says that nothing was changed.
TEST(UnfinishedRun, AFifoUnderTheRecordsNameIsLeftAndTheRunStopsBeforeAnyChange) {
    WholeRun w;
    ASSERT_EQ(mkfifo(w.h.dir.file("DIVUVOD.RUN").c_str(), 0644), 0);
    const auto before = w.h.dir.snapshot();
    const std::string message = "Proc DIVUVOD line 59, open error DIVUVOD.RUN (5)";
    const check::RunPlan plan = check::plan_run(w.h.files);
    const check::PlanTotals totals = check::plan_totals(plan);
    ASSERT_NE(totals.stop, nullptr);
    EXPECT_EQ(totals.stop->name, "DIVUVOD.RUN");
    EXPECT_EQ(totals.stop->action, "kept");
    EXPECT_EQ(totals.stop->stop_message, message);
    EXPECT_EQ(totals.records_erased, 0);

    w.row0_at_prompt("Retry? (Y/N)", 65, 'n');
    w.answer_dialogue();
    EXPECT_EQ(w.run(), 0);
    struct stat st {};
    ASSERT_EQ(lstat(w.h.dir.file("DIVUVOD.RUN").c_str(), &st), 0) << "the planted name was removed";
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(run::report_lines(w.h.rt.record),
              (std::vector<std::string>{"divuvod: stopped at line 59 with the message:", "  " + message,
                                        "Nothing was changed."}));
    EXPECT_EQ(w.h.dir.snapshot(), before);
}

// A record that the run made but could not write whole is its own to remove: where no record
// stood before, none is left, and nothing was changed.
TEST(UnfinishedRun, ARecordNotWrittenWholeIsRemovedBeforeAnyChange) {
    WholeRun w;
    const auto before = w.h.dir.snapshot();
    w.h.faults.fail(FileOp::Write, 1, EIO, "DIVUVOD.RUN");
    w.row0_at_prompt("Retry? (Y/N)", 65, 'n');
    w.answer_dialogue();
    EXPECT_EQ(w.run(), 0);
    EXPECT_FALSE(w.h.dir.has("DIVUVOD.RUN"));
    EXPECT_EQ(run::report_lines(w.h.rt.record).back(), "Nothing was changed.");
    EXPECT_EQ(w.h.dir.snapshot(), before);
}

// The kernel broke the lease of the notes index under the run (a station's wait for the file
// outlasted the lease-break time, as the fault-injecting service reports it): the run completes
// and names the file; the check tells of it afterwards; a later run without a broken lease clears it.
TEST(BrokenLease, IsNamedByTheRunAndTheCheckUntilALaterRun) {
    WholeRun w;
    w.h.faults.break_lease("SALENOTE.NDX");
    w.answer_dialogue();
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(w.h.rt.record.ending, core::Ending::Completed);
    EXPECT_EQ(w.h.rt.record.written_elsewhere, (std::vector<std::string>{"SALENOTE.NDX"}));
    const std::vector<std::string> report = run::report_lines(w.h.rt.record);
    ASSERT_GE(report.size(), 2u);
    EXPECT_EQ(report[1], "Another program may have written to SALENOTE.NDX while the run held it.");
    EXPECT_NE(run::audit_record(w.h.rt.record, "/shop", "clerk").find(" written_elsewhere=\"SALENOTE.NDX\""),
              std::string::npos);

    check::Progress quiet(nullptr);
    const check::ShopFindings after = check::check_shop(w.h.files, quiet);
    EXPECT_EQ(after.run.id(), std::string("written_elsewhere"));
    ASSERT_EQ(after.run.lines().size(), 1u);
    EXPECT_NE(after.run.lines()[0].find("completed, but another program may have written to SALENOTE.NDX while the "
                                        "run held it"),
              std::string::npos);
    EXPECT_EQ(check::check_exit_code(after), check::exit_wrong);

    LaterRuntime later(w.h.dir.path());
    later.answer_dialogue();
    EXPECT_EQ(run::run_program(later.rt), 0);
    EXPECT_EQ(later.rt.record.ending, core::Ending::Completed);
    EXPECT_TRUE(later.rt.record.interrupted_run.empty());
    EXPECT_FALSE(w.h.dir.has("DIVUVOD.RUN"));
    EXPECT_EQ(check::check_shop(w.h.files, quiet).run.id(), std::string("none"));
}

}  // namespace
