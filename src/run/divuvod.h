// DIVUVOD, the main procedure: start-up and heading, confirmation dialogue, re-initialisation
// sequence, counters and completion.
#pragma once

#include "core/runtime.h"

namespace run {

void divuvod(core::Runtime& rt);

}  // namespace run
