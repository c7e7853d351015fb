// The command line of divuvod-check.
#include "check/command.h"

#include <sys/stat.h>

#include "check/plan.h"
#include "check/repair.h"
#include "check/report.h"
#include "check/shop_check.h"
#include "platform/files.h"

#ifndef DIVUVOD_VERSION
#define DIVUVOD_VERSION "0"
#endif

namespace check {

namespace {

constexpr const char* usage =
    "usage: divuvod-check [--repair] [--plan] [--json] [DIR]\n"
    "Checks, without changing anything, the tables, memo files, index files and memory-variable\n"
    "files of the shop in DIR (the current directory by default).\n"
    "  --repair   then rebuild every index file found damaged or missing, and nothing else\n"
    "  --plan     tell what a run of divuvod would do to each file instead (with --repair:\n"
    "             what the repair would rebuild)\n"
    "  --json     the report as JSON\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "Exit code: 0 all sound, 1 something wrong, 2 the check could not run.\n"
    "With --repair: 0 all sound afterwards, 1 damage remains, 2 the repair could not run.\n";

}  // namespace

int run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Progress& progress) {
    bool plan = false, json = false, repair = false;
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
        else if (arg == "--repair") repair = true;
        else if (arg == "--json") json = true;
        else if (dir.empty() && !arg.empty() && arg[0] != '-') dir = arg;
        else {
            err << "divuvod-check: unknown argument " << arg << "\n" << usage;
            return exit_could_not_run;
        }
    }
    if (dir.empty()) dir = ".";
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        err << "divuvod-check: " << dir << " is not a directory\n";
        if (!json) return exit_could_not_run;
        // A script asked for JSON: it gets the report that says the check could not run.
        const std::string why = dir + " is not a directory";
        if (plan && !repair) return report_plan(RunPlan{{}, why}, json, out);
        ShopFindings none;
        none.could_not_run = why;
        none.repair.made = repair && !plan;
        none.repair.planned = repair && plan;
        return report_check(none, json, out);
    }
    platform::FileSystem files(dir);
    if (plan && !repair) return report_plan(plan_run(files), json, out);
    ShopFindings shop = check_shop(files, progress);
    if (repair) repair_shop(files, files, shop, progress, plan);
    return report_check(shop, json, out);
}

}  // namespace check
