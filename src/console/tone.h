// TONE: the speaker sounded at a frequency for a number of ticks of the 18.2 Hz clock.
#pragma once

#include "core/runtime.h"

namespace console {

// Below 20 Hz (0 included) the speaker stays silent for as long; a duration of 0 or less lasts
// one tick. Nothing else runs meanwhile.
void tone(core::Runtime& rt, double frequency, double duration_ticks);

}  // namespace console
