// The peak memory of the benchmark process: the VmHWM of /proc/self/status, which writing "5" to
// /proc/self/clear_refs resets to the memory in use, so that a phase's own peak can be read.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// The peak in KiB; 0 when unreadable.
inline long high_water_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// False where the peak cannot be reset.
inline bool reset_high_water() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return static_cast<bool>(clear);
}

}  // namespace bench
