// The start-up of DIVUVOD and its heading screen:
//
//   row 1  col 0   "Time: " and the time of day when the row was written   colour of zs_color1
//          col 27  "Qordex SYSTEM INITIALIZING"                            colour of zs_color2
//          col 72  MMDATE as mm/dd/yy                                      colour of zs_color1
//   row 2  col 0   ZS_HEADING as it is (a longer one is overwritten from column 74)
//          col 74  character 16 and the first three letters of MMDATE's day name
//   row 3  col 0   80 times character 0xC4
#include "run/startup.h"

#include <string>

#include "console/console.h"
#include "console/functions.h"
#include "console/tone.h"
#include "core/errors.h"
#include "data/memory_file.h"
#include "run/text_substitution.h"

namespace run {

namespace {

// The value of a memory variable the procedure reads; a missing one is an undefined identifier,
// which ends the program.
core::Value read_variable(core::Runtime& rt, const char* name) {
    if (const core::Value* v = rt.memory.find(name)) return *v;
    core::ErrorReport report;
    report.kind = core::ErrorKind::UndefinedIdentifier;
    report.operands = {core::Value::character(name)};
    rt.errors->report(report);
    return core::Value::none();
}

void set_colour_from(core::Runtime& rt, const char* reference) {
    rt.console->screen.set_colour(substitute(rt.memory, reference));
}

}  // namespace

void start_up(core::Runtime& rt) {
    core::Memory& memory = rt.memory;
    console::Screen& screen = rt.console->screen;

    memory.set_line(4);
    data::restore_memory_file_replacing(rt, core::Value::character("S-DEFINE.DAT"));

    memory.set_line(5);
    memory.assign("MMDATE", console::today(rt));

    memory.set_line(6);
    const bool qor = console::file_exists(rt, "QOR.EXE");
    const bool qor254 = console::file_exists(rt, "QOR254.EXE");
    memory.set_line(qor || qor254 ? 7 : 9);
    memory.assign("QOR", core::Value::boolean(qor || qor254));

    memory.set_line(11);
    set_colour_from(rt, "&zs_color1");
    memory.set_line(12);
    rt.console->clear_screen();
    memory.set_line(13);
    screen.show_at(1, 0, core::Value::character("Time: " + console::time_of_day(rt)));
    memory.set_line(14);
    set_colour_from(rt, "&zs_color2");
    memory.set_line(15);
    screen.show_at(1, 27, core::Value::character("Qordex SYSTEM INITIALIZING"));
    memory.set_line(16);
    set_colour_from(rt, "&zs_color1");
    memory.set_line(17);
    screen.show_at(1, 72, read_variable(rt, "MMDATE"));
    memory.set_line(18);
    screen.show_at(2, 0, read_variable(rt, "ZS_HEADING"));
    memory.set_line(19);
    const std::string day = console::day_name(read_variable(rt, "MMDATE"));
    screen.show_at(2, 74, core::Value::character(console::character_of_code(16) +
                                                 console::part_of_text(day, 1, 3)));
    memory.set_line(20);
    screen.show_at(3, 0, core::Value::character(console::repetition("\xC4", console::Screen::cols)));

    memory.set_line(22);
    memory.assign("X_GO", core::Value::boolean(true));
    memory.set_line(23);
    console::tone(rt, 1500, 3);
}

}  // namespace run
