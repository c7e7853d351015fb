// The plan of a run on the fixture shop with one table held by another program and one missing:
// each file's line tells what the run then does, and the run does just that to the held table.
#include <gtest/gtest.h>
#include <fcntl.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "check/plan.h"
#include "check/progress.h"
#include "check/report.h"
#include "check_reports.h"
#include "console/keyboard.h"
#include "run/program.h"
#include "support/fixture_shop.h"
#include "support/headless.h"
#include "support/lock_holder.h"

namespace {

constexpr std::uint64_t share_byte = std::uint64_t{1} << 62;

class HeldTablePlan : public testing::TestWithParam<short> {};

TEST_P(HeldTablePlan, TellsWhatTheRunDoesToEachFile) {
    testsupport::Headless h;
    testsupport::FixtureShop shop(h.dir);
    const testsupport::FixtureTable& vendor = shop.table("VENDOR.DBF");
    testsupport::LockHolder other(h.dir.file(vendor.file), share_byte, 1, GetParam());

    const checktest::Reported plan = checktest::plan_of(h.dir.path());
    // A table the run is meant to empty and would leave as it is: no all-clear.
    EXPECT_EQ(plan.exit_code, 1) << plan.report;
    EXPECT_EQ(plan.line(vendor.file), vendor.file + std::string(14 - vendor.file.size(), ' ') +
                                          "  passed over: held by another program; the run leaves it as it is")
        << plan.report;
    EXPECT_NE(plan.line("SALES.DBF").find("emptied: its 2 records erased"), std::string::npos) << plan.report;
    EXPECT_NE(plan.line("SALENOTE.NDX").find("rebuilt over 5 records"), std::string::npos) << plan.report;
    EXPECT_NE(plan.line("SALEHIST.DBF").find("an empty table with the fields of SALES.DBF"), std::string::npos)
        << plan.report;

    // The run does what the plan said: the held table keeps every byte.
    const std::vector<std::uint8_t> held_before = h.dir.read(vendor.file);
    checktest::complete_run(h);
    EXPECT_EQ(h.dir.read(vendor.file), held_before);
    EXPECT_EQ(h.dir.read("SALES.DBF").size(), std::size_t{shop.table("SALES.DBF").dbf.natural_header_length()} + 1);
}

INSTANTIATE_TEST_SUITE_P(ExclusiveOrShared, HeldTablePlan, testing::Values(short{F_WRLCK}, short{F_RDLCK}));

TEST(MissingTablePlan, TheRunStopsThereWithAnOpenError) {
    testsupport::TempDir dir;
    testsupport::FixtureShop shop(dir);
    std::remove(dir.file("SERIAL.DBF").c_str());

    const checktest::Reported plan = checktest::plan_of(dir.path());
    EXPECT_EQ(plan.exit_code, 1) << plan.report;
    EXPECT_EQ(plan.line("SERIAL.DBF"),
              "SERIAL.DBF      missing: the run stops here, showing \"Proc DIVUVOD line 118, open error SERIAL.DBF (2)\"")
        << plan.report;
    // Nothing after the stop is reached, and the counters file, rewritten only at the end, stays.
    EXPECT_NE(plan.line("SERICODE.NDX").find("not reached: the run stops at SERIAL.DBF first"), std::string::npos)
        << plan.report;
    EXPECT_NE(plan.line("ADJUST.DBF").find("not reached: the run stops at SERIAL.DBF first"), std::string::npos)
        << plan.report;
    EXPECT_NE(plan.line("CP.DAT").find("kept as it is: the run stops at SERIAL.DBF"), std::string::npos) << plan.report;
    EXPECT_NE(plan.line("INVENT.DBF").find("emptied"), std::string::npos) << plan.report;
    EXPECT_NE(plan.report.find("divuvod-check: a run stops at line 118 (SERIAL.DBF): "), std::string::npos) << plan.report;
}

}  // namespace

// The summary counts every record a run erases, the replaced table's with the emptied tables':
// in the sample shop 35 records in the eleven emptied tables (INVENT 6, SALES 6, RECEIVE 3,
// YEARLY 2, UPSCOD 2, MSALES 3, SERIAL 2, CUSTOMER 5, VENDOR 2, CREDIT 2, ADJUST 2) and the 2 of
// SALETEMP, which the run replaces by an empty table.
TEST(SampleShopPlan, TheSummaryCountsTheRecordsOfTheReplacedTable) {
    testsupport::TempDir dir;
    ASSERT_EQ(std::system((std::string(DIVUVOD_SAMPLESHOP) + " " + dir.path() + " >/dev/null").c_str()), 0);
    const checktest::Reported plan = checktest::plan_of(dir.path());
    EXPECT_EQ(plan.exit_code, 0) << plan.report;
    EXPECT_NE(plan.line("SALETEMP.DBF").find("(its 2 records erased)"), std::string::npos) << plan.report;
    const std::string summary = plan.report.substr(plan.report.rfind("divuvod-check: "));
    EXPECT_EQ(summary, "divuvod-check: a run completes: 37 records erased, 11 tables emptied, 1 replaced\n");
}
