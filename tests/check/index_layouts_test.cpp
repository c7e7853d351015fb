// Index layouts that other writers leave, held against the checker: the fixture shop after a
// complete run, its notes index replaced by a tree that the test's own small writer lays out (as
// the shop's application leaves one after deletions, with other page fill, in another order), or
// with bytes changed. Each row says what a reader's walk and search must give (support/
// ndx_reader.h, which knows none of the checker's rules) and the verdict: what a reader reads
// right is sound, at most a note; what it misreads is damage, and so is a value the format fixes.
//
// The notes table: records 1 "000120", 2 "000100", 3 "000120" (deleted), 4 "000090", 5 "000100";
// in key order 4, 2, 5, 1, 3. Its index on note_invo has keys of 6 bytes, entries of 16, 31 a page.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "check_reports.h"
#include "support/fixture_shop.h"
#include "support/index_bytes.h"
#include "support/le_bytes.h"
#include "support/ndx_reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t page = 512;

const std::vector<std::string> notes_keys = {"000120", "000100", "000120", "000090", "000100"};

// A page of the tree: a leaf of records, or a branch of children (the last one the child after
// the entries) with their keys, each by default the greatest key of its child's subtree.
struct Tree {
    std::vector<std::uint32_t> records;
    std::vector<Tree> children;
    std::vector<std::string> keys;
};
Tree leaf(std::vector<std::uint32_t> records) { return {std::move(records), {}, {}}; }
Tree branch(std::vector<Tree> children, std::vector<std::string> keys = {}) { return {{}, std::move(children), std::move(keys)}; }

struct Layout {
    Tree root;
    std::string expression = "note_invo";
    std::uint32_t keys_per_page = 31, entry_size = 16;
};

// The test's writer: pages numbered as they are laid out, the root first; every entry and pointer
// put where the layout says.
class Writer {
public:
    explicit Writer(const Layout& l) : l_(l) {}
    Bytes bytes() {
        pages_ = 1;
        count(l_.root);
        file_ = testsupport::ndx_file({.root = 1, .pages = pages_, .key_length = 6, .keys_per_page = l_.keys_per_page,
                                       .kind = 0, .entry_size = l_.entry_size, .expression = l_.expression});
        next_ = 1;
        put(l_.root);
        return file_;
    }

private:
    void count(const Tree& t) {
        for (const Tree& c : t.children) count(c);
        ++pages_;
    }
    // Writes the subtree; its page and its greatest key ("" when it holds none).
    std::pair<std::uint32_t, std::string> put(const Tree& t) {
        const std::uint32_t number = next_++;
        const std::uint32_t es = l_.entry_size;
        if (t.children.empty()) {
            testsupport::put_ndx_count(file_, number, static_cast<std::uint32_t>(t.records.size()));
            for (std::size_t j = 0; j < t.records.size(); ++j)
                testsupport::put_ndx_entry(file_, number, static_cast<std::uint32_t>(j), es, 0, t.records[j],
                                           notes_keys[t.records[j] - 1]);
            return {number, t.records.empty() ? "" : notes_keys[t.records.back() - 1]};
        }
        const std::uint32_t entries = static_cast<std::uint32_t>(t.children.size() - 1);
        testsupport::put_ndx_count(file_, number, entries);
        std::string greatest;
        for (std::uint32_t j = 0; j <= entries; ++j) {
            const auto [child, below] = put(t.children[j]);
            if (!below.empty()) greatest = below;
            if (j == entries) {
                testsupport::put_ndx_last_child(file_, number, entries, es, child);
            } else {
                testsupport::put_ndx_entry(file_, number, j, es, child, 0, t.keys.empty() ? greatest : t.keys[j]);
            }
        }
        return {number, greatest};
    }

    const Layout& l_;
    Bytes file_;
    std::uint32_t pages_ = 0, next_ = 1;
};

struct Row {
    const char* what;
    Layout layout;
    std::function<void(Bytes&)> change;  // bytes changed after the writer, if any
    bool walk_right, search_right;       // what a reader's walk and search give
    bool damaged;
    const char* named;                   // on the file's line
};

std::size_t entry_at(std::size_t p, std::size_t j, std::size_t es = 16) { return p * page + 4 + j * es; }

std::vector<Row> rows() {
    const Tree two_leaves = branch({leaf({4, 2}), leaf({5, 1, 3})});
    return {
        {"one leaf, as the run builds it", {leaf({4, 2, 5, 1, 3})}, {}, true, true, false, "ok (2 pages, 5 keys)"},
        {"two leaves under a root, branch keys the greatest of their subtrees", {two_leaves}, {}, true, true, false,
         "ok (4 pages, 5 keys)"},
        {"the stored expression in capitals", {leaf({4, 2, 5, 1, 3}), "NOTE_INVO"}, {}, true, true, false,
         "page 0: key expression \"NOTE_INVO\" at offset 24, the run's \"note_invo\" in other letter case, kept"},
        {"another stored expression", {leaf({4, 2, 5, 1, 3}), "note_cuno"}, {}, true, true, true,
         "the run builds \"note_invo\""},
        {"an empty leaf left by deleted keys", {branch({leaf({4, 2}), leaf({}), leaf({5, 1, 3})}, {"000100", "000100"})},
         {}, true, true, false, "1 leaf page (page 3 the first) with no keys below a branch page, kept"},
        {"page 0 says 2 keys a page where 31 fit, and pages hold at most 2",
         {branch({leaf({4, 2}), leaf({5, 1}), leaf({3})}), "note_invo", 2}, {}, true, true, false,
         "page 0: keys per page 2 at offset 14, fewer than the 31 that fit, kept"},
        {"page 0 says 2 keys a page, and a page holds 3", {two_leaves, "note_invo", 2}, {}, false, false, true,
         "page 3: 3 entries, more than the 2 a page holds"},
        {"page 0 says 40 keys a page where 31 fit", {two_leaves, "note_invo", 40}, {}, true, true, true,
         "page 0: keys per page 40 at offset 14, more than the 31 entries of 16 bytes that fit a page"},
        {"a separator branch key between the subtrees", {branch({leaf({4}), leaf({2, 5, 1, 3})}, {"000095"})}, {}, true,
         true, false, "1 branch key (page 1 entry 0 the first) above the greatest key of its subtree, kept"},
        {"a branch key below its subtree's greatest", {branch({leaf({4, 2}), leaf({5, 1, 3})}, {"000095"})}, {}, true,
         false, true, "page 1 entry 0: branch key \"000095\" is less than the key \"000100\" at page 2 entry 1"},
        {"a branch key equal to the next subtree's least", {branch({leaf({4}), leaf({2, 5, 1, 3})}, {"000100"})}, {},
         true, false, true, "page 1 entry 0: branch key \"000100\", before the subtree, is not less than the key \"000100\""},
        {"leaves at two depths", {branch({leaf({4, 2}), branch({leaf({5}), leaf({1, 3})})})}, {}, true, true, false,
         "leaves at more than one depth: page 4 at depth 2, the first leaf at depth 1, kept"},
        {"4 non-zero bytes right after a branch page's last pointer", {two_leaves},
         [](Bytes& b) { testsupport::put32(b, entry_at(1, 1) + 4, 3); }, false, true, true,
         "page 1: record number 3 in the 4 bytes right after its last pointer, at offset 24"},
        {"a stray byte further on in a branch page", {two_leaves}, [](Bytes& b) { b[page + 400] = 7; }, true, true, false,
         "page 1: bytes in its unused room are not zero, kept"},
        {"a root branch with no entries, only its last pointer", {branch({leaf({4, 2, 5, 1, 3})})}, {}, false, false,
         true, "page 1: a branch page with no entries, only its last pointer"},
        {"an inner branch with no entries", {branch({branch({leaf({4, 2})}), leaf({5, 1, 3})}, {"000100"})}, {}, false,
         false, true, "page 2: a branch page with no entries, only its last pointer"},
        {"an entry size other than the key length's", {leaf({4, 2, 5, 1, 3}), "note_invo", 25, 20},
         [](Bytes&) {}, true, true, true, "page 0: entry size 20 at offset 18, key length 6 gives 16"},
        {"a leaf's last pointer other than 0", {two_leaves}, [](Bytes& b) { testsupport::put32(b, entry_at(2, 2), 3); },
         true, true, true, "child page 3 after the entries of a leaf page, whose last pointer is 0"},
    };
}

class IndexLayouts : public testing::Test {
protected:
    void SetUp() override { checktest::complete_run(h); }
    testsupport::Headless h;
    testsupport::FixtureShop shop{h.dir};
};

TEST_F(IndexLayouts, WhatAReaderReadsRightIsSoundAndWhatItMisreadsIsDamage) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        Bytes bytes = Writer(row.layout).bytes();
        if (row.change) row.change(bytes);

        const testsupport::NdxRead read = testsupport::read_like_a_reader(bytes, notes_keys);
        EXPECT_EQ(testsupport::walked_in_key_order(read, notes_keys, false), row.walk_right);
        EXPECT_EQ(read.not_found.empty(), row.search_right) << read.not_found.size() << " keys not found";

        h.dir.write("SALENOTE.NDX", bytes);
        const checktest::Reported checked = checktest::check_dir(h.dir.path());
        const std::string line = checked.line("SALENOTE.NDX");
        EXPECT_EQ(checked.exit_code, row.damaged ? 1 : 0) << checked.report;
        EXPECT_EQ(line.find(row.damaged ? "DAMAGED" : "ok ("), 16u) << line;
        EXPECT_NE(line.find(row.named), std::string::npos) << line;
    }
}

}  // namespace
