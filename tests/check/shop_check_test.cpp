// The check of a whole shop: a complete run of the sample shop and of the fixture shop checks
// sound and the check changes no byte and no modification time; each kind of damage, made by
// editing bytes at offsets worked out here from the file layouts, is named on its file's line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "check/progress.h"
#include "check/report.h"
#include "check_reports.h"
#include "check/shop_check.h"
#include "console/keyboard.h"
#include "run/program.h"
#include "support/fixture_shop.h"
#include "support/headless.h"
#include "support/index_bytes.h"
#include "support/le_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::put16;
using testsupport::put32;

struct Stamp {
    std::string name;
    Bytes bytes;
    long long mtime_ns;
    bool operator==(const Stamp&) const = default;
};

// Every file's bytes and modification time.
std::vector<Stamp> stamps(const testsupport::TempDir& dir) {
    std::vector<Stamp> all;
    for (auto& [name, bytes] : dir.snapshot()) {
        struct stat st {};
        stat(dir.file(name).c_str(), &st);
        all.push_back({name, bytes, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec});
    }
    return all;
}

int run_binary(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SampleShopCheck, AfterACompleteRunEveryFileIsSoundAndTheCheckChangesNothing) {
    testsupport::Headless h;
    ASSERT_EQ(run_binary(std::string(DIVUVOD_SAMPLESHOP) + " " + h.dir.path() + " --notes 3000 >/dev/null"), 0);
    const checktest::Reported before = checktest::check_dir(h.dir.path());
    EXPECT_EQ(before.exit_code, 1) << before.report;  // its old index files do not fit the tables
    checktest::complete_run(h);

    const std::vector<Stamp> after_run = stamps(h.dir);
    const checktest::Reported checked = checktest::check_dir(h.dir.path());
    EXPECT_EQ(checked.exit_code, 0) << checked.report;
    EXPECT_NE(checked.line("SALENOTE.NDX").find("ok"), std::string::npos) << checked.report;
    EXPECT_NE(checked.report.find("all sound"), std::string::npos) << checked.report;
    // The program itself, in the plain and the JSON form.
    EXPECT_EQ(run_binary(std::string(DIVUVOD_CHECK) + " " + h.dir.path() + " >/dev/null"), 0);
    EXPECT_EQ(run_binary(std::string(DIVUVOD_CHECK) + " --json " + h.dir.path() + " >/dev/null"), 0);
    EXPECT_EQ(run_binary(std::string(DIVUVOD_CHECK) + " --plan " + h.dir.path() + " >/dev/null"), 0);
    EXPECT_TRUE(stamps(h.dir) == after_run) << "a file's bytes or modification time changed";
}

// The notes table of the fixture shop after a run: fields NOTE_INVO C6, NOTE_CUNO C5, NOTE_TEXT
// C20 (header 130 bytes, records of 32), records 1 "000120", 2 "000100", 3 "000120" (deleted),
// 4 "000090", 5 "000100". Its index on note_invo is written here as a tree of two levels: key
// length 6, entries of 16 bytes, 31 keys per page;
//   page 1 leaf: (4 "000090") (2 "000100") (5 "000100")
//   page 2 leaf: (1 "000120") (3 "000120")
//   page 3 root: (child 1, "000100"), last child 2
constexpr std::size_t page = 512, entry = 16;
std::size_t entry_at(std::size_t p, std::size_t j) { return p * page + 4 + j * entry; }

Bytes two_level_notes_index() {
    Bytes b = testsupport::single_leaf_index("note_invo", 6, false, {{4, "000090"}, {2, "000100"}, {5, "000100"}});
    b.resize(4 * page, 0);
    put32(b, 0, 3);  // root
    put32(b, 4, 4);  // page count
    const std::pair<std::uint32_t, const char*> leaf2[] = {{1, "000120"}, {3, "000120"}};
    put32(b, 2 * page, 2);
    for (std::size_t j = 0; j < 2; ++j) {
        put32(b, entry_at(2, j) + 4, leaf2[j].first);
        std::copy_n(leaf2[j].second, 6, b.begin() + entry_at(2, j) + 8);
    }
    put32(b, 3 * page, 1);
    put32(b, entry_at(3, 0), 1);
    std::copy_n("000100", 6, b.begin() + entry_at(3, 0) + 8);
    put32(b, entry_at(3, 1), 2);  // the last child pointer
    return b;
}

struct Damage {
    const char* what;
    const char* file;  // whose line names it
    std::function<void(const testsupport::TempDir&, const testsupport::FixtureShop&)> make;
    const char* named;
};

void edit(const testsupport::TempDir& dir, const std::string& file, const std::function<void(Bytes&)>& change) {
    Bytes b = dir.read(file);
    change(b);
    dir.write(file, b);
}

// The sample shop's notes indexes have numeric keys, eight bytes each; a key that differs from its
// record's only in its last byte (the sign) is named.
// A directory that is not there: exit 2, and a script that asked for JSON still gets JSON saying so.
TEST(CheckCommand, ADirectoryThatIsNotThereCannotBeChecked) {
    testsupport::TempDir dir;
    const std::string missing = dir.file("no-such-shop");
    const std::string output = dir.file("out");
    for (const std::string mode : {"", "--plan "}) {
        EXPECT_EQ(run_binary(std::string(DIVUVOD_CHECK) + " " + mode + missing + " >/dev/null 2>&1"), 2) << mode;
        EXPECT_EQ(run_binary(std::string(DIVUVOD_CHECK) + " " + mode + "--json " + missing + " >" + output + " 2>/dev/null"), 2)
            << mode;
        const std::vector<std::uint8_t> bytes = dir.read("out");
        const std::string json(bytes.begin(), bytes.end());
        EXPECT_EQ(json.rfind(mode.empty() ? "{\"mode\":\"check\",\"exit\":2," : "{\"mode\":\"plan\",\"exit\":2,", 0), 0u)
            << json;
        EXPECT_NE(json.find("\"error\":\"" + missing + " is not a directory\""), std::string::npos) << json;
    }
}

TEST(SampleShopCheck, ANumericKeyDifferingInItsLastByteIsNamed) {
    testsupport::Headless h;
    ASSERT_EQ(run_binary(std::string(DIVUVOD_SAMPLESHOP) + " " + h.dir.path() + " --notes 3000 >/dev/null"), 0);
    checktest::complete_run(h);
    Bytes index = h.dir.read("SALENOCU.NDX");
    ASSERT_EQ(index[12], 8);  // key length
    const std::uint32_t pages = testsupport::get32(index.data() + 4);
    std::size_t leaf = 0;  // the first page whose last child pointer is 0
    for (std::size_t p = 1; p < pages && leaf == 0; ++p)
        if (testsupport::get32(index.data() + entry_at(p, testsupport::get32(index.data() + p * page))) == 0) leaf = p;
    ASSERT_NE(leaf, 0u);
    const std::uint32_t record = testsupport::get32(index.data() + entry_at(leaf, 0) + 4);
    index[entry_at(leaf, 0) + 8 + 7] ^= 0x80;
    h.dir.write("SALENOCU.NDX", index);

    const checktest::Reported checked = checktest::check_dir(h.dir.path());
    EXPECT_EQ(checked.exit_code, 1) << checked.report;
    const std::string named = "page " + std::to_string(leaf) + " entry 0: key -";
    EXPECT_NE(checked.line("SALENOCU.NDX").find(named), std::string::npos) << checked.report;
    EXPECT_NE(checked.line("SALENOCU.NDX").find("does not match record " + std::to_string(record)), std::string::npos)
        << checked.report;
}

TEST(ShopCheckDamage, EachDamageIsNamedOnItsFilesLine) {
    testsupport::Headless h;
    testsupport::FixtureShop shop(h.dir);
    checktest::complete_run(h);
    h.dir.write("SALENOTE.NDX", two_level_notes_index());
    const auto sound = h.dir.snapshot();
    const checktest::Reported base = checktest::check_dir(h.dir.path());
    ASSERT_EQ(base.exit_code, 0) << base.report;
    ASSERT_EQ(base.line("SALENOTE.NDX").substr(0, 18), "SALENOTE.NDX    ok") << base.report;

    const Damage cases[] = {
        {"a record count past the end", "salenote.dbf",
         [](auto& d, auto&) { edit(d, "salenote.dbf", [](Bytes& b) { put32(b, 4, 99); }); },
         "record count 99 at offset 4: the records would end at offset 3298, past the file's end at 291"},
        {"a wrong record length", "salenote.dbf",
         [](auto& d, auto&) { edit(d, "salenote.dbf", [](Bytes& b) { put16(b, 10, 33); }); },
         "record length 33 at offset 10, the fields give 32"},
        {"a memo reference past the memo file", "customer.dbf",
         [](auto& d, auto& s) {
             const testsupport::FixtureTable& t = s.table("customer.dbf");
             d.write(t.file, t.dbf.bytes());
             Bytes memo = t.dbt.bytes();
             memo.resize(page);  // block 0 alone: every reference lies past it
             d.write(t.memo_file, memo);
         },
         "is past the memo file's end (1 blocks)"},
        {"two keys swapped in a leaf", "SALENOTE.NDX",
         [](auto& d, auto&) {
             edit(d, "SALENOTE.NDX", [](Bytes& b) {
                 std::swap_ranges(b.begin() + entry_at(1, 0), b.begin() + entry_at(1, 0) + entry, b.begin() + entry_at(1, 2));
             });
         },
         "page 1 entry 2 (record 4): key \"000090\" is out of order, less than the key before it at page 1 entry 1"},
        {"a branch key that is not its subtree's maximum", "SALENOTE.NDX",
         [](auto& d, auto&) {
             edit(d, "SALENOTE.NDX", [](Bytes& b) { std::copy_n("000095", 6, b.begin() + entry_at(3, 0) + 8); });
         },
         "page 3 entry 0: branch key \"000095\" is not the greatest key of its subtree, \"000100\""},
        {"a record missing from an index", "SALENOTE.NDX",
         [](auto& d, auto&) { edit(d, "SALENOTE.NDX", [](Bytes& b) { put32(b, 2 * page, 1); }); },
         "record 3 missing from the index"},
        {"a record present twice", "SALENOTE.NDX",
         [](auto& d, auto&) { edit(d, "SALENOTE.NDX", [](Bytes& b) { put32(b, entry_at(2, 1) + 4, 1); }); },
         "page 2 entry 1: record 1 present twice"},
        {"a key that does not match its record", "SALENOTE.NDX",
         [](auto& d, auto&) {
             edit(d, "SALENOTE.NDX", [](Bytes& b) { std::copy_n("000119", 6, b.begin() + entry_at(2, 0) + 8); });
         },
         "page 2 entry 0: key \"000119\" does not match record 1, whose key is \"000120\""},
        {"a cycle of pages", "SALENOTE.NDX",
         [](auto& d, auto&) { edit(d, "SALENOTE.NDX", [](Bytes& b) { put32(b, entry_at(3, 1), 1); }); },
         "page 1 reached a second time, from page 3 entry 1 (a cycle of pages)"},
        {"a short page 0", "SALENOCU.NDX",
         [](auto& d, auto&) { edit(d, "SALENOCU.NDX", [](Bytes& b) { b.resize(300); }); },
         "page 0 short: 300 bytes of 512"},
        {"a missing settings variable", "S-DEFINE.DAT",
         [](auto& d, auto& s) { d.write("S-DEFINE.DAT", s.settings_without("FILE8")); },
         "FILE8 missing: the run needs it"},
    };
    for (const Damage& c : cases) {
        for (const auto& [name, bytes] : sound) h.dir.write(name, bytes);
        c.make(h.dir, shop);
        const checktest::Reported checked = checktest::check_dir(h.dir.path());
        EXPECT_EQ(checked.exit_code, 1) << c.what;
        const std::string line = checked.line(c.file);
        EXPECT_NE(line.find("DAMAGED"), std::string::npos) << c.what << "\n" << checked.report;
        EXPECT_NE(line.find(c.named), std::string::npos) << c.what << "\n" << line;
    }
}

TEST(ShopCheck, WithoutTheSettingsFileTheCheckCannotRun) {
    testsupport::TempDir dir;
    const checktest::Reported checked = checktest::check_dir(dir.path());
    EXPECT_EQ(checked.exit_code, 2);
    EXPECT_NE(checked.report.find("S-DEFINE.DAT cannot be read (DOS error 2)"), std::string::npos) << checked.report;
}

}  // namespace
