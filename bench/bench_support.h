// What the benchmark programs share: where the sample-shop tool is, a scratch directory, writing a
// sample shop from the benchmark's options, the run's build of the notes index files, and elapsed
// seconds.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/runtime.h"
#include "data/index_ops.h"
#include "data/table_ops.h"

namespace bench {

using Stopwatch = std::chrono::steady_clock;

inline double seconds_since(Stopwatch::time_point start) {
    return std::chrono::duration<double>(Stopwatch::now() - start).count();
}

// A program built beside this benchmark (the build tree's divuvod-sampleshop).
inline std::string beside_this_program(const char* name) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / name).string();
}

// A fresh directory under the system's temporary directory; empty when none can be made.
inline std::string scratch_directory(const char* prefix) {
    std::string path = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    return mkdtemp(path.data()) ? path : std::string();
}

// Writes a sample shop with that many notes records into the directory, with the tool; false
// when the tool fails.
inline bool write_sample_shop(const std::string& tool, const std::string& dir, long notes) {
    const std::string command = "'" + tool + "' '" + dir + "' --notes " + std::to_string(notes) + " >/dev/null";
    return std::system(command.c_str()) == 0;
}

// The options of a benchmark of one sample shop: --notes N, --shop DIR (kept afterwards; by default
// a scratch directory, removed), --tool PATH (by default the divuvod-sampleshop beside this program).
struct ShopOptions {
    long notes = 0;
    std::string shop;
    std::string tool;
    bool scratch = false;  // the shop is in a scratch directory of the benchmark's, to be removed
    int repeats = 1;       // rounds of timed runs (--repeats R, at least 1)
};

inline bool parse_shop_options(int argc, char** argv, ShopOptions& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        if (arg == "--notes") o.notes = std::atol(argv[++i]);
        else if (arg == "--shop") o.shop = argv[++i];
        else if (arg == "--tool") o.tool = argv[++i];
        else if (arg == "--repeats") o.repeats = std::max(1, std::atoi(argv[++i]));
        else return false;
    }
    if (o.tool.empty()) o.tool = beside_this_program("divuvod-sampleshop");
    return o.notes >= 0;
}

// The shop a benchmark works on, from its options: parsed, a scratch directory made where --shop is
// not given, and the sample shop written. 0 when the shop is ready; else the benchmark's exit code
// (2 a usage mistake, 1 a failure), its reason said on standard error.
inline int prepare_sample_shop(int argc, char** argv, const char* scratch_prefix, ShopOptions& o) {
    if (!parse_shop_options(argc, argv, o)) {
        std::fprintf(stderr, "usage: %s [--notes N] [--shop DIR] [--tool PATH] [--repeats R]\n", argv[0]);
        return 2;
    }
    if (o.shop.empty()) {
        o.shop = scratch_directory(scratch_prefix);
        if (o.shop.empty()) return 1;
        o.scratch = true;
    }
    if (!write_sample_shop(o.tool, o.shop, o.notes)) {
        std::fprintf(stderr, "could not write the sample shop with %s\n", o.tool.c_str());
        return 1;
    }
    return 0;
}

// The run's build of the notes table's two index files: the table opened, both builds expected
// and made one after the other, the table closed, as the run's sequence does.
inline void build_notes_index_files(core::Runtime& rt) {
    data::use_table(rt, "SALENOTE");
    data::expect_index_builds(rt, {"note_invo", "note_cuno"});
    data::build_index(rt, "note_invo", "SALENOTE");
    data::build_index(rt, "note_cuno", "SALENOCU");
    data::close_table(rt);
}

}  // namespace bench
