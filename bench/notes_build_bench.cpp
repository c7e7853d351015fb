// Notes index build benchmark: whole runs of a shop with N generated notes, each in a fresh process
// as the operator starts the program, timing the notes phase (from the open of the notes table to
// the open of the next table: both notes index files built and written, the table closed), and
// beside them the lower bound of that work on one thread, itself a fresh process: read the notes
// table once forming both keys, sort each with a stable radix sort (equal keys in record order),
// write a file as long as the two index files.
//
// Two shops for every N: the sample shop (both notes keys numeric) and the same shop with its
// first notes key a character field (NOTE_INVO of type C, the same digits). Each round runs, for
// every shop, the whole run on the first core alone (so that the index engine uses one thread),
// the whole run on every core this benchmark may use, and the bound; the figures are the medians of
// the rounds' ratios to the bound of the same round, so that a busy stretch of the machine slows
// the three alike. `taskset -c 0,1 notes_build_bench` measures two cores.
//
//   notes_build_bench [--notes N ...] [--repeats R] [--tool PATH]
//                     default: --notes 1000000 --notes 4000000 --repeats 7
//
// For each shop and N it prints the threads of the process at the end of the phase (its own and
// the engine's) on one core and on every core, the median times and ratios, the cost per record on
// every core, the peak memory of the phase (VmHWM, reset when the phase starts) against the two
// index files' size plus 64 MiB, and the page faults of the phase on every core.
// It exits 1 when a target is missed: a ratio above 1.2 on one core, above 0.5 on every core (0.8
// on two), every core slower than one, a peak above the budget, or a cost per record on every core
// at the largest N more than 15 % above that at the smallest.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "console/console.h"
#include "core/bytes.h"
#include "core/runtime.h"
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

constexpr double most_ratio_one_core = 1.2, most_growth = 1.15, spare_mib = 64;

double most_ratio_every_core(unsigned cores) { return cores <= 2 ? 0.8 : 0.5; }

struct Options {
    std::vector<long> sizes;
    int repeats = 7;
    std::string tool;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        if (arg == "--notes") o.sizes.push_back(std::atol(argv[++i]));
        else if (arg == "--repeats") o.repeats = std::atoi(argv[++i]);
        else if (arg == "--tool") o.tool = argv[++i];
        else return false;
    }
    if (o.sizes.empty()) o.sizes = {1000000, 4000000};
    if (o.tool.empty()) o.tool = bench::beside_this_program("divuvod-sampleshop");
    return o.repeats > 0 && std::all_of(o.sizes.begin(), o.sizes.end(), [](long n) { return n > 0; });
}

bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

bool is_table_name(const std::string& name) {
    return name.size() > 4 && same_name(name.substr(name.size() - 4), ".DBF");
}

// --- One whole run, in this process (a fresh one) --------------------------------------------

// Prints "seconds peak-KiB index-bytes threads page-faults" of the notes phase of one whole run on the shop,
// the operator answering as the dialogue asks; exit 1 when the run fails.
int whole_run(const std::string& shop) {
    testsupport::HostFiles host(shop);
    bench::WatchedFiles files{host.files};
    std::optional<Stopwatch::time_point> start;
    std::optional<double> seconds;
    long peak_kib = 0, threads = 0, faults = 0;
    files.on_open = [&](const std::string& name) {
        if (!start && same_name(name, "SALENOTE.DBF")) {
            bench::reset_high_water();
            faults = bench::page_faults_now();
            start = Stopwatch::now();
        } else if (start && !seconds && is_table_name(name)) {
            seconds = bench::seconds_since(*start);
            peak_kib = bench::high_water_kib();
            threads = bench::threads_now();
            faults = bench::page_faults_now() - faults;
        }
    };
    testsupport::HeadlessStation station(files);
    core::Runtime& rt = station.rt;
    console::Console console{rt};
    console::wire(rt, console);
    station.terminal.on_idle = [&] { bench::answer_dialogue_read(rt, station.terminal); };
    if (run::run_program(rt) != 0 || !seconds) return 1;
    std::error_code ec;
    const std::uintmax_t bytes = fs::file_size(fs::path(shop) / "SALENOTE.NDX", ec) +
                                 fs::file_size(fs::path(shop) / "SALENOCU.NDX", ec);
    if (ec) return 1;
    std::printf("%.6f %ld %ju %ld %ld\n", *seconds, peak_kib, bytes, threads, faults);
    return 0;
}

// --- The benchmark ---------------------------------------------------------------------------

// The sample shop with its first notes key made a character field: NOTE_INVO's type byte in the
// first field descriptor turned from N to C (the field's digits read as text).
bool make_first_key_character(const std::string& shop) {
    const int fd = open((shop + "/salenote.dbf").c_str(), O_RDWR);
    if (fd < 0) return false;
    std::uint8_t type = 0;
    const bool ok = pread(fd, &type, 1, 32 + 11) == 1 && type == 'N' && pwrite(fd, "C", 1, 32 + 11) == 1;
    close(fd);
    return ok;
}

struct WholeRun {
    double seconds;
    double peak_mib;
    std::uintmax_t index_bytes;
    long threads;  // of the process at the end of the phase: its own and the engine's, parked
    long faults;   // page faults taken in the phase
};

std::optional<WholeRun> fresh_whole_run(const std::string& shop, bench::Cores cores) {
    const std::optional<std::string> out = bench::run_fresh({"--whole-run", shop}, cores);
    if (!out) return std::nullopt;
    std::istringstream line(*out);
    WholeRun r{};
    long peak_kib = 0;
    if (!(line >> r.seconds >> peak_kib >> r.index_bytes >> r.threads >> r.faults)) return std::nullopt;
    r.peak_mib = peak_kib / 1024.0;
    r.threads = std::max(1L, r.threads);
    return r;
}

std::optional<double> fresh_bound(const std::string& shop, std::uintmax_t bytes) {
    const std::optional<std::string> out = bench::run_fresh({"--bound", shop, std::to_string(bytes)}, bench::Cores::Every);
    double seconds = 0;
    if (!out || std::sscanf(out->c_str(), "%lf", &seconds) != 1) return std::nullopt;
    return seconds;
}

struct Shop {
    std::string kind;  // "sample" or "character"
    long notes;
    std::string dir;
    std::vector<double> one_core, every_core, bound, ratio_one, ratio_every, more_to_fewer, faults_every;
    double peak_mib = 0;
    std::uintmax_t index_bytes = 0;
    long threads_one = 0, threads_every = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--whole-run") return whole_run(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--bound") return bench::notes_bound(argv[2], std::strtoull(argv[3], nullptr, 10));
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: %s [--notes N ...] [--repeats R] [--tool PATH]\n", argv[0]);
        return 2;
    }
    const std::string dir = bench::scratch_directory("divuvod-notes-bench");
    if (dir.empty()) {
        std::perror("mkdtemp");
        return 1;
    }
    auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "%s\n", what.c_str());
        fs::remove_all(dir);
        return 1;
    };

    // Every shop is written first; then each round runs every shop once, its whole runs and its
    // bound side by side, so that a busy stretch of the machine falls on all of them alike.
    std::vector<Shop> shops;
    for (const char* kind : {"sample", "character"})
        for (const long n : o.sizes) {
            Shop s;
            s.kind = kind;
            s.notes = n;
            s.dir = dir + "/" + kind + "-" + std::to_string(n);
            if (!bench::write_sample_shop(o.tool, s.dir, n))
                return fail("could not write the sample shop with " + o.tool);
            if (s.kind == "character" && !make_first_key_character(s.dir))
                return fail("could not make the first notes key a character field in " + s.dir);
            shops.push_back(std::move(s));
        }
    for (int r = 0; r < o.repeats; ++r) {
        for (Shop& s : shops) {
            // What each one wrote goes to disk before the next, as a run syncs what it wrote
            // before its completion line: none pays for another's write-back.
            const std::optional<WholeRun> one = fresh_whole_run(s.dir, bench::Cores::First);
            sync();
            const std::optional<WholeRun> every = one ? fresh_whole_run(s.dir, bench::Cores::Every) : std::nullopt;
            sync();
            const std::optional<double> bound = every ? fresh_bound(s.dir, every->index_bytes) : std::nullopt;
            sync();
            if (!one || !every || !bound || *bound <= 0)
                return fail("a whole run or the bound failed on the " + s.kind + " shop of " + std::to_string(s.notes) +
                            " notes");
            s.one_core.push_back(one->seconds);
            s.every_core.push_back(every->seconds);
            s.bound.push_back(*bound);
            s.ratio_one.push_back(one->seconds / *bound);
            s.ratio_every.push_back(every->seconds / *bound);
            s.more_to_fewer.push_back(every->seconds / one->seconds);
            s.faults_every.push_back(static_cast<double>(every->faults));
            s.peak_mib = std::max({s.peak_mib, one->peak_mib, every->peak_mib});
            s.index_bytes = every->index_bytes;
            s.threads_one = std::max(s.threads_one, one->threads);
            s.threads_every = std::max(s.threads_every, every->threads);
        }
    }
    fs::remove_all(dir);

    const unsigned cores = data::usable_cores();
    const double most_every = most_ratio_every_core(cores);
    std::printf("fresh processes, medians of %d interleaved rounds; %u cores\n", o.repeats, cores);
    std::printf("%-9s %8s %7s %8s %9s %8s %7s %7s %7s %9s %8s %8s %7s\n", "shop", "notes", "threads", "1 core s",
                "all cores", "bound s", "ratio 1", "ratio N", "N to 1", "ns/record", "peak MiB", "budget", "faults");
    bool met = true;
    for (const Shop& s : shops) {
        const double ratio_one = bench::median(s.ratio_one), ratio_every = bench::median(s.ratio_every);
        const double more_to_fewer = bench::median(s.more_to_fewer);
        const double budget = s.index_bytes / (1024.0 * 1024.0) + spare_mib;
        const bool ok = ratio_one <= most_ratio_one_core && (cores == 1 || ratio_every <= most_every) &&
                        more_to_fewer <= 1 && s.peak_mib <= budget;
        met = met && ok;
        const std::string threads = std::to_string(s.threads_one) + "/" + std::to_string(s.threads_every);
        std::printf("%-9s %8ld %7s %8.3f %9.3f %8.3f %7.2f %7.2f %7.2f %9.1f %8.1f %8.1f %7.0f%s\n", s.kind.c_str(),
                    s.notes, threads.c_str(), bench::median(s.one_core), bench::median(s.every_core),
                    bench::median(s.bound), ratio_one, ratio_every, more_to_fewer,
                    1e9 * bench::median(s.every_core) / s.notes, s.peak_mib, budget, bench::median(s.faults_every),
                    ok ? "" : "  MISSED");
    }
    for (const char* kind : {"sample", "character"}) {
        const Shop *smallest = nullptr, *largest = nullptr;
        for (const Shop& s : shops) {
            if (s.kind != kind) continue;
            if (!smallest || s.notes < smallest->notes) smallest = &s;
            if (!largest || s.notes > largest->notes) largest = &s;
        }
        if (!smallest || smallest->notes == largest->notes) continue;
        const double per_record = [](const Shop& s) { return bench::median(s.every_core) / s.notes; }(*largest) /
                                  (bench::median(smallest->every_core) / smallest->notes);
        const bool ok = per_record <= most_growth;
        met = met && ok;
        std::printf("%s shop: cost per record at %ld is %.2f times that at %ld (at most %.2f)%s\n", kind, largest->notes,
                    per_record, smallest->notes, most_growth, ok ? "" : "  MISSED");
    }
    std::printf("targets (ratio at most %.1f on one core and %.1f on %u, every core no slower than one, peak within "
                "budget, cost per record flat): %s\n",
                most_ratio_one_core, most_every, cores, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
