// The plan is the run: for each shop condition of the table (a read-only table, memo, index or
// counters file, a table held or locked by another program, a file missing or no table, a directory
// that takes no new file, and pairs of them) the plan is made, then the real run on the same shop,
// and every file is compared: what the plan said the run would do to it is what happened to its
// bytes, and where the plan said the run would stop, the run showed that very message.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "check/command.h"
#include "check/plan.h"
#include "check/report.h"
#include "console/keyboard.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "run/program.h"
#include "run/run_report.h"
#include "check_reports.h"
#include "support/fixture_shop.h"
#include "support/headless.h"
#include "support/le_bytes.h"
#include "support/lock_holder.h"
#include "support/other_process.h"

namespace {

constexpr std::uint64_t share_byte = std::uint64_t{1} << 62;
constexpr std::uint64_t first_record_lock = 1000000001;

// What the test does to the shop before the plan and the run; undone when it goes.
class Shop {
public:
    explicit Shop(const testsupport::TempDir& dir) : dir_(dir) {}
    ~Shop() {
        if (immutable_) set_immutable(false);
        chmod(dir_.path().c_str(), 0755);
    }

    void read_only(const std::string& name) { ASSERT_EQ(chmod(dir_.file(name).c_str(), 0444), 0) << name; }
    // Another station holds the file under a share lock: exclusive (F_WRLCK) or shared (F_RDLCK).
    void hold(const std::string& name, short type = F_WRLCK) {
        others_.push_back(std::make_unique<testsupport::LockHolder>(dir_.file(name), share_byte, 1, type));
    }
    // Another station locks the first record of the table.
    void lock_record(const std::string& name) {
        others_.push_back(std::make_unique<testsupport::LockHolder>(dir_.file(name), first_record_lock, 1));
    }
    void remove(const std::string& name) { ASSERT_EQ(std::remove(dir_.file(name).c_str()), 0) << name; }
    void not_a_table(const std::string& name) { dir_.write(name, std::string("not a table at all")); }
    // The table's field of that name renamed in its descriptor (bytes 0 to 10, zero padded).
    void rename_field(const std::string& table, const std::string& from, const std::string& to) {
        std::vector<std::uint8_t> b = dir_.read(table);
        const std::size_t header = testsupport::get16(b, 8);
        for (std::size_t d = 32; d + 32 <= header && b[d] != 0x0D; d += 32) {
            if (std::string(reinterpret_cast<const char*>(&b[d])) != from) continue;
            std::fill_n(b.begin() + d, 11, 0);
            std::copy(to.begin(), to.end(), b.begin() + d);
            dir_.write(table, b);
            return;
        }
        FAIL() << table << " has no field " << from;
    }
    // The table's field of that name made 0 bytes long (descriptor byte 16; a character field's
    // high byte 17 too).
    void no_length(const std::string& table, const std::string& field) {
        std::vector<std::uint8_t> b = dir_.read(table);
        const std::size_t header = testsupport::get16(b, 8);
        for (std::size_t d = 32; d + 32 <= header && b[d] != 0x0D; d += 32) {
            if (std::string(reinterpret_cast<const char*>(&b[d])) != field) continue;
            b[d + 16] = b[d + 17] = 0;
            dir_.write(table, b);
            return;
        }
        FAIL() << table << " has no field " << field;
    }
    // A table of a 32-byte header and nothing else: header length 32, record length 1, no fields.
    void fieldless(const std::string& table) {
        std::vector<std::uint8_t> b(32, 0);
        b[0] = 0x03;
        b[1] = 126, b[2] = 11, b[3] = 30;
        testsupport::put16(b, 8, 32);
        testsupport::put16(b, 10, 1);
        dir_.write(table, b);
    }
    // The table's header counts more records than it stores.
    void count_beyond(const std::string& table, std::uint32_t count) {
        std::vector<std::uint8_t> b = dir_.read(table);
        testsupport::put32(b, 4, count);
        dir_.write(table, b);
    }
    void directory_in_place_of(const std::string& name) {
        remove(name);
        ASSERT_EQ(mkdir(dir_.file(name).c_str(), 0755), 0) << name;
    }
    void fifo_in_place_of(const std::string& name) {
        remove(name);
        ASSERT_EQ(mkfifo(dir_.file(name).c_str(), 0644), 0) << name;
    }
    void socket_in_place_of(const std::string& name) {
        remove(name);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = dir_.file(name);
        ASSERT_LT(path.size(), sizeof address.sun_path) << path;
        std::copy(path.begin(), path.end(), address.sun_path);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        close(fd);
        ASSERT_EQ(bound, 0) << path;
    }
    // A symbolic link to a file outside the shop.
    void link_outside_in_place_of(const std::string& name) {
        remove(name);
        ASSERT_EQ(symlink("/dev/null", dir_.file(name).c_str()), 0) << name;
    }
    // The shop directory takes no new file: no write permission, or for root (whom permissions do
    // not stop) the immutable attribute. False when neither can be had here.
    bool no_new_files() {
        if (geteuid() != 0) return chmod(dir_.path().c_str(), 0555) == 0;
        immutable_ = set_immutable(true);
        return immutable_;
    }

private:
    bool set_immutable(bool on) {
        const int fd = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return ok;
    }

    const testsupport::TempDir& dir_;
    std::vector<std::unique_ptr<testsupport::LockHolder>> others_;
    bool immutable_ = false;
};

struct Condition {
    const char* name;
    std::function<bool(Shop&)> apply;  // false: the condition cannot be made here (skipped)
};

void PrintTo(const Condition& c, std::ostream* out) { *out << c.name; }

bool done(const std::function<void()>& f) {
    f();
    return !testing::Test::HasFatalFailure();
}

std::vector<Condition> conditions() {
    return {
        {"SoundShop", [](Shop&) { return true; }},
        {"ReadOnlyTable", [](Shop& s) { return done([&] { s.read_only("VENDOR.DBF"); }); }},
        {"ReadOnlyMemoFile", [](Shop& s) { return done([&] { s.read_only("customer.dbt"); }); }},
        {"ReadOnlyIndexFile", [](Shop& s) { return done([&] { s.read_only("custid.ndx"); }); }},
        {"ReadOnlyCounters", [](Shop& s) { return done([&] { s.read_only("CP.DAT"); }); }},
        {"ReadOnlyNotesTable", [](Shop& s) { return done([&] { s.read_only("salenote.dbf"); }); }},
        {"ReadOnlyCopyTarget", [](Shop& s) { return done([&] { s.read_only("SALEHIST.DBF"); }); }},
        {"ReadOnlyCopyTargetMemo", [](Shop& s) { return done([&] { s.read_only("SALEHIST.DBT"); }); }},
        {"TableHeldExclusively", [](Shop& s) { return done([&] { s.hold("VENDOR.DBF"); }); }},
        {"TableHeldShared", [](Shop& s) { return done([&] { s.hold("CREDIT.DBF", F_RDLCK); }); }},
        {"TableRecordLocked", [](Shop& s) { return done([&] { s.lock_record("YEARLY.DBF"); }); }},
        {"SalesTableHeld", [](Shop& s) { return done([&] { s.hold("SALES.DBF"); }); }},
        {"InventoryTableHeld", [](Shop& s) { return done([&] { s.hold("INVENT.DBF"); }); }},
        {"MemoFileHeld", [](Shop& s) { return done([&] { s.hold("customer.dbt"); }); }},
        {"IndexFileHeld", [](Shop& s) { return done([&] { s.hold("INVCODE.NDX"); }); }},
        {"CountersHeld", [](Shop& s) { return done([&] { s.hold("CP.DAT"); }); }},
        {"TableMissing", [](Shop& s) { return done([&] { s.remove("SERIAL.DBF"); }); }},
        {"CountersMissing", [](Shop& s) { return done([&] { s.remove("CP.DAT"); }); }},
        {"NotATable", [](Shop& s) { return done([&] { s.not_a_table("YEARLY.DBF"); }); }},
        {"DirectoryInPlaceOfTable", [](Shop& s) { return done([&] { s.directory_in_place_of("UPSCOD.DBF"); }); }},
        {"NoNewFiles", [](Shop& s) { return s.no_new_files(); }},
        // The notes table: none at all, or something else under its name, which the run names.
        {"NotesTableMissing", [](Shop& s) { return done([&] { s.remove("salenote.dbf"); }); }},
        {"NotesTableFifo", [](Shop& s) { return done([&] { s.fifo_in_place_of("salenote.dbf"); }); }},
        {"NotesTableDirectory", [](Shop& s) { return done([&] { s.directory_in_place_of("salenote.dbf"); }); }},
        {"NotesTableSocket", [](Shop& s) { return done([&] { s.socket_in_place_of("salenote.dbf"); }); }},
        {"NotesTableLinkOutside", [](Shop& s) { return done([&] { s.link_outside_in_place_of("salenote.dbf"); }); }},
        // Tables whose keys the run cannot form, and counts beyond the records stored.
        {"KeyFieldRenamed", [](Shop& s) { return done([&] { s.rename_field("RECEIVE.DBF", "DATE", "DAY"); }); }},
        {"KeyOfNoLength", [](Shop& s) { return done([&] { s.no_length("SERIAL.DBF", "PROD_CODE"); }); }},
        {"FieldlessTable", [](Shop& s) { return done([&] { s.fieldless("RECEIVE.DBF"); }); }},
        {"NotesKeyFieldRenamed", [](Shop& s) { return done([&] { s.rename_field("salenote.dbf", "NOTE_CUNO", "NOTE_CUST"); }); }},
        {"CountBeyondTheRecords", [](Shop& s) { return done([&] { s.count_beyond("YEARLY.DBF", 100); }); }},
        {"NotesCountBeyondTheRecords", [](Shop& s) { return done([&] { s.count_beyond("salenote.dbf", 100); }); }},
        {"CopyTargetCountBeyondTheRecords", [](Shop& s) { return done([&] { s.count_beyond("SALEHIST.DBF", 100); }); }},
        // Pairs.
        {"ReadOnlyTableAndCounters", [](Shop& s) { return done([&] { s.read_only("VENDOR.DBF"); s.read_only("CP.DAT"); }); }},
        {"HeldTableAndMissingTable", [](Shop& s) { return done([&] { s.hold("RECEIVE.DBF"); s.remove("ADJUST.DBF"); }); }},
        {"ReadOnlyMemoAndHeldIndex", [](Shop& s) { return done([&] { s.read_only("customer.dbt"); s.hold("SALENOTE.NDX"); }); }},
        {"HeldInventoryAndReadOnlyCounters", [](Shop& s) { return done([&] { s.hold("INVENT.DBF"); s.read_only("CP.DAT"); }); }},
        {"TwoTablesHeld", [](Shop& s) { return done([&] { s.hold("VENDOR.DBF"); s.lock_record("MSALES.DBF"); }); }},
        {"ReadOnlyIndexAndMissingTable", [](Shop& s) { return done([&] { s.read_only("custid.ndx"); s.remove("MSALES.DBF"); }); }},
        {"ReadOnlyCopyTargetsBoth", [](Shop& s) { return done([&] { s.read_only("SALEHIST.DBF"); s.read_only("SALEHIST.DBT"); }); }},
        {"NoNewFilesAndReadOnlyTable", [](Shop& s) { return done([&] { s.read_only("INVENT.DBF"); }) && s.no_new_files(); }},
        {"HeldTableAndReadOnlyTable", [](Shop& s) { return done([&] { s.hold("customer.dbf"); s.read_only("VENDOR.DBF"); }); }},
    };
}

using Snapshot = std::map<std::string, std::vector<std::uint8_t>>;

Snapshot snapshot(const testsupport::TempDir& dir) {
    Snapshot s;
    for (auto& [name, bytes] : dir.snapshot()) s[name] = std::move(bytes);
    return s;
}

// What the plan says happens to a file's bytes.
enum class Change { Unchanged, Emptied, Rewritten, Created, Built, CutToNothing };

Change planned_change(const check::PlannedFile& f) {
    if (f.detail.rfind("left empty (0 bytes)", 0) == 0) return Change::CutToNothing;
    if (f.action == "emptied") return Change::Emptied;
    if (f.action == "created") return Change::Created;
    if (f.action == "replaced") return Change::Rewritten;
    if (f.action == "rebuilt") return Change::Built;  // over the records kept, whether it was there or not
    return Change::Unchanged;  // read, kept, passed over, missing, not reached
}

// Whether the file's bytes before and after the run show that change; a text saying what they show.
std::string seen_change(Change change, const check::PlannedFile& f, const Snapshot& before, const Snapshot& after) {
    const auto b = before.find(f.name), a = after.find(f.name);
    const bool was = b != before.end(), is = a != after.end();
    const auto describe = [&] {
        std::ostringstream out;
        out << (was ? std::to_string(b->second.size()) + " bytes" : "absent") << " -> "
            << (is ? std::to_string(a->second.size()) + " bytes" : "absent");
        if (was && is) out << (a->second == b->second ? ", same bytes" : ", other bytes");
        return out.str();
    };
    bool agrees = false;
    switch (change) {
        case Change::Unchanged: agrees = was == is && (!was || a->second == b->second); break;
        case Change::Created: agrees = !was && is && !a->second.empty(); break;
        case Change::Rewritten: agrees = was && is && a->second != b->second && !a->second.empty(); break;
        case Change::Built: agrees = is && !a->second.empty() && (!was || a->second != b->second); break;
        case Change::CutToNothing: agrees = is && a->second.empty(); break;
        case Change::Emptied:
            if (!was || !is) break;
            if (f.kind == check::FileKind::Memo) {
                agrees = a->second.size() == 512 && testsupport::get32(a->second.data()) == 1;
            } else {
                const std::vector<std::uint8_t>& t = a->second;
                agrees = t.size() > 12 && testsupport::get32(t, 4) == 0 &&
                         t.size() == testsupport::get16(t, 8) + 1u && t.back() == 0x1A;
            }
            break;
    }
    return agrees ? "" : describe();
}

std::string upper(const std::string& s) { return platform::ascii_upper(s); }

class PlanAgainstRun : public testing::TestWithParam<Condition> {};

// The plan of the shop as it stands, then the real run on it, file by file.
void expect_run_as_planned(testsupport::Headless& h) {
    platform::FileSystem files(h.dir.path());
    const check::RunPlan plan = check::plan_run(files);
    std::ostringstream plan_text;
    const int plan_exit = check::report_plan(plan, false, plan_text);
    ASSERT_TRUE(plan.could_not_run.empty()) << plan_text.str();
    const Snapshot before = snapshot(h.dir);

    // The run, every error that offers a retry answered N, a fatal line answered with a key.
    std::string row0_at_stop;
    h.terminal.on_idle = [&] {
        if (!row0_at_stop.empty()) return;
        const std::string row = h.row(0);
        if (row.compare(65, 12, "Retry? (Y/N)") == 0 || row.compare(61, 12, "  Continue? ") == 0) {
            row0_at_stop = row;
            h.terminal.type('n');
        }
    };
    h.terminal.type('y');
    h.terminal.type(console::keys::enter);
    h.terminal.type_text("1000");
    h.terminal.type(console::keys::enter);
    ASSERT_EQ(run::run_program(h.rt), 0);
    Snapshot after = snapshot(h.dir);
    const core::RunRecord& record = h.rt.record;
    // The record of a started run is no file the plan speaks of: it stands after a run that began
    // its changes and did not complete, and is gone after one that completed.
    EXPECT_EQ(after.erase("DIVUVOD.RUN") == 1, record.ending != core::Ending::Completed && record.changes_started);

    // File by file.
    std::set<std::string> planned;
    for (const check::PlannedFile& f : plan.files) {
        planned.insert(f.name);
        const std::string differs = seen_change(planned_change(f), f, before, after);
        EXPECT_EQ(differs, "") << f.name << ": the plan said \"" << f.detail << "\"\n" << plan_text.str();
    }
    for (const auto& [name, bytes] : after) {
        if (!planned.count(name)) {
            EXPECT_TRUE(before.count(name) && before.at(name) == bytes) << name << " changed unplanned";
        }
    }
    for (const auto& [name, bytes] : before) {
        if (!planned.count(name)) {
            EXPECT_TRUE(after.count(name)) << name << " gone unplanned";
        }
    }

    // The records the plan counts for each table emptied are those the run erased.
    std::map<std::string, std::int64_t> planned_erased, run_erased;
    for (const check::PlannedFile& f : plan.files)
        if (f.kind == check::FileKind::Table && f.action == "emptied") planned_erased[upper(f.name)] = f.records;
    for (const core::RunRecord::CountedTable& t : record.emptied) run_erased[upper(t.name)] = t.records;
    EXPECT_EQ(planned_erased, run_erased) << plan_text.str();
    EXPECT_EQ(check::plan_totals(plan).index_files_built, record.indexes_built.size()) << plan_text.str();

    // Where it stops, and with what message: one that asks a question is on row 0 as it asks, one
    // that ends the run at once is the run's last word.
    const check::PlannedFile* stop = nullptr;
    for (const check::PlannedFile& f : plan.files)
        if (f.stops_run) stop = &f;
    if (stop) {
        const std::string shown = row0_at_stop.empty() ? record.message : row0_at_stop;
        EXPECT_EQ(shown.substr(0, stop->stop_message.size()), stop->stop_message) << plan_text.str();
        EXPECT_NE(record.ending, core::Ending::Completed);
    } else {
        EXPECT_EQ(row0_at_stop, "") << plan_text.str();
        EXPECT_EQ(record.ending, core::Ending::Completed) << plan_text.str();
    }

    // The tables passed over, and why, in the plan's words and the run's.
    std::map<std::string, std::string> planned_over, run_over;
    for (const check::PlannedFile& f : plan.files)
        if (!f.passed_over_why.empty()) planned_over[upper(f.name)] = f.passed_over_why;
    for (const core::RunRecord::PassedOver& p : record.passed_over) run_over[upper(p.name)] = p.why;
    EXPECT_EQ(planned_over, run_over) << plan_text.str();

    // The plan's all-clear is a run that completes and leaves no table it is meant to empty.
    EXPECT_EQ(plan_exit == check::exit_sound, record.ending == core::Ending::Completed && record.passed_over.empty())
        << plan_text.str();
    EXPECT_EQ(plan_exit, stop || !planned_over.empty() ? check::exit_wrong : check::exit_sound);

    // The summary stays within 80 columns.
    const std::string text = plan_text.str();
    const std::string summary = text.substr(text.rfind("divuvod-check: "));
    EXPECT_LE(summary.size(), 81u) << summary;  // with its line feed
}

TEST_P(PlanAgainstRun, EveryFileFaresAsPlanned) {
    testsupport::Headless h;
    testsupport::FixtureShop fixture(h.dir);
    Shop shop(h.dir);
    if (!GetParam().apply(shop)) GTEST_SKIP() << "the condition cannot be made on this file system";
    ASSERT_FALSE(HasFatalFailure());
    expect_run_as_planned(h);
}

INSTANTIATE_TEST_SUITE_P(Conditions, PlanAgainstRun, testing::ValuesIn(conditions()),
                         [](const testing::TestParamInfo<Condition>& info) { return std::string(info.param.name); });

// Something other than a regular file under the notes table's name: the plan names it in the
// check's words, never "not there", passes the table and its index files over and counts it, and
// the run's report names the table passed over with those words.
TEST(PlanAgainstRunNotesTable, WhatStandsInItsPlaceIsNamedAsTheCheckNamesIt) {
    struct Case {
        const char* name;
        void (Shop::*make)(const std::string&);
        const char* words;
    };
    const Case cases[] = {
        {"a FIFO", &Shop::fifo_in_place_of, "not a regular file: a FIFO"},
        {"a directory", &Shop::directory_in_place_of, "not a regular file: a directory"},
        {"a socket", &Shop::socket_in_place_of, "not a regular file: a socket"},
        {"a link outside", &Shop::link_outside_in_place_of, "a link that leads outside the shop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::Headless h;
        testsupport::FixtureShop fixture(h.dir);
        Shop shop(h.dir);
        (shop.*c.make)("salenote.dbf");
        ASSERT_FALSE(testing::Test::HasFatalFailure());

        const checktest::Reported checked = checktest::check_dir(h.dir.path());
        EXPECT_EQ(checked.line("salenote.dbf"), std::string("salenote.dbf    DAMAGED: ") + c.words) << checked.report;
        // Its index files are listed, looked at without their table.
        // Its index files are listed and looked at without their table; a repair leaves them, for
        // its table is damaged.
        check::Progress quiet(nullptr);
        std::ostringstream repair_plan, err;
        EXPECT_EQ(check::run_command({"--repair", "--plan", h.dir.path()}, repair_plan, err, quiet), 1);
        for (const char* index : {"SALENOTE.NDX", "SALENOCU.NDX"}) {
            EXPECT_NE(checked.line(index), "") << checked.report;
            EXPECT_NE(checktest::line_of(repair_plan.str(), index)
                          .find(std::string("would be left as it was because its table salenote.dbf is damaged: ") + c.words),
                      std::string::npos)
                << repair_plan.str();
        }

        const checktest::Reported planned = checktest::plan_of(h.dir.path());
        EXPECT_EQ(planned.exit_code, 1) << planned.report;
        EXPECT_EQ(planned.line("salenote.dbf"),
                  std::string("salenote.dbf    passed over: ") + c.words + "; the run leaves it as it is")
            << planned.report;
        EXPECT_EQ(planned.line("SALENOTE.NDX"), "SALENOTE.NDX    passed over: its table is passed over") << planned.report;
        EXPECT_EQ(planned.line("SALENOCU.NDX"), "SALENOCU.NDX    passed over: its table is passed over") << planned.report;
        EXPECT_NE(planned.report.find("a run passes over 1 table"), std::string::npos) << planned.report;

        checktest::complete_run(h);
        const std::vector<std::string> lines = run::report_lines(h.rt.record);
        const std::string report = [&] {
            std::string all;
            for (const std::string& l : lines) all += l + "\n";
            return all;
        }();
        EXPECT_NE(report.find(std::string("Passed over 1 table:\n  salenote.dbf: ") + c.words + "\n"), std::string::npos)
            << report;
    }
}

// The inventory table is opened again at the end with the index files FILE4 and FILE6 name; with
// FILE4 naming CODNAME, which UPSCOD's build writes later with its own key "u_tona", that opening
// cannot form the key on the inventory table's fields and stops the run.
TEST(PlanAgainstRunReopening, AnIndexFileOpenedAtTheEndWithAKeyItsTableLacksStopsTheRun) {
    testsupport::Headless h;
    testsupport::ShopOptions options;
    options.inventory_code_index = "CODNAME";
    testsupport::FixtureShop fixture(h.dir, options);
    platform::FileSystem files(h.dir.path());
    const check::RunPlan plan = check::plan_run(files);
    const check::PlannedFile* stop = nullptr;
    for (const check::PlannedFile& f : plan.files)
        if (f.stops_run) stop = &f;
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->name, "CODNAME.NDX");
    EXPECT_EQ(stop->line, 162);
    EXPECT_EQ(stop->stop_message, "Proc DIVUVOD line 162, undefined identifier (in index key) U_TONA");
    expect_run_as_planned(h);
}

// FILE4 names CUSTID, the customer table's index file in lower case in the catalogue: the run
// builds the one file twice under two names, and the plan and the run's report count it once.
TEST(PlanAgainstRunReopening, AnIndexFileNamedTwiceInOtherCaseIsBuiltOnce) {
    testsupport::Headless h;
    testsupport::ShopOptions options;
    options.inventory_code_index = "CUSTID";
    testsupport::FixtureShop fixture(h.dir, options);
    expect_run_as_planned(h);
    // One file fewer than the run of the shop as it comes, which builds INVCODE in its place.
    testsupport::Headless as_it_comes;
    testsupport::FixtureShop sound(as_it_comes.dir);
    checktest::complete_run(as_it_comes);
    EXPECT_EQ(h.rt.record.indexes_built.size() + 1, as_it_comes.rt.record.indexes_built.size());
    EXPECT_EQ(std::count_if(h.rt.record.indexes_built.begin(), h.rt.record.indexes_built.end(),
                            [](const std::string& name) { return upper(name) == "CUSTID.NDX"; }),
              1);
}

// Another program that merely has a table open, with no lock at all: the run's exclusive open is
// refused while it does, and the plan says so. Where the platform cannot see other programs'
// opens, the plan says that instead.
TEST(PlanAgainstRunOpenElsewhere, ATableOpenInAnotherProgramIsPassedOver) {
    testsupport::Headless h;
    testsupport::FixtureShop fixture(h.dir);
    const std::string path = h.dir.file("VENDOR.DBF");
    testsupport::OtherProcess other([&] { return open(path.c_str(), O_RDONLY) >= 0; });
    ASSERT_TRUE(other.holding());

    platform::FileSystem files(h.dir.path());
    const check::RunPlan plan = check::plan_run(files);
    std::ostringstream plan_text;
    check::report_plan(plan, false, plan_text);
    const check::PlannedFile* vendor = nullptr;
    for (const check::PlannedFile& f : plan.files)
        if (f.name == "VENDOR.DBF") vendor = &f;
    ASSERT_NE(vendor, nullptr) << plan_text.str();
    if (vendor->detail.find("cannot see other programs' opens") != std::string::npos)
        GTEST_SKIP() << "this platform cannot see other programs' opens here: " << vendor->detail;

    EXPECT_EQ(vendor->passed_over_why, "open in another program") << plan_text.str();
    const std::vector<std::uint8_t> before = h.dir.read("VENDOR.DBF");
    h.terminal.type('y');
    h.terminal.type(console::keys::enter);
    h.terminal.type_text("1000");
    h.terminal.type(console::keys::enter);
    ASSERT_EQ(run::run_program(h.rt), 0);
    EXPECT_EQ(h.dir.read("VENDOR.DBF"), before);
    ASSERT_EQ(h.rt.record.passed_over.size(), 1u);
    EXPECT_EQ(h.rt.record.passed_over[0].why, "open in another program");
}

}  // namespace
