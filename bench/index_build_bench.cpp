// Index build benchmark: generates a table of N records with a 10-character key, builds its index
// through the data layer (USE, INDEX ON, close), and prints records per second, the peak memory of
// the build, and, in the same run, the time of a plain std::stable_sort of the same keys with the
// ratio build / sort.
//
//   index_build_bench [N ...]       default: 10000 100000 1000000
//
// Peak memory is the process's VmHWM, reset (through /proc/self/clear_refs) just before the build;
// where it cannot be reset, the lifetime peak (ru_maxrss) is shown instead.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/errors.h"
#include "data/index_ops.h"
#include "data/table_ops.h"
#include "support/recording_errors.h"
#include "bench_support.h"
#include "peak_memory.h"

namespace {

constexpr std::size_t key_length = 10;
constexpr std::size_t record_length = 1 + key_length + 5;  // deletion byte, NAME C 10, QTY N 5

// The key of record i: 10 capital letters from a fixed seed, the same in the table and the sort.
class Keys {
public:
    void next(std::uint8_t* out) {
        std::uint64_t bits = rng_();
        for (std::size_t i = 0; i < key_length; ++i, bits /= 26) out[i] = static_cast<std::uint8_t>('A' + bits % 26);
    }

private:
    std::mt19937_64 rng_{19901231};
};

// A dBASE III table: header of 3 x 32 + 2 bytes (NAME C 10, QTY N 5), the records, 0x1A.
void write_table(const std::string& path, std::uint32_t records) {
    std::vector<std::uint8_t> header(32 * 3 + 2, 0);
    header[0] = 0x03;
    header[1] = 90, header[2] = 6, header[3] = 15;
    core::put_u32le(&header[4], records);
    core::put_u16le(&header[8], static_cast<std::uint16_t>(header.size()));
    core::put_u16le(&header[10], record_length);
    const char* names[2] = {"NAME", "QTY"};
    const char kinds[2] = {'C', 'N'};
    const std::uint8_t lengths[2] = {key_length, 5};
    for (int f = 0; f < 2; ++f) {
        std::uint8_t* d = &header[32 * (f + 1)];
        std::memcpy(d, names[f], std::strlen(names[f]));
        d[11] = static_cast<std::uint8_t>(kinds[f]);
        d[16] = lengths[f];
    }
    header[header.size() - 2] = 0x0D;

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    Keys keys;
    std::vector<std::uint8_t> block;
    for (std::uint32_t i = 0; i < records; ++i) {
        std::uint8_t record[record_length];
        record[0] = ' ';
        keys.next(record + 1);
        // The five-digit number field, right-aligned; the record has no room for a closing zero.
        std::uint8_t* number = record + 1 + key_length;
        for (std::uint32_t d = 5, n = i % 100000; d-- > 0; n /= 10)
            number[d] = static_cast<std::uint8_t>(n != 0 || d == 4 ? '0' + n % 10 : ' ');
        block.insert(block.end(), record, record + record_length);
        if (block.size() >= (1 << 20)) {
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    block.push_back(0x1A);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
}

struct Result {
    double build_seconds, sort_seconds;
    double peak_mib, index_mib;
    bool peak_of_build;
};

Result run(const std::string& dir, std::uint32_t records) {
    write_table(dir + "/BENCH.DBF", records);

    testsupport::RecordingPlatform station(dir);
    core::Runtime& rt = station.rt;
    // Every report is a failure of the benchmark itself.
    station.errors.answer = [](const core::ErrorReport& r) -> bool {
        std::fprintf(stderr, "unexpected error: %s\n", core::error_text(r).c_str());
        std::exit(2);
    };

    Result r{};
    r.peak_of_build = bench::reset_high_water();
    const auto start = std::chrono::steady_clock::now();
    data::use_table(rt, "BENCH");
    data::build_index(rt, "name", "BENCH");
    data::close_table(rt);
    r.build_seconds = bench::seconds_since(start);
    long peak_kib = bench::high_water_kib();
    if (!r.peak_of_build || peak_kib == 0) {
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        peak_kib = usage.ru_maxrss;
    }
    r.peak_mib = peak_kib / 1024.0;
    r.index_mib = std::filesystem::file_size(dir + "/BENCH.NDX") / (1024.0 * 1024.0);

    std::vector<std::array<std::uint8_t, key_length>> keys(records);
    Keys source;
    for (auto& k : keys) source.next(k.data());
    const auto sort_start = std::chrono::steady_clock::now();
    std::stable_sort(keys.begin(), keys.end());
    r.sort_seconds = bench::seconds_since(sort_start);

    std::filesystem::remove(dir + "/BENCH.DBF");
    std::filesystem::remove(dir + "/BENCH.NDX");
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::uint32_t> sizes = {10000, 100000, 1000000};
    if (argc > 1) {
        sizes.clear();
        for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10)));
    }
    const std::string dir = bench::scratch_directory("divuvod-bench");
    if (dir.empty()) {
        std::perror("mkdtemp");
        return 1;
    }

    std::printf("%9s %9s %12s %10s %10s %10s %9s %7s\n", "records", "build s", "records/s", "peak MiB",
                "index MiB", "budget", "sort s", "ratio");
    bool met = true;
    for (std::uint32_t n : sizes) {
        const Result r = run(dir, n);
        const double budget = r.index_mib + 32;
        const double ratio = r.build_seconds / r.sort_seconds;
        std::printf("%9u %9.3f %12.0f %10.1f %10.1f %10.1f %9.3f %7.2f%s\n", n, r.build_seconds, n / r.build_seconds,
                    r.peak_mib, r.index_mib, budget, r.sort_seconds, ratio,
                    r.peak_of_build ? "" : "  (peak: whole process)");
        if (n >= 1000000) met = met && r.build_seconds < 1.0 && ratio <= 4 && r.peak_mib <= budget;
    }
    std::filesystem::remove(dir);
    std::printf("targets for 10^6 records (under 1.0 s, ratio at most 4, peak within budget): %s\n",
                met ? "met" : "MISSED");
    return met ? 0 : 1;
}
