// The real program where the index engine cannot have the threads or the memory it would use: a
// process limit at or below the number of CPUs (as the user nobody when the test runs as root,
// whom the limit does not hold), or a small limit of the address space. The run completes as on
// one core, with the notes index files byte for byte those of a run on one core and sound over
// every record.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/ndx_walk.h"
#include "support/pty_dialogue.h"
#include "support/pty_screen.h"
#include "support/temp_dir.h"

namespace {

using testsupport::PtyScreen;
using Bytes = std::vector<std::uint8_t>;

// Enough notes that every build of the notes table is cut into parts for the threads.
constexpr int notes = 300000;
constexpr uid_t nobody = 65534;

void write_shop(const testsupport::TempDir& shop) {
    const std::string command =
        "'" DIVUVOD_SAMPLESHOP "' --notes " + std::to_string(notes) + " '" + shop.path() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(std::system(("chown -R 65534:65534 '" + shop.path() + "'").c_str()), 0);
    }
}

// A whole run of the program started by the command given, answered as an operator would.
void run_whole(const std::vector<std::string>& command, const testsupport::TempDir& shop) {
    PtyScreen pty(command, shop.path());
    ASSERT_NO_FATAL_FAILURE(testsupport::answer_up_to_the_invoice_number(pty));
    pty.send("1000\r");
    ASSERT_TRUE(pty.wait_for_text(21, "*********  COMPLETE  *********", PtyScreen::Duration{120000})) << pty.dump();
    const std::optional<int> exit_code = pty.wait_exit();
    ASSERT_TRUE(exit_code.has_value()) << pty.dump();
    EXPECT_EQ(*exit_code, 0);
}

// The command that runs the program under a limit: as nobody when this test is root.
std::vector<std::string> limited(const std::string& limit) {
    std::vector<std::string> command;
    if (geteuid() == 0) command = {"setpriv", "--reuid=" + std::to_string(nobody), "--regid=" + std::to_string(nobody),
                                   "--clear-groups"};
#if defined(__SANITIZE_ADDRESS__)
    // LeakSanitizer checks at the end from a thread of its own, which such a limit refuses.
    command.insert(command.end(), {"env", "ASAN_OPTIONS=detect_leaks=0"});
#endif
    command.insert(command.end(), {"prlimit", limit, DIVUVOD_BINARY});
    return command;
}

struct Limit {
    const char* what;
    std::string option;
};

// The first CPU this test may run on, for a run on one core.
std::string first_cpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set)) return std::to_string(cpu);
    return "0";
}

TEST(FewThreads, RunsCompleteWithTheBytesOfOneCore) {
    testsupport::TempDir one_core;
    ASSERT_NO_FATAL_FAILURE(write_shop(one_core));
    ASSERT_NO_FATAL_FAILURE(run_whole({"taskset", "-c", first_cpu(), DIVUVOD_BINARY}, one_core));
    const char* const index_files[] = {"SALENOTE.NDX", "SALENOCU.NDX"};
    for (const char* name : index_files) {
        const testsupport::NdxWalk walk = testsupport::walk_ndx(one_core.read(name));
        ASSERT_EQ(testsupport::ndx_faults(walk, notes), std::vector<std::string>{}) << name;
    }

    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    std::vector<Limit> limits = {
        {"no second thread at all", "--nproc=1"},
        {"as many threads as CPUs", "--nproc=" + std::to_string(cpus)},
    };
#if !defined(__SANITIZE_ADDRESS__)  // its shadow memory alone is more than any such limit
    // Well below what a thread for every CPU would reserve for its stack at the system's usual
    // 8 MiB, and above what one thread needs.
    limits.push_back({"an address space of 48 MiB", "--as=" + std::to_string(48 << 20)});
    // So little that the work ahead and the write-out's batches cannot have their memory.
    limits.push_back({"an address space of 32 MiB", "--as=" + std::to_string(32 << 20)});
#endif
    for (const Limit& limit : limits) {
        SCOPED_TRACE(limit.what);
        testsupport::TempDir shop;
        ASSERT_NO_FATAL_FAILURE(write_shop(shop));
        ASSERT_NO_FATAL_FAILURE(run_whole(limited(limit.option), shop));
        for (const char* name : index_files) EXPECT_EQ(shop.read(name), one_core.read(name)) << name;
    }
}

#if !defined(__SANITIZE_ADDRESS__)  // its shadow memory alone is more than any such limit
// Whether a whole run started by the command completes, the operator answering as asked: the
// COMPLETE line and exit 0, not a fatal line or a program that never shows the dialogue.
bool completes(const std::vector<std::string>& command, const testsupport::TempDir& shop) {
    PtyScreen pty(command, shop.path());
    // A step is over when its text is shown, or when the program has stopped or shows a fatal line.
    const auto shown = [&](int row, const char* text) {
        const auto failed = [&] {
            return pty.row_text(0).find("Continue?") != std::string::npos || pty.wait_exit(PtyScreen::Duration{0});
        };
        return pty.wait_until([&] { return pty.row_text(row).find(text) != std::string::npos || failed(); }) &&
               pty.row_text(row).find(text) != std::string::npos;
    };
    if (!shown(7, "Please CONFIRM ... [ ]")) return false;
    pty.send("y");
    if (!shown(8, "- Press Any Key To Begin, <Q> to Quit - [ ]")) return false;
    pty.send("\r");
    if (!shown(6, "The beginning Invoice Number is .. [     0]")) return false;
    pty.send("1000\r");
    if (!shown(21, "COMPLETE")) return false;
    const std::optional<int> exit_code = pty.wait_exit();
    return exit_code && *exit_code == 0;
}

// The helpers' stacks come out of the same address space as the builds' arrays: whatever limit
// lets a run on one core (no helper at all) complete, a run on every core completes under it too,
// with the same bytes. The limits are those just above the least one core needs, where helpers
// for every CPU would take what the builds need.
TEST(FewThreads, EveryLimitOfTheAddressSpaceThatOneCoreRunsInRunsOnEveryCore) {
    const auto under = [](std::size_t bytes, std::vector<std::string> command) {
        command.insert(command.begin(), {"prlimit", "--as=" + std::to_string(bytes)});
        return command;
    };
    const std::vector<std::string> one_core = {"taskset", "-c", first_cpu(), DIVUVOD_BINARY};
    constexpr std::size_t step = 1 << 20;
    std::size_t least = 0;
    for (std::size_t bytes = 4 * step; bytes <= 64 * step && !least; bytes += step) {
        testsupport::TempDir shop;
        ASSERT_EQ(std::system(("'" DIVUVOD_SAMPLESHOP "' '" + shop.path() + "' >/dev/null").c_str()), 0);
        if (completes(under(bytes, one_core), shop)) least = bytes;
    }
    ASSERT_NE(least, 0u) << "no run on one core completed under 64 MiB";
    testsupport::TempDir reference;
    ASSERT_EQ(std::system(("'" DIVUVOD_SAMPLESHOP "' '" + reference.path() + "' >/dev/null").c_str()), 0);
    ASSERT_TRUE(completes(under(least, one_core), reference));
    for (std::size_t bytes = least; bytes <= least + 8 * step; bytes += step) {
        SCOPED_TRACE("an address space of " + std::to_string(bytes) + " bytes");
        testsupport::TempDir shop;
        ASSERT_EQ(std::system(("'" DIVUVOD_SAMPLESHOP "' '" + shop.path() + "' >/dev/null").c_str()), 0);
        EXPECT_TRUE(completes(under(bytes, {DIVUVOD_BINARY}), shop));
        for (const char* name : {"SALENOTE.NDX", "SALENOCU.NDX", "CUSTOMER.NDX"})
            EXPECT_EQ(shop.read(name), reference.read(name)) << name;
    }
}
#endif

}  // namespace
