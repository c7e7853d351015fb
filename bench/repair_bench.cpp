// Repair benchmark: a sample shop whose notes table holds many records (4 x 10^6 by default). In
// turns, each in a fresh process: the run's build of the two notes index files (the table opened,
// both builds expected and made one after the other, the table closed, as the run does; then,
// apart, the sync of what it wrote, which the run makes before its completion line), and
// divuvod-check's repair of the same two files when they are missing (each built under its
// temporary name, synced, renamed over, the directory synced; the check before it is not
// counted). Each round does both on the first core alone and on every core this benchmark may use;
// the medians of the rounds' repair-to-build ratios are printed: the repair should take at most
// 1.2 times the run's build, which is done when what it wrote is on the disk: its sync, which
// the repair makes too before it renames, is counted on both sides (the ratio to the build alone
// is printed beside it).
//
//   repair_bench [--notes N] [--shop DIR] [--tool PATH] [--repeats R]
//
// The shop is written by divuvod-sampleshop (by default the one next to this program) into a
// fresh temporary directory, or into DIR, which is kept. Exit 1 when the target is missed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "check/progress.h"
#include "check/repair.h"
#include "check/shop_check.h"
#include "console/console.h"
#include "data/index_threads.h"
#include "fresh_process.h"
#include "platform/files.h"
#include "support/headless_platform.h"

namespace fs = std::filesystem;

namespace {

constexpr double most_ratio = 1.2;

// Each time the two files are removed beforehand, so that the build and the repair both write new
// files and neither pays for cutting or unlinking the old ones.
void remove_notes_indexes(const std::string& shop) {
    fs::remove(fs::path(shop) / "SALENOTE.NDX");
    fs::remove(fs::path(shop) / "SALENOCU.NDX");
}

// In this process (a fresh one): prints the seconds of the build, of its sync, and the threads.
int build_once(const std::string& shop) {
    remove_notes_indexes(shop);
    testsupport::HeadlessPlatform station(shop);
    console::Console console{station.rt};
    console::wire(station.rt, console);
    const bench::Stopwatch::time_point start = bench::Stopwatch::now();
    bench::build_notes_index_files(station.rt);
    const double built = bench::seconds_since(start);
    const bench::Stopwatch::time_point sync_start = bench::Stopwatch::now();
    station.files.sync_all();
    std::printf("%.6f %.6f %ld\n", built, bench::seconds_since(sync_start), bench::threads_now());
    return 0;
}

// In this process (a fresh one): prints the seconds of the repair (its check apart), 0 and the
// threads; exit 1 when it does not rebuild both notes index files.
int repair_once(const std::string& shop) {
    remove_notes_indexes(shop);
    testsupport::HeadlessPlatform station(shop);
    check::Progress quiet(nullptr);
    check::ShopFindings found = check::check_shop(station.files, quiet);
    const bench::Stopwatch::time_point start = bench::Stopwatch::now();
    check::repair_shop(station.files, station.files, found, quiet, false);
    const double seconds = bench::seconds_since(start);
    int rebuilt = 0;
    for (const check::FileFindings& f : found.files)
        if ((f.name == "SALENOTE.NDX" || f.name == "SALENOCU.NDX") && f.state == check::FileState::Repaired) ++rebuilt;
    if (rebuilt != 2) {
        std::fprintf(stderr, "the repair did not rebuild both notes index files\n");
        return 1;
    }
    std::printf("%.6f 0 %ld\n", seconds, bench::threads_now());
    return 0;
}

struct Timed {
    double seconds, sync_seconds;
    long threads;
};

std::optional<Timed> fresh(const char* what, const std::string& shop, bench::Cores cores) {
    const std::optional<std::string> out = bench::run_fresh({what, shop}, cores);
    Timed t{};
    if (!out || std::sscanf(out->c_str(), "%lf %lf %ld", &t.seconds, &t.sync_seconds, &t.threads) != 3)
        return std::nullopt;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--build") return build_once(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--repair") return repair_once(argv[2]);
    bench::ShopOptions o;
    o.notes = 4000000;
    o.repeats = 7;
    if (const int e = bench::prepare_sample_shop(argc, argv, "divuvod-repair-bench", o)) return e;
    const int repeats = o.repeats;
    // The sample shop's old index files of the other tables made sound first.
    {
        testsupport::HeadlessPlatform station(o.shop);
        check::Progress quiet(nullptr);
        check::ShopFindings shop = check::check_shop(station.files, quiet);
        check::repair_shop(station.files, station.files, shop, quiet, false);
    }

    bool met = true;
    std::printf("notes records %ld, fresh processes, medians of %d rounds (%u cores):\n", o.notes, repeats,
                data::usable_cores());
    for (const bench::Cores cores : {bench::Cores::First, bench::Cores::Every}) {
        std::vector<double> builds, syncs, repairs, ratios, ratios_with_sync;
        long threads = 0;
        for (int r = 0; r < repeats; ++r) {
            const std::optional<Timed> b = fresh("--build", o.shop, cores);
            const std::optional<Timed> p = b ? fresh("--repair", o.shop, cores) : std::nullopt;
            if (!b || !p) {
                if (o.scratch) fs::remove_all(o.shop);
                std::fprintf(stderr, "a build or a repair failed\n");
                return 1;
            }
            builds.push_back(b->seconds);
            syncs.push_back(b->sync_seconds);
            repairs.push_back(p->seconds);
            ratios.push_back(p->seconds / b->seconds);
            ratios_with_sync.push_back(p->seconds / (b->seconds + b->sync_seconds));
            threads = std::max({threads, b->threads, p->threads});
        }
        const double ratio = bench::median(ratios_with_sync);
        met = met && ratio <= most_ratio;
        std::printf("  %s (%ld threads): run's build of both notes index files %.2f s (its sync %.2f s), repair of "
                    "both %.2f s: %.2f of the build and its sync (target %.1f), %.2f of the build alone%s\n",
                    cores == bench::Cores::First ? "one core" : "every core", threads, bench::median(builds),
                    bench::median(syncs), bench::median(repairs), ratio, most_ratio, bench::median(ratios),
                    ratio <= most_ratio ? "" : "  MISSED");
    }
    if (o.scratch) fs::remove_all(o.shop);
    return met ? 0 : 1;
}
