// The open error of a file that an operation cannot open or create: the DOS code of the failure
// kept in the error flags (the message line shows it), and the report with the operation's name
// and the file as formed, which the operator answers with retry or give up.
#pragma once

#include <string>

#include "core/runtime.h"
#include "platform/dos_codes.h"
#include "platform/file_service.h"

namespace data {

// A table whose open the operating system refuses with access denied (another holder has it, it
// is read-only) is passed over without a word: the error reporting gives the open error up.
inline bool open_passes_quietly(int dos_error) { return dos_error == platform::dos::access_denied; }

// True when the operator asks for the whole operation again. refusal: what refused the open, where
// the file service says; a name that leads outside the shop is kept in the run's record.
bool report_open_error(core::Runtime& rt, const char* operation, const std::string& formed, int dos_error,
                       platform::Refusal refusal = platform::Refusal::None);

}  // namespace data
