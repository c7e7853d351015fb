// Work done ahead for the index builds that follow one another on a table (index_builds_ahead.h).
#include "data/index_builds_ahead.h"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

namespace data {

// Hands out the key expressions that one table reading can cover, then turns the keys formed for
// the later builds into index pages, which each build collects by header and record count.
// work_out fills later_ and may start a worker that goes through it in order; take joins that
// worker before it touches the results. worker_ is the last member, so it is destroyed, and
// joined, before the later_ it works on.
IndexBuildsAhead::~IndexBuildsAhead() = default;  // the worker is asked to stop and joined

std::vector<std::string> IndexBuildsAhead::later_than(const std::string& key_expression) {
    // Emptied even when the expression does not match, so a second call gets nothing. With A, B, C
    // expected, asking for A gives B and C; asking for B first gives an empty list.
    std::vector<std::string> expected = std::exchange(expected_, {});
    if (expected.empty() || expected.front() != key_expression) return {};
    return {expected.begin() + 1, expected.end()};
}

void IndexBuildsAhead::work_out(std::vector<LaterBuild> builds, std::uint32_t record_count,
                                const IndexThreads& threads) {
    later_.clear();
    for (LaterBuild& build : builds) later_.push_back({std::move(build.header), std::move(build.keys), {}, nullptr});
    record_count_ = record_count;
    thread_count_ = threads.count();
    // On one core the pages are worked out when their build takes them.
    if (thread_count_ == 1 || later_.empty()) return;
    Later& next = later_.front();
    const IndexHeader& h = next.header;
    next.order = order_keys(std::move(next.keys), record_count, h.key_length, h.key_kind, h.unique, threads);
    next.keys = {};
    try {
        worker_ = std::jthread([this](std::stop_token stop) { work_out_all(stop); });
    } catch (const std::system_error&) {
        // No thread to be had: the pages are worked out when their build takes them.
    }
}

void IndexBuildsAhead::work_out_all(const std::stop_token& stop) {
    // The worker outlives the call that started it, so it makes its own threads from the count
    // instead of keeping the caller's reference.
    const IndexThreads threads(thread_count_);
    for (Later& later : later_) {
        if (stop.stop_requested()) return;
        try {
            later.pages = pages_of(later, threads);
        } catch (const std::bad_alloc&) {
            ran_short_ = true;  // the later builds make their own pages
            return;
        } catch (...) {
            failure_ = std::current_exception();  // for the build that takes the pages
            return;
        }
    }
}

std::unique_ptr<IndexPages> IndexBuildsAhead::pages_of(Later& later, const IndexThreads& threads) const {
    std::unique_ptr<IndexPages> pages =
        later.order ? IndexPages::of_order(std::move(*later.order), later.header, threads)
                    : IndexPages::worked_out(std::move(later.keys), record_count_, later.header, threads);
    later.keys = {};
    // An optional still holds a value after that value is moved from, so it is reset explicitly.
    later.order.reset();
    return pages;
}

std::vector<IndexBuildsAhead::Later>::const_iterator IndexBuildsAhead::find(const IndexHeader& header,
                                                                          std::uint32_t record_count) const {
    if (record_count != record_count_) return later_.end();
    // Root and page count are left out of the match because they come from the build itself. Only
    // headers are read, which the worker does not write, so this may run beside it.
    return std::find_if(later_.begin(), later_.end(), [&](const Later& later) {
        const IndexHeader& h = later.header;
        return h.expression == header.expression && h.key_length == header.key_length &&
               h.key_kind == header.key_kind && h.unique == header.unique;
    });
}

void IndexBuildsAhead::drop() {
    if (worker_.joinable()) {
        // Without the request, the join would wait for every remaining file instead of just the
        // current one.
        worker_.request_stop();
        worker_.join();
    }
    later_.clear();
    failure_ = nullptr;
    ran_short_ = false;
}

bool IndexBuildsAhead::has(const IndexHeader& header, std::uint32_t record_count) const {
    return find(header, record_count) != later_.end();
}

std::unique_ptr<IndexPages> IndexBuildsAhead::take(const IndexHeader& header, std::uint32_t record_count) {
    if (worker_.joinable()) worker_.join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    if (ran_short_) {
        drop();
        return nullptr;
    }
    const auto found = later_.begin() + (find(header, record_count) - later_.cbegin());
    if (found == later_.end()) return nullptr;
    std::unique_ptr<IndexPages> pages = std::move(found->pages);
    // Reached without pages when no worker ran: the order or keys are still here and are worked
    // out now.
    if (!pages && (found->order || !found->keys.empty())) pages = pages_of(*found, IndexThreads(thread_count_));
    later_.erase(found);
    return pages;
}

}  // namespace data
