// The operator's side of the dialogue on a real terminal.
#include "support/pty_dialogue.h"

#include <gtest/gtest.h>

namespace testsupport {

void answer_up_to_the_invoice_number(PtyScreen& pty) {
    ASSERT_TRUE(pty.wait_for_text(7, "Please CONFIRM ... [ ]")) << pty.dump();
    pty.send("y");
    ASSERT_TRUE(pty.wait_for_text(8, "- Press Any Key To Begin, <Q> to Quit - [ ]")) << pty.dump();
    pty.send("\r");
    ASSERT_TRUE(pty.wait_for_text(6, "The beginning Invoice Number is .. [")) << pty.dump();
}

}  // namespace testsupport
