// The record that a run has started changing a shop: the file DIVUVOD.RUN in the shop directory (a
// name the main application never uses), made before the run's first change and brought to the
// disk with its directory entry, and removed only once everything the run wrote, the counters file
// included, is synced. While it stands the shop holds an unfinished run, however its files look
// one by one; a file of that name whose text cannot be read counts as such a record too. A run
// that completed while another program may have written to a file it held (its lease was broken)
// leaves the record instead with state=completed and those files' names, until a later run.
//
// Its text: the holder's lines (holder.h) of the run that started, then "state=started" or
// "state=completed", and one "written_elsewhere=NAME" line for each such file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "platform/file_service.h"
#include "run/holder.h"

namespace run {

inline constexpr const char* run_mark_file = "DIVUVOD.RUN";

struct RunMark {
    Holder started;          // who started the run and when, as far as the record says
    bool completed = false;  // the run completed; only the names below are kept
    std::vector<std::string> written_elsewhere;
};

// The record that stands in the shop, when one does: a regular file with one name under its name.
std::optional<RunMark> read_run_mark(platform::FileService& files);

// Who started the run when, as far as the record says: "2026-12-22 10:30:15 by clerk (process
// 4242)", "by clerk", "2026-12-22 10:30:15 (process 4242)", "by process 4242"; "when and by whom is
// not recorded" when it says none of these.
std::string started_words(const RunMark& mark);
// The same as a sentence says it: "started at 2026-12-22 10:30:15 by clerk (process 4242)",
// "started by process 4242", "started (when and by whom is not recorded)".
std::string started_phrase(const RunMark& mark);
// "a run started at 2026-12-22 10:30:15 by clerk (process 4242) did not complete: run divuvod
// again to finish it"
std::string unfinished_line(const RunMark& mark);
// "another program may have written to SALENOTE.NDX while the run held it"
std::string written_elsewhere_line(const std::string& file);

// At the program's start: an earlier run's record that stands unfinished goes into the run's
// record (who started it when, in the words above), for its report; a record that says nothing
// of it, or cannot be read, names an interrupted run too, as the check names it.
void note_unfinished_run(core::Runtime& rt);
// Before the run's first change: the record made and synced with its directory (an earlier
// unfinished run's record is replaced). A failure is the
// open error of the record, which the operator may retry; false when it is given up, and then no
// record is left.
bool record_run_started(core::Runtime& rt);
// Once everything the run wrote is synced: the record removed (or kept with the names of the files
// another program may have written), and the directory synced. 0 or a DOS code.
int record_run_completed(core::Runtime& rt);

}  // namespace run
