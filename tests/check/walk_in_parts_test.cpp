// An index file walked in parts on every core says exactly what the walk in key order on one core
// says: over a shop whose notes index files are trees of three levels (so that the parts lie
// below pages the split goes through), sound, and after each of a campaign of changes to their
// pages: bytes anywhere in a node page, a leaf's record number made another record's, two child
// pointers of a branch page swapped, a branch key made another key of the file.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "check_reports.h"
#include "support/headless.h"
#include "support/le_bytes.h"
#include "support/ndx_walk.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Rng = std::mt19937_64;
using testsupport::get32;
using testsupport::put32;

constexpr std::size_t page = 512;

// The check's report with this process on its first core alone (the walk in order), or on every
// core it may use.
checktest::Reported check_on(const std::string& dir, bool one_core) {
    cpu_set_t every;
    sched_getaffinity(0, sizeof every, &every);
    if (one_core) {
        cpu_set_t first;
        CPU_ZERO(&first);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &every)) {
                CPU_SET(cpu, &first);
                break;
            }
        sched_setaffinity(0, sizeof first, &first);
    }
    checktest::Reported reported = checktest::check_dir(dir);
    sched_setaffinity(0, sizeof every, &every);
    return reported;
}

std::uint32_t pick(Rng& r, std::uint32_t low, std::uint32_t high) {
    return low + static_cast<std::uint32_t>(r() % (std::uint64_t{high} - low + 1));
}

// The node pages of a file: (page, is a leaf), told by the test's own reading of the layout.
std::vector<std::pair<std::uint32_t, bool>> node_pages(const Bytes& b) {
    const std::uint32_t count = get32(b.data() + 4), entry_size = get32(b.data() + 18);
    std::vector<std::pair<std::uint32_t, bool>> pages;
    for (std::uint32_t p = 1; p < count; ++p) {
        const std::uint8_t* at = b.data() + std::size_t{p} * page;
        pages.emplace_back(p, get32(at + 4 + std::size_t{get32(at)} * entry_size) == 0);
    }
    return pages;
}

std::uint32_t some_page(const Bytes& b, Rng& r, bool leaf) {
    const auto pages = node_pages(b);
    for (;;) {
        const auto& [number, is_leaf] = pages[pick(r, 0, static_cast<std::uint32_t>(pages.size() - 1))];
        if (is_leaf == leaf) return number;
    }
}

void change(Bytes& b, Rng& r) {
    const std::uint32_t entry_size = get32(b.data() + 18), key_length = b[12];
    const auto entry = [&](std::size_t page_at, std::uint32_t j) { return page_at + 4 + std::size_t{j} * entry_size; };
    switch (r() % 4) {
        case 0: {  // a byte anywhere in a node page
            const std::uint32_t p = pick(r, 1, get32(b.data() + 4) - 1);
            b[std::size_t{p} * page + pick(r, 0, page - 1)] = static_cast<std::uint8_t>(r());
            return;
        }
        case 1: {  // a leaf's record number made another record's
            const std::size_t at = std::size_t{some_page(b, r, true)} * page;
            const std::size_t other = std::size_t{some_page(b, r, true)} * page;
            if (get32(b, at) == 0 || get32(b, other) == 0) return;
            put32(b, entry(at, pick(r, 0, get32(b, at) - 1)) + 4, get32(b, entry(other, pick(r, 0, get32(b, other) - 1)) + 4));
            return;
        }
        case 2: {  // two child pointers of a branch swapped
            const std::size_t at = std::size_t{some_page(b, r, false)} * page;
            const std::size_t x = entry(at, pick(r, 0, get32(b, at))), y = entry(at, pick(r, 0, get32(b, at)));
            const std::uint32_t kept = get32(b, x);
            put32(b, x, get32(b, y));
            put32(b, y, kept);
            return;
        }
        default: {  // a branch key made a key from another page
            const std::size_t at = std::size_t{some_page(b, r, false)} * page;
            const std::size_t from = std::size_t{some_page(b, r, true)} * page;
            if (get32(b, from) == 0) return;
            std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(entry(from, pick(r, 0, get32(b, from) - 1)) + 8), key_length,
                        b.begin() + static_cast<std::ptrdiff_t>(entry(at, pick(r, 0, get32(b, at) - 1)) + 8));
            return;
        }
    }
}

TEST(WalkInParts, SaysWhatTheWalkInOrderSays) {
    testsupport::Headless h;
    ASSERT_EQ(std::system((std::string(DIVUVOD_SAMPLESHOP) + " " + h.dir.path() + " --notes 40000 >/dev/null").c_str()), 0);
    checktest::complete_run(h);
    const char* const index_files[] = {"SALENOTE.NDX", "SALENOCU.NDX"};
    for (const char* file : index_files) {
        const testsupport::NdxWalk walk = testsupport::walk_ndx(h.dir.read(file));
        ASSERT_TRUE(walk.faults.empty()) << file;
        ASSERT_GE(walk.leaf_depth, 3) << file << ": the parts are to lie below branch pages";
    }
    const checktest::Reported sound = check_on(h.dir.path(), false);
    EXPECT_EQ(sound.exit_code, 0) << sound.report;
    EXPECT_EQ(sound.report, check_on(h.dir.path(), true).report);

    Rng rng(20270104);
    for (int i = 0; i < 150; ++i) {
        const char* file = index_files[i % 2];
        const Bytes original = h.dir.read(file);
        Bytes changed = original;
        for (std::uint32_t n = pick(rng, 1, 3); n; --n) change(changed, rng);
        h.dir.write(file, changed);
        const checktest::Reported in_parts = check_on(h.dir.path(), false);
        const checktest::Reported in_order = check_on(h.dir.path(), true);
        h.dir.write(file, original);
        EXPECT_EQ(in_parts.exit_code, in_order.exit_code) << "change " << i << " of " << file;
        EXPECT_EQ(in_parts.report, in_order.report) << "change " << i << " of " << file;
    }
}

}  // namespace
