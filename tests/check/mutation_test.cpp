// A mutation campaign on a freshly run shop: the sample shop with a notes table of some thousand
// records (so that its two index files are trees of two levels), re-initialised by a complete
// run, then changed one mutation at a time and checked. Each mutation belongs to a class whose
// verdict the test works out from the bytes it changed, by the file layouts alone: damage on a
// named file's line (exit 1), or sound (exit 0, every line ok, notes allowed): damage where a
// reader misreads the file or a value the format fixes differs, sound where a reader reads it
// right. The classes: every structural rule of an index page (leaf and branch pointers, entry
// counts, keys, the bytes a reader takes for an entry after a branch's last pointer, a branch
// without entries), page 0's values (fewer keys a page than fit), its key expression (in other
// letter case), its unique flag and reserved and unused bytes, the unused room of pages, an empty
// leaf added below a branch, a branch key moved above its subtree's greatest key (below the next
// key or not), truncated and lengthened files, a table's record count, deletion bytes, indexed and
// other fields, bytes after its end mark (a whole record's worth or less), a short memo file, the
// records and end byte of the counters file.
//
// A fixed seed and a few hundred mutations by default; a longer campaign by hand:
//   DIVUVOD_MUTATION_SEED=7 DIVUVOD_MUTATION_COUNT=20000 build/tests/test_check_mutation
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "check_reports.h"
#include "support/headless.h"
#include "support/le_bytes.h"
#include "support/ndx_walk.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::get32;
using testsupport::put16;
using testsupport::put32;

constexpr std::size_t page = 512;

std::uint64_t from_environment(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// The node pages of a sound index file, told apart by the test's own reading of the layout.
struct NodePage {
    std::uint32_t number, count;
    bool leaf;
};
struct IndexLayout {
    std::uint32_t page_count, key_length, entry_size, keys_per_page;
    std::uint32_t fullest;       // the most entries a page holds
    std::size_t expression_end;  // offset of the zero byte after the expression
    std::vector<NodePage> pages;
    bool equal_keys;  // some two keys are equal (a unique flag would then be damage)
    std::vector<double> keys;  // the numeric keys in key order
};

bool is_letter(std::uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

IndexLayout index_layout(const Bytes& b) {
    IndexLayout l;
    l.page_count = get32(b, 4);
    l.key_length = testsupport::get16(b, 12);
    l.entry_size = get32(b, 18);
    l.keys_per_page = testsupport::get16(b, 14);
    l.fullest = 0;
    l.expression_end = 24;
    while (b[l.expression_end] != 0) ++l.expression_end;
    for (std::uint32_t p = 1; p < l.page_count; ++p) {
        const std::uint32_t count = get32(b, p * page);
        l.pages.push_back({p, count, get32(b, p * page + 4 + count * l.entry_size) == 0});
        l.fullest = std::max(l.fullest, count);
    }
    const testsupport::NdxWalk walk = testsupport::walk_ndx(b);
    for (const testsupport::NdxEntry& e : walk.entries) l.keys.push_back(testsupport::get_double(reinterpret_cast<const std::uint8_t*>(e.key.data())));
    l.equal_keys = false;
    for (std::size_t i = 1; i < walk.entries.size(); ++i) l.equal_keys |= walk.entries[i].key == walk.entries[i - 1].key;
    return l;
}

// A table's header as the test reads it: where the records start, their length and count, and the
// offset of each field within a record by name.
struct TableLayout {
    std::uint32_t count, header, length;
    std::vector<std::pair<std::string, std::pair<std::uint32_t, std::uint32_t>>> fields;  // name, (offset, length)
};

TableLayout table_layout(const Bytes& b) {
    TableLayout t{get32(b, 4), testsupport::get16(b, 8), testsupport::get16(b, 10), {}};
    std::uint32_t offset = 1;
    for (std::size_t d = 32; d + 32 <= t.header && b[d] != 0x0D; d += 32) {
        std::string name(reinterpret_cast<const char*>(&b[d]));
        t.fields.push_back({name, {offset, b[d + 16]}});
        offset += b[d + 16];
    }
    return t;
}

struct Verdict {
    std::string damaged;  // the file whose line must say DAMAGED; empty: the shop stays sound
};

struct Shop {
    std::vector<std::pair<std::string, Bytes>> files;  // after the run
    const Bytes& bytes(const std::string& name) const {
        for (const auto& [n, b] : files)
            if (n == name) return b;
        throw std::runtime_error("no file " + name);
    }
};

using Rng = std::mt19937_64;
std::uint64_t pick(Rng& rng, std::uint64_t lo, std::uint64_t hi) { return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng); }
std::uint32_t other_than(Rng& rng, std::uint32_t now, std::uint32_t lo = 0, std::uint32_t hi = 0xFFFFFFFF) {
    for (;;)
        if (const auto v = static_cast<std::uint32_t>(pick(rng, lo, hi)); v != now) return v;
}
std::uint8_t nonzero_byte(Rng& rng) { return static_cast<std::uint8_t>(pick(rng, 1, 255)); }

// One mutation class: it changes the file's bytes and says what the check must find.
struct MutationClass {
    const char* name;
    const char* file;
    std::function<Verdict(Bytes&, Rng&)> mutate;
};

const char* index_files[] = {"SALENOTE.NDX", "SALENOCU.NDX"};

NodePage any_page(const IndexLayout& l, Rng& rng, int leaf /* 1 leaf, 0 branch, -1 either */) {
    std::vector<NodePage> fit;
    for (const NodePage& p : l.pages)
        if (leaf < 0 || p.leaf == (leaf == 1)) fit.push_back(p);
    return fit[pick(rng, 0, fit.size() - 1)];
}
std::size_t entry_at(const IndexLayout& l, std::uint32_t p, std::uint32_t j) { return p * page + 4 + j * l.entry_size; }

std::vector<MutationClass> classes(const Shop& shop) {
    std::vector<MutationClass> all;
    for (const char* file : index_files) {
        const std::string f = file;
        const IndexLayout l = index_layout(shop.bytes(f));
        const auto damaged = [f] { return Verdict{f}; };
        all.push_back({"a child pointer in a leaf entry", file, [=](Bytes& b, Rng& r) {
                           const NodePage p = any_page(l, r, 1);
                           put32(b, entry_at(l, p.number, pick(r, 0, p.count - 1)), other_than(r, 0));
                           return damaged();
                       }});
        all.push_back({"a last pointer in a leaf", file, [=](Bytes& b, Rng& r) {
                           const NodePage p = any_page(l, r, 1);
                           put32(b, entry_at(l, p.number, p.count), other_than(r, 0));
                           return damaged();
                       }});
        all.push_back({"a record number in a branch entry", file, [=](Bytes& b, Rng& r) {
                           const NodePage p = any_page(l, r, 0);
                           put32(b, entry_at(l, p.number, pick(r, 0, p.count - 1)) + 4, other_than(r, 0));
                           return damaged();
                       }});
        all.push_back({"another child in a branch", file, [=](Bytes& b, Rng& r) {
                           const NodePage p = any_page(l, r, 0);
                           const std::size_t at = entry_at(l, p.number, pick(r, 0, p.count));  // the last pointer too
                           put32(b, at, other_than(r, get32(b, at), 0, r() % 2 ? l.page_count + 2 : 0xFFFFFFFF));
                           return damaged();
                       }});
        all.push_back({"a record number in a leaf", file, [=](Bytes& b, Rng& r) {
                           const NodePage p = any_page(l, r, 1);
                           const std::size_t at = entry_at(l, p.number, pick(r, 0, p.count - 1)) + 4;
                           put32(b, at, other_than(r, get32(b, at), 0, r() % 2 ? 5000 : 0xFFFFFFFF));
                           return damaged();
                       }});
        all.push_back({"a bit of a key", file, [=](Bytes& b, Rng& r) {
                           const NodePage p = any_page(l, r, -1);
                           const std::size_t key = entry_at(l, p.number, pick(r, 0, p.count - 1)) + 8;
                           const double was = testsupport::get_double(b.data() + key);
                           b[key + pick(r, 0, l.key_length - 1)] ^= static_cast<std::uint8_t>(1u << pick(r, 0, 7));
                           // A branch key raised, but still below the next key, parts the subtrees as before.
                           const double now = testsupport::get_double(b.data() + key);
                           const double next = *std::upper_bound(l.keys.begin(), l.keys.end(), was);
                           return !p.leaf && now > was && now < next ? Verdict{} : damaged();
                       }});
        all.push_back({"an entry count", file, [=](Bytes& b, Rng& r) {
                           const NodePage p = any_page(l, r, -1);
                           put32(b, p.number * page, other_than(r, p.count, 0, r() % 2 ? 40 : 0xFFFFFFFF));
                           return damaged();
                       }});
        all.push_back({"a byte in the unused room after a page's last pointer", file, [=](Bytes& b, Rng& r) {
                           const NodePage p = any_page(l, r, -1);
                           const std::size_t after_last = entry_at(l, p.number, p.count) + 4;
                           const std::size_t at = pick(r, after_last, (p.number + 1) * page - 1);
                           b[at] = nonzero_byte(r);
                           // Right after a branch's last pointer a reader reads one more record number.
                           return !p.leaf && at < after_last + 4 ? damaged() : Verdict{};
                       }});
        all.push_back({"a value of page 0", file, [=](Bytes& b, Rng& r) {
                           const std::size_t offsets[] = {0, 4, 12, 14, 16, 18};
                           const std::size_t at = offsets[pick(r, 0, 5)];
                           if (at == 12 || at == 14 || at == 16) put16(b, at, other_than(r, testsupport::get16(b, at), 0, 0xFFFF));
                           else put32(b, at, other_than(r, get32(b, at)));
                           // Fewer keys a page than fit, where no page holds more, is read alike.
                           const std::uint32_t kpp = testsupport::get16(b, 14);
                           return at == 14 && kpp >= 2 && kpp >= l.fullest && kpp < l.keys_per_page ? Verdict{} : damaged();
                       }});
        all.push_back({"keys per page fewer than fit", file, [=](Bytes& b, Rng& r) {
                           const auto kpp = static_cast<std::uint32_t>(pick(r, 2, l.keys_per_page - 1));
                           put16(b, 14, kpp);
                           return kpp >= l.fullest ? Verdict{} : damaged();
                       }});
        all.push_back({"a byte of the key expression", file, [=](Bytes& b, Rng& r) {
                           std::uint8_t& c = b[pick(r, 24, l.expression_end)];
                           const std::uint8_t was = c;
                           c ^= nonzero_byte(r);
                           return is_letter(was) && (was ^ c) == 0x20 ? Verdict{} : damaged();
                       }});
        all.push_back({"the key expression in other letter case", file, [=](Bytes& b, Rng& r) {
                           for (std::size_t at = 24; at < l.expression_end; ++at)
                               if (is_letter(b[at]) && r() % 2) b[at] ^= 0x20;
                           return Verdict{};
                       }});
        all.push_back({"bytes right after a branch page's last pointer", file, [=](Bytes& b, Rng& r) {
                           const NodePage p = any_page(l, r, 0);
                           put32(b, entry_at(l, p.number, p.count) + 4, other_than(r, 0));
                           return damaged();
                       }});
        all.push_back({"a branch page left without entries", file, [=](Bytes& b, Rng& r) {
                           put32(b, any_page(l, r, 0).number * page, 0);
                           return damaged();
                       }});
        all.push_back({"an empty leaf added below a branch", file, [=](Bytes& b, Rng& r) {
                           std::vector<NodePage> roomy;
                           for (const NodePage& p : l.pages)
                               if (!p.leaf && p.count < l.keys_per_page) roomy.push_back(p);
                           if (roomy.empty()) return Verdict{};
                           const NodePage p = roomy[pick(r, 0, roomy.size() - 1)];
                           // A new entry j, keyed as the entry before it, leads to a new empty page.
                           const auto j = static_cast<std::uint32_t>(pick(r, 1, p.count));
                           const std::size_t from = entry_at(l, p.number, j), to = entry_at(l, p.number, p.count) + 4;
                           std::copy_backward(b.begin() + from, b.begin() + to, b.begin() + to + l.entry_size);
                           put32(b, from, l.page_count);
                           put32(b, from + 4, 0);
                           std::copy_n(b.begin() + entry_at(l, p.number, j - 1) + 8, l.key_length, b.begin() + from + 8);
                           put32(b, p.number * page, p.count + 1);
                           b.resize(std::size_t{l.page_count + 1} * page, 0);
                           put32(b, 4, l.page_count + 1);
                           return Verdict{};
                       }});
        all.push_back({"a branch key moved above its subtree's greatest key", file, [=](Bytes& b, Rng& r) {
                           const NodePage p = any_page(l, r, 0);
                           const std::size_t key = entry_at(l, p.number, pick(r, 0, p.count - 1)) + 8;
                           const double greatest = testsupport::get_double(b.data() + key);
                           const double next = *std::upper_bound(l.keys.begin(), l.keys.end(), greatest);
                           // Below the next key it still parts the subtrees; at or above it a search goes astray.
                           const bool parts = r() % 2 && next - greatest > 1e-6;
                           const double moved = parts ? greatest + (next - greatest) * (0.01 + 0.98 * (r() % 1000) / 1000.0)
                                                      : next + static_cast<double>(pick(r, 0, 10));
                           const Bytes bytes = testsupport::double_bytes(moved);
                           std::copy(bytes.begin(), bytes.end(), b.begin() + key);
                           return parts ? Verdict{} : damaged();
                       }});
        all.push_back({"reserved bytes or bytes after the expression in page 0", file, [=](Bytes& b, Rng& r) {
                           const std::size_t reserved[] = {8, 9, 10, 11, 22};
                           b[r() % 2 ? reserved[pick(r, 0, 4)] : pick(r, l.expression_end + 1, page - 1)] = nonzero_byte(r);
                           return Verdict{};
                       }});
        all.push_back({"the unique flag", file, [=](Bytes& b, Rng& r) {
                           b[23] = static_cast<std::uint8_t>(r() % 2 ? 1 : pick(r, 2, 255));
                           return b[23] == 1 && !l.equal_keys ? Verdict{} : damaged();
                       }});
        all.push_back({"the file cut short", file, [=](Bytes& b, Rng& r) {
                           b.resize(pick(r, 0, b.size() - 1));
                           return damaged();
                       }});
        all.push_back({"bytes after the counted pages", file, [=](Bytes& b, Rng& r) {
                           for (std::uint64_t n = pick(r, 1, 2000); n; --n) b.push_back(static_cast<std::uint8_t>(r()));
                           return Verdict{};
                       }});
    }
    const TableLayout notes = table_layout(shop.bytes("salenote.dbf"));
    const std::string table = "salenote.dbf";
    const auto record_at = [notes](Rng& r) { return notes.header + pick(r, 0, notes.count - 1) * notes.length; };
    // A shared close takes the count from the file's size: bytes that make a whole record by it
    // would become one.
    all.push_back({"bytes after a table's end mark", "salenote.dbf", [=](Bytes& b, Rng& r) {
                       for (std::uint64_t n = pick(r, 1, 2 * notes.length); n; --n) b.push_back(static_cast<std::uint8_t>(r()));
                       return (b.size() - notes.header) / notes.length > notes.count ? Verdict{table} : Verdict{};
                   }});
    all.push_back({"a table's record count", "salenote.dbf", [=](Bytes& b, Rng& r) {
                       put32(b, 4, other_than(r, notes.count, 0, r() % 2 ? notes.count + 5 : 0xFFFFFFFF));
                       return Verdict{table};
                   }});
    all.push_back({"a table cut short", "salenote.dbf", [=](Bytes& b, Rng& r) {
                       b.resize(pick(r, 0, b.size() - 1));
                       return Verdict{table};
                   }});
    all.push_back({"a deletion byte", "salenote.dbf", [=](Bytes& b, Rng& r) {
                       std::uint8_t& flag = b[record_at(r)];
                       const std::uint8_t allowed[] = {' ', '*'};
                       flag = r() % 2 ? allowed[r() % 2] : static_cast<std::uint8_t>(other_than(r, ' ', 0, 255));
                       return flag == ' ' || flag == '*' ? Verdict{} : Verdict{table};
                   }});
    // A digit of an indexed numeric field made another digit: the record's key changes.
    for (const auto& [field, index] : {std::pair<const char*, const char*>{"NOTE_INVO", "SALENOTE.NDX"}, {"NOTE_CUNO", "SALENOCU.NDX"}}) {
        std::pair<std::uint32_t, std::uint32_t> where{};
        for (const auto& [name, at] : notes.fields)
            if (name == field) where = at;
        const std::string damaged_index = index;
        all.push_back({"a digit of an indexed field", "salenote.dbf", [=](Bytes& b, Rng& r) {
                           for (;;) {
                               std::uint8_t& c = b[record_at(r) + where.first + pick(r, 0, where.second - 1)];
                               if (c < '0' || c > '9') continue;
                               c = static_cast<std::uint8_t>(other_than(r, c, '0', '9'));
                               return Verdict{damaged_index};
                           }
                       }});
    }
    std::pair<std::uint32_t, std::uint32_t> text{};
    for (const auto& [name, at] : notes.fields)
        if (name == "NOTE_TEXT") text = at;
    all.push_back({"a byte of a field no index reads", "salenote.dbf", [=](Bytes& b, Rng& r) {
                       b[record_at(r) + text.first + pick(r, 0, text.second - 1)] = static_cast<std::uint8_t>(r());
                       return Verdict{};
                   }});
    all.push_back({"a memo file shorter than a block", "CUSTOMER.DBT", [](Bytes& b, Rng& r) {
                       b.resize(pick(r, 0, 511));
                       return Verdict{"CUSTOMER.DBT"};
                   }});
    // The counters file after a run: records of 32 + 8 bytes (numbers and a date), then 0x1A.
    all.push_back({"bytes after the counters' end byte", "CP.DAT", [](Bytes& b, Rng& r) {
                       for (std::uint64_t n = pick(r, 1, 100); n; --n) b.push_back(r() % 2 ? 0 : static_cast<std::uint8_t>(r()));
                       return Verdict{};
                   }});
    all.push_back({"an unknown kind of counter", "CP.DAT", [](Bytes& b, Rng& r) {
                       const std::uint8_t letters[] = {'C', 'N', 'D', 'L'};
                       std::uint8_t kind;
                       do kind = static_cast<std::uint8_t>(r());
                       while (std::find(std::begin(letters), std::end(letters), kind & 0x7F) != std::end(letters));
                       b[40 * pick(r, 0, (b.size() - 1) / 40 - 1) + 11] = kind;
                       return Verdict{"CP.DAT"};
                   }});
    all.push_back({"the counters file cut short", "CP.DAT", [](Bytes& b, Rng& r) {
                       b.resize(pick(r, 0, b.size() - 1));
                       return Verdict{"CP.DAT"};
                   }});
    return all;
}

TEST(CheckMutations, EachMutationGetsTheVerdictItsBytesCall) {
    const std::uint64_t seed = from_environment("DIVUVOD_MUTATION_SEED", 20261225);
    const std::uint64_t count = from_environment("DIVUVOD_MUTATION_COUNT", 400);
    testsupport::Headless h;
    ASSERT_EQ(std::system((std::string(DIVUVOD_SAMPLESHOP) + " " + h.dir.path() + " --notes 2500 >/dev/null").c_str()), 0);
    checktest::complete_run(h);
    const checktest::Reported base = checktest::check_dir(h.dir.path());
    ASSERT_EQ(base.exit_code, 0) << base.report;
    Shop shop{h.dir.snapshot()};
    for (const char* file : index_files) {
        const testsupport::NdxWalk walk = testsupport::walk_ndx(shop.bytes(file));
        ASSERT_TRUE(walk.faults.empty()) << file;
        ASSERT_GE(walk.leaf_depth, 2) << file << ": the campaign wants branch pages";
    }
    const std::vector<MutationClass> all = classes(shop);
    Rng rng(seed);
    std::size_t wrong = 0;
    for (std::uint64_t i = 0; i < count && wrong < 20; ++i) {
        const MutationClass& c = all[i % all.size()];
        Bytes bytes = shop.bytes(c.file);
        const Verdict verdict = c.mutate(bytes, rng);
        h.dir.write(c.file, bytes);
        const checktest::Reported checked = checktest::check_dir(h.dir.path());
        h.dir.write(c.file, shop.bytes(c.file));
        const std::string where = "mutation " + std::to_string(i) + " (seed " + std::to_string(seed) + "): " + c.name +
                                  " of " + c.file;
        if (verdict.damaged.empty()) {
            bool all_ok = checked.exit_code == 0;
            std::istringstream lines(checked.report);
            for (std::string l; std::getline(lines, l);)
                if (l.find("DAMAGED") != std::string::npos) all_ok = false;
            EXPECT_TRUE(all_ok) << where << ": sound\n" << checked.report;
            wrong += !all_ok;
        } else {
            const bool named = checked.exit_code == 1 && checked.line(verdict.damaged).find("  DAMAGED") != std::string::npos;
            EXPECT_TRUE(named) << where << ": " << verdict.damaged << " damaged\n" << checked.report;
            wrong += !named;
        }
    }
}

}  // namespace
