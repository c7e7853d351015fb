// The confirmation dialogue of DIVUVOD. Its screen, all in the standard colour of zs_color1:
//
//   row 6  col 18  "This Process will ERASE ALL DATA in file ..."
//   row 7  col 18  "Please CONFIRM ... [ ]"                        X_SECURE at col 38, picture "!"
//   row 6  col 12  "BE SURE to Make a Back-Up Copy Before Processing ... !!"   (after "Y")
//   row 8  col 18  "- Press Any Key To Begin, <Q> to Quit - [ ]"   A_ANS at col 59, picture "!"
//   row 6  col 19  "The beginning Invoice Number is .. [      ]"   ZSLASTINV at col 55, "999999"
//
// Nothing is read from or written to a file before the second answer; the counters file is
// then only read.
#include "run/dialogue.h"

#include "console/console.h"
#include "console/tone.h"
#include "data/memory_file.h"

namespace run {

namespace {

// An entry field on its own: made, read and discarded, one numbered step each.
void read_one_field(core::Runtime& rt, int first_line, int row, int col, const char* variable,
                    const char* picture) {
    console::EntryFields& fields = rt.console->fields;
    rt.memory.set_line(first_line);
    fields.add(row, col, variable, picture);
    rt.memory.set_line(first_line + 1);
    fields.read();
    rt.memory.set_line(first_line + 2);
    fields.discard();
}

bool holds_text(const core::Runtime& rt, const char* variable, const char* text) {
    const core::Value* v = rt.memory.find(variable);
    return v && v->is(core::Kind::Character) && v->text == text;
}

void text_at(core::Runtime& rt, int line, int row, int col, const char* text) {
    rt.memory.set_line(line);
    rt.console->screen.show_at(row, col, core::Value::character(text));
}

}  // namespace

bool confirm_and_read_invoice_number(core::Runtime& rt) {
    core::Memory& memory = rt.memory;
    console::Screen& screen = rt.console->screen;

    memory.set_line(25);
    memory.assign("X_SECURE", core::Value::character(" "));
    text_at(rt, 26, 6, 18, "This Process will ERASE ALL DATA in file ...");
    text_at(rt, 27, 7, 18, "Please CONFIRM ... [ ]");
    read_one_field(rt, 28, 7, 38, "X_SECURE", "!");
    memory.set_line(31);
    if (!holds_text(rt, "X_SECURE", "Y")) {
        rt.record.ending = core::Ending::RefusedConfirmation;
        memory.set_line(34);
        rt.console->clear_screen();
        memory.set_line(35);
        return false;
    }

    text_at(rt, 37, 6, 12, "BE SURE to Make a Back-Up Copy Before Processing ... !!");
    memory.set_line(38);
    screen.clear_row_rest(7, 0);
    memory.set_line(39);
    memory.assign("A_ANS", core::Value::character(" "));
    text_at(rt, 40, 8, 18, "- Press Any Key To Begin, <Q> to Quit - [ ]");
    memory.set_line(41);
    console::tone(rt, 1500, 3);
    read_one_field(rt, 42, 8, 59, "A_ANS", "!");
    memory.set_line(45);
    if (holds_text(rt, "A_ANS", "Q")) {
        rt.record.ending = core::Ending::RefusedToBegin;
        memory.set_line(47);
        rt.console->clear_screen();
        memory.set_line(48);
        return false;
    }

    memory.set_line(50);
    data::restore_memory_file(rt, core::Value::character("CP.DAT"));
    memory.set_line(51);
    memory.assign("ZSLASTINV", core::Value::whole(0));
    memory.set_line(52);
    screen.clear_row_rest(6, 0);
    text_at(rt, 53, 6, 19, "The beginning Invoice Number is .. [      ]");
    memory.set_line(54);
    screen.clear_row_rest(8, 0);
    read_one_field(rt, 55, 6, 55, "ZSLASTINV", "999999");
    memory.set_line(58);
    memory.assign("ZSLASTINV", core::subtract_numbers(*memory.find("ZSLASTINV"), core::Value::whole(1)));
    memory.set_line(59);
    screen.clear_to_end(6, 0);
    return true;
}

}  // namespace run
