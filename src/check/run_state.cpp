// What a shop says of runs as a whole.
#include "check/run_state.h"

#include "run/shop_lock.h"

namespace check {

const char* RunState::id() const {
    if (!in_progress.empty()) return "in_progress";
    if (unfinished()) return "unfinished";
    if (wrong()) return "written_elsewhere";
    return "none";
}

std::vector<std::string> RunState::lines() const {
    if (!in_progress.empty()) return {in_progress};
    if (unfinished()) return {run::unfinished_line(*mark)};
    std::vector<std::string> lines;
    if (mark)
        for (const std::string& file : mark->written_elsewhere)
            lines.push_back("the last run, " + run::started_phrase(*mark) + ", completed, but " +
                            run::written_elsewhere_line(file) + ": check it, or run divuvod again");
    return lines;
}

RunState look_at_runs(platform::FileService& files, platform::Clock& clock, bool locked_here) {
    RunState state;
    if (!locked_here) state.in_progress = run::shop_held_by(files, clock);
    if (state.in_progress.empty()) state.mark = run::read_run_mark(files);
    return state;
}

}  // namespace check
