// The threads of the index engine (what they may do is written in index_threads.h).
#include "data/index_threads.h"

#include "data/index_memory.h"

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

// Counts the cores open to the process and runs jobs on helper threads started at the first job
// that needs them. The caller posts a job under the guard and raises its number to wake the
// helpers; then all draw part numbers from one atomic counter, and the caller waits for the done
// count before passing on a failure.
unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

namespace {

// A job: its parts are taken in order, each by one thread; it is done when every part is. A
// helper that wakes late finds every part taken and waits for the next job.
struct Job {
    // Points at the caller's function, so it is valid only until for_each_part returns; a late
    // helper draws a number past the last part and never follows it.
    const std::function<void(std::size_t, unsigned)>* part;
    std::size_t parts;
    std::atomic<std::size_t> next{0}, done{0};
    std::mutex failure_guard;
    std::exception_ptr failure;
};

}  // namespace

struct IndexThreads::Helpers {
    std::mutex guard;
    std::condition_variable job_posted, job_done;
    std::shared_ptr<Job> job;  // the latest one
    std::uint64_t job_number = 0;
    bool stopping = false;
    // Declared last, so destroyed first: the threads are joined while the guard and conditions
    // they use still exist.
    std::vector<std::jthread> threads;

    void take_parts(Job& j, unsigned thread) {
        for (std::size_t p; (p = j.next.fetch_add(1)) < j.parts;) {
            try {
                (*j.part)(p, thread);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(j.failure_guard);
                if (!j.failure) j.failure = std::current_exception();
            }
            // A failed part counts as done too, or the caller would wait forever. Of 8 parts, the
            // thread that gets 7 back finished the last; it notifies under the guard so that the
            // signal cannot fall between the caller's check and its sleep.
            if (j.done.fetch_add(1) + 1 == j.parts) {
                const std::lock_guard<std::mutex> lock(guard);
                job_done.notify_all();
            }
        }
    }

    void serve(unsigned thread) {
        std::uint64_t seen = 0;
        for (;;) {
            std::shared_ptr<Job> j;
            {
                std::unique_lock<std::mutex> lock(guard);
                job_posted.wait(lock, [&] { return stopping || job_number != seen; });
                if (stopping) return;
                seen = job_number;
                // Sharing ownership keeps the counters alive for a helper still drawing after the
                // caller has returned.
                j = job;
            }
            take_parts(*j, thread);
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
    // Without helpers an exception leaves at once and later parts do not run, whereas a shared job
    // runs them all.
    if (count_ == 1 || parts <= 1) {
        for (std::size_t p = 0; p < parts; ++p) part(p, 0);
        return;
    }
    if (!helpers_) {
        keep_arrays_in_one_heap();
        helpers_ = std::make_unique<Helpers>();
        // Number 0 is the caller's, so a count of 4 starts helpers 1 to 3.
        for (unsigned t = 1; t < count_; ++t) helpers_->threads.emplace_back([h = helpers_.get(), t] { h->serve(t); });
    }
    Helpers& h = *helpers_;
    auto job = std::make_shared<Job>();
    job->part = &part;
    job->parts = parts;
    {
        const std::lock_guard<std::mutex> lock(h.guard);
        h.job = job;
        ++h.job_number;
    }
    h.job_posted.notify_all();
    h.take_parts(*job, 0);
    {
        std::unique_lock<std::mutex> lock(h.guard);
        h.job_done.wait(lock, [&] { return job->done == parts; });
    }
    // Every part is done, so nothing writes the failure any more and it is read without its lock.
    if (job->failure) std::rethrow_exception(job->failure);
}

}  // namespace data
