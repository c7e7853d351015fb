// The program's entry point: the real runtime on the current directory, the system clock, the
// terminal and the speaker; the program run; the terminal put back; the report of the run; the
// exit code returned.
// Without a terminal the program cannot start (exit code 1).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "console/console.h"
#include "core/runtime.h"
#include "data/work_areas.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ncurses_terminal.h"
#include "platform/system_speaker.h"
#include "run/program.h"
#include "run/run_report.h"

#ifndef DIVUVOD_VERSION
#define DIVUVOD_VERSION "0"
#endif

int main(int argc, char** argv) {
    // --help and --version are answered before anything is read or changed, the first of them
    // that is given; every other argument is ignored, as the run takes none, so a word beside
    // them never turns a request for help into a run.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs("usage: divuvod\nRun in a shop's directory, in a terminal of 80 x 25 or more: empties every table of\n"
                       "the system after two confirmations, rebuilds the index files and rewrites CP.DAT.\n"
                       "divuvod-check --plan shows beforehand what a run would do; see divuvod(1).\n",
                       stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("divuvod " DIVUVOD_VERSION "\n", stdout);
            return 0;
        }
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
        std::fprintf(stderr, "divuvod: %s\n", e.what());
        return 1;
    }
}
