// A read of a table, memo or index file that failed (an I/O error, anything but the end of the
// file) is never taken as data: it ends the program with the fatal line
// "read error NAME (code)", the file as formed and the DOS code of the failure.
#pragma once

#include <string>

#include "core/runtime.h"

namespace data {

[[noreturn]] void read_failed(core::Runtime& rt, const std::string& formed_name, int dos_error);

}  // namespace data
