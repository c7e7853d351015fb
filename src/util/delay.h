// DELAY: holds the program still for a number of changes of the seconds of the time of day.
#pragma once

#include <vector>

#include "core/runtime.h"
#include "core/value.h"

namespace util {

// Called as a function with its arguments (the first is the number of seconds); returns 0.
core::Value delay(core::Runtime& rt, const std::vector<core::Value>& args);

}  // namespace util
