// Index files: page 0, the page cache, the insertion of a table's records, the walk in key order.
// (The byte layout and the tree's rules are written down in index_file.h.)
#include "data/index_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/bytes.h"
#include "data/read_error.h"

namespace data {

namespace {

constexpr std::size_t node_space = index_page_size - 4;  // what follows the entry count

std::uint32_t entry_size_for(std::uint32_t key_length) { return (key_length + 8 + 3) / 4 * 4; }

// The key order as one unsigned number for the first up to 8 bytes of a key: the bytes themselves
// (big-endian) for a character key, for a numeric key its double mapped so that unsigned order is
// numeric order (-0 taken as 0).
std::uint64_t order_prefix(const std::uint8_t* key, std::uint32_t key_length, KeyKind kind) {
    if (kind == KeyKind::Numeric) {
        double d = core::get_f64le(key);
        if (d == 0) d = 0;
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
    }
    std::uint64_t prefix = 0;
    for (std::uint32_t i = 0; i < 8; ++i) prefix = prefix << 8 | (i < key_length ? key[i] : 0);
    return prefix;
}

// The records in key order (equal keys by record number): each record's rank, its position in
// the finished index, and the keys rearranged into that order. With unique, records whose key an
// earlier record has are left out.
struct KeyOrder {
    std::vector<std::uint32_t> record_at;  // by rank: index of the record (record number - 1)
    std::vector<std::uint32_t> rank_of;    // by record index; left_out for records left out
    std::vector<std::uint8_t> keys;        // by rank
    static constexpr std::uint32_t left_out = 0xFFFFFFFF;
};

struct SortItem {
    std::uint64_t prefix;
    std::uint32_t index;
};

// Sorts by prefix, keeping the order of equal prefixes (a least-significant-digit radix sort on
// bytes, leaving out the bytes that all prefixes share).
void sort_by_prefix(std::vector<SortItem>& items) {
    std::vector<std::size_t> counts(8 * 256, 0);
    for (const SortItem& item : items)
        for (int digit = 0; digit < 8; ++digit) ++counts[digit * 256 + ((item.prefix >> (8 * digit)) & 0xFF)];
    std::vector<SortItem> other(items.size());
    for (int digit = 0; digit < 8; ++digit) {
        std::size_t* count = &counts[digit * 256];
        if (count[(items[0].prefix >> (8 * digit)) & 0xFF] == items.size()) continue;
        std::size_t position = 0;
        for (int b = 0; b < 256; ++b) position += std::exchange(count[b], position);
        for (const SortItem& item : items) other[count[(item.prefix >> (8 * digit)) & 0xFF]++] = item;
        items.swap(other);
    }
}

KeyOrder order_keys(std::vector<std::uint8_t> keys, std::uint32_t count, std::uint32_t key_length, KeyKind kind,
                    bool unique) {
    std::vector<SortItem> items(count);
    for (std::uint32_t i = 0; i < count; ++i)
        items[i] = {order_prefix(keys.data() + std::size_t{i} * key_length, key_length, kind), i};
    sort_by_prefix(items);
    // Keys longer than the prefix: runs of equal prefixes are put in the order of the rest of the
    // key, equal keys staying in record order.
    const bool has_tail = kind == KeyKind::Character && key_length > 8;
    auto tail = [&](const SortItem& item) { return keys.data() + std::size_t{item.index} * key_length + 8; };
    auto same_key = [&](const SortItem& a, const SortItem& b) {
        return a.prefix == b.prefix && (!has_tail || std::memcmp(tail(a), tail(b), key_length - 8) == 0);
    };
    if (has_tail) {
        for (std::size_t run = 0, end; run < items.size(); run = end) {
            end = run + 1;
            while (end < items.size() && items[end].prefix == items[run].prefix) ++end;
            if (end - run > 1)
                std::stable_sort(items.begin() + run, items.begin() + end, [&](const SortItem& a, const SortItem& b) {
                    return std::memcmp(tail(a), tail(b), key_length - 8) < 0;
                });
        }
    }

    KeyOrder order;
    order.record_at.reserve(count);
    order.rank_of.assign(count, KeyOrder::left_out);
    for (std::uint32_t j = 0; j < count; ++j) {
        if (unique && j > 0 && same_key(items[j], items[j - 1]))
            continue;  // the first of equal keys has the lowest record number; it alone stays
        order.rank_of[items[j].index] = static_cast<std::uint32_t>(order.record_at.size());
        order.record_at.push_back(items[j].index);
    }
    items = {};
    order.keys.resize(order.record_at.size() * std::size_t{key_length});
    for (std::size_t r = 0; r < order.record_at.size(); ++r)
        std::memcpy(order.keys.data() + r * key_length, keys.data() + std::size_t{order.record_at[r]} * key_length,
                    key_length);
    return order;
}

// The tree that inserting keys one by one gives, worked out on ranks instead of keys: a page holds
// 4-byte ranks, so the insertions run on small nodes that stay in the processor's caches. Ranks
// decide as keys would: the rank order is the key order, and a key equal to one already present
// has the greater rank, its record coming later, so "the first entry whose key is greater than the
// new one" is also the first entry whose rank is greater.
//
// A leaf node is [count, k ranks]; a branch node [count, k ranks, k + 1 children], the child after
// the last entry being the last child pointer. Pages are numbered as in the file, in the order in
// which they are made; each page number leads to its node.
class RankTree {
public:
    RankTree(std::uint32_t keys_per_page, std::uint32_t expected_keys)
        : k_(keys_per_page), h_(keys_per_page / 2), leaf_size_(k_ + 1), branch_size_(2 * k_ + 2) {
        // Room for the most nodes there can be: every page but the root keeps at least k - h
        // entries (a leaf) or h + 1 children (a branch).
        const std::size_t most_leaves = expected_keys / (k_ - h_) + 1;
        std::size_t most_branches = 0;
        for (std::size_t level = most_leaves; level > 1;) {
            level = level / (h_ + 1) + 1;  // the most nodes of the level above
            most_branches += level;
        }
        leaves_.reserve(most_leaves * leaf_size_);
        branches_.reserve(most_branches * branch_size_);
        node_of_page_.reserve(most_leaves + most_branches + 2);
        node_of_page_ = {0, 0};  // page 0 is the header, page 1 the first leaf
        leaves_.resize(leaf_size_);
    }

    void insert(std::uint32_t rank) {
        path_.clear();
        std::uint32_t page = root_;
        for (int depth = 0; depth < height_; ++depth) {
            const std::uint32_t* node = branch(page);
            const std::uint32_t i = upper_bound(node + 1, node[0], rank);
            path_.push_back({page, i});
            page = node[1 + k_ + i];
        }
        std::uint32_t* node = leaf(page);
        const std::uint32_t n = node[0];
        const std::uint32_t i = upper_bound(node + 1, n, rank);
        if (n < k_) {
            std::copy_backward(node + 1 + i, node + 1 + n, node + 2 + n);
            node[1 + i] = rank;
            node[0] = n + 1;
            return;
        }
        // Split: the k + 1 entries in order, the new one at i.
        all_.assign(node + 1, node + 1 + i);
        all_.push_back(rank);
        all_.insert(all_.end(), node + 1 + i, node + 1 + k_);
        const std::uint32_t fresh = new_leaf();
        node = leaf(page);
        node[0] = h_ + 1;
        std::copy(all_.begin(), all_.begin() + h_ + 1, node + 1);
        std::uint32_t* moved = leaf(fresh);
        moved[0] = k_ - h_;
        std::copy(all_.begin() + h_ + 1, all_.end(), moved + 1);
        raise(all_[h_], page, fresh);
    }

    std::uint32_t root() const { return root_; }
    std::uint32_t page_count() const { return static_cast<std::uint32_t>(node_of_page_.size()); }
    bool is_leaf(std::uint32_t page) const { return !(node_of_page_[page] & branch_mark); }
    std::uint32_t count(std::uint32_t page) const { return node(page)[0]; }
    const std::uint32_t* ranks(std::uint32_t page) const { return node(page) + 1; }
    // A branch's children: count + 1 of them, the last one being its last child pointer.
    const std::uint32_t* children(std::uint32_t page) const { return node(page) + 1 + k_; }

private:
    struct Step {
        std::uint32_t page;
        std::uint32_t child;  // which child the descent took
    };
    static constexpr std::uint32_t branch_mark = 0x80000000;  // in node_of_page_

    // The number of ranks not greater than the given one: the position of the first greater.
    static std::uint32_t upper_bound(const std::uint32_t* ranks, std::uint32_t n, std::uint32_t rank) {
        std::uint32_t i = 0;
        for (std::uint32_t j = 0; j < n; ++j) i += ranks[j] <= rank;
        return i;
    }

    const std::uint32_t* node(std::uint32_t page) const {
        const std::uint32_t n = node_of_page_[page];
        return n & branch_mark ? &branches_[std::size_t{n & ~branch_mark} * branch_size_]
                               : &leaves_[std::size_t{n} * leaf_size_];
    }
    std::uint32_t* leaf(std::uint32_t page) { return &leaves_[std::size_t{node_of_page_[page]} * leaf_size_]; }
    std::uint32_t* branch(std::uint32_t page) {
        return &branches_[std::size_t{node_of_page_[page] & ~branch_mark} * branch_size_];
    }

    std::uint32_t new_leaf() {
        node_of_page_.push_back(static_cast<std::uint32_t>(leaves_.size() / leaf_size_));
        leaves_.resize(leaves_.size() + leaf_size_);
        return page_count() - 1;
    }
    std::uint32_t new_branch() {
        node_of_page_.push_back(static_cast<std::uint32_t>(branches_.size() / branch_size_) | branch_mark);
        branches_.resize(branches_.size() + branch_size_);
        return page_count() - 1;
    }

    // The middle rank of a split goes up: an entry for the old page where the pointer to it
    // stood, the pointer after it leading to the new page.
    void raise(std::uint32_t middle, std::uint32_t old_page, std::uint32_t new_page) {
        for (;;) {
            if (path_.empty()) {
                const std::uint32_t top = new_branch();
                std::uint32_t* node = branch(top);
                node[0] = 1;
                node[1] = middle;
                node[1 + k_] = old_page;
                node[2 + k_] = new_page;
                root_ = top;
                ++height_;
                return;
            }
            const auto [page, i] = path_.back();
            path_.pop_back();
            std::uint32_t* node = branch(page);
            std::uint32_t* ranks = node + 1;
            std::uint32_t* kids = node + 1 + k_;
            const std::uint32_t n = node[0];
            if (n < k_) {
                std::copy_backward(ranks + i, ranks + n, ranks + n + 1);
                std::copy_backward(kids + i + 1, kids + n + 1, kids + n + 2);
                ranks[i] = middle;
                kids[i] = old_page;
                kids[i + 1] = new_page;
                node[0] = n + 1;
                return;
            }
            // Split the branch: k + 1 entries and k + 2 children (the last one its last pointer).
            all_.assign(ranks, ranks + i);
            all_.push_back(middle);
            all_.insert(all_.end(), ranks + i, ranks + k_);
            all_kids_.assign(kids, kids + i);
            all_kids_.push_back(old_page);
            all_kids_.push_back(new_page);
            all_kids_.insert(all_kids_.end(), kids + i + 1, kids + k_ + 1);
            const std::uint32_t fresh = new_branch();
            node = branch(page);
            node[0] = h_;
            std::copy(all_.begin(), all_.begin() + h_, node + 1);
            std::copy(all_kids_.begin(), all_kids_.begin() + h_ + 1, node + 1 + k_);
            std::uint32_t* moved = branch(fresh);
            moved[0] = k_ - h_;
            std::copy(all_.begin() + h_ + 1, all_.end(), moved + 1);
            std::copy(all_kids_.begin() + h_ + 1, all_kids_.end(), moved + 1 + k_);
            middle = all_[h_];
            old_page = page;
            new_page = fresh;
        }
    }

    const std::uint32_t k_, h_, leaf_size_, branch_size_;
    std::uint32_t root_ = 1;
    int height_ = 0;  // branch levels above the leaves, which all lie at one depth
    std::vector<std::uint32_t> node_of_page_;  // node number, branch_mark set for a branch
    std::vector<std::uint32_t> leaves_, branches_;
    std::vector<Step> path_;
    std::vector<std::uint32_t> all_, all_kids_;  // the entries of a page being split
};

}  // namespace

// The pages of a fresh insertion in compact form: the tree of ranks, and the records and keys in
// key order. Pages are made into their bytes when they are read or written out.
struct IndexFile::BuiltPages {
    RankTree tree;
    KeyOrder order;
    std::uint32_t key_length, entry_size;

    std::uint32_t page_count() const { return tree.page_count(); }

    // Page p (1 to page_count - 1) as its 512 bytes, into zeroed memory.
    void make(std::uint32_t p, std::uint8_t* bytes) const {
        const std::uint32_t n = tree.count(p);
        const std::uint32_t* ranks = tree.ranks(p);
        const bool leaf = tree.is_leaf(p);
        core::put_u32le(bytes, n);
        for (std::uint32_t j = 0; j < n; ++j) {
            std::uint8_t* entry = bytes + 4 + std::size_t{j} * entry_size;
            if (leaf) core::put_u32le(entry + 4, order.record_at[ranks[j]] + 1);
            else core::put_u32le(entry, tree.children(p)[j]);
            std::memcpy(entry + 8, order.keys.data() + std::size_t{ranks[j]} * key_length, key_length);
        }
        if (!leaf) core::put_u32le(bytes + 4 + std::size_t{n} * entry_size, tree.children(p)[n]);
    }
};

IndexHeader IndexHeader::for_key(const std::string& expression, std::uint16_t key_length, KeyKind kind,
                                 bool unique) {
    IndexHeader h;
    h.key_length = key_length;
    h.entry_size = entry_size_for(key_length);
    h.keys_per_page = static_cast<std::uint16_t>(node_space / h.entry_size);
    h.key_kind = kind;
    h.unique = unique;
    h.expression = expression.substr(0, longest_stored_expression);
    return h;
}

void encode_index_header(const IndexHeader& h, std::uint8_t* page) {
    std::memset(page, 0, index_page_size);
    core::put_u32le(page + 0, h.root);
    core::put_u32le(page + 4, h.page_count);
    core::put_u16le(page + 12, h.key_length);
    core::put_u16le(page + 14, h.keys_per_page);
    core::put_u16le(page + 16, static_cast<std::uint16_t>(h.key_kind));
    core::put_u32le(page + 18, h.entry_size);
    page[23] = h.unique ? 1 : 0;
    const std::size_t n = std::min(h.expression.size(), longest_stored_expression);
    std::memcpy(page + 24, h.expression.data(), n);
}

HeaderRead read_index_header(platform::File& file, IndexHeader& h, int* read_error) {
    std::uint8_t page[index_page_size];
    const platform::IoResult r = file.read_at(0, page, sizeof page);
    if (r.dos_error != 0) {
        if (read_error) *read_error = r.dos_error;
        return HeaderRead::Failed;
    }
    if (r.count < sizeof page) return HeaderRead::Short;
    h.root = core::get_u32le(page + 0);
    h.page_count = core::get_u32le(page + 4);
    h.key_length = core::get_u16le(page + 12);
    h.keys_per_page = core::get_u16le(page + 14);
    h.key_kind = core::get_u16le(page + 16) != 0 ? KeyKind::Numeric : KeyKind::Character;
    h.entry_size = core::get_u32le(page + 18);
    h.unique = page[23] == 1;
    const std::uint8_t* text = page + 24;
    h.expression.assign(reinterpret_cast<const char*>(text),
                        std::find(text, text + longest_stored_expression, 0) - text);

    if (h.key_length < 1 || h.key_length > longest_index_key) return HeaderRead::Corrupted;
    if (h.key_kind == KeyKind::Numeric && h.key_length != 8) return HeaderRead::Corrupted;
    if (h.entry_size != entry_size_for(h.key_length) || h.keys_per_page != node_space / h.entry_size)
        return HeaderRead::Corrupted;
    if (h.page_count < 2 || h.root < 1 || h.root >= h.page_count) return HeaderRead::Corrupted;
    if (h.page_count > file.size() / index_page_size) return HeaderRead::Corrupted;
    return HeaderRead::Ok;
}

IndexFile::IndexFile(platform::File file, std::string formed_name, IndexHeader header, KeyExpression key,
                     bool made_here)
    : file_(std::move(file)),
      formed_name_(std::move(formed_name)),
      header_(std::move(header)),
      key_(std::move(key)),
      made_here_(made_here),
      changed_(made_here) {}

IndexFile::~IndexFile() = default;

std::unique_ptr<IndexFile> IndexFile::created(platform::File file, std::string formed_name, IndexHeader header,
                                              KeyExpression key) {
    header.root = 1;
    header.page_count = 2;
    std::unique_ptr<IndexFile> index(
        new IndexFile(std::move(file), std::move(formed_name), std::move(header), std::move(key), true));
    encode_index_header(index->header_, index->fresh(0).bytes.data());
    index->fresh(1);
    return index;
}

std::unique_ptr<IndexFile> IndexFile::opened(platform::File file, std::string formed_name, IndexHeader header,
                                             KeyExpression key) {
    return std::unique_ptr<IndexFile>(
        new IndexFile(std::move(file), std::move(formed_name), std::move(header), std::move(key), false));
}

const IndexFile::Page* IndexFile::cached(std::uint32_t number) {
    if (number < pages_.size() && pages_[number]) return pages_[number].get();
    auto page = std::make_unique<Page>();
    if (built_ && number >= 1 && number < built_->page_count()) {
        built_->make(number, page->bytes.data());
        page->dirty = true;
    } else {
        const platform::IoResult r =
            file_.read_at(std::uint64_t{number} * index_page_size, page->bytes.data(), index_page_size);
        if (r.dos_error != 0) read_error_ = r.dos_error;
        if (!r.ok() || r.count < index_page_size) return nullptr;
    }
    if (number >= pages_.size()) pages_.resize(number + 1);
    pages_[number] = std::move(page);
    return pages_[number].get();
}

IndexFile::Page& IndexFile::fresh(std::uint32_t number) {
    if (number >= pages_.size()) pages_.resize(number + 1);
    pages_[number] = std::make_unique<Page>();
    pages_[number]->dirty = true;
    changed_ = true;
    return *pages_[number];
}

void IndexFile::insert_records(std::vector<std::uint8_t> keys, std::uint32_t count) {
    if (count == 0) return;
    KeyOrder order = order_keys(std::move(keys), count, header_.key_length, header_.key_kind, header_.unique);
    RankTree tree(header_.keys_per_page, static_cast<std::uint32_t>(order.record_at.size()));
    for (std::uint32_t index = 0; index < count; ++index)
        if (order.rank_of[index] != KeyOrder::left_out) tree.insert(order.rank_of[index]);
    order.rank_of = {};

    header_.root = tree.root();
    header_.page_count = tree.page_count();
    // Every page but page 0 is new; the empty root in the cache gives way.
    pages_.resize(1);
    built_.reset(new BuiltPages{std::move(tree), std::move(order), header_.key_length, header_.entry_size});
    changed_ = true;
}

IndexFile::Walk IndexFile::walk(const std::function<bool(const std::uint8_t* key, std::uint32_t record)>& visit) {
    struct Level {
        const Page* page;
        std::uint32_t next;  // the next entry or child to take
    };
    const std::uint32_t size = header_.entry_size;
    std::vector<Level> path;
    std::uint64_t entered = 0;
    auto enter = [&](std::uint32_t number) {
        if (number < 1 || number >= header_.page_count || ++entered >= header_.page_count) return false;
        const Page* page = cached(number);
        if (!page || core::get_u32le(page->bytes.data()) > header_.keys_per_page) return false;
        path.push_back({page, 0});
        return true;
    };
    if (!enter(header_.root)) return Walk::Corrupted;
    while (!path.empty()) {
        Level& level = path.back();
        const std::uint8_t* bytes = level.page->bytes.data();
        const std::uint32_t n = core::get_u32le(bytes);
        const std::uint32_t last_child = core::get_u32le(bytes + 4 + std::size_t{n} * size);
        if (last_child == 0) {  // a leaf
            for (std::uint32_t j = 0; j < n; ++j) {
                const std::uint8_t* entry = bytes + 4 + std::size_t{j} * size;
                if (!visit(entry + 8, core::get_u32le(entry + 4))) return Walk::Stopped;
            }
            path.pop_back();
            continue;
        }
        if (level.next > n) {
            path.pop_back();
            continue;
        }
        const std::uint32_t child =
            level.next < n ? core::get_u32le(bytes + 4 + std::size_t{level.next} * size) : last_child;
        ++level.next;
        if (!enter(child)) return Walk::Corrupted;
    }
    return Walk::Completed;
}

// Pages that the disk does not take whole (a full disk, or any other write failure) are reported
// once, as "disk full"; the error reporting goes on as if they had been written, and the other
// pages of the same write-out are left out.
void IndexFile::write_changed_pages(core::Runtime& rt) {
    constexpr std::size_t run_pages = 256;  // pages gathered into one write
    std::vector<std::uint8_t> run;
    std::uint32_t run_start = 0;
    bool failed = false;
    auto flush = [&] {
        if (!run.empty() && !failed) {
            const platform::IoResult r = file_.write_at(std::uint64_t{run_start} * index_page_size, run.data(), run.size());
            if (!r.ok() || r.count != run.size()) {
                failed = true;
                core::ErrorReport report;
                report.kind = core::ErrorKind::DiskFull;
                rt.errors->report(report);
            }
        }
        run.clear();
    };
    const std::uint32_t built_pages = built_ ? built_->page_count() : 0;
    const std::size_t end = std::max<std::size_t>(pages_.size(), built_pages);
    for (std::uint32_t p = 0; p < end; ++p) {
        Page* page = p < pages_.size() ? pages_[p].get() : nullptr;
        const bool from_build = !page && p >= 1 && p < built_pages;
        if (!from_build && (!page || !page->dirty)) {
            flush();
            continue;
        }
        if (run.empty()) run_start = p;
        run.resize(run.size() + index_page_size, 0);
        std::uint8_t* bytes = run.data() + run.size() - index_page_size;
        if (from_build) {
            built_->make(p, bytes);
        } else {
            std::memcpy(bytes, page->bytes.data(), index_page_size);
            page->dirty = false;
        }
        if (run.size() == run_pages * index_page_size) flush();
    }
    flush();
    built_.reset();
}

void IndexFile::empty(core::Runtime& rt) {
    write_changed_pages(rt);
    pages_.clear();
    // A cut that fails leaves pages behind the page count, which nothing reaches.
    file_.truncate(2 * index_page_size);
    fresh(1);
    header_.root = 1;
    header_.page_count = 2;
}

void IndexFile::close(core::Runtime& rt) {
    // A file opened shared keeps its page 0; one made here gets it even on a shared table, since
    // its page 0 would otherwise name root 1 and two pages whatever the build made.
    if (changed_ && (made_here_ || file_.share() == platform::Share::Exclusive)) {
        if (!cached(0) && read_error_) read_failed(rt, formed_name_, read_error_);
        if (cached(0)) {
            Page& page0 = *pages_[0];
            core::put_u32le(page0.bytes.data() + 0, header_.root);
            core::put_u32le(page0.bytes.data() + 4, header_.page_count);
            page0.dirty = true;
        }
    }
    write_changed_pages(rt);
    pages_.clear();
    file_.close();
}

}  // namespace data
