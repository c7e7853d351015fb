// DELAY: a pause measured only by watching the seconds of the time of day change (lines 184-194).
// T_DELAY is the parameter; LASTSEC, SECS and CNT are assigned undeclared, so a caller's visible
// variable of that name gets each value and keeps the last one, and otherwise they are private to
// the call. Between readings of the clock the pause blocks briefly on keyboard input, which joins
// the type-ahead untaken, so the processor stays free and typed keys wait for the next reader.
#include "util/delay.h"

#include "console/console.h"
#include "console/functions.h"

namespace util {

namespace {

// The longest the pause blocks between two readings of the clock.
constexpr int pass_ms = 10;

// INT(VAL(SUBSTR(TIME(), 7, 2))): the seconds of the time of day.
core::Value seconds_now(core::Runtime& rt) {
    const std::string seconds = console::part_of_text(console::time_of_day(rt), 7, 2);
    return console::whole_part(console::number_of_text(seconds).number);
}

// CNT < T_DELAY; only numbers compare. Anything else is the expression error.
bool still_counting(core::Runtime& rt, const core::Value& count, const core::Value& limit) {
    if (limit.is(core::Kind::Number)) return count.number < limit.number;
    core::ErrorReport r;
    r.kind = core::ErrorKind::ExpressionError;
    r.model = "_1 < _2";
    r.operands = {count, limit};
    rt.errors->report(r);  // ends the program; should it come back, the pause is given up
    return false;
}

}  // namespace

core::Value delay(core::Runtime& rt, const std::vector<core::Value>& args) {
    core::Memory& memory = rt.memory;
    core::ProcedureCall call(memory, "DELAY");
    memory.set_line(184);
    const core::Value limit = args.empty() ? core::Value::none() : args.front();
    memory.declare_private("T_DELAY", limit);

    memory.set_line(185);
    core::Value last_second = seconds_now(rt);
    memory.assign("LASTSEC", last_second);
    memory.set_line(186);
    core::Value count = core::Value::whole(0);
    memory.assign("CNT", count);

    for (;;) {
        memory.set_line(187);
        rt.interrupts->check_interrupt();
        if (!still_counting(rt, count, limit)) break;
        memory.set_line(188);
        const core::Value second = seconds_now(rt);
        memory.assign("SECS", second);
        memory.set_line(189);
        if (second.number != last_second.number) {
            memory.set_line(190);
            count = core::add_numbers(count, core::Value::whole(1));
            memory.assign("CNT", count);
            memory.set_line(191);
            last_second = second;
            memory.assign("LASTSEC", last_second);
        }
        rt.console->keyboard.wait_for_input(pass_ms);
    }
    memory.set_line(194);
    return core::Value::whole(0);
}

}  // namespace util
