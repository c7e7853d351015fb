// The threads of the index engine (what they may do is written in index_threads.h).
#include "data/index_threads.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace data {

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

void allocate_from_one_heap() {
    // The threads allocate from the program's one heap rather than from heaps of their own, which
    // would keep what a build gives back from the builds that follow.
    mallopt(M_ARENA_MAX, 1);
}

// The helper threads wait for a job; each job has a new number, so that a helper takes part in
// every job once.
struct IndexThreads::Helpers {
    std::mutex guard;
    std::condition_variable job_posted, job_finished;
    const std::function<void(std::size_t, unsigned)>* job = nullptr;
    std::size_t parts = 0;
    std::uint64_t job_number = 0;
    unsigned working = 0;  // helpers still in the current job
    bool stopping = false;
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::vector<std::jthread> threads;

    void take_parts(unsigned thread) {
        try {
            for (std::size_t p; (p = next.fetch_add(1)) < parts;) (*job)(p, thread);
        } catch (...) {
            next = parts;  // the others stop after their current part
            const std::lock_guard<std::mutex> lock(guard);
            if (!failure) failure = std::current_exception();
        }
    }

    void serve(unsigned thread) {
        std::uint64_t done = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(guard);
                job_posted.wait(lock, [&] { return stopping || job_number != done; });
                if (stopping) return;
                done = job_number;
            }
            take_parts(thread);
            const std::lock_guard<std::mutex> lock(guard);
            if (--working == 0) job_finished.notify_one();
        }
    }
};

IndexThreads::IndexThreads(unsigned count) : count_(std::max(1u, count)) {}

IndexThreads::~IndexThreads() {
    if (!helpers_) return;
    {
        const std::lock_guard<std::mutex> lock(helpers_->guard);
        helpers_->stopping = true;
    }
    helpers_->job_posted.notify_all();
}  // the helper threads are joined as helpers_ goes

void IndexThreads::for_each_part(std::size_t parts,
                                 const std::function<void(std::size_t part, unsigned thread)>& part) const {
    if (count_ == 1 || parts <= 1) {
        for (std::size_t p = 0; p < parts; ++p) part(p, 0);
        return;
    }
    if (!helpers_) {
        allocate_from_one_heap();
        helpers_ = std::make_unique<Helpers>();
        for (unsigned t = 1; t < count_; ++t) helpers_->threads.emplace_back([h = helpers_.get(), t] { h->serve(t); });
    }
    Helpers& h = *helpers_;
    {
        const std::lock_guard<std::mutex> lock(h.guard);
        h.job = &part;
        h.parts = parts;
        h.next = 0;
        h.failure = nullptr;
        h.working = count_ - 1;
        ++h.job_number;
    }
    h.job_posted.notify_all();
    h.take_parts(0);
    std::unique_lock<std::mutex> lock(h.guard);
    h.job_finished.wait(lock, [&] { return h.working == 0; });
    if (h.failure) std::rethrow_exception(h.failure);
}

}  // namespace data
