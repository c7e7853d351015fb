// Timed runs in fresh processes: a benchmark starts itself again for every timed run, with the
// arguments of one run, so that each run pays what the program pays when the operator starts it
// (starting threads, first touches of its memory, the allocator's first growth) and none inherits
// pages, threads or heap from the one before. The run prints its figures on one line of its
// standard output, which the benchmark reads back. Also the medians the benchmarks compare, and
// the threads and page faults of a process.
#pragma once

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "peak_memory.h"

namespace bench {

// Where a fresh run may use cores: those of the benchmark, or the first of them alone.
enum class Cores { Every, First };

// Runs this program again with the arguments given, on the cores given; what it printed on its
// standard output when it exits 0, else nothing.
inline std::optional<std::string> run_fresh(const std::vector<std::string>& arguments, Cores cores) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (cores == Cores::First) {
            cpu_set_t every, one;
            CPU_ZERO(&one);
            if (sched_getaffinity(0, sizeof every, &every) != 0) _exit(127);
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &every)) {
                    CPU_SET(cpu, &one);
                    break;
                }
            if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(127);
        }
        std::vector<char*> argv;
        static char self[] = "/proc/self/exe";
        argv.push_back(self);
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(self, argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string printed;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) printed.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR) break;
    }
    close(out[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return printed;
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t m = values.size() / 2;
    return values.size() % 2 ? values[m] : (values[m - 1] + values[m]) / 2;
}

// The threads of this process now (the Threads line of /proc/self/status); 0 when unreadable.
inline long threads_now() { return status_number("Threads:"); }

// The page faults this process has taken so far, minor and major (fields 10 and 12 of
// /proc/self/stat); 0 when unreadable.
inline long page_faults_now() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t after_name = text.rfind(')');
    if (after_name == std::string::npos) return 0;
    std::istringstream fields(text.substr(after_name + 2));
    std::string field;
    long minor = 0, major = 0;
    for (int i = 3; i <= 12 && fields >> field; ++i) {
        if (i == 10) minor = std::atol(field.c_str());
        if (i == 12) major = std::atol(field.c_str());
    }
    return minor + major;
}

}  // namespace bench
