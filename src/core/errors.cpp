// Error texts of the error reports.
#include "core/errors.h"

#include <cstdio>

namespace core {

// Builds the wording of an error report: the kind selects the base text, read and internal errors
// add details from the report, and the index-key note is appended last, whatever the kind. The
// switch has no default, so a new kind without a case would leave the base text empty.
std::string error_text(const ErrorReport& r) {
    std::string text;
    switch (r.kind) {
        case ErrorKind::OpenError: text = "open error"; break;
        case ErrorKind::UndefinedIdentifier: text = "undefined identifier"; break;
        case ErrorKind::TypeMismatch: text = "type mismatch"; break;
        case ErrorKind::ExpressionError: text = "expression error"; break;
        case ErrorKind::ExclusiveRequired: text = "exclusive required"; break;
        case ErrorKind::IndexCorrupted: text = "index file corrupted"; break;
        case ErrorKind::ZeroLengthKey: text = "zero length index key"; break;
        case ErrorKind::OutOfMemory: text = "out of memory"; break;
        case ErrorKind::DiskFull: text = "disk full"; break;
        case ErrorKind::MultipleErrors: text = "multiple errors"; break;
        case ErrorKind::ReadError:
            text = "read error";
            // The emptiness test must come first, since front() needs an element. A character
            // operand "abc" with code 5 gives "read error abc (5)".
            if (!r.operands.empty() && r.operands.front().is(Kind::Character)) text += " " + r.operands.front().text;
            text += " (" + std::to_string(r.dos_error) + ")";
            break;
        case ErrorKind::InternalError: {
            char code[16];
            // Codes below 10 are padded to two positions, so 7 shows with two blanks before it.
            std::snprintf(code, sizeof code, "%2d", r.internal_code);
            text = std::string("internal error ") + code;
            break;
        }
    }
    if (r.in_index_key) text += " (in index key)";
    return text;
}

}  // namespace core
