// Whole-run benchmark: a sample shop whose notes table holds many records (10^6 by default), the
// program run headless on it in a fresh process for every run, with the operator's answers typed
// as the dialogue asks for them: the wall time from the confirmation to the completion line, and
// within it the time of the sync that brings everything the run wrote to the disk before the
// completion line shows. The pause after the completion line is not counted (the fake clock makes
// it instant anyway). Each round runs the program on the first core alone, on every core this
// benchmark may use, and the one-thread bound of the notes phase (notes_bound.h), each a fresh
// process; the medians of the rounds are printed, with the run's ratio to the bound of its round.
//
//   whole_run_bench [--notes N] [--shop DIR] [--tool PATH] [--repeats R]
//
// The shop is written by divuvod-sampleshop (by default the one next to this program) into a
// fresh temporary directory, or into DIR, which is kept.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "console/console.h"
#include "data/index_threads.h"
#include "dialogue_answers.h"
#include "fresh_process.h"
#include "notes_bound.h"
#include "peak_memory.h"
#include "run/program.h"
#include "support/headless_platform.h"
#include "watched_files.h"

namespace fs = std::filesystem;
using Stopwatch = std::chrono::steady_clock;

namespace {

// One whole run in this process (a fresh one): prints "seconds sync-seconds peak-KiB threads
// index-bytes"; exit 1 when it does not complete.
int whole_run(const std::string& shop) {
    testsupport::HostFiles host(shop);
    bench::WatchedFiles files{host.files};
    testsupport::HeadlessStation station(files);
    core::Runtime& rt = station.rt;
    platform::HeadlessTerminal& terminal = station.terminal;
    console::Console console{rt};
    console::wire(rt, console);

    // The answers go in as the reads ask for them, so the confirmation is the moment the
    // confirmation read takes its "y"; the completion line is up when the pause begins.
    std::optional<Stopwatch::time_point> confirmed, completed;
    long threads = 0;
    terminal.on_idle = [&] {
        if (rt.memory.procedure() == "DELAY") {
            if (!completed) {
                completed = Stopwatch::now();
                threads = bench::threads_now();
            }
        } else if (rt.memory.line() == 29 && !confirmed) {
            confirmed = Stopwatch::now();
        }
        bench::answer_dialogue_read(rt, terminal);
    };
    const int exit_code = run::run_program(rt);
    if (exit_code != 0 || !confirmed || !completed) {
        std::fprintf(stderr, "the run did not complete (exit code %d)\n", exit_code);
        return 1;
    }
    std::error_code ec;
    const std::uintmax_t bytes = fs::file_size(fs::path(shop) / "SALENOTE.NDX", ec) +
                                 fs::file_size(fs::path(shop) / "SALENOCU.NDX", ec);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.6f %.6f %ld %ld %ju\n", std::chrono::duration<double>(*completed - *confirmed).count(),
                files.sync_seconds, usage.ru_maxrss, threads, ec ? 0 : bytes);
    return 0;
}

struct Run {
    double seconds = 0, sync_seconds = 0;
    long peak_kib = 0, threads = 0;
    std::uintmax_t index_bytes = 0;
};

std::optional<Run> fresh_run(const std::string& shop, bench::Cores cores) {
    const std::optional<std::string> out = bench::run_fresh({"--whole-run", shop}, cores);
    if (!out) return std::nullopt;
    std::istringstream line(*out);
    Run r;
    if (!(line >> r.seconds >> r.sync_seconds >> r.peak_kib >> r.threads >> r.index_bytes)) return std::nullopt;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--whole-run") return whole_run(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--bound") return bench::notes_bound(argv[2], std::strtoull(argv[3], nullptr, 10));
    bench::ShopOptions o;
    o.notes = 1000000;
    o.repeats = 5;
    if (const int e = bench::prepare_sample_shop(argc, argv, "divuvod-bench", o)) return e;
    const int repeats = o.repeats;

    std::vector<double> one, every, one_sync, every_sync, bound, one_ratio, every_ratio;
    long peak_kib = 0, threads_one = 0, threads_every = 0;
    for (int r = 0; r < repeats; ++r) {
        const std::optional<Run> a = fresh_run(o.shop, bench::Cores::First);
        sync();
        const std::optional<Run> b = a ? fresh_run(o.shop, bench::Cores::Every) : std::nullopt;
        sync();
        std::optional<std::string> bound_out;
        if (b) bound_out = bench::run_fresh({"--bound", o.shop, std::to_string(b->index_bytes)}, bench::Cores::Every);
        sync();
        if (!a || !b || !bound_out) {
            if (o.scratch) fs::remove_all(o.shop);
            std::fprintf(stderr, "a run or the bound failed\n");
            return 1;
        }
        const double bound_seconds = std::atof(bound_out->c_str());
        one.push_back(a->seconds);
        every.push_back(b->seconds);
        one_sync.push_back(a->sync_seconds);
        every_sync.push_back(b->sync_seconds);
        bound.push_back(bound_seconds);
        one_ratio.push_back(a->seconds / bound_seconds);
        every_ratio.push_back(b->seconds / bound_seconds);
        peak_kib = std::max({peak_kib, a->peak_kib, b->peak_kib});
        threads_one = std::max(threads_one, a->threads);
        threads_every = std::max(threads_every, b->threads);
    }
    if (o.scratch) fs::remove_all(o.shop);

    std::printf("whole run, %ld notes, fresh processes, medians of %d rounds (%u cores); from the confirmation to the "
                "completion line:\n",
                o.notes, repeats, data::usable_cores());
    std::printf("  one core: %.3f s (%ld threads; sync %.3f s), %.2f times the notes bound\n", bench::median(one),
                threads_one, bench::median(one_sync), bench::median(one_ratio));
    std::printf("  every core: %.3f s (%ld threads; sync %.3f s), %.2f times the notes bound\n", bench::median(every),
                threads_every, bench::median(every_sync), bench::median(every_ratio));
    std::printf("  notes bound (one thread: read, sort both keys, write both files' bytes): %.3f s; peak memory %.1f MiB\n",
                bench::median(bound), peak_kib / 1024.0);
    return 0;
}
