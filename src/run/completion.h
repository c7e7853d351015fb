// Counters and completion of DIVUVOD: the counters reset and saved to "CP.DAT", the tone, the
// completion line and the pause (lines 163 to 169).
#pragma once

#include "core/runtime.h"

namespace run {

void save_counters_and_complete(core::Runtime& rt);

}  // namespace run
