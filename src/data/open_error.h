// The open error of a file that an operation cannot open or create: the DOS code of the failure
// kept in the error flags (the message line shows it), and the report with the operation's name
// and the file as formed, which the operator answers with retry or give up.
#pragma once

#include <string>

#include "core/runtime.h"

namespace data {

// True when the operator asks for the whole operation again.
bool report_open_error(core::Runtime& rt, const char* operation, const std::string& formed, int dos_error);

}  // namespace data
