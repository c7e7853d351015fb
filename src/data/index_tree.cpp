// The tree of a fresh index worked out on ranks (the rules and the method are written down in
// index_tree.h).
#include "data/index_tree.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <optional>
#include <utility>

namespace data {

namespace {

constexpr std::uint64_t bit(std::uint32_t rank) { return std::uint64_t{1} << (rank & 63); }

// The position of the j-th (from 0) set bit of a word, counting from the lowest or the highest.
int nth_lowest(std::uint64_t word, std::uint32_t j) {
    for (; j > 0; --j) word &= word - 1;
    return std::countr_zero(word);
}
int nth_highest(std::uint64_t word, std::uint32_t j) {
    for (; j > 0; --j) word &= ~(std::uint64_t{1} << (63 - std::countl_zero(word)));
    return 63 - std::countl_zero(word);
}

// The records' insertion goes on to the last record.
constexpr auto never = [](std::size_t) { return false; };

// How far ahead of the insertion the marks of a rank are fetched into the cache.
constexpr std::uint32_t look_ahead = 16;

// The leaf level is worked out in parts only for at least this many records, and on at least this
// many threads: on fewer, the parts' own work (a pass over the records for each, the splits raised
// after) costs more than their shares save, beside the other builds' work on the same cores.
constexpr std::size_t least_records_in_parts = std::size_t{1} << 17;
constexpr unsigned least_threads_in_parts = 4;

}  // namespace

// The leaves of the ranks first to end - 1 (first a leaf start) as records are inserted: a bit per
// rank says whether it has been inserted, a bit per rank whether a leaf starts there (with one bit
// per word of these marks for the words that hold any), and a cell per 2^cell_shift ranks, no more
// than h (a leaf's range holds at least h ranks, so no cell holds two leaf starts): the leaf that
// starts in it and its count. A leaf is found by the nearest start at or before the rank, its
// middle entry by counting inserted ranks from both ends of its range at once; the leaf of the
// last split is remembered, where ranks inserted in ascending order all go. Ranks are counted from
// the word of the first, so that a part's words are those of the whole.
class IndexTree::LeafLevel {
public:
    LeafLevel(std::uint32_t k, int cell_shift, std::uint32_t first, std::uint32_t end)
        : k_(k), h_(k / 2), cell_shift_(cell_shift), base_(first & ~63u), first_(first), end_(end) {
        const std::size_t words = (end - base_) / 64 + 1;
        inserted_.assign(words, 0);
        starts_.assign(words, 0);
        start_words_.assign(words / 64 + 1, 0);
        cells_.resize((std::size_t{end - base_} >> cell_shift_) + 1);  // each written at its leaf start
    }

    // The part first to end - 1 of a whole leaf level, as it stands; first and end are leaf starts
    // of it (or end its end).
    LeafLevel(const LeafLevel& whole, std::uint32_t first, std::uint32_t end)
        : LeafLevel(whole.k_, whole.cell_shift_, first, end) {
        const std::uint32_t first_word = first / 64, last_word = (end - 1) / 64;
        for (std::uint32_t w = first_word; w <= last_word; ++w) {
            std::uint64_t keep = ~std::uint64_t{0};
            if (w == first_word) keep &= ~(bit(first) - 1);
            if (w == last_word && end % 64 != 0) keep &= bit(end) - 1;
            const std::uint32_t here = w - first_word, there = w - whole.base_ / 64;
            inserted_[here] = whole.inserted_[there] & keep;
            starts_[here] = whole.starts_[there] & keep;
            if (starts_[here]) start_words_[here / 64] |= bit(here);
            for (std::uint64_t s = starts_[here]; s; s &= s - 1) {
                const std::uint32_t start = w * 64 + static_cast<std::uint32_t>(std::countr_zero(s));
                cell(start) = whole.cell(start);
            }
        }
        remember(first, next_start_after(first));
    }

    // The first leaf, which holds no rank yet: it covers the whole range.
    void start_first_leaf(std::uint32_t leaf) {
        mark_start(first_);
        cell(first_) = {leaf, 0};
        remember(first_, end_);
    }

    void fetch(std::uint32_t rank) const {
        __builtin_prefetch(&inserted_[word_of(rank)], 1);
        __builtin_prefetch(&starts_[word_of(rank)]);
        __builtin_prefetch(&cell(rank), 1);
    }

    // Inserts the rank into its leaf, whose start it gives; true when the leaf then holds k + 1
    // entries, to be split.
    bool insert(std::uint32_t rank, std::uint32_t& start) {
        inserted_[word_of(rank)] |= bit(rank);
        start = last_start_ <= rank && rank < last_end_ ? last_start_ : start_at_or_before(rank);
        return ++cell(start).count > k_;
    }

    // Splits the leaf that starts there, which the rank has just overfilled: the old leaf keeps
    // its entries up to the middle one, a new leaf starts after it. Gives the middle rank and the
    // old leaf; the new leaf is named by name_new_leaf.
    std::pair<std::uint32_t, std::uint32_t> split(std::uint32_t start, std::uint32_t rank) {
        // The leaf's end is known when it is the last split's (no search to the far end of the
        // ranks, as the last leaf of ranks inserted in ascending order would need each time).
        const std::uint32_t end = start == last_start_ ? last_end_ : next_start_after(start);
        const std::uint32_t middle = middle_of(start, end);
        Cell& old = cell(start);
        old.count = h_ + 1;
        mark_start(middle + 1);
        // The half that took the new rank is where the next of ranks inserted in ascending order goes.
        if (rank <= middle) remember(start, middle + 1);
        else remember(middle + 1, end);
        return {middle, old.leaf};
    }
    void name_new_leaf(std::uint32_t middle, std::uint32_t leaf) { cell(middle + 1) = {leaf, k_ - h_}; }

    std::uint32_t count_at(std::uint32_t start) const { return cell(start).count; }

    // The leaf start at or before the rank; the first one after it, or the end of the range.
    std::uint32_t start_at_or_before(std::uint32_t rank) const {
        std::uint32_t word = word_of(rank);
        const std::uint64_t here = starts_[word] & (bit(rank) | (bit(rank) - 1));
        if (here) return rank_of(word, 63 - std::countl_zero(here));
        // The nearest word before it that holds a start; the range's first rank always starts a leaf.
        std::uint32_t group = word / 64;
        std::uint64_t words = start_words_[group] & (bit(word) - 1);
        while (!words) words = start_words_[--group];
        word = group * 64 + 63 - std::countl_zero(words);
        return rank_of(word, 63 - std::countl_zero(starts_[word]));
    }
    std::uint32_t next_start_after(std::uint32_t rank) const {
        const std::uint32_t from = rank + 1;
        if (from >= end_) return end_;
        std::uint32_t word = word_of(from);
        const std::uint64_t here = starts_[word] & ~(bit(from) - 1);
        if (here) return rank_of(word, std::countr_zero(here));
        std::uint32_t group = word / 64;
        std::uint64_t words = (word & 63) == 63 ? 0 : start_words_[group] & ~((bit(word) << 1) - 1);
        while (!words) {
            if (++group >= start_words_.size()) return end_;
            words = start_words_[group];
        }
        word = group * 64 + std::countr_zero(words);
        return rank_of(word, std::countr_zero(starts_[word]));
    }

private:
    struct Cell {
        std::uint32_t leaf, count;
    };
    std::uint32_t word_of(std::uint32_t rank) const { return (rank - base_) / 64; }
    std::uint32_t rank_of(std::uint32_t word, int position) const {
        return base_ + word * 64 + static_cast<std::uint32_t>(position);
    }
    Cell& cell(std::uint32_t rank) { return cells_[(rank - base_) >> cell_shift_]; }
    const Cell& cell(std::uint32_t rank) const { return cells_[(rank - base_) >> cell_shift_]; }
    void mark_start(std::uint32_t rank) {
        starts_[word_of(rank)] |= bit(rank);
        start_words_[word_of(rank) / 64] |= bit(word_of(rank));
    }
    void remember(std::uint32_t start, std::uint32_t end) {
        last_start_ = start;
        last_end_ = end;
    }

    // Counts up from the start for the (h + 1)-th inserted rank and down from the end for the
    // (k - h + 1)-th, a word at a time on each side, so that the cost is that of the shorter way.
    std::uint32_t middle_of(std::uint32_t start, std::uint32_t end) const {
        std::uint32_t up = word_of(start), down = word_of(end - 1);
        std::uint64_t up_word = inserted_[up] & ~(bit(start) - 1);
        std::uint64_t down_word = inserted_[down] & (bit(end - 1) | (bit(end - 1) - 1));
        std::uint32_t up_need = h_ + 1, down_need = k_ - h_ + 1;
        for (;;) {
            const std::uint32_t up_count = std::popcount(up_word);
            if (up_count >= up_need) return rank_of(up, nth_lowest(up_word, up_need - 1));
            up_need -= up_count;
            up_word = inserted_[++up];
            const std::uint32_t down_count = std::popcount(down_word);
            if (down_count >= down_need) return rank_of(down, nth_highest(down_word, down_need - 1));
            down_need -= down_count;
            down_word = inserted_[--down];
        }
    }

    std::uint32_t k_, h_;
    int cell_shift_;
    std::uint32_t base_, first_, end_;
    std::vector<std::uint64_t> inserted_, starts_, start_words_;
    std::vector<Cell> cells_;
    std::uint32_t last_start_ = 0, last_end_ = 0;  // the range of the leaf of the last split's new rank
};

IndexTree::IndexTree(std::uint32_t keys_per_page, std::uint32_t rank_count,
                     const std::uint32_t* rank_in_record_order, std::size_t records, const IndexThreads& threads)
    : k_(keys_per_page),
      h_(keys_per_page / 2),
      branch_size_(2 * k_ + 2),
      rank_count_(rank_count),
      cell_shift_(std::bit_width(std::max(h_, 1u)) - 1) {
    node_of_page_ = {0};  // page 0 is the header
    root_node_ = new_leaf(0);  // page 1, the first leaf and root
    bool in_rank_order = records == rank_count;
    for (std::size_t i = 0; i < records && in_rank_order; ++i) in_rank_order = rank_in_record_order[i] == i;
    if (in_rank_order) insert_in_rank_order();
    else if (threads.count() >= least_threads_in_parts && records >= least_records_in_parts)
        insert_in_parts(rank_in_record_order, records, threads);
    else insert_each(rank_in_record_order, records);
    finish();
}

std::uint32_t IndexTree::count(std::uint32_t page) const {
    return is_leaf(page) ? leaf_count_[node_of_page_[page]] : branch(page)[0];
}

void IndexTree::insert_in_rank_order() {
    const std::uint32_t leaves = rank_count_ <= k_ ? 1 : (rank_count_ - k_ - 1) / (h_ + 1) + 2;
    leaf_first_.reserve(leaves);
    leaf_parent_.reserve(leaves);
    leaf_page_.reserve(leaves);
    node_of_page_.reserve(leaves + leaves / h_ + 2);
    std::uint32_t last = root_node_;  // the last leaf
    for (std::uint64_t middle = h_; middle + (k_ - h_) < rank_count_; middle += h_ + 1) {
        const std::uint32_t fresh = new_leaf(static_cast<std::uint32_t>(middle) + 1);
        raise(static_cast<std::uint32_t>(middle), last, fresh);
        last = fresh;
    }
    // Every leaf but the last keeps h + 1 entries after its split; the last holds the rest.
    leaf_count_.assign(leaf_first_.size(), h_ + 1);
    leaf_count_.back() = rank_count_ - leaf_first_.back();
}

template <typename Until>
std::size_t IndexTree::insert_records(LeafLevel& level, const std::uint32_t* rank_in_record_order, std::size_t from,
                                      std::size_t records, Until until) {
    for (std::size_t i = from; i < records; ++i) {
        if (i + look_ahead < records && rank_in_record_order[i + look_ahead] != left_out)
            level.fetch(rank_in_record_order[i + look_ahead]);
        const std::uint32_t rank = rank_in_record_order[i];
        std::uint32_t start;
        if (rank != left_out && level.insert(rank, start)) {
            const auto [middle, old_leaf] = level.split(start, rank);
            const std::uint32_t fresh = new_leaf(middle + 1);
            level.name_new_leaf(middle, fresh);
            raise(middle, old_leaf, fresh);
        }
        if (i % 1024 == 1023 && until(i + 1)) return i + 1;
    }
    return records;
}

void IndexTree::insert_each(const std::uint32_t* rank_in_record_order, std::size_t records) {
    LeafLevel level(k_, cell_shift_, 0, rank_count_);
    level.start_first_leaf(root_node_);
    insert_records(level, rank_in_record_order, 0, records, never);
    count_leaves([&](std::uint32_t) -> const LeafLevel& { return level; });
}

template <typename LevelOf>
void IndexTree::count_leaves(LevelOf level_of) {
    // Every rank is in by now: each leaf holds the whole range from its first rank to the next leaf's.
    leaf_count_.resize(leaf_first_.size());
    for (std::size_t leaf = 0; leaf < leaf_first_.size(); ++leaf) {
        const std::uint32_t first = leaf_first_[leaf];
        const LeafLevel& level = level_of(first);
        leaf_count_[leaf] = level.count_at(first);
        assert(rank_count_ == 0 || leaf_count_[leaf] == level.next_start_after(first) - first);
    }
}

void IndexTree::insert_in_parts(const std::uint32_t* rank_in_record_order, std::size_t records,
                                const IndexThreads& threads) {
    std::optional<LeafLevel> whole;
    whole.emplace(k_, cell_shift_, 0, rank_count_);
    whole->start_first_leaf(root_node_);
    // The first records on this thread, until the starts of their leaves cut the ranks into parts
    // of at most one and a half equal shares each (looked at ever farther apart, and past half of
    // the records no more: the rest then goes on here too).
    const std::uint32_t parts_wanted = threads.count();
    std::vector<std::uint32_t> bounds;  // the first rank of each part, and the rank count
    std::size_t next_look = 1 << 12;
    auto cut = [&](std::size_t done) {
        if (done < next_look) return false;
        next_look = done + std::max<std::size_t>(1 << 12, done / 4);
        if (done * 2 > records) return true;
        bounds = {0};
        for (std::uint32_t g = 1; g < parts_wanted; ++g) {
            const std::uint32_t start = whole->start_at_or_before(
                static_cast<std::uint32_t>(std::uint64_t{rank_count_} * g / parts_wanted));
            if (start > bounds.back()) bounds.push_back(start);
        }
        bounds.push_back(rank_count_);
        const std::uint64_t most = 3 * std::uint64_t{rank_count_} / (2 * parts_wanted) + 1;
        for (std::size_t g = 0; g + 1 < bounds.size(); ++g)
            if (bounds[g + 1] - bounds[g] > most) bounds.clear();
        if (bounds.size() < 3) bounds.clear();
        return !bounds.empty();
    };
    const std::size_t from = insert_records(*whole, rank_in_record_order, 0, records, cut);
    // The new leaves of each part are named until they are made, after the leaves made so far and
    // after those that the parts before it can make at most (one for every k - h ranks).
    const auto first_name = static_cast<std::uint32_t>(leaf_first_.size());
    const std::size_t parts = bounds.empty() ? 0 : bounds.size() - 1;
    std::vector<std::uint32_t> names_from(parts + 1, first_name);
    for (std::size_t g = 0; g < parts; ++g) names_from[g + 1] = names_from[g] + (bounds[g + 1] - bounds[g]) / (k_ - h_) + 1;
    if (parts == 0 || names_from[parts] >= branch_mark) {
        insert_records(*whole, rank_in_record_order, from, records, never);
        count_leaves([&](std::uint32_t) -> const LeafLevel& { return *whole; });
        return;
    }
    std::vector<LeafLevel> levels;
    levels.reserve(parts);
    for (std::size_t g = 0; g < parts; ++g) levels.emplace_back(*whole, bounds[g], bounds[g + 1]);
    whole.reset();

    // Each part goes through the rest of the records for those whose ranks fall in it, noting its splits.
    std::vector<std::vector<Split>> splits(parts);
    threads.for_each_part(parts, [&](std::size_t g, unsigned) {
        LeafLevel& level = levels[g];
        const std::uint32_t low = bounds[g], high = bounds[g + 1];
        std::uint32_t name = names_from[g];
        for (std::size_t i = from; i < records; ++i) {
            const std::uint32_t rank = rank_in_record_order[i];
            std::uint32_t start;
            if (rank < low || rank >= high || !level.insert(rank, start)) continue;  // left_out is above every part
            const auto [middle, old_leaf] = level.split(start, rank);
            level.name_new_leaf(middle, name);
            splits[g].push_back({i, middle, old_leaf, name++});
        }
    });

    // The splits made in the branches in record order, each new leaf on the next page as it comes.
    std::vector<std::uint32_t> node_of_name(names_from[parts] - first_name);
    auto node_of = [&](std::uint32_t leaf) { return leaf < first_name ? leaf : node_of_name[leaf - first_name]; };
    std::vector<std::size_t> next(parts, 0);
    for (;;) {
        std::size_t earliest = parts;
        for (std::size_t g = 0; g < parts; ++g)
            if (next[g] < splits[g].size() &&
                (earliest == parts || splits[g][next[g]].record < splits[earliest][next[earliest]].record))
                earliest = g;
        if (earliest == parts) break;
        const Split& s = splits[earliest][next[earliest]++];
        const std::uint32_t fresh = new_leaf(s.middle + 1);
        node_of_name[s.new_leaf - first_name] = fresh;
        raise(s.middle, node_of(s.old_leaf), fresh);
    }
    count_leaves([&](std::uint32_t first) -> const LeafLevel& {
        return levels[static_cast<std::size_t>(std::upper_bound(bounds.begin(), bounds.end(), first) - bounds.begin()) - 1];
    });
}

// The middle rank of a split goes up: an entry for the old page where the pointer to it stood,
// the pointer after it leading to the new page. (While the tree is formed, pointers lead to nodes.)
void IndexTree::raise(std::uint32_t middle, std::uint32_t old_node, std::uint32_t new_node) {
    for (;;) {
        if (old_node == root_node_) {
            const std::uint32_t top = new_branch();
            std::uint32_t* node = branch_node(top);
            node[0] = 1;
            node[1] = middle;
            node[1 + k_] = old_node;
            node[2 + k_] = new_node;
            parent_of(old_node) = parent_of(new_node) = top;
            root_node_ = top;
            ++height_;
            return;
        }
        const std::uint32_t parent = parent_of(old_node);
        std::uint32_t* node = branch_node(parent);
        std::uint32_t* ranks = node + 1;
        std::uint32_t* kids = node + 1 + k_;
        const std::uint32_t n = node[0];
        // Looked for from the end: a leaf that splits is most often its parent's last child (keys
        // added in their order).
        std::uint32_t i = n;
        while (kids[i] != old_node) --i;
        parent_of(new_node) = parent;
        if (n < k_) {
            std::copy_backward(ranks + i, ranks + n, ranks + n + 1);
            std::copy_backward(kids + i + 1, kids + n + 1, kids + n + 2);
            ranks[i] = middle;
            kids[i] = old_node;
            kids[i + 1] = new_node;
            node[0] = n + 1;
            return;
        }
        // Split the branch: k + 1 entries and k + 2 children (the last one its last pointer).
        all_.assign(ranks, ranks + i);
        all_.push_back(middle);
        all_.insert(all_.end(), ranks + i, ranks + k_);
        all_kids_.assign(kids, kids + i);
        all_kids_.push_back(old_node);
        all_kids_.push_back(new_node);
        all_kids_.insert(all_kids_.end(), kids + i + 1, kids + k_ + 1);
        const std::uint32_t fresh = new_branch();
        node = branch_node(parent);
        node[0] = h_;
        std::copy(all_.begin(), all_.begin() + h_, node + 1);
        std::copy(all_kids_.begin(), all_kids_.begin() + h_ + 1, node + 1 + k_);
        std::uint32_t* moved = branch_node(fresh);
        moved[0] = k_ - h_;
        std::copy(all_.begin() + h_ + 1, all_.end(), moved + 1);
        std::copy(all_kids_.begin() + h_ + 1, all_kids_.end(), moved + 1 + k_);
        for (std::uint32_t j = 0; j <= moved[0]; ++j) parent_of(moved[1 + k_ + j]) = fresh;
        middle = all_[h_];
        old_node = parent;
        new_node = fresh;
    }
}

std::uint32_t IndexTree::new_leaf(std::uint32_t first_rank) {
    const auto node = static_cast<std::uint32_t>(leaf_first_.size());
    leaf_first_.push_back(first_rank);
    leaf_parent_.push_back(0);
    leaf_page_.push_back(page_count());
    node_of_page_.push_back(node);
    return node;
}

std::uint32_t IndexTree::new_branch() {
    const auto node = static_cast<std::uint32_t>(branch_page_.size()) | branch_mark;
    branches_.resize(branches_.size() + branch_size_);
    branch_parent_.push_back(0);
    branch_page_.push_back(page_count());
    node_of_page_.push_back(node);
    return node;
}

std::uint32_t IndexTree::page_of(std::uint32_t node) const {
    return node & branch_mark ? branch_page_[node & ~branch_mark] : leaf_page_[node];
}

void IndexTree::finish() {
    // Pointers to nodes become page numbers.
    root_ = page_of(root_node_);
    for (std::size_t b = 0; b < branch_page_.size(); ++b) {
        std::uint32_t* node = &branches_[b * branch_size_];
        for (std::uint32_t j = 0; j <= node[0]; ++j) node[1 + k_ + j] = page_of(node[1 + k_ + j]);
    }
    leaf_page_ = {};
    branch_page_ = {};
    leaf_parent_ = {};
    branch_parent_ = {};
    check_invariants();
}

void IndexTree::check_invariants() const {
#ifndef NDEBUG
    // Walks the branch levels from the root: entry counts, ascending ranks, the greatest rank of
    // each subtree as the entry above it, and every leaf at the same depth.
    struct Visit {
        std::uint32_t page;
        int depth;
    };
    std::vector<Visit> pending{{root_, 0}};
    int leaf_depth = -1;
    std::uint32_t next_rank = 0;  // leaves are met in key order, each continuing the ranks
    while (!pending.empty()) {
        const Visit v = pending.back();
        pending.pop_back();
        const bool is_root = v.page == root_;
        if (is_leaf(v.page)) {
            assert(leaf_depth < 0 || leaf_depth == v.depth);
            leaf_depth = v.depth;
            assert(count(v.page) <= k_ && (is_root || count(v.page) >= k_ - h_));
            assert(first_rank(v.page) == next_rank);
            next_rank += count(v.page);
            continue;
        }
        const std::uint32_t n = count(v.page);
        assert(n <= k_ && n >= (is_root ? 1 : h_));
        const std::uint32_t* r = ranks(v.page);
        const std::uint32_t* kids = children(v.page);
        for (std::uint32_t j = 0; j + 1 < n; ++j) assert(r[j] < r[j + 1]);
        for (std::uint32_t j = 0; j < n; ++j) {
            // The greatest rank below child j is the entry's own.
            std::uint32_t p = kids[j];
            while (!is_leaf(p)) p = children(p)[count(p)];
            assert(first_rank(p) + count(p) - 1 == r[j]);
        }
        for (std::uint32_t j = n + 1; j-- > 0;) pending.push_back({kids[j], v.depth + 1});
    }
    assert(next_rank == rank_count_);
#endif
}

}  // namespace data
