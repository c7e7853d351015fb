// A reference .NDX file for tests: keys inserted one at a time into a B-tree of 512-byte pages held
// in memory, the plain way (descend, insert in the leaf, split full pages upwards), so that a test
// can compare what the index engine writes with it byte for byte. It shares no code with the
// system, not even its byte helpers (it writes through support/le_bytes.h).
//
// Page 0 (header):
//   0..3   root page number            4..7   number of pages in the file
//   8..11  zero                        12..13 key length (1 to 100)
//   14..15 keys per page: 508 / entry size, rounded down
//   16..17 key kind: 0 character, 1 numeric (dates included)
//   18..21 entry size: key length + 8, rounded up to a multiple of 4
//   22     zero                        23     unique flag (1: a key equal to one in the index is
//                                             not inserted again)
//   24..   key expression (at most 256 characters), then a zero byte; the rest zero
// Node pages (1 onward):
//   0..3   number of entries n
//   4..    n entries of entry-size bytes: child page (0 in a leaf), record number (0 in a branch),
//          key (key-length bytes), zero padding to the entry size
//   then   the last child page (the subtree above every key of the page); 0 in a leaf
//   every other byte zero
//
// Insertion: from the root, descend into the child of the first entry whose key is greater than
// the new key (so after all equal keys), else into the last child; insert before the first greater
// key of the leaf. A page that would hold k + 1 entries (k = keys per page) splits at h = k / 2:
//   leaf:   the old page keeps 0..h, a new page gets h+1..k;
//   branch: the old page keeps 0..h-1 with the child of entry h as its last child, a new page gets
//           h+1..k and the old last child.
// The parent gets (key of entry h, record 0, child: the old page) where the pointer to the old page
// stood, and that pointer now leads to the new page. A root that splits gets a new root above it
// with that one entry and the new page as last child. Every new page is appended at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class ReferenceNdx {
public:
    static constexpr std::size_t page_size = 512;

    // An index of character keys of key_length bytes (1 to 100).
    static ReferenceNdx character(const std::string& expression, int key_length, bool unique = false);
    // An index of numeric keys (numbers, and dates as Julian day numbers).
    static ReferenceNdx numeric(const std::string& expression, bool unique = false);

    // A character key: the value cut or blank-padded to the key length.
    void insert(const std::string& value, std::uint32_t record);
    // A numeric key.
    void insert(double value, std::uint32_t record);
    // A key as the file holds it: exactly key-length bytes (a numeric one as numeric_key of
    // support/index_bytes.h gives it).
    void insert_key_bytes(const std::string& key, std::uint32_t record);

    int key_length() const { return key_length_; }
    int entry_size() const { return entry_size_; }
    int keys_per_page() const { return keys_per_page_; }
    std::uint32_t root() const { return root_; }
    std::size_t page_count() const { return pages_.size(); }

    // The whole file: page 0, then every node page in file order.
    std::vector<std::uint8_t> bytes() const;

private:
    using Page = std::vector<std::uint8_t>;  // page_size bytes
    using Key = std::vector<std::uint8_t>;
    struct Entry {
        std::uint32_t child;
        std::uint32_t record;
        Key key;
    };
    struct Node {
        std::vector<Entry> entries;
        std::uint32_t last_child = 0;
        bool leaf() const { return last_child == 0; }
    };

    ReferenceNdx(std::string expression, int key_length, bool numeric, bool unique);
    void insert_key(Key key, std::uint32_t record);
    // True when a leaf holds a key equal to this one.
    bool holds(const Key& key) const;
    bool less(const Key& a, const Key& b) const;
    // Index of the first entry whose key is greater than key, or the number of entries.
    std::size_t first_greater(const Node& node, const Key& key) const;
    Node read(std::uint32_t page) const;
    void write(std::uint32_t page, const Node& node);
    std::uint32_t append_page();

    std::string expression_;
    int key_length_;
    bool numeric_;
    bool unique_;
    int entry_size_;
    int keys_per_page_;
    std::uint32_t root_ = 1;
    std::vector<Page> pages_;  // pages_[0] stands for the header, written out by bytes()
};

// The Julian day number of a calendar date (1 January 2000 is 2451545).
long julian_day(int year, int month, int day);

}  // namespace testsupport
