// Check benchmark: a sample shop whose notes table holds many records (4 x 10^6 by default); the
// time to build its two index files (the table opened, both index files built, the table closed,
// as the run does), then the time of divuvod-check's whole check of the shop, in which both notes
// index files are walked and matched against the table. The check should take no longer than
// the build.
//
//   check_bench [--notes N] [--shop DIR] [--tool PATH]
//
// The shop is written by divuvod-sampleshop (by default the one next to this program) into a
// fresh temporary directory, or into DIR, which is kept.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "check/progress.h"
#include "check/shop_check.h"
#include "console/console.h"
#include "platform/files.h"
#include "support/headless_platform.h"

namespace fs = std::filesystem;
using Stopwatch = std::chrono::steady_clock;

int main(int argc, char** argv) {
    bench::ShopOptions o;
    o.notes = 4000000;
    if (const int e = bench::prepare_sample_shop(argc, argv, "divuvod-check-bench", o)) return e;

    testsupport::HeadlessPlatform station(o.shop);
    platform::FileSystem& files = station.files;
    core::Runtime& rt = station.rt;
    console::Console console{rt};
    console::wire(rt, console);

    const Stopwatch::time_point build_start = Stopwatch::now();
    bench::build_notes_index_files(rt);
    const double build = bench::seconds_since(build_start);

    check::Progress quiet(nullptr);
    const Stopwatch::time_point check_start = Stopwatch::now();
    const check::ShopFindings found = check::check_shop(files, quiet);
    const double checked = bench::seconds_since(check_start);

    bool notes_sound = false;
    for (const check::FileFindings& f : found.files)
        if (f.name == "SALENOTE.NDX") notes_sound = f.state == check::FileState::Sound;
    if (o.scratch) fs::remove_all(o.shop);
    if (!notes_sound) {
        std::fprintf(stderr, "the notes index did not check sound\n");
        return 1;
    }
    std::printf("notes records %ld: build of both notes index files %.2f s, check of the shop %.2f s (%.2f of the build)\n",
                o.notes, build, checked, checked / build);
    return checked <= build ? 0 : 1;
}
