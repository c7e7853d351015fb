// Check benchmark: a sample shop whose notes table holds many records (4 x 10^6 by default); in
// turns, each in a fresh process: the build of its two notes index files (the table opened, both
// index files built, the table closed, as the run does), then divuvod-check's whole check of the
// shop, in which both notes index files are walked and matched against the table. Each round does
// both on the first core alone and on every core this benchmark may use; the medians of the
// rounds' check-to-build ratios are printed. The check should take no longer than the build.
//
//   check_bench [--notes N] [--shop DIR] [--tool PATH] [--repeats R]
//
// The shop is written by divuvod-sampleshop (by default the one next to this program) into a
// fresh temporary directory, or into DIR, which is kept. Exit 1 when the target is missed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "check/progress.h"
#include "check/shop_check.h"
#include "console/console.h"
#include "data/index_threads.h"
#include "fresh_process.h"
#include "platform/files.h"
#include "support/headless_platform.h"

namespace fs = std::filesystem;

namespace {

// In this process (a fresh one): prints the seconds of the build and the threads of the process
// at its end.
int build_once(const std::string& shop) {
    testsupport::HeadlessPlatform station(shop);
    console::Console console{station.rt};
    console::wire(station.rt, console);
    const bench::Stopwatch::time_point start = bench::Stopwatch::now();
    bench::build_notes_index_files(station.rt);
    std::printf("%.6f %ld\n", bench::seconds_since(start), bench::threads_now());
    return 0;
}

// In this process (a fresh one): prints the seconds of the check and the threads; exit 1 when the
// notes index does not check sound.
int check_once(const std::string& shop) {
    testsupport::HeadlessPlatform station(shop);
    check::Progress quiet(nullptr);
    const bench::Stopwatch::time_point start = bench::Stopwatch::now();
    const check::ShopFindings found = check::check_shop(station.files, quiet);
    const double seconds = bench::seconds_since(start);
    for (const check::FileFindings& f : found.files)
        if (f.name == "SALENOTE.NDX" && f.state == check::FileState::Sound) {
            std::printf("%.6f %ld\n", seconds, bench::threads_now());
            return 0;
        }
    std::fprintf(stderr, "the notes index did not check sound\n");
    return 1;
}

struct Timed {
    double seconds;
    long threads;
};

std::optional<Timed> fresh(const char* what, const std::string& shop, bench::Cores cores) {
    const std::optional<std::string> out = bench::run_fresh({what, shop}, cores);
    Timed t{};
    if (!out || std::sscanf(out->c_str(), "%lf %ld", &t.seconds, &t.threads) != 2) return std::nullopt;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--build") return build_once(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--check") return check_once(argv[2]);
    bench::ShopOptions o;
    o.notes = 4000000;
    o.repeats = 5;
    if (const int e = bench::prepare_sample_shop(argc, argv, "divuvod-check-bench", o)) return e;
    const int repeats = o.repeats;

    bool met = true;
    std::printf("notes records %ld, fresh processes, medians of %d rounds (%u cores):\n", o.notes, repeats,
                data::usable_cores());
    for (const bench::Cores cores : {bench::Cores::First, bench::Cores::Every}) {
        std::vector<double> builds, checks, ratios;
        long threads = 0;
        for (int r = 0; r < repeats; ++r) {
            const std::optional<Timed> b = fresh("--build", o.shop, cores);
            sync();
            const std::optional<Timed> c = b ? fresh("--check", o.shop, cores) : std::nullopt;
            if (!b || !c) {
                if (o.scratch) fs::remove_all(o.shop);
                std::fprintf(stderr, "a build or a check failed\n");
                return 1;
            }
            builds.push_back(b->seconds);
            checks.push_back(c->seconds);
            ratios.push_back(c->seconds / b->seconds);
            threads = std::max({threads, b->threads, c->threads});
        }
        const double ratio = bench::median(ratios);
        met = met && ratio <= 1;
        std::printf("  %s (%ld threads): build of both notes index files %.2f s, check of the shop %.2f s (%.2f of "
                    "the build)%s\n",
                    cores == bench::Cores::First ? "one core" : "every core", threads, bench::median(builds),
                    bench::median(checks), ratio, ratio <= 1 ? "" : "  MISSED");
    }
    if (o.scratch) fs::remove_all(o.shop);
    return met ? 0 : 1;
}
