// The line of a check or plan report that belongs to a file: the one that begins with its name.
#pragma once

#include <sstream>
#include <string>

namespace checktest {

inline std::string line_of(const std::string& report, const std::string& file) {
    std::istringstream in(report);
    for (std::string l; std::getline(in, l);)
        if (l.compare(0, file.size() + 1, file + " ") == 0) return l;
    return "";
}

}  // namespace checktest
