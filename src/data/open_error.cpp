// The open error of a file.
#include "data/open_error.h"

#include "core/errors.h"

namespace data {

// Puts the DOS code in the error flags before the report goes out, so that it is in place by then,
// and returns the reporter's answer unchanged.
bool report_open_error(core::Runtime& rt, const char* operation, const std::string& formed, int dos_error) {
    rt.error_flags.dos_error = dos_error;
    core::ErrorReport report;
    report.kind = core::ErrorKind::OpenError;
    report.model = operation;
    report.operands.push_back(core::Value::character(formed));
    return rt.errors->report(report);
}

}  // namespace data
