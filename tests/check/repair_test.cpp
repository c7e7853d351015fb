// divuvod-check --repair: each damage of an index file, a missing one and one of 0 bytes rebuilt
// with the bytes a run's build gives (a real run on a copy of the shop, or the tests' own index
// builder), every other file untouched, and the shop then checked sound; a damaged table's index
// files left alone; a table or an old index file held by another process, or a table merely open
// in one, passed over; failures on the way (full disk, failed sync, rename or read) leaving the
// old file; and a repair killed at each call through the file service leaving the old or the new
// file, which the next repair makes sound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "check/command.h"
#include "check/progress.h"
#include "check/repair.h"
#include "check/report.h"
#include "check/shop_check.h"
#include "check_reports.h"
#include "platform/dos_codes.h"
#include "platform/files.h"
#include "support/faulty_files.h"
#include "support/fixture_shop.h"
#include "support/headless.h"
#include "support/json_value.h"
#include "support/le_bytes.h"
#include "support/lock_holder.h"
#include "support/other_process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Snapshot = std::vector<std::pair<std::string, Bytes>>;
using testsupport::get32;
using testsupport::put16;
using testsupport::put32;

constexpr std::size_t page = 512;

int run_binary(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

checktest::Reported repair_dir(const std::string& dir, bool plan = false) {
    check::Progress quiet(nullptr);
    std::ostringstream out, err;
    std::vector<std::string> args{"--repair"};
    if (plan) args.push_back("--plan");
    args.push_back(dir);
    const int code = check::run_command(args, out, err, quiet);
    return {code, out.str() + err.str()};
}

void restore(const testsupport::TempDir& dir, const Snapshot& files) {
    for (const auto& present : dir.snapshot())
        if (std::none_of(files.begin(), files.end(), [&](const auto& f) { return f.first == present.first; }))
            std::remove(dir.file(present.first).c_str());
    for (const auto& [name, bytes] : files) dir.write(name, bytes);
}

// The files of the directory other than those named, with their bytes.
Snapshot all_but(const Snapshot& files, const std::vector<std::string>& names) {
    Snapshot kept;
    for (const auto& f : files)
        if (std::find(names.begin(), names.end(), f.first) == names.end()) kept.push_back(f);
    return kept;
}

bool temporaries_left(const testsupport::TempDir& dir) {
    for (const auto& [name, bytes] : dir.snapshot())
        if (name.find(".REPAIR") != std::string::npos) return true;
    return false;
}

void edit(const testsupport::TempDir& dir, const std::string& file, const std::function<void(Bytes&)>& change) {
    Bytes b = dir.read(file);
    change(b);
    dir.write(file, b);
}

// The layout of an index file, read from its bytes by the test.
std::uint32_t count_of(const Bytes& b, std::size_t p) { return get32(b, p * page); }
std::size_t entry_size(const Bytes& b) { return get32(b, 18); }
std::size_t entry_at(const Bytes& b, std::size_t p, std::size_t j) { return p * page + 4 + j * entry_size(b); }
bool is_leaf(const Bytes& b, std::size_t p) { return get32(b, entry_at(b, p, count_of(b, p))) == 0; }
std::size_t first_leaf(const Bytes& b) {
    for (std::size_t p = 1; p < get32(b, 4); ++p)
        if (is_leaf(b, p)) return p;
    return 0;
}

// The sample shop with 3000 notes (numeric keys in trees of two levels), repaired once so that
// every index file is sound; and the notes index files as a complete run on a copy of it builds
// them over the same records.
class SampleShopRepair : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shop_ = new testsupport::TempDir;
        ASSERT_EQ(run_binary(std::string(DIVUVOD_SAMPLESHOP) + " " + shop_->path() + " --notes 3000 >/dev/null"), 0);
        testsupport::Headless copy;
        for (const auto& [name, bytes] : shop_->snapshot()) copy.dir.write(name, bytes);
        checktest::complete_run(copy);
        run_notes_ = new Snapshot{{"SALENOTE.NDX", copy.dir.read("SALENOTE.NDX")},
                                  {"SALENOCU.NDX", copy.dir.read("SALENOCU.NDX")}};
        const checktest::Reported first = repair_dir(shop_->path());
        ASSERT_EQ(first.exit_code, 0) << first.report;
        sound_ = new Snapshot(shop_->snapshot());
    }
    static void TearDownTestSuite() {
        delete shop_;
        delete run_notes_;
        delete sound_;
    }
    void SetUp() override { restore(*shop_, *sound_); }

    static const Bytes& run_bytes(const std::string& file) {
        for (const auto& [name, bytes] : *run_notes_)
            if (name == file) return bytes;
        throw std::logic_error("not a notes index file: " + file);
    }

    static testsupport::TempDir* shop_;
    static Snapshot* run_notes_;
    static Snapshot* sound_;
};
testsupport::TempDir* SampleShopRepair::shop_ = nullptr;
Snapshot* SampleShopRepair::run_notes_ = nullptr;
Snapshot* SampleShopRepair::sound_ = nullptr;

TEST_F(SampleShopRepair, TheFirstRepairBuiltTheNotesIndexFilesAsARunDoes) {
    EXPECT_EQ(shop_->read("SALENOTE.NDX"), run_bytes("SALENOTE.NDX"));
    EXPECT_EQ(shop_->read("SALENOCU.NDX"), run_bytes("SALENOCU.NDX"));
    const checktest::Reported checked = checktest::check_dir(shop_->path());
    EXPECT_EQ(checked.exit_code, 0) << checked.report;
    // A lower-case index file keeps its name.
    EXPECT_TRUE(shop_->has("custno.ndx"));
    EXPECT_FALSE(shop_->has("CUSTNO.NDX"));
}

struct IndexDamage {
    const char* what;
    const char* file;
    std::function<void(const testsupport::TempDir&, const std::string&)> make;
};

TEST_F(SampleShopRepair, EachDamageOfAnIndexFileIsRebuiltWithTheRunsBytesAndNothingElseChanges) {
    auto change = [](std::function<void(Bytes&)> f) {
        return [f](const testsupport::TempDir& d, const std::string& file) { edit(d, file, f); };
    };
    const IndexDamage cases[] = {
        {"two keys swapped in a leaf", "SALENOCU.NDX", change([](Bytes& b) {
             const std::size_t leaf = first_leaf(b);
             std::swap_ranges(b.begin() + entry_at(b, leaf, 0), b.begin() + entry_at(b, leaf, 1),
                              b.begin() + entry_at(b, leaf, 2));
         })},
        {"a branch key below its subtree's greatest", "SALENOTE.NDX", change([](Bytes& b) {
             const std::size_t key = entry_at(b, get32(b, 0), 0) + 8;
             const Bytes less = testsupport::double_bytes(testsupport::get_double(b.data() + key) - 0.5);
             std::copy(less.begin(), less.end(), b.begin() + key);
         })},
        {"a record missing", "SALENOCU.NDX", change([](Bytes& b) {
             const std::size_t leaf = first_leaf(b);
             put32(b, leaf * page, count_of(b, leaf) - 1);
             put32(b, entry_at(b, leaf, count_of(b, leaf)), 0);
         })},
        {"a record present twice", "SALENOTE.NDX", change([](Bytes& b) {
             const std::size_t leaf = first_leaf(b);
             put32(b, entry_at(b, leaf, 1) + 4, get32(b, entry_at(b, leaf, 0) + 4));
         })},
        {"a key that does not match its record", "SALENOCU.NDX",
         change([](Bytes& b) { b[entry_at(b, first_leaf(b), 0) + 8 + 7] ^= 0x80; })},
        {"a cycle of pages", "SALENOTE.NDX", change([](Bytes& b) {
             const std::size_t root = get32(b, 0);
             put32(b, entry_at(b, root, 1), get32(b, entry_at(b, root, 0)));
         })},
        {"page 0 short", "SALENOCU.NDX", change([](Bytes& b) { b.resize(300); })},
        {"0 bytes", "SALENOTE.NDX", change([](Bytes& b) { b.clear(); })},
        {"missing", "SALENOCU.NDX",
         [](const testsupport::TempDir& d, const std::string& file) { std::remove(d.file(file).c_str()); }},
        {"cut short in its pages", "SALENOTE.NDX", change([](Bytes& b) { b.resize(b.size() / 2 / page * page); })},
        {"a numeric key that is not a number", "SALENOCU.NDX", change([](Bytes& b) {
             const Bytes nan = testsupport::double_bytes(std::numeric_limits<double>::quiet_NaN());
             std::copy(nan.begin(), nan.end(), b.begin() + entry_at(b, first_leaf(b), 0) + 8);
         })},
        {"another key expression", "SALENOTE.NDX", change([](Bytes& b) { std::copy_n("note_cuno", 9, b.begin() + 24); })},
        {"a key length out of range", "SALENOCU.NDX", change([](Bytes& b) { put16(b, 12, 101); })},
        {"a key kind that is not the expression's", "SALENOTE.NDX", change([](Bytes& b) { put16(b, 16, 0); })},
        {"a page count beyond the file", "SALENOCU.NDX", change([](Bytes& b) { put32(b, 4, get32(b, 4) + 5); })},
        {"a root page outside the file", "SALENOTE.NDX", change([](Bytes& b) { put32(b, 0, 0); })},
        {"keys per page not of the entry size", "SALENOCU.NDX", change([](Bytes& b) { put16(b, 14, 30); })},
    };
    for (const IndexDamage& c : cases) {
        SCOPED_TRACE(c.what);
        restore(*shop_, *sound_);
        c.make(*shop_, c.file);
        ASSERT_EQ(checktest::check_dir(shop_->path()).exit_code, 1) << "the check does not see the damage";

        const checktest::Reported repaired = repair_dir(shop_->path());
        EXPECT_EQ(repaired.exit_code, 0) << repaired.report;
        EXPECT_EQ(repaired.line(c.file).rfind(std::string(c.file) + "    rebuilt over 3000 records", 0), 0u)
            << repaired.report;
        EXPECT_NE(repaired.report.find("1 repaired"), std::string::npos) << repaired.report;
        EXPECT_EQ(shop_->read(c.file), run_bytes(c.file));
        EXPECT_TRUE(all_but(shop_->snapshot(), {c.file}) == all_but(*sound_, {c.file})) << "another file changed";

        const checktest::Reported checked = checktest::check_dir(shop_->path());
        EXPECT_EQ(checked.exit_code, 0) << checked.report;
        EXPECT_EQ(checked.line(c.file).rfind(std::string(c.file) + "    ok", 0), 0u) << checked.report;
    }
}

TEST_F(SampleShopRepair, ASoundShopIsLeftAsItIs) {
    struct stat before {}, after {};
    stat(shop_->file("SALENOTE.NDX").c_str(), &before);
    const checktest::Reported repaired = repair_dir(shop_->path());
    EXPECT_EQ(repaired.exit_code, 0) << repaired.report;
    EXPECT_EQ(repaired.report.find("rebuilt"), std::string::npos) << repaired.report;
    EXPECT_TRUE(shop_->snapshot() == *sound_);
    stat(shop_->file("SALENOTE.NDX").c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST_F(SampleShopRepair, ThePlanSaysWhatItWouldRebuildAndChangesNothing) {
    std::remove(shop_->file("SALENOCU.NDX").c_str());
    edit(*shop_, "SALENOTE.NDX", [](Bytes& b) { b.resize(300); });
    const Snapshot damaged = shop_->snapshot();
    const checktest::Reported planned = repair_dir(shop_->path(), true);
    EXPECT_EQ(planned.exit_code, 0) << planned.report;
    EXPECT_NE(planned.line("SALENOCU.NDX").find("missing; would be rebuilt over 3000 records"), std::string::npos)
        << planned.report;
    EXPECT_NE(planned.line("SALENOTE.NDX").find("; would be rebuilt over 3000 records"), std::string::npos)
        << planned.report;
    EXPECT_TRUE(shop_->snapshot() == damaged);
}

TEST_F(SampleShopRepair, TheProgramTellsTheRepairInJson) {
    std::remove(shop_->file("SALENOCU.NDX").c_str());
    testsupport::TempDir scratch;
    ASSERT_EQ(run_binary(std::string(DIVUVOD_CHECK) + " --repair --json " + shop_->path() + " >" + scratch.file("out")), 0);
    const Bytes printed = scratch.read("out");
    const std::string json(printed.begin(), printed.end());
    EXPECT_NE(json.find("{\"file\":\"SALENOCU.NDX\",\"kind\":\"index\",\"state\":\"repaired\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"repair\":\"rebuilt over 3000 records (was missing)\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"repaired\":1}"), std::string::npos) << json;  // the summary's count of the state
    EXPECT_NE(json.find("\"repair\":{\"planned\":false,\"rebuilt\":1,\"left\":0,\"refused\":null}"), std::string::npos) << json;
    EXPECT_EQ(shop_->read("SALENOCU.NDX"), run_bytes("SALENOCU.NDX"));
}

// A repair declines while the shop holds an unfinished run (the run that finishes it builds every
// index file afresh) or while another run holds the shop, and so does its plan: no file line says
// what it would rebuild, one line says why nothing is (or would be) repaired, and the JSON
// document's repair object says it too; nothing changes.
struct Declined {
    const char* what;
    bool unfinished;  // else: another run holds the shop
    bool plan;
    const char* line;  // the report's line on the shop as a whole, after "divuvod-check: "
};

class SampleShopRepairDeclined : public SampleShopRepair, public ::testing::WithParamInterface<Declined> {};

TEST_P(SampleShopRepairDeclined, SaysWhyNothingIsRepairedInTextAndJson) {
    const Declined& c = GetParam();
    std::remove(shop_->file("SALENOCU.NDX").c_str());  // what a repair would rebuild otherwise
    std::optional<testsupport::LockHolder> run;
    if (c.unfinished) {
        shop_->write("DIVUVOD.RUN", std::string("program=divuvod\nprocess=4242\nuser=clerk\n"
                                                "since=2026-12-22 10:30:15\nstate=started\n"));
    } else {
        shop_->write("DIVUVOD.LCK", std::string("program=divuvod\nprocess=4242\nuser=clerk\n"));
        run.emplace(shop_->file("DIVUVOD.LCK"), std::uint64_t{1} << 30, 1);
    }
    const Snapshot before = shop_->snapshot();
    const auto command = [&](bool json) {
        check::Progress quiet(nullptr);
        std::ostringstream out, err;
        std::vector<std::string> args{"--repair"};
        if (c.plan) args.push_back("--plan");
        if (json) args.push_back("--json");
        args.push_back(shop_->path());
        const int code = check::run_command(args, out, err, quiet);
        std::string report = out.str() + err.str();
        // The lines of the shop as a whole as one each, however the report wrapped them.
        for (std::size_t at; !json && (at = report.find("\n               ")) != std::string::npos;)
            report.replace(at, 16, " ");
        return checktest::Reported{code, report};
    };

    const checktest::Reported text = command(false);
    EXPECT_EQ(text.exit_code, 1) << text.report;
    EXPECT_NE(text.report.find(std::string("\ndivuvod-check: ") + c.line + "\n"), std::string::npos) << text.report;
    EXPECT_EQ(text.report.find("rebuil"), std::string::npos) << text.report;
    EXPECT_EQ(text.report.find("a repair would"), std::string::npos) << text.report;

    const checktest::Reported json_text = command(true);
    EXPECT_EQ(json_text.exit_code, 1) << json_text.report;
    const testsupport::JsonValue json = testsupport::parse_json(json_text.report);
    ASSERT_TRUE(json.has("repair")) << json_text.report;
    const testsupport::JsonValue& repair = json["repair"];
    EXPECT_EQ(repair.keys(), (std::vector<std::string>{"planned", "rebuilt", "left", "refused"}));
    EXPECT_EQ(repair["planned"].boolean, c.plan);
    EXPECT_EQ(repair["rebuilt"].number, 0);
    EXPECT_EQ(repair["left"].number, 0);
    const std::string why = std::string(c.line).substr(std::string(c.line).find(": ") + 2);
    EXPECT_EQ(repair["refused"].string, why);
    EXPECT_EQ(json["files"].array.empty(), !c.unfinished);
    for (const testsupport::JsonValue& f : json["files"].array) EXPECT_TRUE(f["repair"].is(testsupport::JsonValue::Type::Null));
    EXPECT_TRUE(shop_->snapshot() == before);
}

INSTANTIATE_TEST_SUITE_P(
    Shops, SampleShopRepairDeclined,
    ::testing::Values(
        Declined{"Unfinished", true, false, "nothing repaired: run divuvod again to finish the unfinished run"},
        Declined{"UnfinishedPlan", true, true, "nothing would be repaired: run divuvod again to finish the unfinished run"},
        Declined{"NotFree", false, false, "nothing repaired: the shop is not free"},
        Declined{"NotFreePlan", false, true, "nothing would be repaired: the shop is not free"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SampleShopRepair, ADamagedTablesIndexFilesAreLeftAsTheyAre) {
    edit(*shop_, "SALENOCU.NDX", [](Bytes& b) { b.resize(300); });
    edit(*shop_, "salenote.dbf", [](Bytes& b) { put32(b, 4, 999999); });
    const Snapshot damaged = shop_->snapshot();
    const checktest::Reported repaired = repair_dir(shop_->path());
    EXPECT_EQ(repaired.exit_code, 1) << repaired.report;
    EXPECT_NE(repaired.line("SALENOCU.NDX").find("left as it was because its table salenote.dbf is damaged: record count"),
              std::string::npos)
        << repaired.report;
    EXPECT_NE(repaired.report.find("damage remains"), std::string::npos) << repaired.report;
    EXPECT_TRUE(shop_->snapshot() == damaged);
}

// Another station holds the notes table: shared (a read lock on the share byte) or with a record
// locked; or it holds the old index file itself.
TEST_F(SampleShopRepair, AFileHeldByAnotherProcessIsPassedOverAndNamed) {
    const struct {
        const char* what;
        const char* held;
        std::uint64_t offset;
        short type;
        const char* said;
    } cases[] = {
        {"the table open shared", "salenote.dbf", platform::lock_ranges::share_byte, F_RDLCK,
         "left as it was because its table salenote.dbf is held by another program"},
        {"a record of the table locked", "salenote.dbf", platform::lock_ranges::record(3), F_WRLCK,
         "left as it was because its table salenote.dbf is held by another program"},
        {"the index file open shared", "SALENOCU.NDX", platform::lock_ranges::share_byte, F_RDLCK,
         "left as it was because it is held by another program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restore(*shop_, *sound_);
        edit(*shop_, "SALENOCU.NDX", [](Bytes& b) { b[entry_at(b, first_leaf(b), 0) + 8 + 7] ^= 0x80; });
        const Snapshot damaged = shop_->snapshot();
        testsupport::LockHolder other(shop_->file(c.held), c.offset, 1, c.type);
        ASSERT_TRUE(other.holding());
        const checktest::Reported repaired = repair_dir(shop_->path());
        EXPECT_EQ(repaired.exit_code, 1) << repaired.report;
        EXPECT_NE(repaired.line("SALENOCU.NDX").find(c.said), std::string::npos) << repaired.report;
        EXPECT_TRUE(shop_->snapshot() == damaged);
        const checktest::Reported planned = repair_dir(shop_->path(), true);
        EXPECT_EQ(planned.exit_code, 1) << planned.report;
        EXPECT_NE(planned.line("SALENOCU.NDX").find(std::string("would be ") + c.said), std::string::npos) << planned.report;
        other.release();
        EXPECT_EQ(repair_dir(shop_->path()).exit_code, 0);
        EXPECT_EQ(shop_->read("SALENOCU.NDX"), run_bytes("SALENOCU.NDX"));
    }
}

// Another program that merely has the notes table open, with no lock at all: the repair's exclusive
// hold is refused, and the line says so (where other programs' opens can be seen at all).
TEST_F(SampleShopRepair, ATableOpenInAnotherProgramIsPassedOverAndNamed) {
    edit(*shop_, "SALENOCU.NDX", [](Bytes& b) { b.resize(300); });
    const Snapshot damaged = shop_->snapshot();
    const std::string path = shop_->file("salenote.dbf");
    testsupport::OtherProcess other([&] { return open(path.c_str(), O_RDONLY) >= 0; });
    ASSERT_TRUE(other.holding());
    const checktest::Reported repaired = repair_dir(shop_->path());
    if (repaired.report.find("cannot see other programs' opens") != std::string::npos)
        GTEST_SKIP() << "this platform cannot see other programs' opens here";
    EXPECT_EQ(repaired.exit_code, 1) << repaired.report;
    EXPECT_NE(repaired.line("SALENOCU.NDX").find("left as it was because its table salenote.dbf is open in another program"),
              std::string::npos)
        << repaired.report;
    EXPECT_TRUE(shop_->snapshot() == damaged);
}

// The repair through a fault-injecting file service in front of the shop directory.
checktest::Reported repair_through(const std::string& dir, const std::function<void(testsupport::FaultyFiles&)>& arm) {
    platform::FileSystem files(dir);
    testsupport::FaultyFiles faulty(files);
    arm(faulty);
    check::Progress quiet(nullptr);
    check::ShopFindings shop = check::check_shop(files, quiet);
    check::repair_shop(files, faulty, shop, quiet, false);
    std::ostringstream out;
    const int code = check::report_check(shop, false, out);
    return {code, out.str()};
}

TEST_F(SampleShopRepair, AFailureOnTheWayLeavesTheOldFileAndNoTemporary) {
    const struct {
        const char* what;
        testsupport::FileOp op;
        int nth;
        int error;
        const char* name;
        const char* said;
    } cases[] = {
        {"a full disk", testsupport::FileOp::Write, 1, ENOSPC, ".REPAIR",
         "left as it was because the new file could not be written whole: disk full"},
        {"a failed sync", testsupport::FileOp::Sync, 1, EIO, "", "left as it was because the new file could not be synced"},
        {"a failed rename", testsupport::FileOp::Rename, 1, EIO, "",
         "left as it was because the new file could not be renamed over it"},
        {"a failed read of the table", testsupport::FileOp::Read, 4, EIO, "SALENOTE.DBF",
         "left as it was because its table cannot be read: read error SALENOTE.DBF (31)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restore(*shop_, *sound_);
        edit(*shop_, "SALENOCU.NDX", [](Bytes& b) { b.resize(300); });
        const Snapshot damaged = shop_->snapshot();
        const checktest::Reported repaired =
            repair_through(shop_->path(), [&](testsupport::FaultyFiles& f) { f.fail(c.op, c.nth, c.error, c.name); });
        EXPECT_EQ(repaired.exit_code, 1) << repaired.report;
        EXPECT_NE(repaired.line("SALENOCU.NDX").find(c.said), std::string::npos) << repaired.report;
        EXPECT_TRUE(shop_->snapshot() == damaged) << "a file changed or a temporary was left";
    }
}

// A repair of two index files of the notes table (one cut short, one missing) in a child process
// that a signal ends at the n-th call through the file service, for every n until the repair gets
// through: each index file is the old one (or still missing) or the whole new one; the next repair
// makes the shop sound and leaves no temporary. Ended by SIGTERM, the child removes its temporary
// itself.
TEST_F(SampleShopRepair, ARepairEndedAtAnyCallLeavesTheOldOrTheNewFile) {
    std::remove(shop_->file("SALENOCU.NDX").c_str());
    edit(*shop_, "SALENOTE.NDX", [](Bytes& b) { b.resize(b.size() / 3 / page * page); });
    const Snapshot damaged = shop_->snapshot();
    const Bytes old_notes = shop_->read("SALENOTE.NDX");
    for (const int signal : {SIGKILL, SIGTERM}) {
        bool got_through = false;
        int n = 1;
        for (; n < 200 && !got_through; ++n) {
            SCOPED_TRACE("signal " + std::to_string(signal) + " at call " + std::to_string(n));
            restore(*shop_, damaged);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                int calls = 0;
                const checktest::Reported r = repair_through(shop_->path(), [&](testsupport::FaultyFiles& f) {
                    f.on_call = [&, signal](testsupport::FileOp, const std::string&) {
                        if (++calls == n) raise(signal);
                    };
                });
                _exit(r.exit_code);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            got_through = WIFEXITED(status);
            if (got_through) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
            } else {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
            }
            const Bytes notes = shop_->read("SALENOTE.NDX");
            EXPECT_TRUE(notes == old_notes || notes == run_bytes("SALENOTE.NDX"));
            if (shop_->has("SALENOCU.NDX")) {
                EXPECT_EQ(shop_->read("SALENOCU.NDX"), run_bytes("SALENOCU.NDX"));
            }
            const std::vector<std::string> notes_files{"SALENOTE.NDX", "SALENOCU.NDX", "SALENOTE.NDX.REPAIR",
                                                       "SALENOCU.NDX.REPAIR"};
            EXPECT_TRUE(all_but(shop_->snapshot(), notes_files) == all_but(damaged, notes_files));
            if (signal != SIGKILL || got_through) {
                EXPECT_FALSE(temporaries_left(*shop_));
            }

            const checktest::Reported next = repair_dir(shop_->path());
            EXPECT_EQ(next.exit_code, 0) << next.report;
            EXPECT_EQ(shop_->read("SALENOTE.NDX"), run_bytes("SALENOTE.NDX"));
            EXPECT_EQ(shop_->read("SALENOCU.NDX"), run_bytes("SALENOCU.NDX"));
            EXPECT_FALSE(temporaries_left(*shop_));
            EXPECT_EQ(checktest::check_dir(shop_->path()).exit_code, 0);
        }
        EXPECT_TRUE(got_through);
        // Both files read, built, written, synced and renamed: many calls, each a place to end.
        EXPECT_GT(n, 10);
    }
}

// A temporary that a repair killed on the way left behind goes with the next repair of its table,
// even when no index file of the table needs rebuilding.
TEST_F(SampleShopRepair, ATemporaryLeftByAnEarlierRepairIsRemoved) {
    shop_->write("SALENOTE.NDX.REPAIR", Bytes(1000, 0x55));
    const checktest::Reported repaired = repair_dir(shop_->path());
    EXPECT_EQ(repaired.exit_code, 0) << repaired.report;
    EXPECT_TRUE(shop_->snapshot() == *sound_);
}

// Something other than a file stands under the temporary's name: it is not touched, and the index
// file is left as it was.
TEST_F(SampleShopRepair, ATemporaryThatCannotBeCreatedLeavesTheOldFile) {
    edit(*shop_, "SALENOCU.NDX", [](Bytes& b) { b.resize(300); });
    const Snapshot damaged = shop_->snapshot();
    ASSERT_EQ(mkdir(shop_->file("SALENOCU.NDX.REPAIR").c_str(), 0755), 0);
    const checktest::Reported repaired = repair_dir(shop_->path());
    EXPECT_EQ(repaired.exit_code, 1) << repaired.report;
    EXPECT_NE(repaired.line("SALENOCU.NDX")
                  .find("left as it was because its temporary SALENOCU.NDX.REPAIR is not a regular file"),
              std::string::npos)
        << repaired.report;
    struct stat st {};
    EXPECT_TRUE(stat(shop_->file("SALENOCU.NDX.REPAIR").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    rmdir(shop_->file("SALENOCU.NDX.REPAIR").c_str());
    EXPECT_TRUE(shop_->snapshot() == damaged);
}

// The fixture shop after a complete run, its files written by the tests' own builders: a missing
// index file, one of 0 bytes and a damaged empty one come back as the test itself writes them.
TEST(FixtureShopRepair, RebuiltFilesHoldTheBytesTheTestsOwnBuilderGives) {
    testsupport::Headless h;
    testsupport::FixtureShop shop(h.dir);
    checktest::complete_run(h);
    std::remove(h.dir.file("SALENOTE.NDX").c_str());
    h.dir.write("SALENOCU.NDX", Bytes{});
    edit(h.dir, "custid.ndx", [](Bytes& b) { put32(b, 4, 7); });
    const Snapshot before = h.dir.snapshot();

    const checktest::Reported repaired = repair_dir(h.dir.path());
    EXPECT_EQ(repaired.exit_code, 0) << repaired.report;
    const testsupport::FixtureTable& notes = shop.table("salenote.dbf");
    EXPECT_EQ(h.dir.read("SALENOTE.NDX"), notes.indexes[0].bytes());
    EXPECT_EQ(h.dir.read("SALENOCU.NDX"), notes.indexes[1].bytes());
    EXPECT_NE(repaired.line("SALENOTE.NDX").find("rebuilt over 5 records (was missing)"), std::string::npos)
        << repaired.report;
    const testsupport::FixtureTable& customers = shop.table("customer.dbf");
    for (const testsupport::FixtureIndex& index : customers.indexes)
        if (index.file == "custid.ndx") {
            EXPECT_EQ(h.dir.read("custid.ndx"), index.bytes());
        }
    EXPECT_NE(repaired.line("custid.ndx").find("rebuilt over 0 records (was page 0: page count 7"), std::string::npos)
        << repaired.report;
    const std::vector<std::string> rebuilt{"SALENOTE.NDX", "SALENOCU.NDX", "custid.ndx"};
    EXPECT_TRUE(all_but(h.dir.snapshot(), rebuilt) == all_but(before, rebuilt));
    EXPECT_EQ(checktest::check_dir(h.dir.path()).exit_code, 0);
}

// A table without the field that the key expression names: its index file cannot be built, and the
// old one is left.
TEST(FixtureShopRepair, AKeyExpressionTheTableCannotGiveLeavesTheOldFile) {
    testsupport::Headless h;
    testsupport::FixtureShop shop(h.dir);
    checktest::complete_run(h);
    // The second field descriptor's name, NOTE_CUNO, made NOTE_CUNX.
    edit(h.dir, "salenote.dbf", [](Bytes& b) { b[32 + 32 + 8] = 'X'; });
    const Snapshot before = h.dir.snapshot();
    const checktest::Reported repaired = repair_dir(h.dir.path());
    EXPECT_EQ(repaired.exit_code, 1) << repaired.report;
    EXPECT_NE(repaired.line("SALENOCU.NDX")
                  .find("left as it was because its key expression \"note_cuno\" cannot be built on the table"),
              std::string::npos)
        << repaired.report;
    EXPECT_TRUE(h.dir.snapshot() == before);
}

// The name of a table's field descriptor, found by the test among the descriptors, changed.
void rename_field(Bytes& dbf, const std::string& field, const std::string& renamed) {
    for (std::size_t at = 32; at + 32 <= dbf.size() && dbf[at] != 0x0D; at += 32)
        if (std::string(reinterpret_cast<const char*>(&dbf[at])) == field) {
            std::fill(dbf.begin() + static_cast<std::ptrdiff_t>(at), dbf.begin() + static_cast<std::ptrdiff_t>(at + 11), 0);
            std::copy(renamed.begin(), renamed.end(), dbf.begin() + static_cast<std::ptrdiff_t>(at));
            return;
        }
    throw std::logic_error("no field " + field);
}

// A field renamed so that index keys no longer compile on the table: the repair's plan, in text
// and JSON, leaves the same files with the same reason as the repair, which changes nothing.
TEST(FixtureShopRepair, ThePlanLeavesAFileWhoseKeyTheTableCannotGiveAsTheRepairDoes) {
    struct Case {
        const char* table;
        const char* field;
        std::vector<std::pair<std::string, std::string>> left;  // file, its key expression
        const char* error;
    };
    const Case cases[] = {
        {"SALES.DBF", "SOLD_TONO",
         {{"SALECUST.NDX", "UPPE(sold_to)+STR(sold_tono,5)+UPPE(prod_code)"},
          {"SALEPROD.NDX", "UPPE(prod_code)+UPPE(sold_to)+STR(sold_tono,5)"}},
         "undefined identifier (in index key)"},
        {"RECEIVE.DBF", "DATE", {{"RECEDATE.NDX", "date"}}, "undefined identifier (in index key)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        testsupport::Headless h;
        testsupport::FixtureShop shop(h.dir);
        checktest::complete_run(h);
        edit(h.dir, c.table, [&](Bytes& b) { rename_field(b, c.field, "RENAMED"); });
        const Snapshot before = h.dir.snapshot();

        const checktest::Reported planned = repair_dir(h.dir.path(), true);
        testsupport::TempDir scratch;
        ASSERT_EQ(run_binary(std::string(DIVUVOD_CHECK) + " --repair --plan --json " + h.dir.path() + " >" +
                             scratch.file("out")),
                  1);
        const Bytes printed = scratch.read("out");
        const testsupport::JsonValue json = testsupport::parse_json(std::string(printed.begin(), printed.end()));
        const checktest::Reported repaired = repair_dir(h.dir.path());
        EXPECT_EQ(planned.exit_code, 1) << planned.report;
        EXPECT_EQ(repaired.exit_code, 1) << repaired.report;
        const std::string tally = "a repair would rebuild 0 index files and leave " + std::to_string(c.left.size()) + " as they are;";
        EXPECT_NE(planned.report.find(tally), std::string::npos) << planned.report;
        EXPECT_EQ(json["repair"]["rebuilt"].number, 0);
        EXPECT_EQ(json["repair"]["left"].number, static_cast<double>(c.left.size()));
        for (const auto& [file, expression] : c.left) {
            const std::string why = "as it was because its key expression \"" + expression +
                                    "\" cannot be built on the table: " + c.error;
            EXPECT_NE(planned.line(file).find("; would be left " + why), std::string::npos) << planned.report;
            EXPECT_NE(repaired.line(file).find("; left " + why), std::string::npos) << repaired.report;
            bool found = false;
            for (const testsupport::JsonValue& f : json["files"].array)
                if (f["file"].string == file) {
                    found = true;
                    EXPECT_EQ(f["repair"].string, "would be left " + why);
                }
            EXPECT_TRUE(found) << file;
        }
        EXPECT_TRUE(h.dir.snapshot() == before);
    }
}

// FILE4 names SERICODE, which the serial table's build replaces later in the run: the file is the
// serial table's (numeric keys here), and the repair does not rebuild it from the inventory table.
TEST(FixtureShopRepair, AFileTheRunBuildsAgainForALaterTableIsLeftToThatTable) {
    testsupport::Headless h;
    testsupport::ShopOptions options;
    options.inventory_code_index = "SERICODE";
    options.numeric_serial_code = true;
    testsupport::FixtureShop shop(h.dir, options);
    checktest::complete_run(h);
    const Snapshot before = h.dir.snapshot();
    const checktest::Reported repaired = repair_dir(h.dir.path());
    EXPECT_EQ(repaired.exit_code, 1) << repaired.report;
    EXPECT_NE(repaired.line("SERICODE.NDX").find("left as it was because the run builds the same file again, for SERIAL.DBF"),
              std::string::npos)
        << repaired.report;
    EXPECT_TRUE(h.dir.snapshot() == before);
}

// An index file whose name comes from a settings variable that is missing cannot be rebuilt.
TEST(FixtureShopRepair, AnIndexFileWithoutANameIsLeftAndSaysWhy) {
    testsupport::Headless h;
    testsupport::FixtureShop shop(h.dir);
    checktest::complete_run(h);
    h.dir.write("S-DEFINE.DAT", shop.settings_without("FILE8"));
    const Snapshot before = h.dir.snapshot();
    const checktest::Reported repaired = repair_dir(h.dir.path());
    EXPECT_EQ(repaired.exit_code, 1) << repaired.report;
    EXPECT_NE(repaired.report.find("left as it was because its name comes from a settings variable that is missing"),
              std::string::npos)
        << repaired.report;
    EXPECT_TRUE(h.dir.snapshot() == before);
}

}  // namespace
