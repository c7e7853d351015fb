// Counters and completion of DIVUVOD (lines 163 to 169): the counters reset, every "ZSLAST*"
// variable saved to the counters file, everything written synced to the disk, the record of the
// started run cleared, the tone, the completion line and the pause.
#include "run/completion.h"

#include "console/console.h"
#include "console/functions.h"
#include "console/tone.h"
#include "core/errors.h"
#include "core/value.h"
#include "platform/file_service.h"
#include "data/memory_file.h"
#include "run/run_mark.h"
#include "util/delay.h"

namespace run {

void save_counters_and_complete(core::Runtime& rt) {
    rt.memory.set_line(163);
    rt.memory.assign("ZSLASTCUS", core::Value::whole(0));
    rt.memory.set_line(164);
    rt.memory.assign("ZSLASTALL", core::Value::num(0, 13, 2));
    rt.memory.set_line(165);
    // Read from the clock at this step: a run that passes midnight writes the new day.
    rt.memory.assign("ZSLASTDAY", console::today(rt));
    rt.memory.set_line(166);
    if (data::save_memory_file(rt, core::Value::character("CP.DAT"), core::Value::character("ZSLAST*"),
                               core::Value::boolean(true))) {
        rt.record.counters_rewritten = true;
        const core::Value* last = rt.memory.find("ZSLASTINV");
        rt.record.first_invoice = last && last->is(core::Kind::Number) ? last->number + 1 : 0;
    }
    // Everything the run wrote reaches the disk before the completion line says it is done; a
    // write-back that fails is a write the disk could not take. Only then, with the counters
    // saved, is the record of the started run cleared: a run that went on past a failure stays
    // unfinished.
    const bool synced = rt.files.sync_all() == 0;
    const bool cleared = synced && rt.record.counters_rewritten && record_run_completed(rt) == 0;
    if (cleared) rt.record.changes_started = false;
    if (!synced || (rt.record.counters_rewritten && !cleared)) {
        core::ErrorReport report;
        report.kind = core::ErrorKind::DiskFull;
        rt.errors->report(report);
    }
    rt.memory.set_line(167);
    console::tone(rt, 1500, 3);
    rt.memory.set_line(168);
    rt.console->screen.show_at(21, 26, core::Value::character("*********  COMPLETE  *********"));
    rt.record.ending = core::Ending::Completed;
    rt.memory.set_line(169);
    util::delay(rt, {core::Value::whole(2)});
}

}  // namespace run
