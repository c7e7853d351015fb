// Index files: page 0, the page cache, the insertion of a table's records, the walk in key order.
// (The byte layout and the tree's rules are written down in index_file.h.)
#include "data/index_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/bytes.h"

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

// The key order of records: each record's rank, its position in the order of the finished index
// (equal keys by record number). With unique, records whose key an earlier record has are left out.
struct KeyOrder {
    std::vector<std::uint32_t> record_at;  // by rank: index of the record (record number - 1)
    std::vector<std::uint32_t> rank_of;    // by record index; left_out for records left out
    static constexpr std::uint32_t left_out = 0xFFFFFFFF;
};

KeyOrder order_keys(const std::uint8_t* keys, std::uint32_t count, std::uint32_t key_length, KeyKind kind,
                    bool unique) {
    struct Item {
        std::uint64_t prefix;
        std::uint32_t index;
    };
    std::vector<Item> items(count);
    for (std::uint32_t i = 0; i < count; ++i) items[i] = {order_prefix(keys + std::size_t{i} * key_length, key_length, kind), i};
    const bool has_tail = kind == KeyKind::Character && key_length > 8;
    auto tail_compare = [&](const Item& a, const Item& b) {
        return has_tail ? std::memcmp(keys + std::size_t{a.index} * key_length + 8,
                                      keys + std::size_t{b.index} * key_length + 8, key_length - 8)
                        : 0;
    };
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const int c = tail_compare(a, b);
        return c != 0 ? c < 0 : a.index < b.index;
    });

    KeyOrder order;
    order.record_at.reserve(count);
    order.rank_of.assign(count, KeyOrder::left_out);
    for (std::uint32_t j = 0; j < count; ++j) {
        if (unique && j > 0 && items[j].prefix == items[j - 1].prefix && tail_compare(items[j], items[j - 1]) == 0)
            continue;  // the first of equal keys has the lowest record number; it alone stays
        order.rank_of[items[j].index] = static_cast<std::uint32_t>(order.record_at.size());
        order.record_at.push_back(items[j].index);
    }
    return order;
}

// The tree that inserting keys one by one gives, worked out on ranks instead of keys: a page holds
// 4-byte ranks, so the insertions run on small pages that stay in the processor's caches. Ranks
// decide as keys would: the rank order is the key order, and a key equal to one already present
// has the greater rank, its record coming later, so "the first entry whose key is greater than the
// new one" is also the first entry whose rank is greater.
class RankTree {
public:
    explicit RankTree(std::uint32_t keys_per_page) : k_(keys_per_page), h_(keys_per_page / 2) {
        pages_.resize(2);          // page 0 is the header
        pages_[1] = {true, 0, 0};  // page 1, the empty root leaf
        leaf_ranks_.resize(k_);
    }

    void insert(std::uint32_t rank) {
        path_.clear();
        std::uint32_t p = root_;
        while (!pages_[p].leaf) {
            const Slot& s = pages_[p];
            const std::uint32_t i = upper_bound(&branch_ranks_[std::size_t{s.slot} * k_], s.count, rank);
            path_.push_back({p, i});
            p = branch_children_[std::size_t{s.slot} * (k_ + 1) + i];
        }
        Slot& leaf = pages_[p];
        std::uint32_t* ranks = &leaf_ranks_[std::size_t{leaf.slot} * k_];
        const std::uint32_t i = upper_bound(ranks, leaf.count, rank);
        if (leaf.count < k_) {
            std::memmove(ranks + i + 1, ranks + i, (leaf.count - i) * sizeof *ranks);
            ranks[i] = rank;
            ++leaf.count;
            return;
        }
        // Split: the k + 1 entries in order, the new one at i.
        all_.assign(ranks, ranks + i);
        all_.push_back(rank);
        all_.insert(all_.end(), ranks + i, ranks + k_);
        leaf.count = h_ + 1;
        std::copy(all_.begin(), all_.begin() + h_ + 1, ranks);
        const std::uint32_t fresh = new_page(true);
        std::uint32_t* moved = &leaf_ranks_[std::size_t{pages_[fresh].slot} * k_];
        std::copy(all_.begin() + h_ + 1, all_.end(), moved);
        pages_[fresh].count = k_ - h_;
        raise(all_[h_], p, fresh);
    }

    std::uint32_t root() const { return root_; }
    std::uint32_t page_count() const { return static_cast<std::uint32_t>(pages_.size()); }
    bool is_leaf(std::uint32_t page) const { return pages_[page].leaf; }
    std::uint32_t count(std::uint32_t page) const { return pages_[page].count; }
    const std::uint32_t* ranks(std::uint32_t page) const {
        const Slot& s = pages_[page];
        return s.leaf ? &leaf_ranks_[std::size_t{s.slot} * k_] : &branch_ranks_[std::size_t{s.slot} * k_];
    }
    // A branch's children: count + 1 of them, the last one being its last child pointer.
    const std::uint32_t* children(std::uint32_t page) const {
        return &branch_children_[std::size_t{pages_[page].slot} * (k_ + 1)];
    }

private:
    struct Slot {
        bool leaf;
        std::uint32_t slot;   // position among the pages of its kind
        std::uint32_t count;  // entries
    };
    struct Step {
        std::uint32_t page;
        std::uint32_t child;  // which child the descent took
    };

    // The number of ranks not greater than the given one: the position of the first greater.
    static std::uint32_t upper_bound(const std::uint32_t* ranks, std::uint32_t n, std::uint32_t rank) {
        std::uint32_t i = 0;
        for (std::uint32_t j = 0; j < n; ++j) i += ranks[j] <= rank;
        return i;
    }

    std::uint32_t new_page(bool leaf) {
        const std::uint32_t number = page_count();
        if (leaf) {
            pages_.push_back({true, static_cast<std::uint32_t>(leaf_ranks_.size() / k_), 0});
            leaf_ranks_.resize(leaf_ranks_.size() + k_);
        } else {
            pages_.push_back({false, static_cast<std::uint32_t>(branch_ranks_.size() / k_), 0});
            branch_ranks_.resize(branch_ranks_.size() + k_);
            branch_children_.resize(branch_children_.size() + k_ + 1);
        }
        return number;
    }

    // The middle rank of a split goes up: an entry for the old page where the pointer to it
    // stood, the pointer after it leading to the new page.
    void raise(std::uint32_t middle, std::uint32_t old_page, std::uint32_t new_page_number) {
        for (;;) {
            if (path_.empty()) {
                const std::uint32_t top = new_page(false);
                const Slot& s = pages_[top];
                branch_ranks_[std::size_t{s.slot} * k_] = middle;
                branch_children_[std::size_t{s.slot} * (k_ + 1)] = old_page;
                branch_children_[std::size_t{s.slot} * (k_ + 1) + 1] = new_page_number;
                pages_[top].count = 1;
                root_ = top;
                return;
            }
            const Step step = path_.back();
            path_.pop_back();
            const std::uint32_t b = step.page, i = step.child;
            std::uint32_t* ranks = &branch_ranks_[std::size_t{pages_[b].slot} * k_];
            std::uint32_t* kids = &branch_children_[std::size_t{pages_[b].slot} * (k_ + 1)];
            const std::uint32_t n = pages_[b].count;
            if (n < k_) {
                std::memmove(ranks + i + 1, ranks + i, (n - i) * sizeof *ranks);
                std::memmove(kids + i + 1, kids + i, (n + 1 - i) * sizeof *kids);
                ranks[i] = middle;
                kids[i] = old_page;
                kids[i + 1] = new_page_number;
                ++pages_[b].count;
                return;
            }
            // Split the branch: k + 1 entries, k + 2 children (the last one its last pointer).
            all_.assign(ranks, ranks + i);
            all_.push_back(middle);
            all_.insert(all_.end(), ranks + i, ranks + k_);
            all_kids_.assign(kids, kids + i);
            all_kids_.push_back(old_page);
            all_kids_.push_back(new_page_number);
            all_kids_.insert(all_kids_.end(), kids + i + 1, kids + k_ + 1);
            std::copy(all_.begin(), all_.begin() + h_, ranks);
            std::copy(all_kids_.begin(), all_kids_.begin() + h_ + 1, kids);
            pages_[b].count = h_;
            const std::uint32_t fresh = new_page(false);
            const std::uint32_t slot = pages_[fresh].slot;
            std::copy(all_.begin() + h_ + 1, all_.end(), &branch_ranks_[std::size_t{slot} * k_]);
            std::copy(all_kids_.begin() + h_ + 1, all_kids_.end(), &branch_children_[std::size_t{slot} * (k_ + 1)]);
            pages_[fresh].count = k_ - h_;
            middle = all_[h_];
            old_page = b;
            new_page_number = fresh;
        }
    }

    const std::uint32_t k_, h_;
    std::uint32_t root_ = 1;
    std::vector<Slot> pages_;
    std::vector<std::uint32_t> leaf_ranks_, branch_ranks_, branch_children_;
    std::vector<Step> path_;
    std::vector<std::uint32_t> all_, all_kids_;  // the entries of a page being split
};

}  // namespace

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

HeaderRead read_index_header(platform::File& file, IndexHeader& h) {
    std::uint8_t page[index_page_size];
    const platform::IoResult r = file.read_at(0, page, sizeof page);
    if (!r.ok() || r.count < sizeof page) return HeaderRead::Short;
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
    const platform::IoResult r =
        file_.read_at(std::uint64_t{number} * index_page_size, page->bytes.data(), index_page_size);
    if (!r.ok() || r.count < index_page_size) return nullptr;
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

void IndexFile::insert_records(const std::uint8_t* keys, std::uint32_t count) {
    if (count == 0) return;
    const std::uint32_t length = header_.key_length, size = header_.entry_size;
    KeyOrder order = order_keys(keys, count, length, header_.key_kind, header_.unique);
    RankTree tree(header_.keys_per_page);
    for (std::uint32_t index = 0; index < count; ++index)
        if (order.rank_of[index] != KeyOrder::left_out) tree.insert(order.rank_of[index]);
    order.rank_of = {};

    // The pages in their bytes: every page but page 0 is new.
    pages_.reserve(tree.page_count());
    for (std::uint32_t p = 1; p < tree.page_count(); ++p) {
        std::uint8_t* bytes = fresh(p).bytes.data();
        const std::uint32_t n = tree.count(p);
        const std::uint32_t* ranks = tree.ranks(p);
        core::put_u32le(bytes, n);
        for (std::uint32_t j = 0; j < n; ++j) {
            std::uint8_t* entry = bytes + 4 + std::size_t{j} * size;
            const std::uint32_t record_index = order.record_at[ranks[j]];
            if (tree.is_leaf(p)) core::put_u32le(entry + 4, record_index + 1);
            else core::put_u32le(entry, tree.children(p)[j]);
            std::memcpy(entry + 8, keys + std::size_t{record_index} * length, length);
        }
        if (!tree.is_leaf(p)) core::put_u32le(bytes + 4 + std::size_t{n} * size, tree.children(p)[n]);
    }
    header_.root = tree.root();
    header_.page_count = tree.page_count();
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
    for (std::uint32_t p = 0; p < pages_.size(); ++p) {
        Page* page = pages_[p].get();
        if (!page || !page->dirty) {
            flush();
            continue;
        }
        if (run.empty()) run_start = p;
        run.insert(run.end(), page->bytes.begin(), page->bytes.end());
        page->dirty = false;
        if (run.size() == run_pages * index_page_size) flush();
    }
    flush();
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
    if (changed_ && (made_here_ || file_.share() == platform::Share::Exclusive)) {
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
