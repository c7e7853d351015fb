// Error reports and the seam through which every failing operation reaches the error reporting.
#pragma once

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/run_record.h"
#include "core/value.h"
#include "platform/file_service.h"

namespace core {

enum class ErrorKind {
    OpenError,            // "open error"
    UndefinedIdentifier,  // "undefined identifier"
    TypeMismatch,         // "type mismatch"
    ExpressionError,      // "expression error"
    ExclusiveRequired,    // "exclusive required"
    IndexCorrupted,       // "index file corrupted"
    ZeroLengthKey,        // "zero length index key"
    OutOfMemory,          // "out of memory"
    InternalError,        // "internal error " and a number right-aligned in two positions
    DiskFull,             // "disk full"
    ReadError,            // "read error", the file name and the DOS code: a read that failed
    MultipleErrors,       // "multiple errors": an error raised inside an error procedure
};

struct ErrorReport {
    ErrorKind kind = ErrorKind::InternalError;
    std::string model;            // failing operation: "USE", "RESTORE", "SAVE", "INDEX ON", ...
    std::vector<Value> operands;  // _1, _2, _3
    bool in_index_key = false;    // raised while an index key was worked out
    bool by_command = false;      // type mismatch / expression error of a command (MISC_ERROR)
    int internal_code = 0;        // for InternalError
    int dos_error = 0;            // for ReadError: the DOS code of the failed read (_1 the file)
};

// The error text (INFO): "open error", "internal error 16", "undefined identifier (in index key)",
// "read error SALENOTE.DBF (31)".
std::string error_text(const ErrorReport& report);

// The DOS error code of the last failed opening or creation (with what refused it, for the run's
// record), and the network-error flag.
struct ErrorFlags {
    bool network_error = false;
    int dos_error = 0;
    platform::Refusal refusal = platform::Refusal::None;
};

// Implemented by the console's error reporting. Returns true when the failed operation is to be
// carried out again from its start, false when it is given up; every other outcome ends the
// program by throwing Quit.
class ErrorHandler {
public:
    virtual ~ErrorHandler() = default;
    virtual bool report(const ErrorReport& report) = 0;
};

// Implemented by the console's keyboard: takes and acts on an interrupt key waiting at the front
// of the keyboard input (the head of every loop pass). May throw Quit.
class InterruptCheck {
public:
    virtual ~InterruptCheck() = default;
    virtual void check_interrupt() = 0;
};

// Ending the program. Thrown by whatever decides to quit; caught only by main, which runs the
// quit and returns the exit code. It carries how the run ended, for the run's record: where the
// program stood and the line it showed.
struct Quit {
    Ending ending = Ending::Unfinished;
    std::string procedure;
    int line = 0;
    std::string message;
};

// The quit of that ending at the procedure and line where the program stands now.
inline Quit quit_at(const Memory& memory, Ending ending, std::string message = {}) {
    return Quit{ending, memory.procedure(), memory.line(), std::move(message)};
}

}  // namespace core
