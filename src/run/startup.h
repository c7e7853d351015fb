// The start-up of DIVUVOD: the settings file restored, today's date, the product variant, the
// colours and the heading screen on rows 1 to 3, the loop flag and the tone (lines 4 to 23).
#pragma once

#include "core/runtime.h"

namespace run {

// Runs inside the DIVUVOD call frame; each step sets its line number first.
void start_up(core::Runtime& rt);

}  // namespace run
