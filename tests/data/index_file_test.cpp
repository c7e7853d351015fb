// The index file engine: the pages of an insertion, on one thread and on several, compared byte
// for byte with a plain key-by-key insertion kept here, page 0 and the refusal of damaged files, the walk, emptying,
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

#include "support/byte_difference.h"
#include "support/index_bytes.h"
#include "support/le_bytes.h"
#include "support/ndx_walk.h"
#include "support/other_process.h"
#include "support/reference_ndx.h"
#include "support/shop_runtime.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using Shop = testsupport::DataShop;

using testsupport::put16;
using testsupport::put32;

// Checks the index engine from both ends. Key lists are built into files and compared byte for
// byte with a plain insertion of the same keys, and a small sound file written by hand is opened,
// damaged, walked, emptied and closed. Each test has its own shop, a directory with error
// recording, where the index is T.NDX. A file passes from the platform's open or create into an
// IndexFile, and closing that is what completes it on disk, so the tests close before they read
// the bytes back.
std::vector<data::Field> key_field(std::uint32_t key_length, bool numeric) {
    return {{"K", numeric ? 'N' : 'C', numeric ? 20 : static_cast<int>(key_length), numeric ? 4 : 0, 1}};
}

// Builds a file through the engine from keys in record order, the work shared out among that many
// threads, and returns its bytes.
Bytes engine_bytes(Shop& shop, const std::vector<std::string>& keys, std::uint32_t key_length, bool numeric,
                   bool unique, unsigned threads = 1) {
    platform::OpenResult created = shop.files.create("T.NDX", platform::Share::Exclusive);
    data::KeyCompileResult key = data::compile_key_expression("k", key_field(key_length, numeric));
    auto index = data::IndexFile::created(
        std::move(*created.file), "T.NDX",
        data::IndexHeader::for_key("k", static_cast<std::uint16_t>(key_length),
                                   numeric ? data::KeyKind::Numeric : data::KeyKind::Character, unique),
        std::move(*key.expression));
    data::KeyBytes all;
    // The keys are laid end to end with no separator, so each must be exactly key_length bytes
    // long; one short key would shift all those after it.
    for (const std::string& k : keys) all.insert(all.end(), k.begin(), k.end());
    index->insert_records(std::move(all), static_cast<std::uint32_t>(keys.size()), data::IndexThreads(threads));
    // The close must come before the read, as pages and the final root may reach the disk only
    // then.
    index->close(shop.rt);
    return shop.dir.read("T.NDX");
}

// The same keys inserted one by one into the reference index.
Bytes reference_bytes(const std::vector<std::string>& keys, std::uint32_t key_length, bool numeric, bool unique) {
    testsupport::ReferenceNdx ref = numeric ? testsupport::ReferenceNdx::numeric("k", unique)
                                            : testsupport::ReferenceNdx::character("k", static_cast<int>(key_length), unique);
    // Record numbers start at 1, so the key at position 0 belongs to record 1.
    for (std::size_t i = 0; i < keys.size(); ++i) ref.insert_key_bytes(keys[i], static_cast<std::uint32_t>(i + 1));
    return ref.bytes();
}

// One key list to build and compare. The key function gets the case's generator and the position
// from 0, and is called in record order, so a random case depends on the draws made before.
struct RandomCase {
    const char* what;
    std::uint32_t key_length;
    bool numeric;
    bool unique;
    int count;
    std::function<std::string(std::mt19937&, int)> key;
};

// The reference inserts one key after the other, so equality shows that sorting, merging and
// sharing out among threads leave no trace in the page layout, down to where equal keys stand and
// where pages split.
TEST(IndexInsertion, PagesEqualThoseOfKeyByKeyInsertionOnOneTwoAndSevenThreads) {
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
             // Padding with zeros makes byte order the same as number order, so the keys truly
             // descend from 0000100000.
             std::snprintf(s, sizeof s, "%010d", 100000 - i);
             return std::string(s);
         }},
        {"1 byte", 1, false, false, 6000, [&](std::mt19937& r, int) { return letters(r, 1, 26); }},
        {"100 bytes", 100, false, false, 3000, [&](std::mt19937& r, int) { return std::string(90, 'P') + letters(r, 10, 4); }},
        {"bytes above 0x7F", 4, false, false, 4000, [](std::mt19937& r, int) {
             std::string s(4, '\0');
             // Bytes from 0x80 up are where comparing as signed and as unsigned characters would
             // give different orders.
             for (char& c : s) c = static_cast<char>(r() % 256);
             return s;
         }},
        {"numbers", 8, true, false, 6000, [](std::mt19937& r, int) {
             // -0.0 and 0.0 are equal as numbers though their sign bits differ, so these keys must
             // be compared by value and not by bytes. About two thirds of the keys come from this
             // short list, the rest are sevenths.
             const double values[] = {-1e9, -2.5, -0.0, 0.0, 0.5, 3, 2451545, 1e300};
             return testsupport::numeric_key(r() % 3 ? values[r() % 8]
                                                     : static_cast<double>(static_cast<int>(r() % 20000) - 10000) / 7);
         }},
        {"whole numbers, many equal", 8, true, false, 6000, [](std::mt19937& r, int) {
             return testsupport::numeric_key(static_cast<double>(r() % 700));
         }},
        {"whole numbers, enough to sort in parts", 8, true, false, 70000, [](std::mt19937& r, int) {
             return testsupport::numeric_key(static_cast<double>(r() % 1000000));
         }},
        {"4 bytes, enough to sort in parts", 4, false, false, 80000, [](std::mt19937& r, int) {
             std::string s(4, '\0');
             for (char& c : s) c = static_cast<char>(r() % 256);
             return s;
         }},
        {"unique", 3, false, true, 3000, [&](std::mt19937& r, int) { return letters(r, 3, 8); }},
        // Keys that come in a few ascending runs (numbers that start again from the beginning)
        // are merged rather than sorted: equal keys across runs, a run that starts just where the
        // records are cut in two among threads, as many runs as are merged and one more.
        {"whole numbers in four ascending runs", 8, true, false, 135000, [](std::mt19937&, int i) {
             // The values start again at records 36,001, 72,001 and 108,001 (counted from 1),
             // which makes three full runs and a last one of 27,000.
             return testsupport::numeric_key(static_cast<double>(i % 36000));
         }},
        {"a second run from the middle record", 8, true, false, 135000, [](std::mt19937&, int i) {
             // 67,500 is half of 135,000, so with two threads the second run begins where the
             // records are halved. Quarters are exact in a double, so no two neighbours fall
             // together.
             return testsupport::numeric_key(static_cast<double>(i < 67500 ? i : i - 67500) / 4);
         }},
        {"sixteen ascending runs", 8, true, false, 16000, [](std::mt19937&, int i) {
             // 16,000 records in runs of 1,000, each from -500 to 499, so each value comes sixteen
             // times and the runs contain negative keys.
             return testsupport::numeric_key(static_cast<double>(i % 1000 - 500));
         }},
        {"seventeen ascending runs", 8, true, false, 17000, [](std::mt19937&, int i) {
             return testsupport::numeric_key(static_cast<double>(i % 1000 - 500));
         }},
        {"unique, in three ascending runs", 8, true, true, 9000, [](std::mt19937&, int i) {
             // Each of the 3,000 values comes three times, once in each run, so the merge must
             // deal with duplicates in a unique index just as insertion does.
             return testsupport::numeric_key(static_cast<double>(i % 3000));
         }},
        {"4 bytes in two ascending runs", 4, false, false, 5000, [](std::mt19937&, int i) {
             char s[8];
             std::snprintf(s, sizeof s, "%04d", i % 2500);
             return std::string(s, 4);
         }},
        // Enough records for the sort to be cut into slices among threads and for the pages to be
        // made and written in several batches.
        {"whole numbers, enough to share out among threads", 8, true, false, 150000, [](std::mt19937& r, int) {
             return testsupport::numeric_key(static_cast<double>(r() % 70000));
         }},
    };
    for (const RandomCase& c : cases) {
        Shop shop;
        // The generator starts afresh from a fixed seed in each case, so a failing case gives the
        // same keys again, whichever cases stand before it.
        std::mt19937 rng(20261222);
        std::vector<std::string> keys;
        for (int i = 0; i < c.count; ++i) keys.push_back(c.key(rng, i));
        // Worked out once for each case: the expected bytes do not depend on the number of
        // threads.
        const Bytes expected = reference_bytes(keys, c.key_length, c.numeric, c.unique);
        for (const unsigned threads : {1u, 2u, 7u}) {
            const Bytes built = engine_bytes(shop, keys, c.key_length, c.numeric, c.unique, threads);
            EXPECT_EQ(testsupport::first_difference(built, expected), "") << c.what << ", " << threads << " threads";
            // A check apart from the reference: the walk looks at the file's own structure, so a
            // fault common to both builds can still show.
            EXPECT_EQ(testsupport::walk_ndx(built).faults, std::vector<std::string>{}) << c.what;
        }
    }
}

// A page has room for 31 entries of 16 bytes (4 for the child page, 4 for the record, 8 for the
// key), so the 32nd key forces the first split, into halves of 16.
TEST(IndexInsertion, ThirtyTwoKeysOfLengthEightSplitTheFirstLeafUnderANewRootAtPageThree) {
    Shop shop;
    std::vector<std::string> keys;
    // The order is 0, 7, 14, 21, 28, 3 and so on: all 32 values once, but not ascending.
    for (int i = 0; i < 32; ++i) keys.push_back(testsupport::numeric_key(2451545 + (i * 7) % 32));  // 7 is prime to 32
    const Bytes file = engine_bytes(shop, keys, 8, true, false);
    // Page 0, the old leaf as page 1, the new leaf as page 2 and the root as page 3. A page begins
    // with its entry count, low byte first, which is what the single bytes below look at.
    ASSERT_EQ(file.size(), 4u * 512);
    const testsupport::NdxWalk w = testsupport::walk_ndx(file);
    EXPECT_EQ(w.root, 3u);
    EXPECT_EQ(w.page_count, 4u);
    EXPECT_EQ(file[512], 16);       // old leaf
    EXPECT_EQ(file[1024], 16);      // new leaf
    EXPECT_EQ(file[1536], 1);       // the root's one entry ...
    EXPECT_EQ(file[1536 + 4], 1);   // ... points to the old leaf
    EXPECT_EQ(file[1536 + 4 + 16], 2);  // and its last child is the new leaf
    // Found without its namespace because w is a testsupport type.
    EXPECT_EQ(ndx_faults(w, 32), std::vector<std::string>{});
}

// A sound two-leaf file written out byte by byte: keys "A".."F" of length 1, k = 42.
Bytes two_leaf_file() {
    // With a key of one byte an entry takes 12 bytes, and 42 of them fill the 504 bytes left
    // beside the entry count and the last child.
    Bytes f = testsupport::ndx_file(
        {.root = 3, .pages = 4, .key_length = 1, .keys_per_page = 42, .kind = 0, .entry_size = 12, .expression = "k"});
    // Fills a leaf with one entry for each letter, with record numbers rising from first_record.
    // The child page is 0 in each, as it must be in a leaf.
    auto leaf = [&](std::uint32_t page, const char* keys, std::uint32_t first_record) {
        const std::uint32_t n = static_cast<std::uint32_t>(std::strlen(keys));
        testsupport::put_ndx_count(f, page, n);
        for (std::uint32_t j = 0; j < n; ++j)
            testsupport::put_ndx_entry(f, page, j, 12, 0, first_record + j, std::string(1, keys[j]));
    };
    leaf(1, "ABC", 1);
    leaf(2, "DEF", 4);
    testsupport::put_ndx_count(f, 3, 1);
    // The branch entry carries "C", the highest key of page 1, and record 0, since only leaf
    // entries point to records.
    testsupport::put_ndx_entry(f, 3, 0, 12, 1, 0, "C");
    // The last child stands where a second entry would begin and has no key: page 2 takes whatever
    // is above "C".
    testsupport::put_ndx_last_child(f, 3, 1, 12, 2);
    return f;
}

// What opening gave. The index is null unless read is Ok, so a test must check read before it uses
// the index.
struct Opened {
    data::HeaderRead read;
    data::IndexDamage damage;
    std::unique_ptr<data::IndexFile> index;
};

// Writes the bytes as T.NDX and opens them. The key expression is compiled for a character field
// of length 1, so this fits files made from two_leaf_file only.
Opened open_file(Shop& shop, const Bytes& bytes, platform::Share share = platform::Share::Exclusive) {
    shop.dir.write("T.NDX", bytes);
    platform::OpenResult opened = shop.files.open("T.NDX", platform::Access::ReadWrite, share);
    data::IndexHeader header;
    // Page 0 is judged while the file is still held here. It moves into an IndexFile only when the
    // header is accepted.
    const data::HeaderResult result = data::read_index_header(*opened.file, header);
    Opened o{result.read, result.damage, nullptr};
    if (o.read == data::HeaderRead::Ok)
        o.index = data::IndexFile::opened(std::move(*opened.file), "T.NDX", header,
                                          std::move(*data::compile_key_expression("k", key_field(1, false)).expression));
    return o;
}

// Gives the visited entries as text, such as "A1B2" for key A of record 1 and key B of record 2.
// Only the first byte of a key is shown, which is the whole key at length 1.
std::string walked(data::IndexFile& index, data::IndexFile::Walk* result = nullptr) {
    std::string order;
    const auto w = index.walk([&](const std::uint8_t* key, std::uint32_t record) {
        order += static_cast<char>(key[0]);
        order += std::to_string(record);
        // True asks the walk to go on, so it ends by itself at the last entry or at damage.
        return true;
    });
    if (result) *result = w;
    return order;
}

TEST(IndexFile, OpenedFileIsWalkedInKeyOrderAndClosedWithoutAWrite) {
    Shop shop;
    Bytes file = two_leaf_file();
    // The last byte of page 3, behind the root's last child. Since the whole file is compared
    // after the close, a page rewritten without this byte would show.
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
    using data::HeaderRead;
    using data::IndexDamage;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        HeaderRead read;
        IndexDamage why;
    };
    // Each case breaks one rule and keeps the others where it can, so that the reason given is the
    // one meant. Length 101 comes with the 4 keys per page and 112-byte entries that suit it, and
    // page count 5 with root 4, which is in range for five pages while the file has four.
    const Case cases[] = {
        {"key length 0", [](Bytes& f) { put16(f, 12, 0); }, HeaderRead::Corrupted, IndexDamage::KeyLengthOutOfRange},
        {"key length 101", [](Bytes& f) { put16(f, 12, 101); put16(f, 14, 4); put32(f, 18, 112); },
         HeaderRead::Corrupted, IndexDamage::KeyLengthOutOfRange},
        {"keys per page", [](Bytes& f) { put16(f, 14, 43); }, HeaderRead::Corrupted, IndexDamage::SizesNotOfTheKeyLength},
        {"entry size", [](Bytes& f) { put32(f, 18, 16); }, HeaderRead::Corrupted, IndexDamage::SizesNotOfTheKeyLength},
        {"numeric key of length 1", [](Bytes& f) { put16(f, 16, 1); }, HeaderRead::Corrupted,
         IndexDamage::NumericKeyNotEightBytes},
        {"root 0", [](Bytes& f) { put32(f, 0, 0); }, HeaderRead::Corrupted, IndexDamage::RootOrPageCountOutOfRange},
        {"root at the page count", [](Bytes& f) { put32(f, 0, 4); }, HeaderRead::Corrupted,
         IndexDamage::RootOrPageCountOutOfRange},
        {"page count beyond the file", [](Bytes& f) { put32(f, 4, 5); put32(f, 0, 4); }, HeaderRead::Corrupted,
         IndexDamage::PagesBeyondTheFile},
        {"short file", [](Bytes& f) { f.resize(511); }, HeaderRead::Short, IndexDamage::None},
        {"empty file", [](Bytes& f) { f.clear(); }, HeaderRead::Short, IndexDamage::None},
    };
    for (const Case& c : cases) {
        Shop shop;
        Bytes file = two_leaf_file();
        c.damage(file);
        const Opened o = open_file(shop, file);
        EXPECT_EQ(o.read, c.read) << c.what;
        EXPECT_EQ(o.damage, c.why) << c.what;
    }
}

// Page 0 stays sound in these cases, so opening succeeds and the damage is met only when the walk
// reaches the page.
TEST(IndexFile, DamagedPagesStopTheWalk) {
    using data::IndexDamage;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        IndexDamage why;
    };
    // Offsets follow from entries of 12 bytes after a 4-byte count: in the root, page 3, the first
    // child is at 4 and the last child at 16; in leaf 1, with three entries, the last child is at
    // 4 + 3 * 12 = 40. A last child other than 0 makes a page read as a branch.
    const Case cases[] = {
        {"child beyond the page count", [](Bytes& f) { put32(f, 3 * 512 + 4, 9); }, IndexDamage::PageOutsideTheFile},
        {"child 0 in a branch entry", [](Bytes& f) { put32(f, 3 * 512 + 4, 0); }, IndexDamage::PageOutsideTheFile},
        {"last child beyond the page count", [](Bytes& f) { put32(f, 3 * 512 + 16, 4); }, IndexDamage::PageOutsideTheFile},
        {"entry count above keys per page", [](Bytes& f) { put32(f, 1 * 512, 43); }, IndexDamage::TooManyEntries},
        {"root entry count above keys per page", [](Bytes& f) { put32(f, 3 * 512, 0xFFFFFFFF); },
         IndexDamage::TooManyEntries},
        {"cycle back to the root", [](Bytes& f) { put32(f, 3 * 512 + 16, 3); }, IndexDamage::PagesEnteredTwice},
        {"leaf turned into a branch of itself", [](Bytes& f) {
             put32(f, 1 * 512 + 4, 1);           // its first entry's child
             put32(f, 1 * 512 + 4 + 3 * 12, 1);  // and its last child
         }, IndexDamage::PagesEnteredTwice},
        {"leaf given a last child only", [](Bytes& f) { put32(f, 1 * 512 + 4 + 3 * 12, 1); },
         IndexDamage::PageOutsideTheFile},  // its entries' child pages are 0
    };
    for (const Case& c : cases) {
        Shop shop;
        Bytes file = two_leaf_file();
        c.damage(file);
        Opened o = open_file(shop, file);
        // Stops the test here if the open failed, as the index would be null below.
        ASSERT_EQ(o.read, data::HeaderRead::Ok) << c.what;
        data::IndexFile::Walk w;
        walked(*o.index, &w);
        EXPECT_EQ(w, data::IndexFile::Walk::Corrupted) << c.what;
        EXPECT_EQ(o.index->walk_damage(), c.why) << c.what;
    }
}

TEST(IndexFile, EmptyingCutsTo1024BytesAndCloseWritesRootAndPageCountIntoPage0Only) {
    Shop shop;
    Bytes file = two_leaf_file();
    file[400] = 0x5A;  // page 0 keeps every other byte, stray ones included
    Opened o = open_file(shop, file);
    o.index->empty(shop.rt);
    // The cut to page 0 and one further page is made at once, before the close; the new root and
    // page count follow with the close.
    EXPECT_EQ(shop.dir.read("T.NDX").size(), 1024u);
    o.index->close(shop.rt);
    EXPECT_EQ(shop.dir.read("T.NDX"), testsupport::emptied_ndx(file));
}

TEST(IndexFile, ASharedFileIsNeverGivenANewPage0) {
    Shop shop;
    Opened o = open_file(shop, two_leaf_file(), platform::Share::Shared);
    o.index->empty(shop.rt);
    o.index->close(shop.rt);
    const Bytes before = two_leaf_file(), after = shop.dir.read("T.NDX");
    // Only page 0 is compared, since the emptying does change what follows it. Its root and page
    // count too must be those from before.
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 512), Bytes(before.begin(), before.begin() + 512));
}

TEST(IndexFile, AFullDiskAtCloseIsReportedOnceAndTheRestGoesOn) {
    Shop shop;
    shop.errors.answer = testsupport::RecordingErrors::give_up;  // "disk full" answered "go on"
    // The keys alone take 20,000 * 7 = 140,000 bytes, more than twice the limit of 65,536, so the
    // writing is bound to fail part of the way. The recorded errors are judged inside the lambda,
    // and only its outcome comes back as the status.
    const int status = testsupport::with_file_size_limit(64 * 1024, [&] {
        std::vector<std::string> keys;
        // 7919 shares no factor with 20,000, so the keys are all different, scattered and seven
        // digits long, from 1000000 to 1019999. The largest product, about 158 million, fits an
        // int.
        for (int i = 0; i < 20000; ++i) keys.push_back(std::to_string(1000000 + i * 7919 % 20000));
        engine_bytes(shop, keys, 7, false, false);
        // Exactly one report is expected, although many pages are still unwritten when the disk
        // fills up.
        return shop.errors.kinds() == std::vector<core::ErrorKind>{core::ErrorKind::DiskFull};
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
