// The reference .NDX file of tests, built key by key (layout and rules in reference_ndx.h).
#include "support/reference_ndx.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "support/le_bytes.h"

namespace testsupport {

namespace {

constexpr std::size_t header_expression_offset = 24;
// 24 + 256 = 280 lies well inside the 512-byte page, so even the longest expression is followed by
// a zero byte.
constexpr std::size_t longest_stored_expression = 256;

}  // namespace

ReferenceNdx ReferenceNdx::character(const std::string& expression, int key_length, bool unique) {
    if (key_length < 1 || key_length > 100) throw std::invalid_argument("reference index: key length 1 to 100");
    return ReferenceNdx(expression, key_length, false, unique);
}

ReferenceNdx ReferenceNdx::numeric(const std::string& expression, bool unique) {
    return ReferenceNdx(expression, 8, true, unique);
}

// A key length of 10 gives (10 + 8 + 3) / 4 * 4 = 20 bytes an entry and 508 / 20 = 25 keys a page.
// The 508 leaves out the entry count; the last child pointer still fits, even in the tightest
// case: key length 1 gives 42 entries of 12 bytes, and 4 + 504 + 4 = 512. keys_per_page_ is
// computed from entry_size_, so that member must stay declared before it.
ReferenceNdx::ReferenceNdx(std::string expression, int key_length, bool numeric, bool unique)
    : expression_(std::move(expression)),
      key_length_(key_length),
      numeric_(numeric),
      unique_(unique),
      entry_size_((key_length + 8 + 3) / 4 * 4),
      keys_per_page_(508 / entry_size_),
      pages_(2, Page(page_size, 0)) {}  // page 0 and page 1, the empty root leaf

void ReferenceNdx::insert(const std::string& value, std::uint32_t record) {
    if (numeric_) throw std::invalid_argument("reference index: character key for a numeric index");
    // With key length 5, "AB" is stored with three trailing blanks and "ABCDEFG" as "ABCDE", so
    // values that differ only past the cut or in trailing blanks become equal keys.
    std::string cut = value.substr(0, key_length_);
    cut.resize(key_length_, ' ');
    insert_key(Key(cut.begin(), cut.end()), record);
}

void ReferenceNdx::insert(double value, std::uint32_t record) {
    if (!numeric_) throw std::invalid_argument("reference index: numeric key for a character index");
    insert_key(double_bytes(value), record);
}

void ReferenceNdx::insert_key_bytes(const std::string& key, std::uint32_t record) {
    if (static_cast<int>(key.size()) != key_length_) throw std::invalid_argument("reference index: key of wrong length");
    insert_key(Key(key.begin(), key.end()), record);
}

bool ReferenceNdx::holds(const Key& key) const {
    // Scans every leaf instead of descending, so the answer does not depend on the branch keys,
    // which are only copies of leaf keys. Equality means that neither key is less, so numeric 0.0
    // and -0.0 match although their bytes differ.
    for (std::uint32_t page = 1; page < pages_.size(); ++page) {
        const Node node = read(page);
        if (!node.leaf()) continue;
        for (const Entry& e : node.entries)
            if (!less(e.key, key) && !less(key, e.key)) return true;
    }
    return false;
}

bool ReferenceNdx::less(const Key& a, const Key& b) const {
    // The stored bytes of a double do not sort in numeric order, so numeric keys are compared as
    // values.
    if (numeric_) return get_double(a.data()) < get_double(b.data());
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());  // unsigned bytes
}

std::size_t ReferenceNdx::first_greater(const Node& node, const Key& key) const {
    std::size_t i = 0;
    while (i < node.entries.size() && !less(key, node.entries[i].key)) ++i;
    return i;
}

void ReferenceNdx::insert_key(Key key, std::uint32_t record) {
    // Tested before anything is changed, so a refused duplicate leaves the pages as they were.
    if (unique_ && holds(key)) return;
    // The way down: each branch page passed and the position of the pointer taken in it.
    std::vector<std::pair<std::uint32_t, std::size_t>> path;
    std::uint32_t page = root_;
    Node node = read(page);
    while (!node.leaf()) {
        const std::size_t at = first_greater(node, key);
        path.emplace_back(page, at);
        page = at < node.entries.size() ? node.entries[at].child : node.last_child;
        node = read(page);
    }
    const std::size_t position = first_greater(node, key);
    node.entries.insert(node.entries.begin() + position, Entry{0, record, std::move(key)});

    const std::size_t k = keys_per_page_;
    const std::size_t h = k / 2;
    // The overfull node with k + 1 entries exists only in memory; it is split before being
    // written, because read() rejects a page with more than k.
    while (node.entries.size() > k) {
        const bool leaf = node.leaf();
        // With k = 25 and h = 12, the 26 entries split so that this page gets 13 to 25. A leaf
        // keeps 0 to 12; a branch keeps 0 to 11 and gives entry 12 to the parent.
        Node upper;  // the new page: positions h+1..k
        upper.entries.assign(node.entries.begin() + h + 1, node.entries.end());
        upper.last_child = node.last_child;
        // Copied, not moved: in a leaf, entry h stays in place with its record number, and the
        // parent only gets its key as a separator.
        Key middle = node.entries[h].key;
        if (leaf) {
            node.entries.resize(h + 1);
        } else {
            // The child of entry h holds the keys just below the middle key, so it becomes this
            // half's last child. It must be taken before the resize drops the entry.
            node.last_child = node.entries[h].child;
            node.entries.resize(h);
        }
        // The order of appending fixes the page numbers, and with them the file's bytes: the first
        // split of the root leaf, page 1, puts the upper half on page 2 and the new root on page
        // 3.
        const std::uint32_t new_page = append_page();
        write(page, node);
        write(new_page, upper);

        if (path.empty()) {  // the root split: a new root above both halves
            Node root;
            root.entries.push_back(Entry{page, 0, std::move(middle)});
            root.last_child = new_page;
            root_ = append_page();
            write(root_, root);
            return;
        }
        const auto [parent_page, at] = path.back();
        path.pop_back();
        Node parent = read(parent_page);
        parent.entries.insert(parent.entries.begin() + at, Entry{page, 0, std::move(middle)});
        // The insertion moved the old pointer one place on, and it must now lead to the upper
        // half. With two entries and at = 1 it sits in entry 2; with at = 2 it was the last child
        // and still is.
        if (at + 1 < parent.entries.size())
            parent.entries[at + 1].child = new_page;
        else
            parent.last_child = new_page;
        // The parent may now hold k + 1 entries itself, so the loop goes round with it and splits
        // climb as far as needed.
        page = parent_page;
        node = std::move(parent);
    }
    write(page, node);
}

ReferenceNdx::Node ReferenceNdx::read(std::uint32_t page) const {
    const Page& p = pages_.at(page);
    const std::uint32_t n = get32(p.data());
    if (n > static_cast<std::uint32_t>(keys_per_page_)) throw std::logic_error("reference index: page overfull");
    Node node;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* e = p.data() + 4 + i * entry_size_;
        node.entries.push_back(Entry{get32(e), get32(e + 4), Key(e + 8, e + 8 + key_length_)});
    }
    // The last child follows directly after the last used entry, so its offset changes with n: 13
    // entries of 20 bytes put it at 4 + 260 = 264.
    node.last_child = get32(p.data() + 4 + n * entry_size_);
    return node;
}

void ReferenceNdx::write(std::uint32_t page, const Node& node) {
    Page& p = pages_.at(page);
    // Cleared first, so that entries given away in a split leave no old bytes behind to upset a
    // byte-for-byte comparison.
    std::fill(p.begin(), p.end(), 0);
    put32(p, 0, static_cast<std::uint32_t>(node.entries.size()));
    for (std::size_t i = 0; i < node.entries.size(); ++i) {
        const std::size_t e = 4 + i * entry_size_;
        put32(p, e, node.entries[i].child);
        put32(p, e + 4, node.entries[i].record);
        std::copy(node.entries[i].key.begin(), node.entries[i].key.end(), p.begin() + e + 8);
    }
    put32(p, 4 + node.entries.size() * entry_size_, node.last_child);
}

std::uint32_t ReferenceNdx::append_page() {
    // The new page's number is its index in pages_. Growing the vector may move the pages, so
    // callers work on Node copies rather than holding references across this call.
    pages_.push_back(Page(page_size, 0));
    return static_cast<std::uint32_t>(pages_.size() - 1);
}

std::vector<std::uint8_t> ReferenceNdx::bytes() const {
    // The header is built afresh from the members and pages_[0] stays untouched, so this can be
    // called between insertions.
    Page header(page_size, 0);
    put32(header, 0, root_);
    put32(header, 4, static_cast<std::uint32_t>(pages_.size()));
    put16(header, 12, static_cast<std::uint32_t>(key_length_));
    put16(header, 14, static_cast<std::uint32_t>(keys_per_page_));
    put16(header, 16, numeric_ ? 1 : 0);
    put32(header, 18, static_cast<std::uint32_t>(entry_size_));
    header[23] = unique_ ? 1 : 0;
    const std::string stored = expression_.substr(0, longest_stored_expression);
    std::copy(stored.begin(), stored.end(), header.begin() + header_expression_offset);  // zero byte follows

    std::vector<std::uint8_t> out(header.begin(), header.end());
    for (std::size_t i = 1; i < pages_.size(); ++i) out.insert(out.end(), pages_[i].begin(), pages_[i].end());
    return out;
}

long julian_day(int year, int month, int day) {
    // Years are counted from March, so the leap day falls at the end: January and February become
    // months 10 and 11 of the year before. For 1 January 2000, a = 1, y = 6799 and m = 10, and 1 +
    // 306 + 2481635 + 1699 - 67 + 16 - 32045 = 2451545.
    const long a = (14 - month) / 12;
    const long y = year + 4800 - a;
    const long m = month + 12 * a - 3;
    return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

}  // namespace testsupport
