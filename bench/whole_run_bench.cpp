// Whole-run benchmark: a sample shop whose notes table holds many records (10^6 by default), the
// program run headless on it with the operator's answers typed as the dialogue asks for them, and
// the wall time from the confirmation to the completion line, and within it the time of the sync
// that brings everything the run wrote to the disk before the completion line shows. The pause
// after the completion line is not counted (the fake clock makes it instant anyway).
//
//   whole_run_bench [--notes N] [--shop DIR] [--tool PATH]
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
#include <string>

#include "console/console.h"
#include "platform/file_service.h"
#include "bench_support.h"
#include "dialogue_answers.h"
#include "run/program.h"
#include "support/headless_platform.h"

namespace fs = std::filesystem;
using Stopwatch = std::chrono::steady_clock;

namespace {

// The host file service, with the time that its syncs of everything written take.
class TimedSync : public platform::FileService {
public:
    explicit TimedSync(platform::FileService& base) : base_(base) {}
    platform::OpenResult open(const std::string& name, platform::Access access, platform::Share share) override {
        return base_.open(name, access, share);
    }
    platform::OpenResult create(const std::string& name, platform::Share share) override {
        return base_.create(name, share);
    }
    platform::OpenResult create_for_rewrite(const std::string& name, platform::Share share) override {
        return base_.create_for_rewrite(name, share);
    }
    platform::OpenResult create_temporary(const std::string& name) override { return base_.create_temporary(name); }
    platform::OpenResult open_or_create(const std::string& name) override { return base_.open_or_create(name); }
    int rename(const std::string& from, const std::string& to) override { return base_.rename(from, to); }
    int remove(const std::string& name) override { return base_.remove(name); }
    bool exists(const std::string& name) const override { return base_.exists(name); }
    int hold_directory(bool hold) override { return base_.hold_directory(hold); }
    bool directory_held_elsewhere() const override { return base_.directory_held_elsewhere(); }
    int sync_all() override {
        const auto start = Stopwatch::now();
        const int e = base_.sync_all();
        seconds += std::chrono::duration<double>(Stopwatch::now() - start).count();
        return e;
    }
    double seconds = 0;

private:
    platform::FileService& base_;
};

}  // namespace

int main(int argc, char** argv) {
    bench::ShopOptions o;
    o.notes = 1000000;
    if (const int e = bench::prepare_sample_shop(argc, argv, "divuvod-bench", o)) return e;

    testsupport::HostFiles host(o.shop);
    TimedSync files{host.files};
    testsupport::HeadlessStation station(files);
    core::Runtime& rt = station.rt;
    platform::HeadlessTerminal& terminal = station.terminal;
    console::Console console{rt};
    console::wire(rt, console);

    // The answers go in as the reads ask for them, so the confirmation is the moment the
    // confirmation read takes its "y"; the completion line is up when the pause begins.
    std::optional<Stopwatch::time_point> confirmed, completed;
    terminal.on_idle = [&] {
        if (rt.memory.procedure() == "DELAY") {
            if (!completed) completed = Stopwatch::now();
        } else if (rt.memory.line() == 29 && !confirmed) {
            confirmed = Stopwatch::now();
        }
        bench::answer_dialogue_read(rt, terminal);
    };
    const int exit_code = run::run_program(rt);

    if (o.scratch) fs::remove_all(o.shop);
    if (exit_code != 0 || !confirmed || !completed) {
        std::fprintf(stderr, "the run did not complete (exit code %d)\n", exit_code);
        return 1;
    }
    const double seconds = std::chrono::duration<double>(*completed - *confirmed).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("whole run, %ld notes: %.3f s from the confirmation to the completion line", o.notes, seconds);
    if (seconds > 0) std::printf(" (%.0f notes indexed per second, two index files)", 2.0 * o.notes / seconds);
    std::printf("; peak memory %.1f MiB\n", usage.ru_maxrss / 1024.0);
    std::printf("sync of everything written, before the completion line: %.3f s (%.1f %% of the run)\n",
                files.seconds, seconds > 0 ? 100.0 * files.seconds / seconds : 0.0);
    return 0;
}
