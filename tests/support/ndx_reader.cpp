// A reader's walk and search of .NDX bytes (rules in ndx_reader.h).
#include "support/ndx_reader.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "support/le_bytes.h"

namespace testsupport {

namespace {

// Judges index bytes in two passes over one Reader. The constructor takes the layout from page 0,
// read() walks the tree from the root and notes the first record met for each key in a leaf, then
// searches for the wanted keys and compares the results with those notes. The walk must therefore
// come first. Both passes reach pages through page() and fits(), so a damaged number ends in a
// failure mark or a missed key. walked_in_key_order then holds the walk against the table's own
// keys.
constexpr std::size_t page_size = 512;

class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& f) : f_(f) {
        root_ = get32(f, 0);
        pages_ = get32(f, 4);
        key_length_ = get16(f, 12);
        keys_per_page_ = get16(f, 14);
        numeric_ = get16(f, 16) != 0;
        entry_size_ = get32(f, 18);
    }

    NdxRead read(const std::vector<std::string>& searched) {
        NdxRead r;
        walk(root_, r, 0);
        for (const std::string& k : searched) {
            // Stays 0 when no leaf gave the key. With equal keys for records 3 and 5, walked in
            // that order, a search ending at 5 counts as not found.
            std::uint32_t first = 0;  // the record of the first leaf entry walked with the key
            for (const auto& [key, record] : first_in_leaves_)
                if (key == k) first = record;
            const std::uint32_t found = search(k);
            if (found == 0 || found != first) r.not_found.push_back(k);
        }
        return r;
    }

private:
    const std::uint8_t* page(std::uint32_t p) const {
        // Page 0 is the header, so a child pointer of 0 is refused too. Since p is below pages_, p
        // + 1 cannot wrap.
        if (p < 1 || p >= pages_ || (p + 1) * page_size > f_.size()) return nullptr;
        return f_.data() + p * page_size;
    }
    std::size_t at(std::uint32_t j) const { return 4 + j * entry_size_; }
    std::uint32_t count_of(const std::uint8_t* p) const { return get32(p); }
    // The child pointer after the n entries must lie in the page as well, hence the 4 bytes.
    bool fits(std::uint32_t n) const { return n <= keys_per_page_ && at(n) + 4 <= page_size; }
    bool leaf(const std::uint8_t* p) const { return count_of(p) == 0 || get32(p + at(0)) == 0; }
    std::string key(const std::uint8_t* p, std::uint32_t j) const {
        return std::string(reinterpret_cast<const char*>(p + at(j) + 8), key_length_);
    }
    int compare(const std::string& a, const std::string& b) const {
        if (!numeric_) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
        const double x = get_double(reinterpret_cast<const std::uint8_t*>(a.data()));
        const double y = get_double(reinterpret_cast<const std::uint8_t*>(b.data()));
        return x < y ? -1 : (x > y ? 1 : 0);
    }

    void walk(std::uint32_t number, NdxRead& r, int depth) {
        const std::uint8_t* p = page(number);
        // The null test comes first, as count_of reads the page. A failure ends this branch alone;
        // its siblings are still walked.
        if (!p || depth > 64 || !seen_.insert(number).second || !fits(count_of(p))) {
            r.walk_failed = true;
            return;
        }
        const std::uint32_t n = count_of(p);
        if (leaf(p)) {
            for (std::uint32_t j = 0; j < n; ++j) {
                r.walked.push_back({key(p, j), get32(p + at(j) + 4)});
                if (std::none_of(first_in_leaves_.begin(), first_in_leaves_.end(),
                                 [&](const auto& f) { return f.first == key(p, j); }))
                    first_in_leaves_.emplace_back(key(p, j), get32(p + at(j) + 4));
            }
            return;
        }
        for (std::uint32_t j = 0; j <= n; ++j) {
            walk(get32(p + at(j)), r, depth + 1);
            // With 12-byte entries and 42 keys, the last child pointer fills bytes 508 to 511, so
            // its record number would fall in the next page and is not read.
            const bool in_page = at(j) + 8 <= page_size;
            if (in_page && get32(p + at(j) + 4) != 0)
                r.walked.push_back({j < n ? key(p, j) : std::string(), get32(p + at(j) + 4)});
        }
    }

    // The record of the entry where the search for the key ends; 0 when none.
    std::uint32_t search(const std::string& k) const {
        std::uint32_t number = root_;
        // The search keeps no set of pages seen, so this bound is what ends a loop of child
        // pointers.
        for (int depth = 0; depth <= 64; ++depth) {
            const std::uint8_t* p = page(number);
            if (!p || !fits(count_of(p))) return 0;
            const std::uint32_t n = count_of(p);
            std::uint32_t j = 0;
            while (j < n && compare(key(p, j), k) < 0) ++j;
            // Stopping at a greater key, or past the last entry, gives 0.
            if (leaf(p)) return j < n && key(p, j) == k ? get32(p + at(j) + 4) : 0;
            number = get32(p + at(j));
        }
        return 0;
    }

    const std::vector<std::uint8_t>& f_;
    std::uint32_t root_, pages_, key_length_, keys_per_page_, entry_size_;
    bool numeric_;
    std::set<std::uint32_t> seen_;
    std::vector<std::pair<std::string, std::uint32_t>> first_in_leaves_;  // each key and its first record walked
};

}  // namespace

NdxRead read_like_a_reader(const std::vector<std::uint8_t>& file, const std::vector<std::string>& searched) {
    if (file.size() < page_size) {
        NdxRead none;
        none.walk_failed = true;
        none.not_found = searched;
        return none;
    }
    return Reader(file).read(searched);
}

bool walked_in_key_order(const NdxRead& read, const std::vector<std::string>& keys_by_record, bool numeric) {
    if (read.walk_failed || read.walked.size() != keys_by_record.size()) return false;
    // Equal sizes, records in range and no repeats together prove that each record appears once.
    std::vector<bool> seen(keys_by_record.size() + 1, false);
    for (std::size_t i = 0; i < read.walked.size(); ++i) {
        const NdxEntry& e = read.walked[i];
        if (e.record < 1 || e.record > keys_by_record.size() || seen[e.record]) return false;
        seen[e.record] = true;
        if (e.key != keys_by_record[e.record - 1]) return false;
        if (i == 0) continue;
        const std::string& before = read.walked[i - 1].key;
        // Numeric keys are compared as doubles because little-endian bytes do not sort by value:
        // 1.0 ends in F0 3F and 2.0 in 00 40. Equal keys pass in either record order.
        const bool descending =
            numeric ? get_double(reinterpret_cast<const std::uint8_t*>(before.data())) >
                          get_double(reinterpret_cast<const std::uint8_t*>(e.key.data()))
                    : before > e.key;
        if (descending) return false;
    }
    return true;
}

}  // namespace testsupport
