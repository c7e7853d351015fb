// The real program in a pseudo-terminal, read through a terminal emulator: a whole run of the
// sample shop answered as an operator would, then the shop's files and the exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/le_bytes.h"
#include "support/ndx_walk.h"
#include "support/pty_dialogue.h"
#include "support/pty_screen.h"
#include "support/sample_run_bytes.h"
#include "support/temp_dir.h"

namespace {

using testsupport::PtyScreen;
using Bytes = std::vector<std::uint8_t>;

using testsupport::Day;
using testsupport::emptied;
using testsupport::get32;
using testsupport::local_today;

// One table the run is expected to handle. The final check loop reads everything it expects from
// these rows, so a table missing from the list is only checked if the test names it separately, as
// it does for LEDGER.DBF.
struct CatalogueTable {
    const char* file;  // as the sample shop writes it
    const char* memo;  // "" without memo file
    // False means the run must leave every byte of the table alone, though its index files are
    // still checked, against the old record count.
    bool emptied;
    // The expression is compared as text with the one stored in the index file, so case and
    // shortened function names such as UPPE must match exactly.
    std::vector<std::pair<const char*, const char*>> indexes;  // file as a run leaves it, expression
};

const std::vector<CatalogueTable>& catalogue() {
    static const std::vector<CatalogueTable> tables = {
        {"INVENT.DBF", "", true, {{"INVCODE.NDX", "prod_code"}, {"INVDESC.NDX", "prod_desc"}}},
        {"SALES.DBF", "", true,
         {{"SALEDATE.NDX", "date"},
          {"SALENO.NDX", "trans_no"},
          {"SALECUST.NDX", "UPPE(sold_to)+STR(sold_tono,5)+UPPE(prod_code)"},
          {"SALEPROD.NDX", "UPPE(prod_code)+UPPE(sold_to)+STR(sold_tono,5)"}}},
        {"salenote.dbf", "", false, {{"SALENOTE.NDX", "note_invo"}, {"SALENOCU.NDX", "note_cuno"}}},
        {"RECEIVE.DBF", "", true, {{"RECEDATE.NDX", "date"}}},
        {"YEARLY.DBF", "", true, {{"YEARLY.NDX", "mdate"}}},
        {"UPSCOD.DBF", "", true, {{"CODDATE.NDX", "u_date"}, {"CODNO.NDX", "u_altno"}, {"CODNAME.NDX", "u_tona"}}},
        {"MSALES.DBF", "", true, {{"MSDATE.NDX", "mdate"}}},
        {"SERIAL.DBF", "", true, {{"SERICODE.NDX", "prod_code"}}},
        {"CUSTOMER.DBF", "CUSTOMER.DBT", true,
         {{"CUSTOMER.NDX", "UPPER(cu_name)"}, {"CUSTID.NDX", "UPPER(cu_cpu)"}, {"CUSTZIP.NDX", "UPPER(cu_zip)"},
          {"custno.ndx", "cu_no"}}},
        {"VENDOR.DBF", "VENDOR.DBT", true,
         {{"VENDOR.NDX", "UPPER(cu_name)"}, {"VENDID.NDX", "UPPER(cu_cpu)"}, {"VENDZIP.NDX", "UPPER(cu_zip)"},
          {"VENDNO.NDX", "cu_no"}}},
        {"CREDIT.DBF", "", true, {{"CREDIT.NDX", "date"}, {"CRETNO.NDX", "trans_no"}}},
        {"ADJUST.DBF", "", true, {{"ADJUST.NDX", "date"}}},
    };
    return tables;
}

// The state before the run is captured first, then the screen is checked while the completion line
// stands, and the files are compared only after the program has exited.
TEST(EndToEnd, WholeRunOfTheSampleShop) {
    testsupport::TempDir shop;
    ASSERT_EQ(std::system(("'" DIVUVOD_SAMPLESHOP "' '" + shop.path() + "'").c_str()), 0);
    std::map<std::string, Bytes> before;
    for (auto& [name, bytes] : shop.snapshot()) before[name] = bytes;
    // Taken before the program starts, so that a change of day during the run can be noticed: the
    // expected table bytes depend on the date.
    const Day first_day = local_today();

    PtyScreen pty({DIVUVOD_BINARY}, shop.path());
    // A fatal assertion inside the helper only returns from the helper; this wrapper ends the test
    // too, instead of typing the invoice number at the wrong question.
    ASSERT_NO_FATAL_FAILURE(testsupport::answer_up_to_the_invoice_number(pty));
    pty.send("1000\r");

    // The completion line stands for a second or two, under the checklist with all its markers.
    ASSERT_TRUE(pty.wait_for_text(21, "*********  COMPLETE  *********", PtyScreen::Duration{60000})) << pty.dump();
    EXPECT_EQ(pty.row_text(21).find("*********  COMPLETE  *********"), 26u);
    const char* labels[] = {"Initialize Inventory Records", "Initialize Sales Records",
                            "Initialize Monthly Sales Record", "Initialize Customers Record",
                            "Initialize Return/Credit Record"};
    for (int g = 0; g < 5; ++g) {
        // The five groups stand on every second row: 10, 12, 14, 16 and 18. The row is compared as
        // code points, so the marker counts as one position; for the first label, 28 characters
        // long, 30 positions are compared from column 26.
        const std::u32string row = pty.row_glyphs(10 + 2 * g);
        const std::string label = labels[g];
        EXPECT_EQ(row.substr(26, 2 + label.size()), U"\u25BA " + std::u32string(label.begin(), label.end()))
            << "group " << g + 1;
    }
    EXPECT_NE(pty.row_text(1).find("Qordex SYSTEM INITIALIZING"), std::string::npos);
    EXPECT_NE(pty.row_text(2).find("Corner Hardware & Supply - Main Street Store"), std::string::npos);

    const std::optional<int> exit_code = pty.wait_exit();
    // An empty result means that no exit was seen, and the value must not be read then.
    ASSERT_TRUE(exit_code.has_value()) << pty.dump();
    EXPECT_EQ(*exit_code, 0);

    const Day day = local_today();
    if (day.day != first_day.day) GTEST_SKIP() << "the run passed midnight: the tables carry either day";

    for (const CatalogueTable& t : catalogue()) {
        const Bytes& old = before.at(t.file);
        const Bytes now = shop.read(t.file);
        EXPECT_EQ(now, t.emptied ? emptied(old, day) : old) << t.file;
        // An empty memo name begins with the terminating zero, so tables without a memo file skip
        // this block.
        if (*t.memo) {
            const Bytes memo = shop.read(t.memo);
            // This has to be fatal: the comparison below starts at byte 4 and would run outside a
            // shorter file.
            ASSERT_EQ(memo.size(), 512u) << t.memo;
            // The first four bytes of a memo file give the next free block. With only the 512-byte
            // header block 0 left, that is block 1; the other 508 bytes must be the old ones.
            EXPECT_EQ(get32(memo, 0), 1u) << t.memo;
            EXPECT_TRUE(std::equal(memo.begin() + 4, memo.end(), before.at(t.memo).begin() + 4)) << t.memo;
        }
        // Bytes 4 to 7 of the table header hold the record count, so the index of a table that is
        // kept must account for all of its old records.
        const unsigned long records = t.emptied ? 0 : get32(old, 4);
        for (const auto& [index, expression] : t.indexes) {
            const testsupport::NdxWalk walk = testsupport::walk_ndx(shop.read(index));
            EXPECT_EQ(walk.expression, expression) << index;
            EXPECT_EQ(testsupport::ndx_faults(walk, records), std::vector<std::string>{}) << index;
            if (t.emptied) {
                // An empty index is two 512-byte pages, the header and an empty root.
                EXPECT_EQ(shop.read(index).size(), 1024u) << index;
            }
        }
    }
    // Without the variant program the ledger stays as it was.
    EXPECT_EQ(shop.read("LEDGER.DBF"), before.at("LEDGER.DBF"));
    EXPECT_FALSE(shop.has("LEDNO.NDX"));

    // The work table re-created empty with the sales table's fields: as the sample shop writes
    // clean descriptors, that is the emptied sales table byte for byte.
    EXPECT_EQ(shop.read("SALETEMP.DBF"), emptied(before.at("SALES.DBF"), day));

    // The helper is given nothing but the day, so whatever the typed answers put into this file
    // has to be built into it.
    EXPECT_EQ(shop.read("CP.DAT"), testsupport::sample_counters_after_run(day));
    EXPECT_EQ(shop.read("S-DEFINE.DAT"), before.at("S-DEFINE.DAT"));
}

}  // namespace
