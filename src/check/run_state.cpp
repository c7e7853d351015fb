// What a shop says of runs as a whole.
#include "check/run_state.h"

#include "check/run_message.h"
#include "platform/entry_words.h"
#include "run/shop_lock.h"

namespace check {

// The order of the tests matters: wrong() is also true for the first two states, so at the third
// test only files written elsewhere can make it true.
const char* RunState::id() const {
    if (!in_progress.empty()) return "in_progress";
    if (unfinished()) return "unfinished";
    if (wrong()) return "written_elsewhere";
    return "none";
}

std::vector<std::string> RunState::lines() const {
    if (!in_progress.empty()) return {in_progress};
    // unfinished() is true only when mark is set, so the record can be dereferenced here.
    if (unfinished()) return {run::unfinished_line(*mark)};
    std::vector<std::string> lines;
    if (mark)
        for (const std::string& file : mark->written_elsewhere)
            lines.push_back("the last run, " + run::started_phrase(*mark) + ", completed, but " +
                            run::written_elsewhere_line(file) + ": check it, or run divuvod again");
    // Empty when no record stands, or when a completed one lists no files, the state that id()
    // calls "none".
    return lines;
}

RunState look_at_runs(platform::FileService& files, platform::Clock& clock, bool locked_here) {
    RunState state;
    if (!locked_here) state.in_progress = run::shop_held_by(files, clock);
    // With a holder named, the record is not read and mark stays unset, so unfinished() is false
    // while another run works.
    if (state.in_progress.empty()) state.mark = run::read_run_mark(files);
    return state;
}

std::string RunFileRefused::effect() const {
    if (line == 0) return "every run and every repair is refused at its start until it is removed (a run makes it afresh)";
    return "the run stops at line " + std::to_string(line) + " as it records its start, showing \"" + message +
           "\"; remove it";
}

std::vector<RunFileRefused> run_files_refused(platform::FileService& files) {
    std::vector<RunFileRefused> refused;
    // The run's opens of these files fail with the codes of these ones.
    if (std::string problem = platform::unusable_entry(files.presence(run::shop_lock_file)); !problem.empty()) {
        // The presence gives the words for the problem; this open is made for its DOS code, which
        // the quoted message needs.
        const platform::OpenResult opened = files.open(run::shop_lock_file, platform::Access::Read, platform::Share::DenyNone);
        refused.push_back({run::shop_lock_file, std::move(problem), 0,
                           "divuvod: " + run::lock_file_refusal(files, opened.dos_error)});
    }
    if (std::string problem = platform::unusable_entry(files.presence(run::run_mark_file)); !problem.empty()) {
        const platform::OpenResult opened = files.open(run::run_mark_file, platform::Access::Read, platform::Share::DenyNone);
        // The message quotes "SAVE" although the open above only reads, because the run meets this
        // file when writing its record.
        refused.push_back({run::run_mark_file, std::move(problem), run_record_line,
                           open_error_message(run_record_line, "SAVE", run::run_mark_file, opened.dos_error)});
    }
    return refused;
}

}  // namespace check
