// The console services as one object: screen, keyboard and entry fields.
#pragma once

#include "console/entry_fields.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "core/runtime.h"

namespace console {

class Console {
public:
    explicit Console(core::Runtime& rt)
        : screen(rt.terminal), keyboard(rt), fields(rt) {
        rt.console = this;
        rt.interrupts = &keyboard;
    }

    // The clear-screen step of a procedure: interrupt-key check, discard the entry fields, clear.
    void clear_screen() {
        keyboard.check_interrupt();
        fields.discard();
        screen.clear_all();
    }

    Screen screen;
    Keyboard keyboard;
    EntryFields fields;
};

}  // namespace console
