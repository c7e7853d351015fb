// FILELOCK and RECLOCK: wait, with a message box, until the station holds the table lock or the
// lock of the current record.
#pragma once

#include <vector>

#include "core/memory.h"
#include "core/runtime.h"

namespace util {

// args: the procedure's one parameter (anything, or none; further ones are dropped). A variable
// the caller passes by reference is YN for the whole call: it holds "Y" from the start of the
// wait on, also when the program is ended during the wait.
void filelock(core::Runtime& rt, const std::vector<core::Argument>& args);
void reclock(core::Runtime& rt, const std::vector<core::Argument>& args);

}  // namespace util
