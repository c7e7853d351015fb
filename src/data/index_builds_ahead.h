// Work done ahead for the index builds that follow one another on a table: the key expressions of
// the builds expected, so that the first of them forms the keys of all in its one reading of the
// table, and the key order and tree of each later file are worked out (on a thread of their own
// when the process has more than one core) while the earlier files are finished and written.
// Nothing of it reaches a file before the later build itself runs: that build creates its file,
// visits the records with its interrupt-key checks as any build does, and only then takes the
// pages worked out for it. Work for a build that never runs is dropped with the table.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/index_file.h"
#include "data/index_key_order.h"
#include "data/index_pages.h"
#include "data/index_threads.h"

namespace data {

class IndexBuildsAhead {
public:
    // The keys of a later build, formed in the reading of an earlier one.
    struct LaterBuild {
        IndexHeader header;
        KeyBytes keys;  // key-length bytes per record, in record order
    };

    explicit IndexBuildsAhead(std::vector<std::string> key_expressions) : expected_(std::move(key_expressions)) {}
    // Waits for the work under way (it stops after the file it is working on).
    ~IndexBuildsAhead();
    IndexBuildsAhead(const IndexBuildsAhead&) = delete;
    IndexBuildsAhead& operator=(const IndexBuildsAhead&) = delete;

    // For the build of the first expression expected: the expressions after it, which its reading
    // of the table forms keys for too; empty for any other build. Asked once.
    std::vector<std::string> later_than(const std::string& key_expression);

    // Starts working out the pages of the later builds over record_count records. With more than
    // one thread the keys of the next build are put in order before this returns, on the caller's
    // threads (so that two sorts never hold their memory at once), and its tree is worked out
    // beside whatever the caller does next.
    void work_out(std::vector<LaterBuild> builds, std::uint32_t record_count, const IndexThreads& threads);

    // Stops the work and drops it, with its memory: the later builds make their pages themselves.
    void drop();

    // Whether pages are being worked out for a build of this header over record_count records
    // (without waiting for them).
    bool has(const IndexHeader& header, std::uint32_t record_count) const;
    // Those pages, once they are ready; nullptr when there are none, or when the work ran short of
    // memory: it is then dropped, with its memory, and every later build makes its own pages. What
    // else stopped the work is thrown here, where the build would have met it.
    std::unique_ptr<IndexPages> take(const IndexHeader& header, std::uint32_t record_count);

private:
    struct Later {
        IndexHeader header;
        KeyBytes keys;                       // until put in order
        std::optional<KeyOrder> order;       // until worked out, when put in order ahead
        std::unique_ptr<IndexPages> pages;   // once worked out
    };
    void work_out_all(const std::stop_token& stop);
    // The pages of a later build from its key order, or from its keys when not put in order yet.
    std::unique_ptr<IndexPages> pages_of(Later& later, const IndexThreads& threads) const;
    std::vector<Later>::const_iterator find(const IndexHeader& header, std::uint32_t record_count) const;

    std::vector<std::string> expected_;
    std::vector<Later> later_;  // the worker writes only their keys and pages
    std::uint32_t record_count_ = 0;
    unsigned thread_count_ = 1;
    bool ran_short_ = false;      // the worker ran short of memory
    std::exception_ptr failure_;  // what else stopped the worker, passed on by take()
    std::jthread worker_;  // while later_ is being worked out; owns later_ until joined
};

}  // namespace data
