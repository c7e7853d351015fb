// The messages of the run as the plan and the check quote them: the very line the run shows at
// an open error, "Proc DIVUVOD line 166, open error CP.DAT (5)".
#pragma once

#include <string>

namespace check {

// The run's line as it makes the record of its start, the last of its dialogue.
inline constexpr int run_record_line = 59;

// The message line of the run's open error of the file (as formed) in the operation ("USE",
// "SAVE", ...) at that line of DIVUVOD.
std::string open_error_message(int line, const char* operation, const std::string& formed, int dos_error);

}  // namespace check
