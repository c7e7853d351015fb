// What the check does with a file it cannot or must not read as a file: something other than a
// regular file under a file's name is damage, found without waiting (each run under a timeout);
// an index file that claims millions of pages is walked within a small memory limit; a file the
// user may not read, and a directory that cannot be listed, leave the check undone (exit 2) with
// that reason, tried as an ordinary user; a file another program holds is checked when it can be
// and its line says so; a temporary file left by a stopped save of the counters is named.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "check/command.h"
#include "check_reports.h"
#include "support/fixture_shop.h"
#include "support/headless.h"
#include "support/index_bytes.h"
#include "support/le_bytes.h"
#include "support/lock_holder.h"
#include "support/ordinary_user.h"

namespace {

constexpr std::uint64_t share_byte = std::uint64_t{1} << 62;
constexpr std::uint64_t record_lock_base = 1000000000;

struct Ran {
    int exit_code;  // 124 when the timeout ended it
    std::string output;
    std::string line(const std::string& file) const { return checktest::line_of(output, file); }
};

// The checker program on the directory, under a timeout, its standard output and error kept.
Ran run_check(const std::string& dir, const std::string& options = "", const std::string& limits = "") {
    testsupport::TempDir out;
    const std::string command = limits + "timeout 30 " + DIVUVOD_CHECK + " " + options + " " + dir + " >" +
                                out.file("out") + " 2>/dev/null";
    const int status = std::system(("sh -c '" + command + "'").c_str());
    const std::vector<std::uint8_t> bytes = out.read("out");
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(bytes.begin(), bytes.end())};
}

void replace_with(const testsupport::TempDir& dir, const std::string& name, const std::function<void(const std::string&)>& make) {
    std::remove(dir.file(name).c_str());
    make(dir.file(name));
}

TEST(FileKinds, WhatIsNoRegularFileIsDamageFoundWithoutWaiting) {
    const struct {
        const char* file;
        std::function<void(const std::string&)> make;
        const char* named;
    } cases[] = {
        {"SALES.DBF", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "not a regular file: a FIFO"},
        {"SALENOTE.NDX", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "not a regular file: a FIFO"},
        // The run passes over a notes table that is no regular file; the check names what stands there.
        {"salenote.dbf", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "not a regular file: a FIFO"},
        {"customer.dbf", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }, "not a regular file: a directory"},
        {"SERIAL.DBF", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
         "a link that leads outside the shop"},
        {"CREDIT.DBF",
         [](const std::string& p) {
             ASSERT_EQ(mkfifo((p + ".FIFO").c_str(), 0644), 0);
             ASSERT_EQ(symlink("CREDIT.DBF.FIFO", p.c_str()), 0);
         },
         "not a regular file: a FIFO"},
        {"VENDOR.NDX",
         [](const std::string& p) {
             const int s = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             ASSERT_LT(p.size(), sizeof address.sun_path);
             p.copy(address.sun_path, p.size());
             ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             close(s);
         },
         "not a regular file: a socket"},
    };
    for (const auto& c : cases) {
        testsupport::Headless h;
        testsupport::FixtureShop shop(h.dir);
        checktest::complete_run(h);
        replace_with(h.dir, c.file, c.make);
        const Ran ran = run_check(h.dir.path());
        EXPECT_EQ(ran.exit_code, 1) << c.file << "\n" << ran.output;
        EXPECT_EQ(ran.line(c.file), c.file + std::string(14 - std::string(c.file).size(), ' ') + "  DAMAGED: " + c.named)
            << ran.output;
        const Ran json = run_check(h.dir.path(), "--json");
        EXPECT_EQ(json.exit_code, 1) << c.file;
        EXPECT_NE(json.output.find("\"text\":\"" + std::string(c.named) + "\""), std::string::npos) << json.output;
    }
}

// The check could not be made: exit status 2, as for a missing S-DEFINE.DAT, though the line
// names the damage.
TEST(FileKinds, AFifoForTheSettingsFileStopsTheCheckAsDamage) {
    testsupport::TempDir dir;
    testsupport::FixtureShop shop(dir);
    replace_with(dir, "S-DEFINE.DAT", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); });
    const Ran ran = run_check(dir.path());
    EXPECT_EQ(ran.exit_code, 2) << ran.output;
    EXPECT_EQ(ran.output,
              "S-DEFINE.DAT    DAMAGED: not a regular file: a FIFO\n"
              "divuvod-check: could not check: S-DEFINE.DAT, which names the shop's tables, is not a regular file: "
              "a FIFO\n");
    const Ran json = run_check(dir.path(), "--json");
    EXPECT_EQ(json.exit_code, 2);
    EXPECT_NE(json.output.find("\"exit\":2,"), std::string::npos) << json.output;
}

// Page 0 of an index of the notes table that counts 4,194,304 pages: the file 2 GiB long and
// sparse (every page but page 0 zero, so the root is an empty leaf), or only its first two pages.
TEST(FileKinds, AnIndexClaimingMillionsOfPagesIsCheckedInLittleMemory) {
    testsupport::TempDir dir;
    testsupport::FixtureShop shop(dir);
    std::vector<std::uint8_t> index = testsupport::single_leaf_index("note_invo", 6, false, {});
    const std::uint32_t pages = 4194304;
    testsupport::put32(index, 4, pages);
    dir.write("SALENOTE.NDX", index);
    ASSERT_EQ(truncate(dir.file("SALENOTE.NDX").c_str(), off_t{pages} * 512), 0);
    // 200 MB of address space; a sanitizer's shadow memory alone needs more, so there the run is
    // only timed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::string limit;
#else
    const std::string limit = "ulimit -v 200000; ";
#endif
    Ran ran = run_check(dir.path(), "", limit);
    EXPECT_EQ(ran.exit_code, 1) << ran.output;
    EXPECT_NE(ran.line("SALENOTE.NDX").find("DAMAGED: record 1 missing from the index"), std::string::npos) << ran.output;
    ran = run_check(dir.path(), "--json", limit);
    EXPECT_NE(ran.output.find("\"pages\":4194304,\"keys\":0"), std::string::npos) << ran.output;
    EXPECT_NE(ran.output.find("\"text\":\"4194302 pages not reached from the root, kept\""), std::string::npos);

    ASSERT_EQ(truncate(dir.file("SALENOTE.NDX").c_str(), 1024), 0);
    ran = run_check(dir.path(), "", limit);
    EXPECT_NE(ran.line("SALENOTE.NDX").find("DAMAGED: page 0: page count 4194304 at offset 4, the file holds 2 whole pages"),
              std::string::npos)
        << ran.output;
}

std::string checked_text(const std::string& dir) {
    const checktest::Reported r = checktest::check_dir(dir);
    return "exit " + std::to_string(r.exit_code) + "\n" + r.report;
}

TEST(Permissions, AFileThatMayNotBeReadIsNotCheckedAndSaysWhy) {
    testsupport::Headless h;
    testsupport::FixtureShop shop(h.dir);
    checktest::complete_run(h);
    chmod(h.dir.path().c_str(), 0755);
    for (const char* file : {"CP.DAT", "salenote.dbf", "SALENOCU.NDX"}) chmod(h.dir.file(file).c_str(), 0);
    const std::string text = testsupport::as_ordinary_user([&] { return checked_text(h.dir.path()); });
    EXPECT_EQ(text.substr(0, 7), "exit 2\n") << text;
    for (const char* file : {"CP.DAT", "salenote.dbf", "SALENOCU.NDX"})
        EXPECT_EQ(checktest::line_of(text, file),
                  file + std::string(14 - std::string(file).size(), ' ') + "  cannot be read: permission denied; not checked")
            << text;
    // The index of a table that could not be read is walked without it.
    EXPECT_NE(checktest::line_of(text, "SALENOTE.NDX").find("ok (2 pages, 5 keys; not matched against its table)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(", 3 not checked;"), std::string::npos) << text;

    chmod(h.dir.file("S-DEFINE.DAT").c_str(), 0);
    const std::string no_settings = testsupport::as_ordinary_user([&] { return checked_text(h.dir.path()); });
    EXPECT_EQ(no_settings,
              "exit 2\ndivuvod-check: could not check: S-DEFINE.DAT, which names the shop's tables, cannot be read: "
              "permission denied\n");
}

TEST(Permissions, ADirectoryThatCannotBeListedIsNotChecked) {
    testsupport::TempDir dir;
    testsupport::FixtureShop shop(dir);
    chmod(dir.path().c_str(), 0311);  // entered, not listed
    const std::string text = testsupport::as_ordinary_user([&] { return checked_text(dir.path()); });
    EXPECT_EQ(text, "exit 2\ndivuvod-check: could not check: " + dir.path() + " cannot be listed: permission denied\n");
    const std::string json = testsupport::as_ordinary_user([&] {
        std::ostringstream out, err;
        check::Progress quiet(nullptr);
        const int code = check::run_command({"--plan", "--json", dir.path()}, out, err, quiet);
        return std::to_string(code) + " " + out.str();
    });
    EXPECT_EQ(json.substr(0, 2), "2 ") << json;
    EXPECT_NE(json.find("\"error\":\"" + dir.path() + " cannot be listed: permission denied\""), std::string::npos) << json;
    chmod(dir.path().c_str(), 0700);
}

class HeldFile : public testing::Test {
protected:
    void SetUp() override { checktest::complete_run(h); }
    testsupport::Headless h;
    testsupport::FixtureShop shop{h.dir};
};

TEST_F(HeldFile, HeldExclusiveItIsNotChecked) {
    testsupport::LockHolder other(h.dir.file("VENDOR.DBF"), share_byte, 1, F_WRLCK);
    const checktest::Reported checked = checktest::check_dir(h.dir.path());
    EXPECT_EQ(checked.exit_code, 2) << checked.report;
    EXPECT_EQ(checked.line("VENDOR.DBF"), "VENDOR.DBF      held by another program; not checked") << checked.report;
}

TEST_F(HeldFile, SharedOrLockedInARecordItIsCheckedAndItsLineSaysSo) {
    const std::pair<std::uint64_t, short> holds[] = {{share_byte, F_RDLCK}, {record_lock_base + 1, F_WRLCK}};
    for (const auto& [offset, type] : holds) {
        testsupport::LockHolder other(h.dir.file("VENDOR.DBF"), offset, 1, type);
        const checktest::Reported checked = checktest::check_dir(h.dir.path());
        EXPECT_EQ(checked.exit_code, 0) << checked.report;
        EXPECT_EQ(checked.line("VENDOR.DBF"), "VENDOR.DBF      held by another program: checked, ok (0 records)")
            << checked.report;
        EXPECT_NE(checked.report.find("1 held or open elsewhere; all sound"), std::string::npos) << checked.report;
    }
}

TEST_F(HeldFile, AStrayTemporaryFileOfTheCountersIsNamed) {
    h.dir.write("DIVUVOD.$$$", std::string("\x1A"));
    const checktest::Reported checked = checktest::check_dir(h.dir.path());
    EXPECT_EQ(checked.exit_code, 0) << checked.report;
    EXPECT_EQ(checked.line("DIVUVOD.$$$"),
              "DIVUVOD.$$$     not used (left by a run that stopped while saving the counters)")
        << checked.report;
}

}  // namespace
