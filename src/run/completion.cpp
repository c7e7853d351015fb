// Counters and completion of DIVUVOD (lines 163 to 169): the counters reset, every "ZSLAST*"
// variable saved to the counters file, the tone, the completion line and the pause.
#include "run/completion.h"

#include "console/console.h"
#include "console/functions.h"
#include "console/tone.h"
#include "core/value.h"
#include "data/memory_file.h"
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
    data::save_memory_file(rt, core::Value::character("CP.DAT"), core::Value::character("ZSLAST*"),
                           core::Value::boolean(true));
    rt.memory.set_line(167);
    console::tone(rt, 1500, 3);
    rt.memory.set_line(168);
    rt.console->screen.show_at(21, 26, core::Value::character("*********  COMPLETE  *********"));
    rt.memory.set_line(169);
    util::delay(rt, {core::Value::whole(2)});
}

}  // namespace run
