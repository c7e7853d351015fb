// The re-initialisation sequence on a fixture shop: every file it leaves, the checklist, the work
// areas at its end, and the line number and file name of each open and build as its failure
// shows them.
#include "run/sequence.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "core/value.h"
#include "data/memory_file.h"
#include "data/table_ops.h"
#include "data/work_areas.h"
#include "support/fixture_shop.h"
#include "support/headless.h"
#include "support/interrupt_hook.h"
#include "support/variables.h"

namespace {

using core::Value;
using testsupport::FixtureShop;
using testsupport::ShopOptions;

// The settings file of the shop restored, and QOR as the start-up decides it.
void set_settings(core::Runtime& rt, bool qor) {
    data::restore_memory_file_replacing(rt, Value::character("S-DEFINE.DAT"));
    rt.memory.assign("QOR", Value::boolean(qor));
}

// A row of 80 characters with the texts at their columns.
std::string screen_row(std::initializer_list<std::pair<int, std::string>> texts) {
    std::string row(80, ' ');
    for (const auto& [col, text] : texts) row.replace(col, text.size(), text);
    return row;
}

std::string open_error_row(const std::string& message) { return screen_row({{0, message}, {65, "Retry? (Y/N)"}}); }

const char* const labels[] = {"Initialize Inventory Records", "Initialize Sales Records",
                              "Initialize Monthly Sales Record", "Initialize Customers Record",
                              "Initialize Return/Credit Record"};

// The checklist with the markers of the first `markers` groups.
void expect_checklist(const testsupport::Headless& h, int markers) {
    for (int g = 0; g < 5; ++g) {
        const std::string marker = g < markers ? "\x10" : " ";
        EXPECT_EQ(h.row(10 + 2 * g), screen_row({{26, marker}, {28, labels[g]}})) << "group " << g + 1;
    }
}

struct SequenceRun {
    explicit SequenceRun(ShopOptions options = {}) : shop(h.dir, options) {}

    // Runs the sequence inside DIVUVOD's frame; true when it ended the program.
    bool run(bool qor) {
        set_settings(h.rt, qor);
        try {
            run::reinitialise_tables(h.rt);
        } catch (const core::Quit&) {
            return true;
        }
        return false;
    }
    void close_all() {
        for (int n = 1; n <= data::WorkAreas::count; ++n)
            if (h.areas.area(n)) data::close_area(h.rt, n);
    }

    testsupport::Headless h;
    core::ProcedureCall call{h.rt.memory, "DIVUVOD"};
    FixtureShop shop;
};

class CompleteSequence : public ::testing::TestWithParam<ShopOptions> {};

TEST_P(CompleteSequence, ReinitialisesEveryTableAndReopensSalesAndInventory) {
    const ShopOptions options = GetParam();
    SequenceRun s(options);
    s.h.console.screen.set_colour("W+/B");
    ASSERT_FALSE(s.run(options.ledger_variant));

    // Work area 2 current; sales with its date index in 1, inventory with its two indexes in 2.
    EXPECT_EQ(s.h.areas.current_number(), 2);
    ASSERT_NE(s.h.areas.area(1), nullptr);
    ASSERT_NE(s.h.areas.area(2), nullptr);
    EXPECT_EQ(s.h.areas.area(1)->alias, "SALES");
    EXPECT_EQ(s.h.areas.area(1)->indexes.size(), 1u);
    EXPECT_EQ(s.h.areas.area(2)->alias, "INVENT");
    EXPECT_EQ(s.h.areas.area(2)->indexes.size(), 2u);
    for (int n = 3; n <= data::WorkAreas::count; ++n) EXPECT_EQ(s.h.areas.area(n), nullptr) << "work area " << n;

    // The scratch names keep their last values.
    const core::Memory& m = s.h.rt.memory;
    EXPECT_EQ(testsupport::variable(m, "AA1").text, "adjust");
    EXPECT_EQ(testsupport::variable(m, "AA3").text, "vendid");
    EXPECT_EQ(testsupport::variable(m, "AA4").text, "vendzip");
    EXPECT_EQ(testsupport::variable(m, "AA5").text, "vendno");
    if (options.ledger_variant)
        EXPECT_EQ(testsupport::variable(m, "AA2").text, "ledname");
    else
        EXPECT_EQ(m.find("AA2"), nullptr);

    // The checklist with all five markers, in the standard colour; nothing else on the screen.
    expect_checklist(s.h, 5);
    for (int g = 0; g < 5; ++g) {
        EXPECT_EQ(s.h.attr(10 + 2 * g, 26), 0x1F);
        EXPECT_EQ(s.h.attr(10 + 2 * g, 28), 0x1F);
    }
    for (int r = 0; r < 25; ++r) {
        if (r < 10 || r > 18 || r % 2) {
            EXPECT_EQ(s.h.row(r), std::string(80, ' ')) << "row " << r;
        }
    }

    // The re-opened tables and index files are closed without a write: not even their times of
    // modification, set back to a day long past, move.
    const char* reopened[] = {"SALES.DBF", "SALES.DBT", "SALEDATE.NDX", "INVENT.DBF", "INVENT.DBT",
                              "INVCODE.NDX", "INVDESC.IDX"};
    const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const char* file : reopened)
        ASSERT_EQ(utimensat(AT_FDCWD, s.h.dir.file(file).c_str(), long_ago, 0), 0) << file;
    s.close_all();
    for (const char* file : reopened) {
        struct stat st {};
        ASSERT_EQ(stat(s.h.dir.file(file).c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << file << " was written at its closing";
    }
    s.shop.expect_reinitialised(26, 12, 22);
}

INSTANTIATE_TEST_SUITE_P(Variants, CompleteSequence,
                         ::testing::Values(ShopOptions{true, false}, ShopOptions{false, true}),
                         [](const auto& info) {
                             return std::string(info.param.notes_table ? "WithNotes" : "WithoutNotes") +
                                    (info.param.ledger_variant ? "WithLedger" : "WithoutLedger");
                         });

// A missing table: the open error names the file as formed, at the line of its opening; the
// markers show the group in hand.
struct MissingTable {
    const char* file;  // as it stands on disk
    bool qor;
    int line;
    const char* formed;
    int markers;
};

class MissingTableCase : public ::testing::TestWithParam<MissingTable> {};

TEST_P(MissingTableCase, OpenErrorAtItsLineAndRefusalEnds) {
    const MissingTable c = GetParam();
    SequenceRun s;
    std::remove(s.h.dir.file(c.file).c_str());
    s.h.terminal.type('n');
    EXPECT_TRUE(s.run(c.qor));
    EXPECT_EQ(s.h.row(0), open_error_row("Proc DIVUVOD line " + std::to_string(c.line) + ", open error " +
                                         c.formed + " (2)"));
    expect_checklist(s.h, c.markers);
}

INSTANTIATE_TEST_SUITE_P(
    EveryTable, MissingTableCase,
    ::testing::Values(MissingTable{"INVENT.DBF", false, 67, "INVENT.DBF", 1},
                      MissingTable{"SALES.DBF", false, 74, "SALES.DBF", 2},
                      MissingTable{"RECEIVE.DBF", false, 88, "RECEIVE.DBF", 2},
                      MissingTable{"YEARLY.DBF", false, 91, "YEARLY.DBF", 2},
                      MissingTable{"UPSCOD.DBF", false, 95, "UPSCOD.DBF", 2},
                      MissingTable{"LEDGER.DBF", true, 106, "ledger.DBF", 2},
                      MissingTable{"MSALES.DBF", false, 114, "MSALES.DBF", 3},
                      MissingTable{"SERIAL.DBF", false, 118, "SERIAL.DBF", 3},
                      MissingTable{"customer.dbf", false, 127, "customer.DBF", 4},
                      MissingTable{"VENDOR.DBF", false, 138, "vendor.DBF", 4},
                      MissingTable{"CREDIT.DBF", false, 147, "credit.DBF", 5},
                      MissingTable{"ADJUST.DBF", false, 153, "adjust.DBF", 5}));

// An index file that cannot be created (a directory stands in its place): the open error of the
// build names the file as formed, at the build's line.
struct BlockedIndex {
    const char* file;  // the name on disk made a directory
    bool qor;
    int line;
    const char* formed;
};

class BlockedIndexCase : public ::testing::TestWithParam<BlockedIndex> {};

TEST_P(BlockedIndexCase, OpenErrorAtTheBuildLine) {
    const BlockedIndex c = GetParam();
    SequenceRun s;
    std::remove(s.h.dir.file(c.file).c_str());
    ASSERT_EQ(mkdir(s.h.dir.file(c.file).c_str(), 0755), 0);
    s.h.terminal.type('n');
    EXPECT_TRUE(s.run(c.qor));
    EXPECT_EQ(s.h.row(0), open_error_row("Proc DIVUVOD line " + std::to_string(c.line) + ", open error " +
                                         c.formed + " (5)"));
}

INSTANTIATE_TEST_SUITE_P(
    EveryBuild, BlockedIndexCase,
    ::testing::Values(BlockedIndex{"INVCODE.NDX", false, 69, "INVCODE.NDX"},
                      BlockedIndex{"INVDESC.IDX", false, 70, "INVDESC.IDX"},
                      BlockedIndex{"SALEDATE.NDX", false, 77, "SALEDATE.NDX"},
                      BlockedIndex{"SALENO.NDX", false, 78, "SALENO.NDX"},
                      BlockedIndex{"SALECUST.NDX", false, 79, "SALECUST.NDX"},
                      BlockedIndex{"SALEPROD.NDX", false, 80, "SALEPROD.NDX"},
                      BlockedIndex{"SALENOTE.NDX", false, 84, "SALENOTE.NDX"},
                      BlockedIndex{"SALENOCU.NDX", false, 85, "SALENOCU.NDX"},
                      BlockedIndex{"RECEDATE.NDX", false, 90, "RECEDATE.NDX"},
                      BlockedIndex{"YEARLY.NDX", false, 93, "YEARLY.NDX"},
                      BlockedIndex{"CODDATE.NDX", false, 97, "CODDATE.NDX"},
                      BlockedIndex{"CODNO.NDX", false, 98, "CODNO.NDX"},
                      BlockedIndex{"CODNAME.NDX", false, 99, "CODNAME.NDX"},
                      BlockedIndex{"ledname.ndx", true, 108, "ledname.NDX"},
                      BlockedIndex{"LEDNO.NDX", true, 109, "ledno.NDX"},
                      BlockedIndex{"LEDDATE.NDX", true, 110, "leddate.NDX"},
                      BlockedIndex{"MSDATE.NDX", false, 116, "MSDATE.NDX"},
                      BlockedIndex{"SERICODE.NDX", false, 120, "SERICODE.NDX"},
                      BlockedIndex{"CUSTOMER.NDX", false, 129, "customer.NDX"},
                      BlockedIndex{"custid.ndx", false, 130, "custid.NDX"},
                      BlockedIndex{"CUSTZIP.NDX", false, 131, "custzip.NDX"},
                      BlockedIndex{"CUSTNO.NDX", false, 132, "custno.NDX"},
                      BlockedIndex{"VENDOR.NDX", false, 140, "vendor.NDX"},
                      BlockedIndex{"VENDID.NDX", false, 141, "vendid.NDX"},
                      BlockedIndex{"VENDZIP.NDX", false, 142, "vendzip.NDX"},
                      BlockedIndex{"VENDNO.NDX", false, 143, "vendno.NDX"},
                      BlockedIndex{"CREDIT.NDX", false, 149, "credit.NDX"},
                      BlockedIndex{"CRETNO.NDX", false, 150, "CRETNO.NDX"},
                      BlockedIndex{"ADJUST.NDX", false, 155, "adjust.NDX"}));

// An index file gone by the time of the final re-opening: the open error of its "SET INDEX".
TEST(Sequence, IndexFileGoneAtTheFinalReopeningGivesItsOpenError) {
    SequenceRun s;
    bool removed = false;
    testsupport::InterruptHook hook(s.h.rt, [&] {
        if (s.h.rt.memory.line() == 155 && !removed)  // the last build, long after the sales group
            removed = std::remove(s.h.dir.file("SALEDATE.NDX").c_str()) == 0;
    });
    s.h.terminal.type('n');
    EXPECT_TRUE(s.run(false));
    EXPECT_TRUE(removed);
    EXPECT_EQ(s.h.row(0), open_error_row("Proc DIVUVOD line 159, open error SALEDATE.NDX (2)"));
}

// After an open error the operator puts things right and answers "y": the failed operation is
// carried out again and the sequence completes as if nothing had happened.
TEST(Sequence, RetryAfterTheCauseIsRemovedCompletesTheSequence) {
    SequenceRun s;
    std::remove(s.h.dir.file("YEARLY.DBF").c_str());
    int prompts = 0;
    s.h.terminal.on_idle = [&] {
        if (s.h.console.screen.char_at(0, 65) != 'R' || prompts++) return;
        s.h.dir.write("YEARLY.DBF", s.shop.table("YEARLY.DBF").dbf.bytes());
        s.h.terminal.type('y');
    };
    ASSERT_FALSE(s.run(false));
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(s.h.row(0), std::string(80, ' '));
    s.close_all();
    s.shop.expect_reinitialised(26, 12, 22);
}

// QOR comes from the start-up, but the counters file may have replaced it with another kind.
TEST(Sequence, LedgerTestOnANonLogicalQorIsATypeMismatch) {
    SequenceRun s;
    set_settings(s.h.rt, false);
    s.h.rt.memory.assign("QOR", Value::character("Y"));
    EXPECT_THROW(run::reinitialise_tables(s.h.rt), core::Quit);
    EXPECT_EQ(s.h.row(0), screen_row({{0, "Proc DIVUVOD line 101, type mismatch"}}));
}

}  // namespace
