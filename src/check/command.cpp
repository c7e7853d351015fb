// The command line of divuvod-check.
#include "check/command.h"

#include <exception>

#include "check/json_report.h"
#include "check/plan.h"
#include "check/report.h"
#include "check/shop_check.h"
#include "platform/files.h"

#ifndef DIVUVOD_VERSION
#define DIVUVOD_VERSION "0"
#endif

namespace check {

namespace {

constexpr const char* usage =
    "usage: divuvod-check [--plan] [--json] [DIR]\n"
    "Checks, without changing anything, the tables, memo files, index files and memory-variable\n"
    "files of the shop in DIR (the current directory by default).\n"
    "  --plan     tell what a run of divuvod would do to each file instead\n"
    "  --json     the report as JSON\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "Exit code: 0 all sound, 1 something wrong, 2 the check could not run.\n";

}  // namespace

int run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Progress& progress) {
    bool plan = false, json = false;
    // A script that asked for JSON gets JSON on every way out, a wrong argument included.
    for (const std::string& arg : args) {
        plan |= arg == "--plan";
        json |= arg == "--json";
    }
    std::string dir;
    for (const std::string& arg : args) {
        if (arg == "--help") {
            out << usage;
            return exit_sound;
        }
        if (arg == "--version") {
            out << "divuvod-check " DIVUVOD_VERSION "\n";
            return exit_sound;
        }
        if (arg == "--plan") plan = true;
        else if (arg == "--json") json = true;
        else if (dir.empty() && !arg.empty() && arg[0] != '-') dir = arg;
        else {
            err << "divuvod-check: unknown argument " << arg << "\n" << usage;
            if (json) write_failure_json(plan, std::string("unknown argument ").append(arg), exit_could_not_run, out);
            return exit_could_not_run;
        }
    }
    if (dir.empty()) dir = ".";
    if (const std::string why = shop_directory_problem(dir); !why.empty()) {
        err << "divuvod-check: " << why << "\n";
        if (json) write_failure_json(plan, why, exit_could_not_run, out);
        return exit_could_not_run;
    }
    platform::FileSystem files(dir);
    try {
        if (plan) return report_plan(plan_run(files), json, out);
        return report_check(check_shop(files, progress), json, out);
    } catch (const std::exception& e) {
        if (!json) throw;
        // Nothing of the report is written before the end, so the document stays whole.
        err << "divuvod-check: " << e.what() << "\n";
        write_failure_json(plan, e.what(), exit_could_not_run, out);
        return exit_could_not_run;
    }
}

}  // namespace check
