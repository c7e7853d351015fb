// The operator of a benchmark's whole run: answers each read of the dialogue as it waits.
#pragma once

#include "core/runtime.h"
#include "platform/headless_terminal.h"

namespace bench {

// Types the answer to the dialogue read that waits at the current line: "y" to the confirmation
// (line 29), Enter to the second question (43), "1000" and Enter to the invoice number (56).
// Nothing during the closing pause or at any other line.
inline void answer_dialogue_read(const core::Runtime& rt, platform::HeadlessTerminal& terminal) {
    if (rt.memory.procedure() == "DELAY") return;
    switch (rt.memory.line()) {
        case 29: terminal.type('y'); break;
        case 43: terminal.type(13); break;
        case 56:
            terminal.type_text("1000");
            terminal.type(13);
            break;
        default: break;
    }
}

}  // namespace bench
