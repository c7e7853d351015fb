// The PC speaker stand-in: sounds a tone of a frequency for a number of ticks of the 18.2 Hz clock.
#pragma once

namespace platform {

class Speaker {
public:
    virtual ~Speaker() = default;
    // Lasts its ticks (at least one); below 20 Hz it stays silent for as long.
    virtual void tone(int frequency, int ticks) = 0;
};

}  // namespace platform
