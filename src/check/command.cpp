// The command line of divuvod-check.
#include "check/command.h"

#include <exception>
#include <optional>

#include "check/json_report.h"
#include "check/plan.h"
#include "check/repair.h"
#include "check/report.h"
#include "check/shop_check.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/shown_escaped.h"
#include "run/shop_lock.h"

#ifndef DIVUVOD_VERSION
// Used when the build defines no version. It has to be a string literal, since the --version line
// joins it to the literals on either side.
#define DIVUVOD_VERSION "0"
#endif

namespace check {

namespace {

constexpr const char* usage =
    "usage: divuvod-check [--repair] [--plan] [--json] [--] [DIR]\n"
    "Checks, without changing anything unless --repair is given, the tables, memo\n"
    "files, index files and memory-variable files of the shop in DIR (the current\n"
    "directory by default).\n"
    "  --repair       then rebuild every index file found damaged or missing, and\n"
    "                 nothing else\n"
    "  --plan         tell what a run of divuvod would do to each file instead\n"
    "                 (with --repair: what the repair would rebuild)\n"
    "  --json         the report as JSON\n"
    "  -h, --help     this text\n"
    "  --version      the version\n"
    "  --             the end of the options: what follows is the directory\n"
    "Exit code: 0 all sound, 1 something wrong, 2 the check could not run;\n"
    "with --repair: 0 all sound afterwards, 1 damage remains, 2 the repair could\n"
    "not run.\n";

// A line on err: a word typed, a directory's name or a file's may hold any byte, shown escaped.
void tell(std::ostream& err, const std::string& what) { err << "divuvod-check: " << platform::shown_escaped(what) << "\n"; }

// A usage mistake: one line that names it and points at the help; the mistake, for the JSON
// document.
std::string usage_mistake(std::ostream& err, const std::string& what) {
    tell(err, what + " (see --help)");
    return what;
}

// A repair is made neither beside a run or another repair nor while a run is unfinished (the run
// that finishes it builds every index file afresh): then the shop's repair says why, and nothing
// is repaired or, with plan_only, would be. False when the repair may go on.
bool decline_repair(ShopFindings& shop, bool plan_only) {
    if (!shop.run.in_progress.empty()) shop.repair.refused = "the shop is not free";
    else if (shop.run.unfinished()) shop.repair.refused = "run divuvod again to finish the unfinished run";
    else return false;
    shop.repair.planned = plan_only;
    return true;
}

}  // namespace

int run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Progress& progress) {
    bool plan = false, json = false, repair = false, options_ended = false;
    // A script that asked for JSON gets JSON on every way out, a usage mistake included.
    for (const std::string& arg : args) {
        if (arg == "--") break;
        plan |= arg == "--plan";
        json |= arg == "--json";
        repair |= arg == "--repair";
    }
    const auto could_not_run = [&](const std::string& why) {
        if (json) write_failure_json(plan && !repair, why, exit_could_not_run, out);
        return exit_could_not_run;
    };
    std::optional<std::string> named_dir;
    for (const std::string& arg : args) {
        const bool option = !options_ended && arg.size() > 1 && arg[0] == '-';
        if (option) {
            if (arg == "--help" || arg == "-h") {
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
            else if (arg == "--") options_ended = true;
            else return could_not_run(usage_mistake(err, "unknown option " + arg));
        } else if (!named_dir) {
            named_dir = arg;
        } else {
            return could_not_run(usage_mistake(err, "one directory at most, and " + arg + " is a second"));
        }
    }
    const std::string dir = named_dir.value_or(".");
    if (const std::string why = shop_directory_problem(dir); !why.empty()) {
        tell(err, why);
        return could_not_run(why);
    }
    platform::FileSystem files(dir);
    try {
        if (plan && !repair) return report_plan(plan_run(files), json, out);
        // A repair takes the shop as a run does, for all of its work: never beside a run or another
        // repair.
        std::optional<run::ShopLock> lock;
        std::string cannot_lock;  // why the lock cannot be taken at all, though nobody holds it
        if (repair && !plan) {
            platform::SystemClock clock;
            lock.emplace(files, run::this_process("divuvod-check --repair", clock), clock);
            if (!lock->held() && lock->taken_elsewhere()) {
                ShopFindings refused;
                refused.run.in_progress = lock->refusal();
                decline_repair(refused, false);
                return report_check(refused, json, out);
            }
            // Nobody holds the shop, so that the check may look at it, and nothing is repaired.
            if (!lock->held()) {
                cannot_lock = lock->refusal();
                lock.reset();
            }
        }
        ShopFindings shop = check_shop(files, progress, lock.has_value());
        // A repair whose lock cannot be taken at all repairs nothing, saying why; the plan of a
        // repair declines as the repair does, for the same reasons.
        if (repair && !cannot_lock.empty()) shop.repair.refused = cannot_lock;
        else if (repair && !decline_repair(shop, plan)) repair_shop(files, files, shop, progress, plan);
        return report_check(shop, json, out);
    } catch (const std::exception& e) {
        if (!json) throw;
        // Nothing of the report is written before the end, so the document stays whole.
        tell(err, e.what());
        return could_not_run(e.what());
    }
}

}  // namespace check
