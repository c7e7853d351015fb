// The structural walk of .NDX bytes for tests (rules in ndx_walk.h).
#include "support/ndx_walk.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

namespace {

// Walks the bytes of an .NDX file and collects its entries and the rules it breaks. Page 0 is
// checked first, and the tree is entered only if that found no fault, because the page arithmetic
// relies on those values. The walk then goes depth first from the root, gathers leaf entries from
// left to right and hands each subtree's greatest key up to its parent. Unreached pages and the
// order of the entries are checked last, over the whole result. Faults are gathered as text rather
// than thrown, and ndx_faults() adds a check of the record numbers.
std::uint32_t u32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t u16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

bool all_zero(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

double as_double(const std::string& key) {
    std::uint64_t bits = 0;
    // Byte 7 is taken first and ends up on top, so the stored order is least significant byte
    // first whatever the machine.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | static_cast<std::uint8_t>(key[i]);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

class Walker {
public:
    Walker(const std::vector<std::uint8_t>& file, NdxWalk& w) : file_(file), w_(w) {}

    void run() {
        if (file_.size() < 512) return fault("shorter than page 0");
        const std::uint8_t* p0 = file_.data();
        w_.root = u32(p0);
        w_.page_count = u32(p0 + 4);
        w_.key_length = u16(p0 + 12);
        w_.keys_per_page = u16(p0 + 14);
        w_.key_kind = u16(p0 + 16);
        w_.entry_size = u32(p0 + 18);
        w_.unique = p0[23] == 1;
        // Without a zero byte, text_end is the end of the page; the expression is then all 488
        // bytes and a fault follows below.
        const auto* text_end = std::find(p0 + 24, p0 + 512, 0);
        w_.expression.assign(reinterpret_cast<const char*>(p0 + 24), text_end - (p0 + 24));

        if (w_.key_length < 1 || w_.key_length > 100) return fault("key length out of 1..100");
        // Key length 10 gives 21 / 4 * 4 = 20, which is 18 rounded up to a multiple of 4, and so
        // 508 / 20 = 25 keys per page.
        if (w_.entry_size != (w_.key_length + 8 + 3) / 4 * 4) fault("entry size disagrees with key length");
        if (w_.keys_per_page != 508 / w_.entry_size) fault("keys per page disagree with entry size");
        if (w_.key_kind > 1) fault("key kind neither 0 nor 1");
        if (!all_zero(p0 + 8, 4) || p0[22] != 0 || (p0[23] != 0 && p0[23] != 1)) fault("reserved bytes of page 0");
        if (text_end == p0 + 512 || !all_zero(text_end, p0 + 512 - text_end)) fault("page 0 not zero after the expression");
        // Widened before multiplying, so that a huge page count cannot wrap around in 32 bits and
        // match by chance.
        if (file_.size() != std::size_t{w_.page_count} * 512) fault("file size is not page count x 512");
        if (w_.page_count < 2 || w_.root < 1 || w_.root >= w_.page_count) return fault("root outside the file");
        if (!w_.faults.empty()) return;

        seen_.assign(w_.page_count, false);
        visit(w_.root, 1);
        for (std::uint32_t p = 1; p < w_.page_count; ++p)
            if (!seen_[p]) fault("page " + std::to_string(p) + " unreachable");
        for (std::size_t i = 1; i < w_.entries.size(); ++i) {
            const int c = compare(w_.entries[i - 1].key, w_.entries[i].key);
            // Comparing neighbours is enough to prove the whole order. With equal keys the record
            // number must rise strictly, so the same key and record listed twice is a fault too.
            if (c > 0 || (c == 0 && w_.entries[i - 1].record >= w_.entries[i].record))
                fault("entries " + std::to_string(i - 1) + " and " + std::to_string(i) + " out of order");
        }
    }

private:
    void fault(const std::string& text) { w_.faults.push_back(text); }

    int compare(const std::string& a, const std::string& b) const {
        if (w_.key_kind == 1) {
            const double x = as_double(a), y = as_double(b);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        // Both keys were cut to the key length, so one size serves for both; bytes compare as
        // unsigned.
        return std::memcmp(a.data(), b.data(), a.size());
    }

    // Walks the subtree of a page; gives its greatest key through `greatest` (false when empty).
    bool visit(std::uint32_t page, int depth, std::string* greatest = nullptr) {
        if (page < 1 || page >= w_.page_count) {
            fault("child page " + std::to_string(page) + " outside the file");
            return false;
        }
        // Pages are marked before their children are visited, so a pointer back to an ancestor
        // ends here instead of recursing for ever.
        if (seen_[page]) {
            fault("page " + std::to_string(page) + " reached twice");
            return false;
        }
        seen_[page] = true;
        const std::string where = "page " + std::to_string(page) + ": ";
        const std::uint8_t* p = file_.data() + std::size_t{page} * 512;
        const std::uint32_t n = u32(p);
        // Must come before n is used, since it bounds the reads below. Within the limit the
        // trailing pointer still fits: 12-byte entries allow 42, and 4 + 504 + 4 is exactly 512.
        if (n > w_.keys_per_page) {
            fault(where + "more entries than keys per page");
            return false;
        }
        const std::uint32_t es = w_.entry_size, kl = w_.key_length;
        const std::uint8_t* after = p + 4 + n * es;
        const std::uint32_t last = u32(after);
        if (!all_zero(after + 4, p + 512 - (after + 4))) fault(where + "not zero after the entries");
        // The trailing child pointer alone decides the kind of page; the entries are then checked
        // against that decision.
        const bool leaf = last == 0;
        std::string max_key;
        bool any = false;
        for (std::uint32_t j = 0; j < n; ++j) {
            const std::uint8_t* e = p + 4 + j * es;
            const std::string key(reinterpret_cast<const char*>(e + 8), kl);
            if (!all_zero(e + 8 + kl, es - 8 - kl)) fault(where + "entry padding not zero");
            if (leaf) {
                if (u32(e) != 0) fault(where + "leaf entry with a child");
                w_.entries.push_back({key, u32(e + 4)});
            } else {
                if (u32(e + 4) != 0) fault(where + "branch entry with a record number");
                std::string sub;
                // visit() also returns false for a child it rejected, so one bad child can yield
                // two faults: its own and this one.
                if (!visit(u32(e), depth + 1, &sub)) fault(where + "entry " + std::to_string(j) + " has an empty subtree");
                else if (sub != key) fault(where + "entry " + std::to_string(j) + " key is not its subtree's greatest");
            }
            max_key = key;
            any = true;
        }
        if (leaf) {
            // Depth counts from 1 at the root, so 0 means no leaf has been met yet; the first leaf
            // sets the depth the others must match.
            if (w_.leaf_depth == 0) w_.leaf_depth = depth;
            else if (w_.leaf_depth != depth) fault(where + "leaf at another depth");
        } else {
            std::string sub;
            // The trailing child lies to the right of all entries and has no key on this page, so
            // its greatest key replaces that of the last entry. If it gives none, the last entry's
            // key stands.
            if (visit(last, depth + 1, &sub)) {
                max_key = sub;
                any = true;
            }
        }
        if (greatest) *greatest = max_key;
        return any;
    }

    const std::vector<std::uint8_t>& file_;
    NdxWalk& w_;
    std::vector<bool> seen_;
};

}  // namespace

NdxWalk walk_ndx(const std::vector<std::uint8_t>& file) {
    NdxWalk w;
    Walker(file, w).run();
    return w;
}

std::vector<std::string> ndx_faults(const NdxWalk& walk, std::uint32_t record_count) {
    std::vector<std::string> faults = walk.faults;
    std::vector<std::uint32_t> records;
    for (const NdxEntry& e : walk.entries) records.push_back(e.record);
    std::sort(records.begin(), records.end());
    bool exact = records.size() == record_count;
    // The size is compared first, which keeps the index in range. After sorting, a duplicate shows
    // as a mismatch: 1, 2, 2 against a count of 3 fails at i = 2.
    for (std::uint32_t i = 0; exact && i < record_count; ++i) exact = records[i] == i + 1;
    if (!exact) faults.push_back("the records are not 1 to " + std::to_string(record_count) + ", each once");
    return faults;
}

}  // namespace testsupport
