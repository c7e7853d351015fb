// divuvod-check: the read-only checker of a shop's files, and the plan of a run.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "check/command.h"
#include "check/progress.h"

int main(int argc, char** argv) {
    try {
        check::Progress progress(stderr);
        return check::run_command(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr, progress);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "divuvod-check: %s\n", e.what());
        return 2;
    }
}
