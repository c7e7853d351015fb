// SAVEPACK and RESTPACK: a screen rectangle packed into a character string and restored from it.
#pragma once

#include <vector>

#include "core/runtime.h"
#include "core/value.h"

namespace util {

// SAVEPACK(top, left, bottom, right): the packed image; any other arguments pack the whole screen.
core::Value savepack(core::Runtime& rt, const std::vector<core::Value>& args);
// RESTPACK(top, left, bottom, right, image): acts only on exactly four numbers and a string.
void restpack(core::Runtime& rt, const std::vector<core::Value>& args);

}  // namespace util
