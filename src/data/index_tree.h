// The tree of a fresh index: the pages that inserting the records one by one in record order
// gives, worked out on ranks (positions in key order) instead of keys. Ranks decide as keys
// would: the rank order is the key order, and a key equal to one already present has the greater
// rank, its record coming later, so "the first entry whose key is greater than the new one" is
// also the first entry whose rank is greater.
//
// Insertion: descend from the root into the child of the first entry whose key is greater than
// the new key (the last child when there is none) and insert before the first greater key of the
// leaf, so after all equal keys. A page with keys-per-page (k) entries is split: of the k + 1
// entries in order, the one at h = k / 2 is the middle one.
//   leaf:   the old page keeps entries 0..h; a new page receives h+1..k;
//   branch: the old page keeps 0..h-1 and, as its last child, the middle entry's child; a new page
//           receives h+1..k with their children and the old last child.
// The middle key goes up into the parent as an entry pointing to the old page, in the place of the
// pointer to the old page, and the pointer after it leads to the new page; a split root gets a new
// root above it with that one entry and the new page as its last child. New pages are appended at
// the end of the file, in the order in which they are made: the new leaf, then the branches of a
// split going up, the new root last.
//
// The tree keeps these invariants: ranks ascend through every page and the whole tree; the rank of
// a branch entry is the greatest in its child's subtree; every page holds at most k entries and
// every page but the root at least k - h (a leaf) or h (a branch); all leaves lie at one depth.
//
// How it is worked out. A leaf covers a range of ranks, from its first rank up to the first rank
// of the next leaf, and its entries are the ranks of that range inserted so far; its splits depend
// on nothing else. So the leaf level needs no descent: a bit per rank says whether it has been
// inserted, a bit per rank whether a leaf starts there, and a count per leaf start; a leaf is found
// by the nearest start at or before the rank, its middle entry by counting inserted ranks from
// both ends of its range at once. Every node knows its parent, so a leaf split goes up from the
// leaf to put the middle rank into the parent, without a descent from the root; and the leaf of the
// last split is remembered, where ranks inserted in ascending order all go. At the end every leaf
// holds exactly the consecutive ranks of its range.
//
// Records whose ranks are their own places (keys added in their order, as invoice numbers are) need
// none of this: every insertion goes to the last leaf, which splits each time it holds k + 1
// entries, so the j-th split comes with rank k + j(h + 1) and its middle rank is j(h + 1) + h. Only
// the splits are made, one after the other, as the insertions would make them.
//
// On several threads the leaf level is worked out in parts. A leaf's start, once made, stays, and
// what happens in a leaf depends only on the ranks inserted in its range; so once the leaves made
// by the first records cut the ranks into ranges of about equal size, each range of leaves takes
// the rest of the records whose ranks fall in it on a thread of its own, noting each split with
// its record. The splits are then raised into the branches in record order, as the insertions
// would raise them, on one thread; the pages come out numbered as on one thread.
#pragma once

#include <cstdint>
#include <vector>

#include "data/index_threads.h"

namespace data {

class IndexTree {
public:
    static constexpr std::uint32_t left_out = 0xFFFFFFFF;

    // The tree of ranks 0 to rank_count - 1 inserted in the order rank_in_record_order gives
    // them for the records (left_out: the record is not inserted), with k keys per page; the same
    // tree whatever the number of threads.
    IndexTree(std::uint32_t keys_per_page, std::uint32_t rank_count, const std::uint32_t* rank_in_record_order,
              std::size_t records, const IndexThreads& threads);

    std::uint32_t root() const { return root_; }
    std::uint32_t page_count() const { return static_cast<std::uint32_t>(node_of_page_.size()); }
    bool is_leaf(std::uint32_t page) const { return !(node_of_page_[page] & branch_mark); }
    std::uint32_t count(std::uint32_t page) const;
    // A leaf holds the ranks first_rank(page) to first_rank(page) + count(page) - 1.
    std::uint32_t first_rank(std::uint32_t page) const { return leaf_first_[node_of_page_[page]]; }
    // A branch's entries and its count + 1 children.
    const std::uint32_t* ranks(std::uint32_t page) const { return branch(page) + 1; }
    const std::uint32_t* children(std::uint32_t page) const { return branch(page) + 1 + k_; }

private:
    static constexpr std::uint32_t branch_mark = 0x80000000;
    // The leaves of a range of ranks as they are inserted (index_tree.cpp).
    class LeafLevel;
    // A leaf split as the leaf level notes it: the record whose insertion split it, the middle
    // rank, the old leaf and the new one.
    struct Split {
        std::size_t record;
        std::uint32_t middle, old_leaf, new_leaf;
    };

    // The ways of working the tree out, each leaving every leaf's count.
    void insert_in_rank_order();
    void insert_each(const std::uint32_t* rank_in_record_order, std::size_t records);
    void insert_in_parts(const std::uint32_t* rank_in_record_order, std::size_t records, const IndexThreads& threads);
    // Inserts the records from `from` on, until `until` says to stop (checked now and then) or
    // every record is in; returns the next record.
    template <typename Until>
    std::size_t insert_records(LeafLevel& level, const std::uint32_t* rank_in_record_order, std::size_t from,
                               std::size_t records, Until until);
    // Every leaf's count, from the leaf level that holds its first rank.
    template <typename LevelOf>
    void count_leaves(LevelOf level_of);
    void raise(std::uint32_t leaf_middle, std::uint32_t old_node, std::uint32_t new_node);
    std::uint32_t& parent_of(std::uint32_t node) {
        return node & branch_mark ? branch_parent_[node & ~branch_mark] : leaf_parent_[node];
    }
    void finish();
    void check_invariants() const;

    const std::uint32_t* branch(std::uint32_t page) const {
        return &branches_[std::size_t{node_of_page_[page] & ~branch_mark} * branch_size_];
    }
    std::uint32_t* branch(std::uint32_t page) {
        return &branches_[std::size_t{node_of_page_[page] & ~branch_mark} * branch_size_];
    }
    std::uint32_t* branch_node(std::uint32_t node) { return &branches_[std::size_t{node & ~branch_mark} * branch_size_]; }
    // A new node on the next page.
    std::uint32_t new_leaf(std::uint32_t first_rank);
    std::uint32_t new_branch();
    std::uint32_t page_of(std::uint32_t node) const;

    const std::uint32_t k_, h_, branch_size_, rank_count_;
    const int cell_shift_;
    std::uint32_t root_ = 1, root_node_ = 0;
    int height_ = 0;  // branch levels above the leaves, which all lie at one depth
    std::vector<std::uint32_t> node_of_page_;  // leaf number, or branch number with branch_mark
    std::vector<std::uint32_t> branches_;      // [count, k ranks, k + 1 children] each
    std::vector<std::uint32_t> leaf_page_, branch_page_;  // while forming: the page of each node
    std::vector<std::uint32_t> leaf_first_;    // by leaf number: its first rank
    std::vector<std::uint32_t> leaf_count_;    // by leaf number, once finished
    std::vector<std::uint32_t> leaf_parent_, branch_parent_;  // by node number: the branch above it
    std::vector<std::uint32_t> all_, all_kids_;  // the entries of a branch being split
};

}  // namespace data
