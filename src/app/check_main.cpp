// divuvod-check: the read-only checker of a shop's files, and the plan of a run. A report that
// cannot be written whole (a full disk, a closed pipe) is no answer: exit code 2, with a message
// on standard error where that can still be written.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "check/command.h"
#include "check/progress.h"
#include "check/report.h"
#include "platform/shown_escaped.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is then a failed write, told as such
    // The report is complete only once the check has ended; it is written in one go, so that a
    // failed write is caught with its cause.
    std::ostringstream report;
    int exit_code;
    try {
        check::Progress progress(stderr);
        exit_code = check::run_command(std::vector<std::string>(argv + 1, argv + argc), report, std::cerr, progress);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "divuvod-check: %s\n", platform::shown_escaped(e.what()).c_str());
        exit_code = check::exit_could_not_run;
    }
    const std::string text = report.str();
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "divuvod-check: cannot write to standard output: %s\n", std::strerror(errno));
        return check::exit_could_not_run;
    }
    std::cerr.flush();
    if (!std::cerr || std::ferror(stderr)) return check::exit_could_not_run;
    return exit_code;
}
