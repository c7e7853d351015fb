// The plan of a run where another program merely has a table open, and where the program cannot
// see other programs' opens at all: each file's line says so, and the run does what it says.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "check_reports.h"
#include "support/fixture_shop.h"
#include "support/headless.h"
#include "support/ordinary_user.h"
#include "support/other_process.h"

namespace {

std::string padded(const std::string& file) { return file + std::string(14 - file.size(), ' ') + "  "; }

TEST(OpenElsewherePlan, TheTableIsPassedOverAsOpenInAnotherProgram) {
    testsupport::Headless h;
    testsupport::FixtureShop shop(h.dir);
    const testsupport::FixtureTable& vendor = shop.table("VENDOR.DBF");
    const std::string path = h.dir.file(vendor.file);
    testsupport::OtherProcess other([&] { return ::open(path.c_str(), O_RDONLY) >= 0; });
    ASSERT_TRUE(other.holding());

    const checktest::Reported plan = checktest::plan_of(h.dir.path());
    EXPECT_EQ(plan.exit_code, 1) << plan.report;  // a table passed over
    EXPECT_EQ(plan.line(vendor.file), padded(vendor.file) + "passed over: open in another program; the run leaves it as it is")
        << plan.report;
    EXPECT_EQ(plan.line("VENDNO.NDX"), padded("VENDNO.NDX") + "passed over: its table is passed over") << plan.report;
    EXPECT_EQ(plan.report.find("cannot see other programs' opens"), std::string::npos) << plan.report;

    const std::vector<std::uint8_t> before = h.dir.read(vendor.file);
    checktest::complete_run(h);
    EXPECT_EQ(h.dir.read(vendor.file), before);
}

// Run by a user who owns none of the shop's files (though they are open to it for writing) and lacks
// CAP_LEASE, the plan names every file whose other opens it cannot see.
TEST(OpensUnseenPlan, EachFileOfAnotherOwnerIsNamed) {
    if (geteuid() != 0) GTEST_SKIP() << "planning as another user needs root";
    testsupport::TempDir dir;
    testsupport::FixtureShop shop(dir);
    chmod(dir.path().c_str(), 0777);
    for (const auto& [name, bytes] : dir.snapshot()) chmod(dir.file(name).c_str(), 0666);
    const std::string report = testsupport::as_ordinary_user([&] { return checktest::plan_of(dir.path()).report; });

    const std::string unseen = " (cannot see other programs' opens: not the owner of the file)";
    EXPECT_EQ(checktest::line_of(report, shop.table("VENDOR.DBF").file),
              padded(shop.table("VENDOR.DBF").file) + "emptied: its 1 record erased" + unseen)
        << report;
    EXPECT_EQ(checktest::line_of(report, "salenote.dbf"), padded("salenote.dbf") + "kept: its 5 records stay" + unseen)
        << report;
    EXPECT_EQ(checktest::line_of(report, "SALENOTE.NDX"), padded("SALENOTE.NDX") + "rebuilt over 5 records" + unseen)
        << report;
}

}  // namespace
