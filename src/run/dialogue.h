// The confirmation dialogue of DIVUVOD: the operator confirms with "Y", then begins with any
// key but "Q"; the counters file is restored additively and the starting invoice number read
// into ZSLASTINV, stored less one (lines 25 to 59).
#pragma once

#include "core/runtime.h"

namespace run {

// Runs inside the DIVUVOD call frame. Returns false when the operator refused at either
// question: the screen is then blank, and the procedure is to be left.
bool confirm_and_read_invoice_number(core::Runtime& rt);

}  // namespace run
