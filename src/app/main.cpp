// The program's entry point: the real runtime on the current directory, the system clock, the
// terminal and the speaker; the program run; the terminal put back; the report of the run; the
// exit code returned. Without a terminal, or with an argument, or while another run holds the shop,
// the program does not start (exit code 1).
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include "console/console.h"
#include "core/runtime.h"
#include "data/work_areas.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ncurses_terminal.h"
#include "platform/shown_escaped.h"
#include "platform/system_speaker.h"
#include "run/program.h"
#include "run/run_report.h"
#include "run/shop_lock.h"

#ifndef DIVUVOD_VERSION
#define DIVUVOD_VERSION "0"
#endif

namespace {

constexpr const char* usage_text =
    "usage: divuvod\n"
    "Takes no arguments: run it inside the shop's directory, cd DIR && divuvod, in a\n"
    "terminal of 80 x 25 or more. After two confirmations it empties every table of\n"
    "the system, builds the index files afresh and rewrites CP.DAT.\n"
    "divuvod-check --plan shows beforehand what a run would do; see divuvod(1).\n"
    "  -h, --help  this text\n"
    "  --version   the version\n";

// Help and version on standard output; a write that fails (a full disk, a closed pipe) is told on
// standard error and gives exit code 1, so that nobody takes a lost text for an answer.
int answer(const char* text) {
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is then a failed write, not a silent end
    if (std::fputs(text, stdout) != EOF && std::fflush(stdout) == 0) return 0;
    const int error = errno;
    std::fprintf(stderr, "divuvod: cannot write to standard output: %s\n", std::strerror(error));
    return 1;
}

// The one line for an argument the program does not take (shown escaped: it may hold any byte).
void refuse_argument(const char* argument) {
    if (argument[0] == '-' && argument[1] != '\0')
        std::fprintf(stderr, "divuvod: unknown option %s; it takes none: cd DIR && divuvod (see --help)\n",
                     platform::shown_escaped(argument).c_str());
    else
        std::fputs("divuvod: takes no arguments; run it in the shop's directory: cd DIR && divuvod\n", stderr);
}

}  // namespace

int main(int argc, char** argv) {
    // --help (-h) and --version are answered before anything is read or changed, the first of
    // them that is given, so that a word beside them never turns a request for help into a run.
    // Any other argument is refused just as early: the run works on the current directory only,
    // and a directory named on the command line must not be taken for the one it works on.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return answer(usage_text);
        if (std::strcmp(argv[i], "--version") == 0) return answer("divuvod " DIVUVOD_VERSION "\n");
    }
    if (argc > 1) {
        refuse_argument(argv[1]);
        return 1;
    }
    if (!platform::NcursesTerminal::stdin_is_terminal()) {
        std::fputs("divuvod: standard input is not a terminal; run it in a terminal of 80 x 25 or more\n",
                   stderr);
        return 1;
    }
    try {
        platform::FileSystem files(".");
        platform::SystemClock clock;
        platform::NcursesTerminal terminal;
        // One run at a time, from before the first question to after the last table is closed:
        // a second one is refused before it reads or changes anything of the shop.
        const run::ShopLock lock(files, run::this_process("divuvod", clock), clock);
        if (!lock.held()) {
            terminal.restore();
            std::fprintf(stderr, "divuvod: %s\n", platform::shown_escaped(lock.refusal()).c_str());
            return 1;
        }
        platform::SystemSpeaker speaker(terminal, STDOUT_FILENO);
        core::Runtime rt(files, clock, terminal, speaker);
        console::Console console(rt);
        data::WorkAreas areas;
        console::wire(rt, console);
        rt.areas.wire(areas);
        // The report of the run goes to the terminal's normal screen, the 80 x 25 page left as it was.
        int exit_code = 1;
        try {
            exit_code = run::run_program(rt);
        } catch (...) {
            terminal.restore();
            run::report_run(rt.record);
            throw;
        }
        terminal.restore();
        run::report_run(rt.record);
        return exit_code;
    } catch (const std::exception& e) {
        // The terminal is put back by its destructor before this runs.
        std::fprintf(stderr, "divuvod: %s\n", platform::shown_escaped(e.what()).c_str());
        return 1;
    }
}
