// The command line of divuvod-check: [DIR] (the current directory by default), --plan, --json,
// -h/--help, --version, and -- to end the options; the check or the plan of that directory, its
// report on out, and the exit code. A usage mistake is one line on err with exit code 2.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "check/progress.h"

namespace check {

int run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Progress& progress);

}  // namespace check
