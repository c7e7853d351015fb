// The tree of a fresh index worked out with the leaf level in parts on several threads against the
// same tree worked out on one thread, page by page, for orders of records that cut the ranks into
// parts early (random keys, keys with many duplicates), late (keys added in a few ascending runs)
// or never (keys added in descending order), with records left out, at page sizes whose leaves
// split at different counts.
#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/index_threads.h"
#include "data/index_tree.h"

namespace {

using Ranks = std::vector<std::uint32_t>;

// Enough records that the leaf level is worked out in parts.
constexpr std::uint32_t records = 300000;

// The ranks of keys given in record order: equal keys ranked by record order; with unique, a
// record whose key an earlier one has is left out.
Ranks ranks_of(const std::vector<std::uint32_t>& keys, bool unique) {
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    Ranks ranks(keys.size(), data::IndexTree::left_out);
    std::uint32_t rank = 0;
    for (std::size_t j = 0; j < order.size(); ++j)
        if (!unique || j == 0 || keys[order[j]] != keys[order[j - 1]]) ranks[order[j]] = rank++;
    return ranks;
}

struct Order {
    const char* name;
    std::vector<std::uint32_t> keys;
    bool unique;
};

std::vector<Order> orders() {
    std::mt19937 rng(29);
    std::vector<std::uint32_t> random(records), customers(records), runs(records), descending(records), few(records);
    for (std::uint32_t i = 0; i < records; ++i) {
        random[i] = static_cast<std::uint32_t>(rng());
        customers[i] = static_cast<std::uint32_t>(rng() % 7500);
        runs[i] = 100000 + i % 90000;  // invoice numbers that wrap round: ascending runs over one range
        descending[i] = records - i;
        few[i] = static_cast<std::uint32_t>(rng() % 3);
    }
    return {{"RandomKeys", random, false},        {"ManyDuplicates", customers, false},
            {"AscendingRuns", runs, false},       {"Descending", descending, false},
            {"ThreeValues", few, false},          {"UniqueOfDuplicates", customers, true},
            {"UniqueOfAscendingRuns", runs, true}};
}

std::uint32_t rank_count(const Ranks& ranks) {
    return static_cast<std::uint32_t>(
        std::count_if(ranks.begin(), ranks.end(), [](std::uint32_t r) { return r != data::IndexTree::left_out; }));
}

// The tree's pages as text, one line a page, in page order.
std::vector<std::string> pages(const data::IndexTree& tree) {
    std::vector<std::string> out{"root " + std::to_string(tree.root())};
    for (std::uint32_t p = 1; p < tree.page_count(); ++p) {
        std::string line = std::to_string(p) + (tree.is_leaf(p) ? " leaf " : " branch ") + std::to_string(tree.count(p));
        if (tree.is_leaf(p)) {
            line += " from " + std::to_string(tree.first_rank(p));
        } else {
            for (std::uint32_t j = 0; j < tree.count(p); ++j) line += " " + std::to_string(tree.ranks(p)[j]);
            line += " |";
            for (std::uint32_t j = 0; j <= tree.count(p); ++j) line += " " + std::to_string(tree.children(p)[j]);
        }
        out.push_back(std::move(line));
    }
    return out;
}

TEST(TreeInParts, EveryPageIsThatOfOneThread) {
    const data::IndexThreads one(1), four(4), many(9);
    for (const Order& o : orders()) {
        const Ranks ranks = ranks_of(o.keys, o.unique);
        for (const std::uint32_t keys_per_page : {31u, 25u, 4u, 2u}) {
            SCOPED_TRACE(std::string(o.name) + ", " + std::to_string(keys_per_page) + " keys a page");
            const data::IndexTree alone(keys_per_page, rank_count(ranks), ranks.data(), ranks.size(), one);
            const std::vector<std::string> expected = pages(alone);
            for (const data::IndexThreads* threads : {&four, &many}) {
                const data::IndexTree in_parts(keys_per_page, rank_count(ranks), ranks.data(), ranks.size(), *threads);
                const std::vector<std::string> got = pages(in_parts);
                ASSERT_EQ(got.size(), expected.size()) << threads->count() << " threads";
                for (std::size_t p = 0; p < got.size(); ++p) ASSERT_EQ(got[p], expected[p]) << threads->count() << " threads";
            }
        }
    }
}

}  // namespace
