// The program from the error set-up to the quit, with an earlier unfinished run noted first. The quit closes every work area that holds a
// table, from 1 to 255, and the program ends with exit code 0. An error while it closes shows
// nothing and starts a further quit, which goes on closing what is still open; from the fifth
// quit on the closing is skipped, so a table that cannot be closed cannot keep the program from
// ending. (Nothing runs after the closing that could start yet another quit.)
#include "run/program.h"

#include "core/errors.h"
#include "data/table_ops.h"
#include "data/work_areas.h"
#include "run/divuvod.h"
#include "run/run_mark.h"

namespace run {

namespace {

// The error reporting while the program quits: every error starts a further quit, silently.
class QuitErrors : public core::ErrorHandler {
public:
    bool report(const core::ErrorReport&) override { throw core::Quit{}; }
};

constexpr int last_quit_that_closes = 4;

void close_every_table(core::Runtime& rt) {
    for (int quits = 1; quits <= last_quit_that_closes; ++quits) {
        try {
            for (int n = 1; n <= data::WorkAreas::count; ++n)
                if (rt.areas->area(n)) data::close_area(rt, n);
            return;
        } catch (const core::Quit&) {
            // a further quit, which goes on closing what is still open
        }
    }
}

int quit(core::Runtime& rt) {
    static QuitErrors silent;  // holds no state
    core::ErrorHandler& program_errors = *rt.errors;
    rt.errors.wire(silent);
    close_every_table(rt);
    rt.errors.wire(program_errors);
    return 0;
}

}  // namespace

int run_program(core::Runtime& rt) {
    try {
        note_unfinished_run(rt);
        { core::ProcedureCall errorsys(rt.memory, "ERRORSYS"); }  // the error set-up: nothing to do
        divuvod(rt);
    } catch (const core::Quit& q) {
        // the program ends through the quit below, as when DIVUVOD returns; a run that had
        // completed or been refused keeps that ending
        if (rt.record.ending == core::Ending::Unfinished) {
            rt.record.ending = q.ending;
            rt.record.procedure = q.procedure;
            rt.record.line = q.line;
            rt.record.message = q.message;
        }
    } catch (...) {
        // An unforeseen failure still closes the tables first, so that an emptied table gets its
        // header and end byte; main then reports the failure.
        quit(rt);
        throw;
    }
    return quit(rt);
}

}  // namespace run
