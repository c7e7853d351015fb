// Index files (.NDX): page 0, the page cache through which the pages are read and written, the
// insertion of a table's records into an empty index, the walk in key order, and the checks that
// refuse a damaged file. (The node pages' layout: data/index_page.h; the tree and its split rules:
// data/index_tree.h; the key order: data/index_key_order.h.)
//
// Page 0, the header (numbers little-endian):
//   0..3    root page number (u32)
//   4..7    number of pages in the file, which is the next free page (u32)
//   8..11   zero
//   12..13  key length, 1 to 100 (u16)
//   14..15  keys per page: 508 / entry size, rounded down (u16)
//   16..17  key kind: 0 character, 1 numeric, dates included (u16; read as numeric when nonzero)
//   18..21  entry size: key length + 8, rounded up to a multiple of 4 (u32)
//   22      zero
//   23      unique flag: 1 when only the first record of each key value is kept
//   24..    the key expression text (its first 256 bytes), a zero byte, and zeros to the page end
//
// Keys: a character key is compared byte by byte as unsigned values; a numeric key is an IEEE
// double compared by value. Equal keys stand in the order of their records' numbers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "data/index_memory.h"
#include "data/index_page.h"
#include "data/index_threads.h"
#include "data/key_expression.h"
#include "platform/files.h"

namespace data {

inline constexpr std::size_t longest_stored_expression = 256;

// The values of page 0.
struct IndexHeader {
    std::uint32_t root = 1;
    std::uint32_t page_count = 2;
    std::uint16_t key_length = 0;
    std::uint16_t keys_per_page = 0;
    KeyKind key_kind = KeyKind::Character;
    std::uint32_t entry_size = 0;
    bool unique = false;
    std::string expression;  // as stored: its first 256 bytes

    // The header of a new file: root page 1, page count 2, the derived sizes for the key length.
    static IndexHeader for_key(const std::string& expression, std::uint16_t key_length, KeyKind kind,
                               bool unique);
};

// The 512 bytes of page 0 for a header.
void encode_index_header(const IndexHeader& header, std::uint8_t* page);

// What makes an index file unusable: found in page 0 when it is read, or on a walk of the pages.
// The program shows every one of them as "index file corrupted".
enum class IndexDamage {
    None,
    KeyLengthOutOfRange,        // page 0: a key length that is not 1 to 100
    NumericKeyNotEightBytes,    // page 0: the numeric key kind with a key length other than 8
    SizesNotOfTheKeyLength,     // page 0: an entry size or keys per page not those the key length gives
    RootOrPageCountOutOfRange,  // page 0: fewer than 2 pages, or a root that is not one of pages 1 on
    PagesBeyondTheFile,         // page 0: more pages counted than the file holds
    PageOutsideTheFile,         // a child page number that is not one of pages 1 on
    PageUnreadable,             // a page that cannot be read whole
    TooManyEntries,             // a page holding more entries than keys per page
    PagesEnteredTwice,          // the walk enters more pages than the file has: a cycle
};

enum class HeaderRead {
    Ok,
    Short,      // page 0 cannot be read whole
    Corrupted,  // its values disagree with each other or with the file's size
    Failed,     // the read failed (not the end of the file)
};
struct HeaderResult {
    HeaderRead read = HeaderRead::Ok;
    IndexDamage damage = IndexDamage::None;  // what makes it Corrupted
    int dos_error = 0;                       // the DOS code of the read that Failed
};
HeaderResult read_index_header(platform::File& file, IndexHeader& header);

struct IndexPages;  // data/index_pages.h

class IndexFile {
public:
    // A file just created (0 bytes long): page 0 and an empty root page 1 wait in the cache.
    static std::unique_ptr<IndexFile> created(platform::File file, std::string formed_name,
                                              IndexHeader header, KeyExpression key);
    // An existing file whose page 0 has been read.
    static std::unique_ptr<IndexFile> opened(platform::File file, std::string formed_name,
                                             IndexHeader header, KeyExpression key);
    // Closes the file without writing anything; close() is what brings it up to date.
    ~IndexFile();

    const IndexHeader& header() const { return header_; }
    KeyExpression& key() { return key_; }
    const std::string& formed_name() const { return formed_name_; }
    bool changed() const { return changed_; }
    // The DOS code of the last page read that failed (not the end of the file), 0 when none did.
    int read_error() const { return read_error_; }

    // Inserts the records 1 to count, whose keys (key-length bytes each, in record order) are
    // given, into the index while it holds no entries (just created or emptied). The pages come
    // out exactly as inserting them one by one in record order gives; with the unique flag, a
    // record whose key an earlier record has is left out. The keys are taken over, so that their
    // memory goes as soon as they have been put in key order. The work is shared out among the
    // threads.
    void insert_records(KeyBytes keys, std::uint32_t count,
                        const IndexThreads& threads = IndexThreads(usable_cores()));
    // The same with the pages worked out already (for this file's header), taken over.
    void take_pages(std::unique_ptr<IndexPages> pages);

    enum class Walk { Completed, Stopped, Corrupted };
    // Visits every entry in key order until the visitor returns false. Corrupted when a page
    // cannot be read whole, holds more entries than a page can, points outside the file, or the
    // walk enters more pages than the file has (a cycle); walk_damage() then says which.
    Walk walk(const std::function<bool(const std::uint8_t* key, std::uint32_t record)>& visit);
    IndexDamage walk_damage() const { return walk_damage_; }

    // Writes out and drops the cached pages, cuts the file to 1024 bytes, makes page 1 the empty
    // root and the page count 2 (page 0 gets them when the file is closed).
    void empty(core::Runtime& rt);

    // Brings the file up to date and closes it: a file changed since it was opened exclusive, or
    // made here, gets the root page and page count in page 0; changed pages are written in page
    // order. A file only opened is closed without any write. A write or final cut that fails is
    // reported as a full disk; a lease that the kernel broke meanwhile goes into the run's record.
    void close(core::Runtime& rt);

private:
    struct Page {
        std::array<std::uint8_t, index_page_size> bytes{};
        bool dirty = false;
    };
    IndexFile(platform::File file, std::string formed_name, IndexHeader header, KeyExpression key,
              bool made_here);

    // The cached page; when it is not in the cache, made from the pages of an insertion not yet
    // written, else read from the file; nullptr when it cannot be read whole.
    const Page* cached(std::uint32_t number);
    // A page of zeros in the cache, to be written, in place of whatever the page held.
    Page& fresh(std::uint32_t number);
    void write_changed_pages(core::Runtime& rt);

    platform::File file_;
    std::string formed_name_;
    IndexHeader header_;
    KeyExpression key_;
    bool made_here_;
    bool changed_;
    int read_error_ = 0;
    IndexDamage walk_damage_ = IndexDamage::None;
    std::vector<std::unique_ptr<Page>> pages_;  // by page number; nullptr: not in the cache
    // The pages of an insertion until they are written out: every page from 1 on that is not in
    // the cache comes from here (they live in the cache in this compact form).
    std::unique_ptr<IndexPages> built_;
};

}  // namespace data
