// Repair benchmark: a sample shop whose notes table holds many records (4 x 10^6 by default). In
// turns, several times over: the run's build of the two notes index files (the table opened, both
// builds expected and made one after the other, the table closed, as the run does; then, apart, the sync of what it wrote,
// which the run makes before its completion line), and divuvod-check's repair of the same two files
// when they are missing (each built under its temporary name, synced, renamed over, the
// directory synced; the check before it is not counted). The medians are compared: the repair
// should take at most 1.2 times the run's build.
//
//   repair_bench [--notes N] [--shop DIR] [--tool PATH]
//
// The shop is written by divuvod-sampleshop (by default the one next to this program) into a
// fresh temporary directory, or into DIR, which is kept. Exit 1 when the target is missed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "check/progress.h"
#include "check/repair.h"
#include "check/shop_check.h"
#include "console/console.h"
#include "platform/files.h"
#include "support/headless_platform.h"

namespace fs = std::filesystem;

namespace {

constexpr int rounds = 7;
constexpr double most_ratio = 1.2;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool notes_rebuilt(const check::ShopFindings& shop) {
    int rebuilt = 0;
    for (const check::FileFindings& f : shop.files)
        if ((f.name == "SALENOTE.NDX" || f.name == "SALENOCU.NDX") && f.state == check::FileState::Repaired) ++rebuilt;
    return rebuilt == 2;
}

}  // namespace

int main(int argc, char** argv) {
    bench::ShopOptions o;
    o.notes = 4000000;
    if (const int e = bench::prepare_sample_shop(argc, argv, "divuvod-repair-bench", o)) return e;

    testsupport::HeadlessPlatform station(o.shop);
    platform::FileSystem& files = station.files;
    core::Runtime& rt = station.rt;
    console::Console console{rt};
    console::wire(rt, console);
    check::Progress quiet(nullptr);

    // The sample shop's old index files of the other tables made sound first.
    {
        check::ShopFindings shop = check::check_shop(files, quiet);
        check::repair_shop(files, files, shop, quiet, false);
    }
    // Each time the two files are removed beforehand, so that the build and the repair both write
    // new files and neither pays for cutting or unlinking the old ones.
    auto remove_notes_indexes = [&] {
        fs::remove(fs::path(o.shop) / "SALENOTE.NDX");
        fs::remove(fs::path(o.shop) / "SALENOCU.NDX");
    };
    std::vector<double> builds, syncs, repairs;
    for (int round = 0; round < rounds; ++round) {
        remove_notes_indexes();
        const bench::Stopwatch::time_point build_start = bench::Stopwatch::now();
        bench::build_notes_index_files(rt);
        builds.push_back(bench::seconds_since(build_start));
        const bench::Stopwatch::time_point sync_start = bench::Stopwatch::now();
        files.sync_all();
        syncs.push_back(bench::seconds_since(sync_start));

        remove_notes_indexes();
        check::ShopFindings shop = check::check_shop(files, quiet);
        const bench::Stopwatch::time_point repair_start = bench::Stopwatch::now();
        check::repair_shop(files, files, shop, quiet, false);
        repairs.push_back(bench::seconds_since(repair_start));
        if (!notes_rebuilt(shop)) {
            std::fprintf(stderr, "the repair did not rebuild both notes index files\n");
            if (o.scratch) fs::remove_all(o.shop);
            return 1;
        }
    }
    if (o.scratch) fs::remove_all(o.shop);

    const double build = median(builds), sync = median(syncs), repair = median(repairs);
    std::printf("notes records %ld, medians of %d rounds: run's build of both notes index files %.2f s (its sync %.2f s), "
                "repair of both %.2f s: %.2f of the build, %.2f of the build and its sync (target %.1f)\n",
                o.notes, rounds, build, sync, repair, repair / build, repair / (build + sync), most_ratio);
    return repair <= most_ratio * build ? 0 : 1;
}
