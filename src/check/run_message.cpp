// The run's messages, as quoted.
#include "check/run_message.h"

#include "console/error_system.h"
#include "core/errors.h"

namespace check {

// The report is filled in by hand, with the operation as its model and the file as its one
// operand; the DOS code reaches only the tail.
std::string open_error_message(int line, const char* operation, const std::string& formed, int dos_error) {
    core::ErrorReport report;
    report.kind = core::ErrorKind::OpenError;
    report.model = operation;
    report.operands.push_back(core::Value::character(formed));
    return console::message_line("DIVUVOD", line, report, console::open_error_tail(report, dos_error));
}

}  // namespace check
