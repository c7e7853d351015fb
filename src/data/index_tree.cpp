// The tree of a fresh index worked out on ranks (the rules and the method are written down in
// index_tree.h).
#include "data/index_tree.h"

#include <algorithm>
#include <bit>
#include <cassert>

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

// How far ahead of the insertion the marks of a rank are fetched into the cache.
constexpr std::uint32_t look_ahead = 16;

}  // namespace

IndexTree::IndexTree(std::uint32_t keys_per_page, std::uint32_t rank_count,
                     const std::uint32_t* rank_in_record_order, std::size_t records)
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
    else insert_each(rank_in_record_order, records);
    finish();
}

void IndexTree::insert_each(const std::uint32_t* rank_in_record_order, std::size_t records) {
    const std::size_t words = rank_count_ / 64 + 1;
    inserted_.assign(words, 0);
    starts_.assign(words, 0);
    start_words_.assign(words / 64 + 1, 0);
    cells_.resize((std::size_t{rank_count_} >> cell_shift_) + 1);  // each written at its leaf start
    mark_start(0);
    cells_[0] = {root_node_, 0};
    last_end_ = rank_count_;

    const std::size_t n = records;
    for (std::size_t i = 0; i < n; ++i) {
        if (i + look_ahead < n) {
            const std::uint32_t ahead = rank_in_record_order[i + look_ahead];
            if (ahead != left_out) {
                __builtin_prefetch(&inserted_[ahead / 64], 1);
                __builtin_prefetch(&starts_[ahead / 64]);
                __builtin_prefetch(&cells_[ahead >> cell_shift_], 1);
            }
        }
        if (rank_in_record_order[i] != left_out) insert(rank_in_record_order[i]);
    }
    // Every rank is in by now: each leaf holds the whole range from its first rank to the next leaf's.
    leaf_count_.resize(leaf_first_.size());
    for (std::size_t leaf = 0; leaf < leaf_first_.size(); ++leaf) {
        const std::uint32_t first = leaf_first_[leaf];
        leaf_count_[leaf] = cells_[first >> cell_shift_].count;
        assert(rank_count_ == 0 || leaf_count_[leaf] == next_start_after(first) - first);
    }
    inserted_ = {};
    starts_ = {};
    start_words_ = {};
    cells_ = {};
}

std::uint32_t IndexTree::count(std::uint32_t page) const {
    return is_leaf(page) ? leaf_count_[node_of_page_[page]] : branch(page)[0];
}

void IndexTree::insert(std::uint32_t rank) {
    inserted_[rank / 64] |= bit(rank);
    const std::uint32_t start = last_start_ <= rank && rank < last_end_ ? last_start_ : start_at_or_before(rank);
    if (++cells_[start >> cell_shift_].count > k_) split_leaf(start, rank);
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

void IndexTree::split_leaf(std::uint32_t start, std::uint32_t rank) {
    // The leaf's end is known when it is the last split's (no search to the far end of the ranks,
    // as the last leaf of ranks inserted in ascending order would need each time).
    const std::uint32_t end = start == last_start_ ? last_end_ : next_start_after(start);
    const std::uint32_t middle = middle_of(start, end);
    Cell& old_cell = cells_[start >> cell_shift_];
    old_cell.count = h_ + 1;
    const std::uint32_t old_node = old_cell.leaf;
    mark_start(middle + 1);
    const std::uint32_t new_node = new_leaf(middle + 1);
    cells_[(middle + 1) >> cell_shift_] = {new_node, k_ - h_};
    // The half that took the new rank is where the next of ranks inserted in ascending order goes.
    last_start_ = rank <= middle ? start : middle + 1;
    last_end_ = rank <= middle ? middle + 1 : end;
    raise(middle, old_node, new_node);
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

std::uint32_t IndexTree::start_at_or_before(std::uint32_t rank) const {
    std::uint32_t word = rank / 64;
    const std::uint64_t here = starts_[word] & (bit(rank) | (bit(rank) - 1));
    if (here) return word * 64 + 63 - std::countl_zero(here);
    // The nearest word before it that holds a start; rank 0 always starts a leaf.
    std::uint32_t group = word / 64;
    std::uint64_t words = start_words_[group] & (bit(word) - 1);
    while (!words) words = start_words_[--group];
    word = group * 64 + 63 - std::countl_zero(words);
    return word * 64 + 63 - std::countl_zero(starts_[word]);
}

std::uint32_t IndexTree::next_start_after(std::uint32_t rank) const {
    const std::uint32_t from = rank + 1;
    if (from >= rank_count_) return rank_count_;
    std::uint32_t word = from / 64;
    const std::uint64_t here = starts_[word] & ~(bit(from) - 1);
    if (here) return word * 64 + std::countr_zero(here);
    std::uint32_t group = word / 64;
    std::uint64_t words = (word & 63) == 63 ? 0 : start_words_[group] & ~((bit(word) << 1) - 1);
    while (!words) {
        if (++group >= start_words_.size()) return rank_count_;
        words = start_words_[group];
    }
    word = group * 64 + std::countr_zero(words);
    return word * 64 + std::countr_zero(starts_[word]);
}

void IndexTree::mark_start(std::uint32_t rank) {
    starts_[rank / 64] |= bit(rank);
    start_words_[rank / 64 / 64] |= bit(rank / 64);
}

// Counts up from the start for the (h + 1)-th inserted rank and down from the end for the
// (k - h + 1)-th, a word at a time on each side, so that the cost is that of the shorter way.
std::uint32_t IndexTree::middle_of(std::uint32_t start, std::uint32_t end) const {
    std::uint32_t up = start / 64, down = (end - 1) / 64;
    std::uint64_t up_word = inserted_[up] & ~(bit(start) - 1);
    std::uint64_t down_word = inserted_[down] & (bit(end - 1) | (bit(end - 1) - 1));
    std::uint32_t up_need = h_ + 1, down_need = k_ - h_ + 1;
    for (;;) {
        const std::uint32_t up_count = std::popcount(up_word);
        if (up_count >= up_need) return up * 64 + nth_lowest(up_word, up_need - 1);
        up_need -= up_count;
        up_word = inserted_[++up];
        const std::uint32_t down_count = std::popcount(down_word);
        if (down_count >= down_need) return down * 64 + nth_highest(down_word, down_need - 1);
        down_need -= down_count;
        down_word = inserted_[--down];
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
