// The index file engine: the pages of an insertion compared byte for byte with a plain
// key-by-key insertion kept here, page 0 and the refusal of damaged files, the walk, emptying,
// the write-out at close and a full disk.
#include "data/index_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "support/le_bytes.h"
#include "support/ndx_walk.h"
#include "support/other_process.h"
#include "support/shop_runtime.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using Shop = testsupport::DataShop;

using testsupport::put16;
using testsupport::put32;

// The insertion written out plainly: whole entries in vectors, one key at a time, each rule as
// it reads. Its bytes are what the engine must produce.
class ReferenceIndex {
public:
    ReferenceIndex(std::uint32_t key_length, bool numeric, bool unique, std::string expression)
        : key_length_(key_length), numeric_(numeric), unique_(unique), expression_(std::move(expression)) {
        entry_size_ = (key_length + 8 + 3) / 4 * 4;
        k_ = 508 / entry_size_;
        pages_.resize(2);
        pages_[1].leaf = true;
    }

    void insert(const std::string& key, std::uint32_t record) {
        if (unique_) {
            for (const Node& n : pages_)
                for (const Entry& e : n.entries)
                    if (n.leaf && compare(e.key, key) == 0) return;
        }
        std::vector<std::pair<std::uint32_t, std::size_t>> path;
        std::uint32_t p = root_;
        while (!pages_[p].leaf) {
            const std::size_t i = first_greater(pages_[p], key);
            path.emplace_back(p, i);
            p = i < pages_[p].entries.size() ? pages_[p].entries[i].child : pages_[p].last;
        }
        Node& leaf = pages_[p];
        leaf.entries.insert(leaf.entries.begin() + first_greater(leaf, key), Entry{0, record, key});
        if (leaf.entries.size() <= k_) return;
        const std::size_t h = k_ / 2;
        Node right;
        right.leaf = true;
        right.entries.assign(leaf.entries.begin() + h + 1, leaf.entries.end());
        leaf.entries.resize(h + 1);
        const std::string middle = leaf.entries[h].key;
        pages_.push_back(right);
        raise(middle, p, static_cast<std::uint32_t>(pages_.size() - 1), path);
    }

    Bytes bytes() const {
        Bytes out(512 * pages_.size(), 0);
        put32(out, 0, root_);
        put32(out, 4, static_cast<std::uint32_t>(pages_.size()));
        put16(out, 12, key_length_);
        put16(out, 14, k_);
        put16(out, 16, numeric_ ? 1 : 0);
        put32(out, 18, entry_size_);
        out[23] = unique_ ? 1 : 0;
        std::memcpy(out.data() + 24, expression_.data(), expression_.size());
        for (std::size_t p = 1; p < pages_.size(); ++p) {
            const std::size_t at = 512 * p;
            const Node& n = pages_[p];
            put32(out, at, static_cast<std::uint32_t>(n.entries.size()));
            for (std::size_t j = 0; j < n.entries.size(); ++j) {
                const std::size_t e = at + 4 + j * entry_size_;
                put32(out, e, n.entries[j].child);
                put32(out, e + 4, n.entries[j].record);
                std::memcpy(out.data() + e + 8, n.entries[j].key.data(), key_length_);
            }
            put32(out, at + 4 + n.entries.size() * entry_size_, n.last);
        }
        return out;
    }

private:
    struct Entry {
        std::uint32_t child;
        std::uint32_t record;
        std::string key;
    };
    struct Node {
        bool leaf = false;
        std::vector<Entry> entries;
        std::uint32_t last = 0;
    };

    int compare(const std::string& a, const std::string& b) const {
        if (numeric_) {
            double x, y;
            std::memcpy(&x, a.data(), 8);
            std::memcpy(&y, b.data(), 8);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        return std::memcmp(a.data(), b.data(), key_length_);
    }

    std::size_t first_greater(const Node& n, const std::string& key) const {
        std::size_t i = 0;
        while (i < n.entries.size() && compare(n.entries[i].key, key) <= 0) ++i;
        return i;
    }

    void raise(const std::string& middle, std::uint32_t left, std::uint32_t right,
               std::vector<std::pair<std::uint32_t, std::size_t>>& path) {
        if (path.empty()) {
            Node top;
            top.entries.push_back(Entry{left, 0, middle});
            top.last = right;
            pages_.push_back(top);
            root_ = static_cast<std::uint32_t>(pages_.size() - 1);
            return;
        }
        const auto [b, i] = path.back();
        path.pop_back();
        Node& branch = pages_[b];
        if (i < branch.entries.size()) branch.entries[i].child = right;
        else branch.last = right;
        branch.entries.insert(branch.entries.begin() + i, Entry{left, 0, middle});
        if (branch.entries.size() <= k_) return;
        const std::size_t h = k_ / 2;
        Node fresh;
        fresh.entries.assign(branch.entries.begin() + h + 1, branch.entries.end());
        fresh.last = branch.last;
        const Entry mid = branch.entries[h];
        branch.last = mid.child;
        branch.entries.resize(h);
        pages_.push_back(fresh);
        raise(mid.key, b, static_cast<std::uint32_t>(pages_.size() - 1), path);
    }

    std::uint32_t key_length_, entry_size_, k_;
    bool numeric_, unique_;
    std::string expression_;
    std::uint32_t root_ = 1;
    std::vector<Node> pages_;
};

std::vector<data::Field> key_field(std::uint32_t key_length, bool numeric) {
    return {{"K", numeric ? 'N' : 'C', numeric ? 20 : static_cast<int>(key_length), numeric ? 4 : 0, 1}};
}

// Builds a file through the engine from keys in record order and returns its bytes.
Bytes engine_bytes(Shop& shop, const std::vector<std::string>& keys, std::uint32_t key_length, bool numeric,
                   bool unique) {
    platform::OpenResult created = shop.files.create("T.NDX", platform::Share::Exclusive);
    data::KeyCompileResult key = data::compile_key_expression("k", key_field(key_length, numeric));
    auto index = data::IndexFile::created(
        std::move(*created.file), "T.NDX",
        data::IndexHeader::for_key("k", static_cast<std::uint16_t>(key_length),
                                   numeric ? data::KeyKind::Numeric : data::KeyKind::Character, unique),
        std::move(*key.expression));
    Bytes all;
    for (const std::string& k : keys) all.insert(all.end(), k.begin(), k.end());
    index->insert_records(std::move(all), static_cast<std::uint32_t>(keys.size()));
    index->close(shop.rt);
    return shop.dir.read("T.NDX");
}

Bytes reference_bytes(const std::vector<std::string>& keys, std::uint32_t key_length, bool numeric, bool unique) {
    ReferenceIndex ref(key_length, numeric, unique, "k");
    for (std::size_t i = 0; i < keys.size(); ++i) ref.insert(keys[i], static_cast<std::uint32_t>(i + 1));
    return ref.bytes();
}

std::string double_key(double d) {
    std::string k(8, '\0');
    std::memcpy(k.data(), &d, 8);
    return k;
}

struct RandomCase {
    const char* what;
    std::uint32_t key_length;
    bool numeric;
    bool unique;
    int count;
    std::function<std::string(std::mt19937&, int)> key;
};

TEST(IndexInsertion, PagesEqualThoseOfKeyByKeyInsertion) {
    // Few distinct values make long runs of equal keys across pages; a shared 90-byte prefix
    // makes every comparison reach the key's end; 100-byte keys give 4 keys a page and deep trees.
    auto letters = [](std::mt19937& rng, int length, int alphabet) {
        std::string s;
        for (int i = 0; i < length; ++i) s += static_cast<char>('A' + rng() % alphabet);
        return s;
    };
    const RandomCase cases[] = {
        {"10 bytes, random", 10, false, false, 20000, [&](std::mt19937& r, int) { return letters(r, 10, 26); }},
        {"10 bytes, few values", 10, false, false, 8000, [&](std::mt19937& r, int) { return letters(r, 2, 3) + "        "; }},
        {"10 bytes, ascending", 10, false, false, 3000, [](std::mt19937&, int i) {
             char s[16];
             std::snprintf(s, sizeof s, "%010d", i);
             return std::string(s);
         }},
        {"10 bytes, descending", 10, false, false, 3000, [](std::mt19937&, int i) {
             char s[16];
             std::snprintf(s, sizeof s, "%010d", 100000 - i);
             return std::string(s);
         }},
        {"1 byte", 1, false, false, 6000, [&](std::mt19937& r, int) { return letters(r, 1, 26); }},
        {"100 bytes", 100, false, false, 3000, [&](std::mt19937& r, int) { return std::string(90, 'P') + letters(r, 10, 4); }},
        {"bytes above 0x7F", 4, false, false, 4000, [](std::mt19937& r, int) {
             std::string s(4, '\0');
             for (char& c : s) c = static_cast<char>(r() % 256);
             return s;
         }},
        {"numbers", 8, true, false, 6000, [](std::mt19937& r, int) {
             const double values[] = {-1e9, -2.5, -0.0, 0.0, 0.5, 3, 2451545, 1e300};
             return double_key(r() % 3 ? values[r() % 8] : static_cast<double>(static_cast<int>(r() % 20000) - 10000) / 7);
         }},
        {"whole numbers, many equal", 8, true, false, 6000, [](std::mt19937& r, int) {
             return double_key(static_cast<double>(r() % 700));
         }},
        {"whole numbers, enough to sort in parts", 8, true, false, 70000, [](std::mt19937& r, int) {
             return double_key(static_cast<double>(r() % 1000000));
         }},
        {"4 bytes, enough to sort in parts", 4, false, false, 80000, [](std::mt19937& r, int) {
             std::string s(4, '\0');
             for (char& c : s) c = static_cast<char>(r() % 256);
             return s;
         }},
        {"unique", 3, false, true, 3000, [&](std::mt19937& r, int) { return letters(r, 3, 8); }},
    };
    for (const RandomCase& c : cases) {
        Shop shop;
        std::mt19937 rng(20261222);
        std::vector<std::string> keys;
        for (int i = 0; i < c.count; ++i) keys.push_back(c.key(rng, i));
        const Bytes expected = reference_bytes(keys, c.key_length, c.numeric, c.unique);
        const Bytes built = engine_bytes(shop, keys, c.key_length, c.numeric, c.unique);
        ASSERT_EQ(built.size(), expected.size()) << c.what;
        const auto diff = std::mismatch(built.begin(), built.end(), expected.begin());
        EXPECT_TRUE(diff.first == built.end()) << c.what << ": first difference at byte " << (diff.first - built.begin());
        EXPECT_EQ(testsupport::walk_ndx(built).faults, std::vector<std::string>{}) << c.what;
    }
}

TEST(IndexInsertion, ThirtyTwoKeysOfLengthEightSplitTheFirstLeafUnderANewRootAtPageThree) {
    Shop shop;
    std::vector<std::string> keys;
    for (int i = 0; i < 32; ++i) keys.push_back(double_key(2451545 + (i * 7) % 32));  // 7 is prime to 32
    const Bytes file = engine_bytes(shop, keys, 8, true, false);
    ASSERT_EQ(file.size(), 4u * 512);
    const testsupport::NdxWalk w = testsupport::walk_ndx(file);
    EXPECT_EQ(w.root, 3u);
    EXPECT_EQ(w.page_count, 4u);
    EXPECT_EQ(file[512], 16);       // old leaf
    EXPECT_EQ(file[1024], 16);      // new leaf
    EXPECT_EQ(file[1536], 1);       // the root's one entry ...
    EXPECT_EQ(file[1536 + 4], 1);   // ... points to the old leaf
    EXPECT_EQ(file[1536 + 4 + 16], 2);  // and its last child is the new leaf
    EXPECT_EQ(ndx_faults(w, 32), std::vector<std::string>{});
}

// A sound two-leaf file written out byte by byte: keys "A".."F" of length 1, k = 42.
Bytes two_leaf_file() {
    Bytes f(4 * 512, 0);
    put32(f, 0, 3);
    put32(f, 4, 4);
    put16(f, 12, 1);
    put16(f, 14, 42);
    put32(f, 18, 12);
    f[24] = 'k';
    auto leaf = [&](std::size_t page, const char* keys, std::uint32_t first_record) {
        const std::size_t n = std::strlen(keys);
        put32(f, page * 512, static_cast<std::uint32_t>(n));
        for (std::size_t j = 0; j < n; ++j) {
            put32(f, page * 512 + 4 + j * 12 + 4, first_record + static_cast<std::uint32_t>(j));
            f[page * 512 + 4 + j * 12 + 8] = static_cast<std::uint8_t>(keys[j]);
        }
    };
    leaf(1, "ABC", 1);
    leaf(2, "DEF", 4);
    put32(f, 3 * 512, 1);
    put32(f, 3 * 512 + 4, 1);
    f[3 * 512 + 4 + 8] = 'C';
    put32(f, 3 * 512 + 4 + 12, 2);
    return f;
}

struct Opened {
    data::HeaderRead read;
    std::unique_ptr<data::IndexFile> index;
};

Opened open_file(Shop& shop, const Bytes& bytes, platform::Share share = platform::Share::Exclusive) {
    shop.dir.write("T.NDX", bytes);
    platform::OpenResult opened = shop.files.open("T.NDX", platform::Access::ReadWrite, share);
    data::IndexHeader header;
    Opened o{data::read_index_header(*opened.file, header), nullptr};
    if (o.read == data::HeaderRead::Ok)
        o.index = data::IndexFile::opened(std::move(*opened.file), "T.NDX", header,
                                          std::move(*data::compile_key_expression("k", key_field(1, false)).expression));
    return o;
}

std::string walked(data::IndexFile& index, data::IndexFile::Walk* result = nullptr) {
    std::string order;
    const auto w = index.walk([&](const std::uint8_t* key, std::uint32_t record) {
        order += static_cast<char>(key[0]);
        order += std::to_string(record);
        return true;
    });
    if (result) *result = w;
    return order;
}

TEST(IndexFile, OpenedFileIsWalkedInKeyOrderAndClosedWithoutAWrite) {
    Shop shop;
    Bytes file = two_leaf_file();
    file[2047] = 0xEE;  // a stray byte no rule reads
    Opened o = open_file(shop, file);
    ASSERT_EQ(o.read, data::HeaderRead::Ok);
    EXPECT_EQ(o.index->header().root, 3u);
    EXPECT_EQ(o.index->header().expression, "k");
    data::IndexFile::Walk w;
    EXPECT_EQ(walked(*o.index, &w), "A1B2C3D4E5F6");
    EXPECT_EQ(w, data::IndexFile::Walk::Completed);
    o.index->close(shop.rt);
    EXPECT_EQ(shop.dir.read("T.NDX"), file);
}

TEST(IndexFile, DamagedPage0IsRefused) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        data::HeaderRead read;
    };
    const Case cases[] = {
        {"key length 0", [](Bytes& f) { put16(f, 12, 0); }, data::HeaderRead::Corrupted},
        {"key length 101", [](Bytes& f) { put16(f, 12, 101); put16(f, 14, 4); put32(f, 18, 112); }, data::HeaderRead::Corrupted},
        {"keys per page", [](Bytes& f) { put16(f, 14, 43); }, data::HeaderRead::Corrupted},
        {"entry size", [](Bytes& f) { put32(f, 18, 16); }, data::HeaderRead::Corrupted},
        {"numeric key of length 1", [](Bytes& f) { put16(f, 16, 1); }, data::HeaderRead::Corrupted},
        {"root 0", [](Bytes& f) { put32(f, 0, 0); }, data::HeaderRead::Corrupted},
        {"root at the page count", [](Bytes& f) { put32(f, 0, 4); }, data::HeaderRead::Corrupted},
        {"page count beyond the file", [](Bytes& f) { put32(f, 4, 5); put32(f, 0, 4); }, data::HeaderRead::Corrupted},
        {"short file", [](Bytes& f) { f.resize(511); }, data::HeaderRead::Short},
        {"empty file", [](Bytes& f) { f.clear(); }, data::HeaderRead::Short},
    };
    for (const Case& c : cases) {
        Shop shop;
        Bytes file = two_leaf_file();
        c.damage(file);
        EXPECT_EQ(open_file(shop, file).read, c.read) << c.what;
    }
}

TEST(IndexFile, DamagedPagesStopTheWalk) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"child beyond the page count", [](Bytes& f) { put32(f, 3 * 512 + 4, 9); }},
        {"child 0 in a branch entry", [](Bytes& f) { put32(f, 3 * 512 + 4, 0); }},
        {"last child beyond the page count", [](Bytes& f) { put32(f, 3 * 512 + 16, 4); }},
        {"entry count above keys per page", [](Bytes& f) { put32(f, 1 * 512, 43); }},
        {"root entry count above keys per page", [](Bytes& f) { put32(f, 3 * 512, 0xFFFFFFFF); }},
        {"cycle back to the root", [](Bytes& f) { put32(f, 3 * 512 + 16, 3); }},
        {"leaf turned into a branch of itself", [](Bytes& f) { put32(f, 1 * 512 + 4 + 3 * 12, 1); }},
    };
    for (const Case& c : cases) {
        Shop shop;
        Bytes file = two_leaf_file();
        c.damage(file);
        Opened o = open_file(shop, file);
        ASSERT_EQ(o.read, data::HeaderRead::Ok) << c.what;
        data::IndexFile::Walk w;
        walked(*o.index, &w);
        EXPECT_EQ(w, data::IndexFile::Walk::Corrupted) << c.what;
    }
}

TEST(IndexFile, EmptyingCutsTo1024BytesAndCloseWritesRootAndPageCountIntoPage0Only) {
    Shop shop;
    Bytes file = two_leaf_file();
    file[400] = 0x5A;  // page 0 keeps every other byte, stray ones included
    Opened o = open_file(shop, file);
    o.index->empty(shop.rt);
    EXPECT_EQ(shop.dir.read("T.NDX").size(), 1024u);
    o.index->close(shop.rt);
    Bytes expected(file.begin(), file.begin() + 1024);
    put32(expected, 0, 1);
    put32(expected, 4, 2);
    std::fill(expected.begin() + 512, expected.end(), 0);
    EXPECT_EQ(shop.dir.read("T.NDX"), expected);
}

TEST(IndexFile, ASharedFileIsNeverGivenANewPage0) {
    Shop shop;
    Opened o = open_file(shop, two_leaf_file(), platform::Share::Shared);
    o.index->empty(shop.rt);
    o.index->close(shop.rt);
    const Bytes before = two_leaf_file(), after = shop.dir.read("T.NDX");
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 512), Bytes(before.begin(), before.begin() + 512));
}

// Answers "disk full" as the continue prompt answered "Y" does: go on.
class ContinueOnFullDisk : public core::ErrorHandler {
public:
    bool report(const core::ErrorReport& r) override {
        kinds.push_back(r.kind);
        return false;
    }
    std::vector<core::ErrorKind> kinds;
};

TEST(IndexFile, AFullDiskAtCloseIsReportedOnceAndTheRestGoesOn) {
    Shop shop;
    ContinueOnFullDisk errors;
    shop.rt.errors = &errors;
    const int status = testsupport::with_file_size_limit(64 * 1024, [&] {
        std::vector<std::string> keys;
        for (int i = 0; i < 20000; ++i) keys.push_back(std::to_string(1000000 + i * 7919 % 20000));
        engine_bytes(shop, keys, 7, false, false);
        return errors.kinds == std::vector<core::ErrorKind>{core::ErrorKind::DiskFull};
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
