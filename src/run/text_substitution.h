// Text substitution: "&NAME" (and "&NAME.") inside a character value replaced by the value of the
// character memory variable NAME.
#pragma once

#include <string>
#include <string_view>

#include "core/memory.h"

namespace run {

std::string substitute(const core::Memory& memory, std::string_view text);

}  // namespace run
