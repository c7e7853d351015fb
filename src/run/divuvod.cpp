// DIVUVOD, the main procedure: the start-up and heading, then the dialogue loop, whose body runs
// once: the confirmation dialogue, the record that the run has started changing the shop, the
// re-initialisation sequence, the counters and completion.
// Each step sets its line number before it runs; the loop head keeps the line of the step
// before it (24 on entry, 172 on the way back).
#include "run/divuvod.h"

#include <new>

#include "console/console.h"
#include "core/errors.h"
#include "run/completion.h"
#include "run/dialogue.h"
#include "run/run_mark.h"
#include "run/sequence.h"
#include "run/startup.h"

namespace run {

namespace {

// The head of each pass of the dialogue loop: the interrupt-key check, then the test of X_GO.
bool loop_goes_on(core::Runtime& rt) {
    rt.interrupts->check_interrupt();
    const core::Value* go = rt.memory.find("X_GO");
    return go && go->is(core::Kind::Logical) && go->logical;
}

// The procedure's statements, lines 4 to 175.
void steps(core::Runtime& rt) {
    start_up(rt);

    rt.memory.set_line(24);
    while (loop_goes_on(rt)) {
        if (!confirm_and_read_invoice_number(rt)) return;
        if (!record_run_started(rt)) return;
        reinitialise_tables(rt);
        save_counters_and_complete(rt);
        rt.memory.set_line(170);
        rt.memory.assign("X_GO", core::Value::boolean(false));
        rt.memory.set_line(171);  // end of the branch
        rt.memory.set_line(172);  // end of the loop
    }
    rt.memory.set_line(174);
    rt.console->clear_screen();
    rt.memory.set_line(175);
}

}  // namespace

void divuvod(core::Runtime& rt) {
    core::ProcedureCall call(rt.memory, "DIVUVOD");
    try {
        steps(rt);
    } catch (const std::bad_alloc&) {
        // Memory exhausted in any step (an index build over a very large table, say): the fatal
        // line "out of memory" at the step's line, then the quit, which closes the tables. Caught
        // here, while the procedure's frame still names the line.
        core::ErrorReport report;
        report.kind = core::ErrorKind::OutOfMemory;
        rt.errors->report(report);
    }
}

}  // namespace run
