// What a shop says of runs as a whole, beside its files: a run of divuvod or a repair working on
// it now (the shop lock is held: its files are in the middle of a change, and a check that opened
// them could make the run pass a table over, so nothing is opened), a run that started and did not
// complete (its record stands, whatever the files look like one by one; a leftover DIVUVOD.$$$ is
// part of it), or the files that another program may have written while the last run held them.
// Each is wrong: the check and the plan exit 1.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_service.h"
#include "run/run_mark.h"

namespace check {

struct RunState {
    std::string in_progress;            // the line that names the holder of the shop lock
    std::optional<run::RunMark> mark;   // the record of a started run, where one stands

    bool unfinished() const { return mark && !mark->completed; }
    bool wrong() const { return !in_progress.empty() || unfinished() || (mark && !mark->written_elsewhere.empty()); }
    // "none", "in_progress", "unfinished" or "written_elsewhere", for the JSON documents.
    const char* id() const;
    // What the report says, one line each.
    std::vector<std::string> lines() const;
};

// The shop's state as it stands now. locked_here: this process holds the shop lock itself (a
// repair), which then names no other run. A record of a started run that the run itself refuses
// to open (run_file_refused) names no unfinished run: no run can finish while it stands.
RunState look_at_runs(platform::FileService& files, platform::Clock& clock, bool locked_here = false);

// One of the run's own files under whose name stands what the run refuses to open (a link that
// leads outside the shop, a FIFO, a file with a second name), which a run neither follows nor
// takes for its own: the shop's lock (DIVUVOD.LCK), at which every run and every repair is
// refused at its start, or the record of a started run (DIVUVOD.RUN), at which the run stops as
// it records its start. Either is to be removed.
struct RunFileRefused {
    std::string file;     // as formed
    std::string problem;  // what stands there: "a link that leads outside the shop"
    int line = 0;         // the run's line where it meets it; 0 at its start, before any line
    std::string message;  // what the run shows there
    // What the problem does to a run, and what to do: "every run and every repair is refused at
    // its start until it is removed ...", "the run stops at line 59 as it records its start,
    // showing "..."; remove it".
    std::string effect() const;
};
std::vector<RunFileRefused> run_files_refused(platform::FileService& files);

}  // namespace check
