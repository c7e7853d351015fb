// The operator's side of the dialogue on a real terminal.
#include "support/pty_dialogue.h"

#include <gtest/gtest.h>

namespace testsupport {

void answer_up_to_the_invoice_number(PtyScreen& pty) {
    ASSERT_TRUE(pty.wait_for_text(7, "Please CONFIRM ... [ ]")) << pty.dump();
    pty.send("y");
    ASSERT_TRUE(pty.wait_for_text(8, "- Press Any Key To Begin, <Q> to Quit - [ ]")) << pty.dump();
    pty.send("\r");
    // The field is drawn (it starts at 0) once the read is about to begin.
    ASSERT_TRUE(pty.wait_for_text(6, "The beginning Invoice Number is .. [     0]")) << pty.dump();
}

}  // namespace testsupport
