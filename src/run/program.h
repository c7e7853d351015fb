// The program: the error set-up, DIVUVOD, and the quit that closes every table; the exit code.
#pragma once

#include "core/runtime.h"

namespace run {

// Runs the program on a runtime whose console, error reporting and work areas are wired in, and
// returns its exit code: 0 after every run, refusal or error that ends it.
int run_program(core::Runtime& rt);

}  // namespace run
