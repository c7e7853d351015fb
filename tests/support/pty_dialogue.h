// The operator's side of the dialogue on a real terminal: the answers that lead the program in
// a pseudo-terminal from its first question to the invoice number (gtest assertions on the way).
#pragma once

#include "support/pty_screen.h"

namespace testsupport {

// Confirms with "y", begins with Enter, and waits until the invoice number's field is shown.
void answer_up_to_the_invoice_number(PtyScreen& pty);

}  // namespace testsupport
