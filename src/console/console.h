// The console services as one object: screen, keyboard, error reporting and entry fields, each
// given the pieces it works with. Whoever assembles the program wires them into its runtime.
#pragma once

#include "console/entry_fields.h"
#include "console/error_system.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "core/runtime.h"

namespace console {

class Console {
public:
    explicit Console(core::Runtime& rt)
        : screen(rt.terminal),
          keyboard(screen, rt.terminal, rt.clock, rt.memory),
          errors(screen, keyboard, rt.memory, rt.error_flags),
          fields(screen, keyboard, errors, rt.memory, rt.clock) {}

    // The clear-screen step of a procedure: interrupt-key check, discard the entry fields, clear.
    void clear_screen() {
        keyboard.check_interrupt();
        fields.discard();
        screen.clear_all();
    }

    Screen screen;
    Keyboard keyboard;
    ErrorSystem errors;
    EntryFields fields;
};

// Wires a console into the runtime of the program being assembled: the console of the procedures,
// its keyboard as the interrupt-key check, its error reporting as the runtime's.
inline void wire(core::Runtime& rt, Console& console) {
    rt.console.wire(console);
    rt.interrupts.wire(console.keyboard);
    rt.errors.wire(console.errors);
}

}  // namespace console
