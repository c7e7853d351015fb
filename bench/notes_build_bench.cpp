// Notes index build benchmark: a whole run of the sample shop with N generated notes, run headless,
// timing its build phase of the two notes index files (from the start of the first build through
// the table's close, which writes the pages out, to the start of the next table's first build, a
// table of a few records), and in the same process the lower bound of that work on one thread:
// read the notes table once, sort both keys with a stable radix sort (equal keys in record order),
// write a file as long as the two index files. Each round runs, for every N, the whole run on one
// core (the process's affinity narrowed to its first core, so that the index engine uses one
// thread), the whole run on every core the process may use, and the bound; the medians of several
// rounds are compared, so that a busy machine slows them alike.
//
//   notes_build_bench [--notes N ...] [--repeats R] [--tool PATH]
//                     default: --notes 1000000 --notes 4000000 --repeats 7
//
// For each N it prints the threads the engine used, the build times on one core and on every core,
// the bound, both ratios, the cost per record on every core, and the peak memory of the process
// during the build phase (VmHWM, reset when the phase starts) against the two index files' size
// plus 64 MiB. It exits 1 when a target is missed: a ratio on one core above 1.5, on more than one
// core above 0.8, a peak above that budget, or a cost per record at the largest N more than 15 %
// above the smallest.
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "console/console.h"
#include "data/index_threads.h"
#include "core/bytes.h"
#include "core/runtime.h"
#include "dialogue_answers.h"
#include "peak_memory.h"
#include "run/program.h"
#include "support/headless_platform.h"

namespace fs = std::filesystem;
using Stopwatch = std::chrono::steady_clock;

namespace {

// The lines of the notes row of the sequence: 84 and 85 build the two index files, 86 closes the
// table; the next row starts at 88.
constexpr int first_build_line = 84, last_build_line = 85;
constexpr double most_ratio_one_core = 1.5, most_ratio_every_core = 0.8, most_growth = 1.15, spare_mib = 64;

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

// Watches the program's interrupt-key checks, which every build makes at its start: the first
// one on the first build line starts the phase, the first one after the last build line (the
// next table's build, after the notes table has been closed) ends it.
class PhaseClock : public core::InterruptCheck {
public:
    explicit PhaseClock(core::Runtime& rt) : rt_(rt), console_check_(*rt.interrupts) { rt.interrupts.wire(*this); }

    void check_interrupt() override {
        const int line = rt_.memory.line();
        if (!start_ && line == first_build_line) {
            bench::reset_high_water();
            start_ = Stopwatch::now();
        } else if (start_ && !seconds_ && line > last_build_line) {
            seconds_ = bench::seconds_since(*start_);
            peak_kib_ = bench::high_water_kib();
        }
        console_check_.check_interrupt();
    }

    std::optional<double> seconds() const { return seconds_; }
    long peak_kib() const { return peak_kib_; }

private:
    core::Runtime& rt_;
    core::InterruptCheck& console_check_;
    std::optional<Stopwatch::time_point> start_;
    std::optional<double> seconds_;
    long peak_kib_ = 0;
};

struct BuildRun {
    double seconds;
    double peak_mib;
    std::uintmax_t index_bytes;  // the two notes index files together
};

// One whole run of the program on the shop, the operator answering as the dialogue asks.
std::optional<BuildRun> run_whole(const std::string& shop) {
    malloc_trim(0);  // each run starts as in a fresh process, with no memory kept from the last
    testsupport::HeadlessPlatform station(shop);
    core::Runtime& rt = station.rt;
    console::Console console{rt};
    console::wire(rt, console);
    PhaseClock phase{rt};
    station.terminal.on_idle = [&] { bench::answer_dialogue_read(rt, station.terminal); };
    if (run::run_program(rt) != 0 || !phase.seconds()) return std::nullopt;
    std::error_code ec;
    const std::uintmax_t bytes = fs::file_size(fs::path(shop) / "SALENOTE.NDX", ec) +
                                 fs::file_size(fs::path(shop) / "SALENOCU.NDX", ec);
    if (ec) return std::nullopt;
    return BuildRun{*phase.seconds(), phase.peak_kib() / 1024.0, bytes};
}

// The same on the first core of the process alone; its cores are given back afterwards.
std::optional<BuildRun> run_whole_on_one_core(const std::string& shop) {
    cpu_set_t every, one;
    if (sched_getaffinity(0, sizeof every, &every) != 0) return std::nullopt;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &every)) {
            CPU_SET(cpu, &one);
            break;
        }
    if (sched_setaffinity(0, sizeof one, &one) != 0) return std::nullopt;
    const std::optional<BuildRun> run = run_whole(shop);
    sched_setaffinity(0, sizeof every, &every);
    return run;
}

// --- The lower bound -------------------------------------------------------------------------

// A numeric field's text as the order-keeping bits of its double (the key the index stores).
std::uint64_t numeric_key(const std::uint8_t* text, int width) {
    double value = 0;
    bool negative = false;
    for (int i = 0; i < width; ++i) {
        if (text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i] - '0');
        else if (text[i] == '-') negative = true;
    }
    if (negative) value = -value;
    if (value == 0) value = 0;
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

// A least-significant-digit radix sort of the keys of records 0 to n - 1, stable. As good a sort
// as can be had for these keys: the bits in which they differ (at most 32 here) go with the record
// number into one 64-bit item, sorted in digits of up to 11 bits.
std::vector<std::uint64_t> radix_sort(const std::vector<std::uint64_t>& keys) {
    std::uint64_t differ = 0;
    for (const std::uint64_t key : keys) differ |= key ^ keys[0];
    const int low = differ ? std::countr_zero(differ) : 0;
    const int width = differ ? 64 - std::countl_zero(differ) - low : 0;
    if (width > 32) {
        std::fprintf(stderr, "the keys differ in more than 32 bits\n");
        std::exit(1);
    }
    std::vector<std::uint64_t> items(keys.size()), other(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) items[i] = (keys[i] ^ keys[0]) >> low << 32 | i;
    const int passes = (width + 10) / 11;
    if (passes == 0) return items;
    const int digit_bits = (width + passes - 1) / passes;
    const std::size_t buckets = std::size_t{1} << digit_bits;
    auto digit = [&](std::uint64_t item, int pass) { return (item >> (32 + pass * digit_bits)) & (buckets - 1); };
    std::vector<std::size_t> counts(passes * buckets, 0);
    for (const std::uint64_t item : items)
        for (int pass = 0; pass < passes; ++pass) ++counts[pass * buckets + digit(item, pass)];
    for (int pass = 0; pass < passes; ++pass) {
        std::size_t* count = &counts[pass * buckets];
        std::size_t position = 0;
        for (std::size_t b = 0; b < buckets; ++b) {
            const std::size_t c = count[b];
            count[b] = position;
            position += c;
        }
        for (const std::uint64_t item : items) other[count[digit(item, pass)]++] = item;
        items.swap(other);
    }
    return items;
}

// Reads the notes table once forming both keys, sorts each, writes `bytes` bytes over the file the
// last round wrote (a run replaces index files that are there); the seconds.
double run_bound(const std::string& shop, std::uintmax_t bytes) {
    malloc_trim(0);
    const auto start = Stopwatch::now();
    const int in = open((shop + "/salenote.dbf").c_str(), O_RDONLY);
    std::uint8_t header[32];
    if (in < 0 || pread(in, header, sizeof header, 0) != sizeof header) return -1;
    const std::uint32_t count = core::get_u32le(header + 4);
    const std::uint16_t header_length = core::get_u16le(header + 8), record_length = core::get_u16le(header + 10);
    // NOTE_INVO N 6 at offset 1, NOTE_CUNO N 5 at offset 7 (after the deletion byte).
    std::vector<std::uint64_t> invoices(count), customers(count);
    std::vector<std::uint8_t> block(std::size_t{record_length} * ((1 << 20) / record_length));
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = std::min<std::uint32_t>(count - done, block.size() / record_length);
        const std::size_t want = std::size_t{n} * record_length;
        if (pread(in, block.data(), want, header_length + std::uint64_t{done} * record_length) !=
            static_cast<ssize_t>(want))
            return -1;
        for (std::uint32_t i = 0; i < n; ++i, ++done) {
            const std::uint8_t* record = block.data() + std::size_t{i} * record_length;
            invoices[done] = numeric_key(record + 1, 6);
            customers[done] = numeric_key(record + 7, 5);
        }
    }
    close(in);
    const std::vector<std::uint64_t> by_invoice = radix_sort(invoices);
    const std::vector<std::uint64_t> by_customer = radix_sort(customers);

    const std::string out_name = shop + "/BOUND.OUT";
    const int out = open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) return -1;
    std::vector<std::uint8_t> page(1 << 20);
    std::uintmax_t written = 0;
    std::size_t from = 0;
    while (written < bytes) {
        // The sorted records stand in for the pages' contents, taken round again from the first
        // (the files are larger than the records) without a division, which would cost the bound
        // more than the page it fills.
        for (std::size_t j = 0; j + 4 <= page.size(); j += 4) {
            core::put_u32le(&page[j], static_cast<std::uint32_t>(by_invoice[from] + by_customer[from]));
            if (++from == count) from = 0;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(page.size(), bytes - written));
        if (pwrite(out, page.data(), n, static_cast<off_t>(written)) != static_cast<ssize_t>(n)) return -1;
        written += n;
    }
    close(out);
    // The file stays until the next round replaces it, as a run replaces its index files.
    return bench::seconds_since(start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t m = values.size() / 2;
    return values.size() % 2 ? values[m] : (values[m - 1] + values[m]) / 2;
}

struct SizeResult {
    long notes;
    double one_core, every_core, bound, peak_mib, budget_mib;
};

}  // namespace

int main(int argc, char** argv) {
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

    // Every shop is written first; then each round runs every size once, the whole runs and the
    // bound side by side, so that a busy stretch of the machine falls on all of them alike.
    auto shop_for = [&](long n) { return dir + "/shop-" + std::to_string(n); };
    for (const long n : o.sizes) {
        if (!bench::write_sample_shop(o.tool, shop_for(n), n)) {
            std::fprintf(stderr, "could not write the sample shop with %s\n", o.tool.c_str());
            fs::remove_all(dir);
            return 1;
        }
    }
    const std::size_t sizes = o.sizes.size();
    std::vector<std::vector<double>> one_cores(sizes), every_cores(sizes), bounds(sizes), peaks(sizes);
    std::vector<std::uintmax_t> index_bytes(sizes);
    for (int r = 0; r < o.repeats; ++r) {
        for (std::size_t s = 0; s < sizes; ++s) {
            const std::string shop = shop_for(o.sizes[s]);
            // What each one wrote goes to disk before the next, as a run syncs what it wrote
            // before its completion line: none pays for another's write-back.
            const std::optional<BuildRun> one = run_whole_on_one_core(shop);
            sync();
            const std::optional<BuildRun> every = one ? run_whole(shop) : std::nullopt;
            sync();
            const double bound = every ? run_bound(shop, every->index_bytes) : -1;
            sync();
            if (!one || !every || bound < 0) {
                std::fprintf(stderr, "a whole run or the bound failed at %ld notes\n", o.sizes[s]);
                fs::remove_all(dir);
                return 1;
            }
            one_cores[s].push_back(one->seconds);
            every_cores[s].push_back(every->seconds);
            bounds[s].push_back(bound);
            peaks[s].push_back(std::max(one->peak_mib, every->peak_mib));
            index_bytes[s] = every->index_bytes;
        }
    }
    fs::remove_all(dir);
    std::vector<SizeResult> results;
    for (std::size_t s = 0; s < sizes; ++s)
        results.push_back({o.sizes[s], median(one_cores[s]), median(every_cores[s]), median(bounds[s]),
                           *std::max_element(peaks[s].begin(), peaks[s].end()),
                           index_bytes[s] / (1024.0 * 1024.0) + spare_mib});

    const unsigned threads = data::usable_cores();
    std::printf("medians of %d interleaved runs each; the index engine used 1 thread on one core, %u on every core\n",
                o.repeats, threads);
    std::printf("%9s %10s %10s %9s %8s %8s %10s %9s %10s\n", "notes", "1 core s", "all cores", "bound s",
                "ratio 1", "ratio N", "ns/record", "peak MiB", "budget MiB");
    bool met = true;
    for (const SizeResult& r : results) {
        const double ratio_one = r.one_core / r.bound, ratio_every = r.every_core / r.bound;
        const bool ok = ratio_one <= most_ratio_one_core && (threads == 1 || ratio_every <= most_ratio_every_core) &&
                        r.peak_mib <= r.budget_mib;
        met = met && ok;
        std::printf("%9ld %10.3f %10.3f %9.3f %8.2f %8.2f %10.1f %9.1f %10.1f%s\n", r.notes, r.one_core,
                    r.every_core, r.bound, ratio_one, ratio_every, 1e9 * r.every_core / r.notes, r.peak_mib,
                    r.budget_mib, ok ? "" : "  MISSED");
    }
    const auto [smallest, largest] = std::minmax_element(
        results.begin(), results.end(), [](const SizeResult& a, const SizeResult& b) { return a.notes < b.notes; });
    if (smallest->notes != largest->notes) {
        const double growth = (largest->every_core / largest->notes) / (smallest->every_core / smallest->notes);
        const bool ok = growth <= most_growth;
        met = met && ok;
        std::printf("cost per record at %ld is %.2f times that at %ld (at most %.2f)%s\n", largest->notes, growth,
                    smallest->notes, most_growth, ok ? "" : "  MISSED");
    }
    std::printf("targets (ratio at most %.1f on one core and %.1f on %u, peak within budget, cost per record flat): %s\n",
                most_ratio_one_core, most_ratio_every_core, threads, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
