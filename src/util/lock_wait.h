// FILELOCK and RECLOCK: wait, with a message box, until the station holds the table lock or the
// lock of the current record.
#pragma once

#include <vector>

#include "core/runtime.h"
#include "core/value.h"

namespace util {

// args: the procedure's one parameter (anything, or none); when the caller passes a variable by
// reference, by_reference names it and it holds "Y" afterwards.
void filelock(core::Runtime& rt, const std::vector<core::Value>& args, const char* by_reference = nullptr);
void reclock(core::Runtime& rt, const std::vector<core::Value>& args, const char* by_reference = nullptr);

}  // namespace util
