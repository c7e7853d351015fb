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
#include "notes_index.h"
#include "check/shop_check.h"
#include "console/keyboard.h"
#include "run/program.h"
#include "support/fixture_shop.h"
#include "support/headless.h"
#include "support/index_bytes.h"
#include "support/json_value.h"
#include "support/le_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::put16;
using testsupport::put32;

// One file at one moment. The defaulted equality compares name, bytes and time together, so a file
// rewritten with the same content still counts as changed when its modification time moves.
struct Stamp {
    std::string name;
    Bytes bytes;
    long long mtime_ns;
    bool operator==(const Stamp&) const = default;
};

// Every file's bytes and modification time.
std::vector<Stamp> stamps(const testsupport::TempDir& dir) {
    // Two results are compared position by position, so a file added or removed between two calls
    // shows as a difference too, not just an edited one.
    std::vector<Stamp> all;
    for (auto& [name, bytes] : dir.snapshot()) {
        struct stat st {};
        stat(dir.file(name).c_str(), &st);
        // Seconds and nanoseconds go into one 64-bit count, so that a rewrite within the same
        // second is still seen. For example, 5 s and 20 ns give 5000000020.
        all.push_back({name, bytes, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec});
    }
    return all;
}

// The command goes through the shell, which is what makes the redirections in the callers work;
// paths are put in unquoted, so they must hold no spaces or shell characters. The raw status is
// decoded to the plain exit code, and an end other than a normal exit gives -1, which matches none
// of the codes 0, 1 and 2 expected here.
int run_binary(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SampleShopCheck, AfterACompleteRunEveryFileIsSoundAndTheCheckChangesNothing) {
    testsupport::Headless h;
    ASSERT_EQ(run_binary(std::string(DIVUVOD_SAMPLESHOP) + " " + h.dir.path() + " --notes 3000 >/dev/null"), 0);
    // Checked before the run as well, so the test shows that the later exit code 0 comes from the
    // run having rebuilt the indexes and not from a check that passes whatever it is given.
    const checktest::Reported before = checktest::check_dir(h.dir.path());
    EXPECT_EQ(before.exit_code, 1) << before.report;  // its old index files do not fit the tables
    checktest::complete_run(h);

    // The stamps must be taken after the run, which itself writes files, and before the first
    // check. The comparison at the end then covers the check made in this process and the three
    // program runs together.
    const std::vector<Stamp> after_run = stamps(h.dir);
    const checktest::Reported checked = checktest::check_dir(h.dir.path());
    EXPECT_EQ(checked.exit_code, 0) << checked.report;
    EXPECT_NE(checked.line("SALENOTE.NDX").find("ok"), std::string::npos) << checked.report;
    EXPECT_NE(checked.report.find("all sound"), std::string::npos) << checked.report;
    // The program itself, in the plain and the JSON form.
    EXPECT_EQ(run_binary(std::string(DIVUVOD_CHECK) + " " + h.dir.path() + " >/dev/null"), 0);
    EXPECT_EQ(run_binary(std::string(DIVUVOD_CHECK) + " --json " + h.dir.path() + " >/dev/null"), 0);
    EXPECT_EQ(run_binary(std::string(DIVUVOD_CHECK) + " --plan " + h.dir.path() + " >/dev/null"), 0);
    // Compared inside EXPECT_TRUE, so a failure prints the short message and not the bytes of
    // whole files.
    EXPECT_TRUE(stamps(h.dir) == after_run) << "a file's bytes or modification time changed";
}

using checktest::entry;
using checktest::entry_at;
using checktest::page;
using checktest::two_level_notes_index;

// One case of the tables below: make changes files of a sound shop, then the report line of file
// must contain named. That text is searched for as a part of the line, so it may begin or end in
// the middle of a message and need not be the only one.
struct Damage {
    const char* what;
    const char* file;  // whose line names it
    std::function<void(const testsupport::TempDir&, const testsupport::FixtureShop&)> make;
    const char* named;
};

// Reads the whole file, changes it in memory and writes it back whole. The change gets the vector
// itself, so it may shorten or lengthen the file as well as alter bytes in place.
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
    // Only the name is made here and nothing creates it. The output file lies beside it, in a
    // directory that does exist, so the shell can open it for the redirection.
    const std::string missing = dir.file("no-such-shop");
    const std::string output = dir.file("out");
    // The trailing space in "--plan " parts the option from what follows it on the command line.
    // The empty string stands for a plain check, which is how the expected "mode" is chosen below.
    for (const std::string mode : {"", "--plan "}) {
        EXPECT_EQ(run_binary(std::string(DIVUVOD_CHECK) + " " + mode + missing + " >/dev/null 2>&1"), 2) << mode;
        // Only standard output is kept, so the document must come from there; messages on standard
        // error would otherwise mix with it. Each turn of the loop overwrites the file of the turn
        // before.
        EXPECT_EQ(run_binary(std::string(DIVUVOD_CHECK) + " " + mode + "--json " + missing + " >" + output + " 2>/dev/null"), 2)
            << mode;
        const std::vector<std::uint8_t> bytes = dir.read("out");
        const std::string json(bytes.begin(), bytes.end());
        // A search backwards from position 0 can match only at the start, so this asks that the
        // output begins with these members, in this order, with nothing printed before them.
        EXPECT_EQ(json.rfind(mode.empty() ? "{\"schema\":1,\"mode\":\"check\",\"exit\":2,"
                                          : "{\"schema\":1,\"mode\":\"plan\",\"exit\":2,",
                             0),
                  0u)
            << json;
        EXPECT_NE(json.find("\"error\":\"" + missing + " is not a directory\""), std::string::npos) << json;
    }
}

TEST(SampleShopCheck, ANumericKeyDifferingInItsLastByteIsNamed) {
    testsupport::Headless h;
    ASSERT_EQ(run_binary(std::string(DIVUVOD_SAMPLESHOP) + " " + h.dir.path() + " --notes 3000 >/dev/null"), 0);
    checktest::complete_run(h);
    Bytes index = h.dir.read("SALENOCU.NDX");
    // The edit below counts on this length: the key takes bytes 8 to 15 of its entry, so its last
    // byte is at 8 + 7. With another length the flip would hit some other byte.
    ASSERT_EQ(index[12], 8);  // key length
    const std::uint32_t pages = testsupport::get32(index.data() + 4);
    // Page 0 is the header and never a leaf, so 0 can mean "not found yet". A page begins with its
    // entry count n, and the last child pointer stands where entry n would begin: with 3 entries,
    // at entry_at(p, 3).
    std::size_t leaf = 0;  // the first page whose last child pointer is 0
    for (std::size_t p = 1; p < pages && leaf == 0; ++p)
        if (testsupport::get32(index.data() + entry_at(p, testsupport::get32(index.data() + p * page))) == 0) leaf = p;
    ASSERT_NE(leaf, 0u);
    // An entry is a 4-byte child pointer, a 4-byte record number and then the key. The record
    // number is read from the file because the sample shop's contents are not fixed in this test.
    const std::uint32_t record = testsupport::get32(index.data() + entry_at(leaf, 0) + 4);
    // The last byte of a little-endian double holds the sign in its top bit, so flipping that bit
    // turns a positive key into its negative and leaves the other 63 bits alone. The expected text
    // "key -" rests on the key having been positive.
    index[entry_at(leaf, 0) + 8 + 7] ^= 0x80;
    h.dir.write("SALENOCU.NDX", index);

    const checktest::Reported checked = checktest::check_dir(h.dir.path());
    EXPECT_EQ(checked.exit_code, 1) << checked.report;
    // The text stops after the minus sign because the key's value is not known here. The rest of
    // the message, from "does not match" on, is looked for separately.
    const std::string named = "page " + std::to_string(leaf) + " entry 0: key -";
    EXPECT_NE(checked.line("SALENOCU.NDX").find(named), std::string::npos) << checked.report;
    EXPECT_NE(checked.line("SALENOCU.NDX").find("does not match record " + std::to_string(record)), std::string::npos)
        << checked.report;
}

// The fixture shop after a complete run, its notes index replaced by the two-level tree.
class RunFixtureShop : public testing::Test {
protected:
    // The order matters: the run writes its own index, the two-level tree then replaces it, and
    // only then are the files kept. The tree's pages 1 and 2 are leaves with three and two
    // entries, and page 3 is the branch over them, which is what the offsets in the cases count
    // on.
    void SetUp() override {
        checktest::complete_run(h);
        h.dir.write("SALENOTE.NDX", two_level_notes_index());
        sound = h.dir.snapshot();
        const checktest::Reported base = checktest::check_dir(h.dir.path());
        // The starting point must be sound, or a case could pass because of damage that was there
        // before its edit. A fatal failure here keeps the test body from running.
        ASSERT_EQ(base.exit_code, 0) << base.report;
        ASSERT_EQ(base.line("SALENOTE.NDX").substr(0, 18), "SALENOTE.NDX    ok") << base.report;
    }
    // Puts every file back as it was after the run, then makes the change.
    checktest::Reported checked_after(const Damage& c) {
        // Restoring first keeps cases independent of each other and of their order. The loop
        // rewrites the files that were kept and deletes nothing, so a file newly added by a case
        // would stay for the cases after it.
        for (const auto& [name, bytes] : sound) h.dir.write(name, bytes);
        c.make(h.dir, shop);
        return checktest::check_dir(h.dir.path());
    }

    // Members are built in the order they are declared, and shop is built from h.dir, so h must
    // come first.
    testsupport::Headless h;
    testsupport::FixtureShop shop{h.dir};
    std::vector<std::pair<std::string, Bytes>> sound;
};

// What a reader passes over: the file's line says it, as a note, and the check stays sound.
TEST_F(RunFixtureShop, WhatAReaderPassesOverIsANoteAndLeavesExitZero) {
    // The amounts are chosen to stay on the harmless side. The notes table has a 130-byte header
    // and 5 records of 32 bytes, so it ends at 290 plus the end mark, 291 bytes. Four more bytes
    // give (295 - 130) / 32, still 5 whole records. In the index, a 6-byte key fills bytes 8 to 13
    // of its entry, so byte 15 is padding. The expression note_invo takes offsets 24 to 32 and its
    // zero byte 33, so the unused room begins at 34.
    const Damage cases[] = {
        {"bytes after a table's end mark", "salenote.dbf",
         [](auto& d, auto&) { edit(d, "salenote.dbf", [](Bytes& b) { b.insert(b.end(), {'a', 'b', 0, 0x1A}); }); },
         "ok (5 records; 4 bytes after the end mark, kept)"},
        {"zero bytes after the end byte of the counters file", "CP.DAT",
         [](auto& d, auto&) { edit(d, "CP.DAT", [](Bytes& b) { b.resize(b.size() + 40, 0); }); },
         "variables; 40 bytes after the end byte, kept)"},
        {"a byte in the padding after a key", "SALENOTE.NDX",
         [](auto& d, auto&) { edit(d, "SALENOTE.NDX", [](Bytes& b) { b[entry_at(2, 1) + 15] = 0x41; }); },
         "page 2: bytes in its unused room are not zero, kept"},
        {"bytes after the last pointer of two pages", "SALENOTE.NDX",
         [](auto& d, auto&) {
             edit(d, "SALENOTE.NDX", [](Bytes& b) {
                 // Page 1 uses room for three entries and a last pointer, page 3 for one entry and
                 // a last pointer, so both bytes lie well past what is used. Two pages with the
                 // same finding are joined in one note that names the lower page, though page 3 is
                 // edited first.
                 b[3 * page + 300] = 1;
                 b[1 * page + 511] = 1;
             });
         },
         "2 pages (page 1 the first): bytes in their unused room are not zero, kept"},
        {"bytes after the key expression in page 0", "SALENOTE.NDX",
         [](auto& d, auto&) { edit(d, "SALENOTE.NDX", [](Bytes& b) { b[24 + 9 + 1 + 5] = 'x'; }); },
         "page 0: bytes after the key expression from offset 34 are not zero, kept"},
        {"reserved bytes of page 0", "SALENOTE.NDX",
         [](auto& d, auto&) { edit(d, "SALENOTE.NDX", [](Bytes& b) { b[22] = 7; }); },
         "page 0: reserved bytes at offsets 8 to 11 and 22 are not zero, kept"},
        {"a stored key expression in capitals", "custid.ndx",
         [](auto& d, auto&) { edit(d, "custid.ndx", [](Bytes& b) { std::copy_n("UPPER(CU_CPU)", 13, b.begin() + 24); }); },
         "page 0: key expression \"UPPER(CU_CPU)\" at offset 24, the run's \"UPPER(cu_cpu)\" in other letter case, kept"},
        {"bytes after the counted pages", "SALENOTE.NDX",
         [](auto& d, auto&) { edit(d, "SALENOTE.NDX", [](Bytes& b) { b.resize(b.size() + 100, 0xEE); }); },
         "100 bytes after the last of the 4 pages, kept"},
        {"a counted page that the tree does not reach", "SALENOTE.NDX",
         [](auto& d, auto&) {
             edit(d, "SALENOTE.NDX", [](Bytes& b) {
                 b.resize(b.size() + page, 0);
                 // The page count at offset 4 has to rise with the file's size. Without it the new
                 // page would be reported as bytes after the last counted page, as in the case
                 // before.
                 put32(b, 4, 5);
             });
         },
         "(5 pages, 5 keys; 1 page not reached from the root, kept)"},
        {"a unique index that leaves out the records whose key an earlier record has", "SALENOTE.NDX",
         [](auto& d, auto&) {
             // Records 5 and 3 repeat the keys of records 2 and 1, "000100" and "000120", so a
             // unique index holds three entries for the five records.
             Bytes b = testsupport::single_leaf_index("note_invo", 6, false, {{4, "000090"}, {2, "000100"}, {1, "000120"}});
             // The unique flag is what excuses the two absent records; in an index that is not
             // unique, a record without an entry is damage.
             b[23] = 1;
             d.write("SALENOTE.NDX", b);
         },
         "ok (2 pages, 3 keys)"},
    };
    for (const Damage& c : cases) {
        const checktest::Reported checked = checked_after(c);
        EXPECT_EQ(checked.exit_code, 0) << c.what << "\n" << checked.report;
        const std::string line = checked.line(c.file);
        // The file name is padded to 16 columns, so "ok (" must start at column 16. This also
        // rules out a match further along, inside a note.
        EXPECT_EQ(line.find("ok ("), 16u) << c.what << "\n" << line;
        EXPECT_NE(line.find(c.named), std::string::npos) << c.what << "\n" << line;
    }
}

// A key whose bytes are zero bytes, an escape, a backslash before "x" and a code page 437 letter:
// the text shows each byte escaped once, and the JSON document carries the bytes themselves.
TEST_F(RunFixtureShop, TheBytesOfAKeyAreShownEscapedOnceAndCarriedWholeInJson) {
    // Six bytes, the key length of this index, so the edit stays inside the one key. The letter x
    // after the backslash tests that the two are not read together as an escape: the backslash
    // becomes \x5c and the x follows it unchanged.
    const Bytes key = {0x00, 0x00, 0x1B, '\\', 'x', 0x82};
    // Entry 0 of page 2 belongs to record 1, whose own key is "000120". The new key no longer
    // matches it, and so gets printed in the message.
    edit(h.dir, "SALENOTE.NDX", [&](Bytes& b) { std::copy(key.begin(), key.end(), b.begin() + entry_at(2, 0) + 8); });
    const checktest::Reported checked = checktest::check_dir(h.dir.path());
    EXPECT_NE(checked.line("SALENOTE.NDX")
                  .find("page 2 entry 0: key \"\\x00\\x00\\x1b\\x5cx\\x82\" does not match record 1, whose key is "
                        "\"000120\""),
              std::string::npos)
        << checked.report;

    // The shop is checked again straight through the library, with the JSON form asked for, to get
    // the document as a string. No progress output is wanted, hence the null given to Progress.
    platform::FileSystem files(h.dir.path());
    check::Progress quiet(nullptr);
    std::ostringstream out;
    check::report_check(check::check_shop(files, quiet), true, out);
    EXPECT_NE(out.str().find("key \\\"\\u0000\\u0000\\u001b\\\\x\\u0082\\\" does not match record 1"), std::string::npos)
        << out.str();
    const testsupport::JsonValue json = testsupport::parse_json(out.str());
    // The key is built from a range of iterators because it begins with zero bytes; as a C string
    // it would end before its first character. Equality after parsing shows that no byte was lost
    // or escaped twice.
    const std::string named =
        "page 2 entry 0: key \"" + std::string(key.begin(), key.end()) + "\" does not match record 1, whose key is \"000120\"";
    bool found = false;
    // The changed key may cause more than one problem on the file, so the whole list is searched
    // and one exact match is enough.
    for (const testsupport::JsonValue& f : json["files"].array)
        if (f["file"].string == "SALENOTE.NDX")
            for (const testsupport::JsonValue& problem : f["problems"].array) found |= problem["text"].string == named;
    EXPECT_TRUE(found) << out.str();
}

// Exit code 1 means that the check ran and found damage, unlike 2, where it could not run. Each
// case starts again from the sound shop, so the named damage comes from that case's edit alone.
TEST_F(RunFixtureShop, EachDamageIsNamedOnItsFilesLine) {
    // The numbers follow from the notes table's layout, a 130-byte header and 32-byte records. A
    // count of 99 needs 130 + 99 * 32 = 3298 bytes, but the file has 291. With 40 bytes added it
    // has 331, and (331 - 130) / 32 gives 6 whole records against a count of 5; that extra record
    // makes this damage, where 4 added bytes are only a note.
    const Damage cases[] = {
        {"a record count past the end", "salenote.dbf",
         [](auto& d, auto&) { edit(d, "salenote.dbf", [](Bytes& b) { put32(b, 4, 99); }); },
         "record count 99 at offset 4: the records would end at offset 3298, past the file's end at 291"},
        {"bytes after the end mark that make a record by the file's size", "salenote.dbf",
         [](auto& d, auto&) { edit(d, "salenote.dbf", [](Bytes& b) { b.resize(b.size() + 40, 0); }); },
         "40 bytes after the end mark: 1 more record by the file's size"},
        {"a table without fields", "RECEIVE.DBF",
         [](auto& d, auto&) {
             // A header alone: the header length at offset 8 is 32, so it ends where the first
             // field descriptor would begin. The record length at offset 10 is 1, the deletion
             // mark without any field.
             Bytes b(32, 0);
             b[0] = 0x03;
             put16(b, 8, 32);
             put16(b, 10, 1);
             d.write("RECEIVE.DBF", b);
         },
         "no fields: no field descriptor at offset 32 (header length 32)"},
        {"a copied table whose field is not the sales table's", "SALEHIST.DBF",
         [](auto& d, auto&) { edit(d, "SALEHIST.DBF", [](Bytes& b) { b[32 + 32 + 16] = 9; }); },
         "field 2 TRANS_NO C 9 at offset 64, where the run's copy of SALES.DBF has TRANS_NO C 8"},
        {"a copied table with a field fewer than the sales table", "SALEHIST.DBF",
         [](auto& d, auto&) {
             edit(d, "SALEHIST.DBF", [](Bytes& b) {
                 // The header ends with two bytes after the last 32-byte field descriptor, so the
                 // descriptor removed is the one just before them. The header length must drop by
                 // the same 32, or the records would be looked for 32 bytes too far on.
                 const std::size_t header = testsupport::get16(b, 8);
                 b.erase(b.begin() + header - 2 - 32, b.begin() + header - 2);
                 put16(b, 8, static_cast<std::uint32_t>(header - 32));
             });
         },
         "fields, where the run's copy of SALES.DBF has"},
        {"a wrong record length", "salenote.dbf",
         [](auto& d, auto&) { edit(d, "salenote.dbf", [](Bytes& b) { put16(b, 10, 33); }); },
         "record length 33 at offset 10, the fields give 32"},
        {"a memo reference past the memo file", "customer.dbf",
         [](auto& d, auto& s) {
             // Table and memo file are both written from the fixture's own bytes, so the
             // references belong to this memo file before it is cut. One page of 512 bytes is one
             // block, which leaves block 0 and makes a reference to block 1 or above fall outside.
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
                 // Whole entries change places, record numbers included, so each key still matches
                 // its record and only the order is wrong. The keys "000090", "000100", "000100"
                 // become "000100", "000100", "000090", and the first one out of order is at entry
                 // 2.
                 std::swap_ranges(b.begin() + entry_at(1, 0), b.begin() + entry_at(1, 0) + entry, b.begin() + entry_at(1, 2));
             });
         },
         "page 1 entry 2 (record 4): key \"000090\" is out of order, less than the key before it at page 1 entry 1"},
        {"a branch key below its subtree's greatest key", "SALENOTE.NDX",
         [](auto& d, auto&) {
             // The branch key for page 1 must not be less than the greatest key there, "000100".
             // With "000095" a search for "000100" would pass page 1 by and go on to page 2,
             // although both leaves are still in order.
             edit(d, "SALENOTE.NDX", [](Bytes& b) { std::copy_n("000095", 6, b.begin() + entry_at(3, 0) + 8); });
         },
         "page 3 entry 0: branch key \"000095\" is less than the key \"000100\" at page 1 entry 1; a search for it goes astray"},
        {"a record missing from an index", "SALENOTE.NDX",
         [](auto& d, auto&) { edit(d, "SALENOTE.NDX", [](Bytes& b) { put32(b, 2 * page, 1); }); },
         "record 3 missing from the index"},
        {"a record present twice", "SALENOTE.NDX",
         [](auto& d, auto&) { edit(d, "SALENOTE.NDX", [](Bytes& b) { put32(b, entry_at(2, 1) + 4, 1); }); },
         "page 2 entry 1: record 1 present twice"},
        {"a key that does not match its record", "SALENOTE.NDX",
         [](auto& d, auto&) {
             // "000119" still lies between page 1's greatest key "000100" and the next key
             // "000120", so the order stays right and only the comparison with the record can find
             // this.
             edit(d, "SALENOTE.NDX", [](Bytes& b) { std::copy_n("000119", 6, b.begin() + entry_at(2, 0) + 8); });
         },
         "page 2 entry 0: key \"000119\" does not match record 1, whose key is \"000120\""},
        {"a cycle of pages", "SALENOTE.NDX",
         [](auto& d, auto&) { edit(d, "SALENOTE.NDX", [](Bytes& b) { put32(b, entry_at(3, 1), 1); }); },
         "page 1 reached a second time, from page 3 last child (a cycle of pages)"},
        {"a short page 0", "SALENOCU.NDX",
         [](auto& d, auto&) { edit(d, "SALENOCU.NDX", [](Bytes& b) { b.resize(300); }); },
         "page 0 short: 300 bytes of 512"},
        {"a missing settings variable", "S-DEFINE.DAT",
         [](auto& d, auto& s) { d.write("S-DEFINE.DAT", s.settings_without("FILE8")); },
         "FILE8 missing: the run needs it"},
        // A page is a leaf or a branch by every one of its pointers, not by its last alone.
        {"a child pointer in a leaf entry", "SALENOTE.NDX",
         [](auto& d, auto&) { edit(d, "SALENOTE.NDX", [](Bytes& b) { put32(b, entry_at(1, 1), 2); }); },
         "page 1 entry 1: child page 2 in a leaf page, whose child pointers are 0"},
        {"a last pointer in a leaf", "SALENOTE.NDX",
         [](auto& d, auto&) { edit(d, "SALENOTE.NDX", [](Bytes& b) { put32(b, entry_at(1, 3), 2); }); },
         "page 1 last child: child page 2 after the entries of a leaf page, whose last pointer is 0"},
        {"a record number in a branch entry", "SALENOTE.NDX",
         [](auto& d, auto&) { edit(d, "SALENOTE.NDX", [](Bytes& b) { put32(b, entry_at(3, 0) + 4, 7); }); },
         "page 3 entry 0: record number 7 in a branch page, whose record numbers are 0"},
        {"a branch child outside the file", "SALENOTE.NDX",
         [](auto& d, auto&) { edit(d, "SALENOTE.NDX", [](Bytes& b) { put32(b, entry_at(3, 0), 9); }); },
         "page 3 entry 0: child page 9 is not one of pages 1 to 3"},
        {"a branch whose last pointer is 0", "SALENOTE.NDX",
         [](auto& d, auto&) { edit(d, "SALENOTE.NDX", [](Bytes& b) { put32(b, entry_at(3, 1), 0); }); },
         "page 3 last child: child page 0 is not one of pages 1 to 3"},
        {"record number 0 in a leaf", "SALENOTE.NDX",
         [](auto& d, auto&) { edit(d, "SALENOTE.NDX", [](Bytes& b) { put32(b, entry_at(2, 0) + 4, 0); }); },
         "page 2 entry 0: record number 0 in a leaf page"},
        {"a unique flag of 2", "SALENOTE.NDX",
         [](auto& d, auto&) { edit(d, "SALENOTE.NDX", [](Bytes& b) { b[23] = 2; }); },
         "page 0: unique flag 2 at offset 23 is neither 0 nor 1"},
        {"a unique index holding equal keys", "SALENOTE.NDX",
         [](auto& d, auto&) { edit(d, "SALENOTE.NDX", [](Bytes& b) { b[23] = 1; }); },
         "page 1 entry 2 (record 5): key \"000100\" equals the key before it at page 1 entry 1, in a unique index"},
        {"a key kind of 2", "SALENOTE.NDX",
         [](auto& d, auto&) { edit(d, "SALENOTE.NDX", [](Bytes& b) { b[16] = 2; }); },
         "page 0: key kind 2 at offset 16 is neither 0 (character) nor 1 (numeric)"},
        {"a memo file shorter than its first block", "customer.dbt",
         [](auto& d, auto&) { edit(d, "customer.dbt", [](Bytes& b) { b.resize(100); }); },
         "block 0 short: 100 bytes of 512"},
        {"a counters variable after bytes that are no end byte", "CP.DAT",
         [](auto& d, auto&) { edit(d, "CP.DAT", [](Bytes& b) { b.back() = 0; }); },
         "are neither a whole record nor the end byte"},
    };
    // The exit code speaks for the whole shop, so the case's own file line must also say DAMAGED
    // and carry the text. If that line is absent it is an empty string, which is why the whole
    // report is printed for the first of these two.
    for (const Damage& c : cases) {
        const checktest::Reported checked = checked_after(c);
        EXPECT_EQ(checked.exit_code, 1) << c.what;
        const std::string line = checked.line(c.file);
        EXPECT_NE(line.find("DAMAGED"), std::string::npos) << c.what << "\n" << checked.report;
        EXPECT_NE(line.find(c.named), std::string::npos) << c.what << "\n" << line;
    }
}

// An empty directory exists, so this is another way to exit code 2 than the missing directory
// above: the check can open the shop but cannot learn which tables belong to it.
TEST(ShopCheck, WithoutTheSettingsFileTheCheckCannotRun) {
    testsupport::TempDir dir;
    const checktest::Reported checked = checktest::check_dir(dir.path());
    EXPECT_EQ(checked.exit_code, 2);
    EXPECT_NE(checked.report.find("could not check: S-DEFINE.DAT, which names the shop's tables, is missing"), std::string::npos)
        << checked.report;
}

}  // namespace
