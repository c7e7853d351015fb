// The threads of the index engine (what they may do is written in index_threads.h).
#include "data/index_threads.h"

#include "data/index_memory.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

// A helper's stack: small, since its work is loops over arrays, never deep calls.
constexpr std::size_t helper_stack_bytes = 512 << 10;

// How many helpers a limit of the process's address space (prlimit --as) leaves room for, looked
// at once, when helpers are first wanted: their stacks take at most a quarter of what the limit
// leaves the process then, so that the builds' arrays still find their memory. Without a limit,
// any number.
unsigned helpers_the_address_space_allows() {
    constexpr unsigned any = ~0u;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return any;
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;  // the first figure: the pages the process has mapped
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (pages == 0 || pages * page >= limit.rlim_cur) return 0;
    const std::size_t each = helper_stack_bytes + page;  // and its guard page
    return static_cast<unsigned>(std::min<std::size_t>(any, (limit.rlim_cur - pages * page) / 4 / each));
}

// A job: its parts are taken in order, each by one thread; it is done when every part is. Up to
// width threads take part, the caller (thread 0) among them; a helper that comes when every
// part is taken, or when width threads have joined, takes none.
struct Job {
    const std::function<void(std::size_t, unsigned)>* part;
    std::size_t parts;
    unsigned width;
    unsigned joined = 1;  // under the helpers' guard; the caller is thread 0
    std::atomic<std::size_t> next{0}, done{0};
    std::mutex failure_guard;
    std::exception_ptr failure;
};

// The helper threads of the whole process, shared by every IndexThreads: started once, in the
// background, when first asked for (so that the program goes on meanwhile and a later build finds
// them waiting), then kept waiting for jobs until the process ends. Jobs of
// several callers (a build and the work done ahead beside it) may be open at once; a helper takes
// parts of the oldest. A thread that cannot be started (a process limit, no memory for its stack)
// leaves fewer helpers: the caller takes every part that no helper takes, so a job is done with
// as many threads as there are, down to the caller's own.
class Helpers {
public:
    // Never destroyed: its threads wait until the process ends. A child made by fork() has none
    // of them, and the guard may have been held by one at the fork: the child starts afresh. A
    // fork first waits for the helpers being started to be up: a thread in the middle of its
    // start holds locks of the C library (or of a sanitizer's allocator) that the child, which
    // has none of the threads, would otherwise wait for forever.
    static Helpers& of_process() {
        static Helpers* helpers = [] {
            pthread_atfork([] { helpers->wait_until_started(); }, nullptr, [] { helpers = new Helpers; });
            return new Helpers;
        }();
        return *helpers;
    }

    // Sees that at least count helpers are started or being started, unless one has failed to start.
    void want(unsigned count) {
        unsigned more;
        {
            const std::lock_guard<std::mutex> lock(guard_);
            if (!most_) most_ = helpers_the_address_space_allows();
            count = std::min(count, *most_);
            if (cannot_start_ || count <= wanted_) return;
            more = count - wanted_;
            wanted_ = count;
            starting_ += more;
        }
        keep_arrays_in_one_heap();
        // One thread is started here; it starts the others and then serves as they do.
        const bool first = start_one([this, more] {
            for (unsigned i = 1; i < more; ++i)
                if (!start_one([this] { serve(); })) {
                    no_longer_starting(more - i);
                    break;
                }
            serve();
        });
        if (!first) no_longer_starting(more);
    }

    void wait_until_started() {
        std::unique_lock<std::mutex> lock(guard_);
        started_.wait(lock, [&] { return starting_ == 0; });
    }

    void run(const std::shared_ptr<Job>& job) {
        {
            const std::lock_guard<std::mutex> lock(guard_);
            open_.push_back(job);
        }
        const std::size_t helpers_useful = std::min<std::size_t>(job->parts, job->width) - 1;
        for (std::size_t i = 0; i < helpers_useful; ++i) posted_.notify_one();
        take_parts(*job, 0);
        std::unique_lock<std::mutex> lock(guard_);
        finished_.wait(lock, [&] { return job->done == job->parts; });
        close(*job);
    }

private:
    // False when the thread cannot be had; then no more are tried.
    bool start_one(std::function<void()> body) {
        auto* started = new std::function<void()>(std::move(body));
        pthread_attr_t attributes;
        pthread_t thread;
        bool ok = pthread_attr_init(&attributes) == 0;
        if (ok) {
            ok = pthread_attr_setstacksize(&attributes, helper_stack_bytes) == 0 &&
                 pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                 pthread_create(&thread, &attributes, run_started, started) == 0;
            pthread_attr_destroy(&attributes);
        }
        if (ok) return true;
        delete started;
        const std::lock_guard<std::mutex> lock(guard_);
        cannot_start_ = true;
        return false;
    }

    static void* run_started(void* body) {
        const std::unique_ptr<std::function<void()>> started(static_cast<std::function<void()>*>(body));
        (*started)();
        return nullptr;
    }

    void take_parts(Job& j, unsigned thread) {
        for (std::size_t p; (p = j.next.fetch_add(1)) < j.parts;) {
            try {
                (*j.part)(p, thread);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(j.failure_guard);
                if (!j.failure) j.failure = std::current_exception();
            }
            if (j.done.fetch_add(1) + 1 == j.parts) {
                const std::lock_guard<std::mutex> lock(guard_);
                finished_.notify_all();
            }
        }
    }

    // Under the guard: no more helpers join the job.
    void close(const Job& j) {
        const auto at = std::find_if(open_.begin(), open_.end(), [&](const auto& o) { return o.get() == &j; });
        if (at != open_.end()) open_.erase(at);
    }

    // Helpers that are up, or that will never be.
    void no_longer_starting(unsigned count) {
        const std::lock_guard<std::mutex> lock(guard_);
        starting_ -= count;
        started_.notify_all();
    }

    void serve() {
        no_longer_starting(1);  // this one is up: from here on it only waits or works
        for (;;) {
            std::shared_ptr<Job> j;
            unsigned thread;
            {
                std::unique_lock<std::mutex> lock(guard_);
                posted_.wait(lock, [&] { return !open_.empty(); });
                j = open_.front();
                thread = j->joined++;
                if (j->joined >= j->width || j->next >= j->parts) close(*j);
            }
            if (thread < j->width) take_parts(*j, thread);
        }
    }

    std::mutex guard_;
    std::condition_variable posted_, finished_, started_;
    std::vector<std::shared_ptr<Job>> open_;  // jobs that helpers may still join, oldest first
    std::optional<unsigned> most_;  // what the address space allows, once looked at
    unsigned wanted_ = 0;
    unsigned starting_ = 0;  // helpers asked for that are not yet up
    bool cannot_start_ = false;
};

}  // namespace

void start_index_threads() {
    if (const unsigned cores = usable_cores(); cores > 1) Helpers::of_process().want(cores - 1);
}

IndexThreads::IndexThreads(unsigned count) : count_(std::max(1u, count)) {
    if (count_ > 1) Helpers::of_process().want(count_ - 1);
}

void IndexThreads::for_each_part(std::size_t parts,
                                 const std::function<void(std::size_t part, unsigned thread)>& part) const {
    if (count_ == 1 || parts <= 1) {
        for (std::size_t p = 0; p < parts; ++p) part(p, 0);
        return;
    }
    auto job = std::make_shared<Job>();
    job->part = &part;
    job->parts = parts;
    job->width = count_;
    Helpers::of_process().run(job);
    if (job->failure) std::rethrow_exception(job->failure);
}

}  // namespace data
