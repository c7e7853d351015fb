// The peak memory of the benchmark process: the VmHWM of /proc/self/status, which writing "5" to
// /proc/self/clear_refs resets to the memory in use, so that a phase's own peak can be read.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// The number a line of /proc/self/status gives after its name ("VmHWM:"); 0 when unreadable.
inline long status_number(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + name.size());
    return 0;
}

// The peak in KiB; 0 when unreadable.
inline long high_water_kib() { return status_number("VmHWM:"); }

// False where the peak cannot be reset.
inline bool reset_high_water() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return static_cast<bool>(clear);
}

}  // namespace bench
