// The open error of a file.
#include "data/open_error.h"

#include "core/errors.h"
#include "data/passed_over.h"

namespace data {

// Fills the error flags before reporting, because the message line takes the DOS code from them;
// the answer returned decides whether callers such as the save and restore loops start over.
bool report_open_error(core::Runtime& rt, const char* operation, const std::string& formed, int dos_error,
                       platform::Refusal refusal) {
    rt.error_flags.dos_error = dos_error;
    rt.error_flags.refusal = refusal;
    // Other refusals reach only the flags and leave no entry in the run's record.
    if (refusal == platform::Refusal::LeadsOutside || refusal == platform::Refusal::HardLinked)
        rt.record.name_refused(formed, refusal_words(refusal));
    core::ErrorReport report;
    report.kind = core::ErrorKind::OpenError;
    report.model = operation;
    report.operands.push_back(core::Value::character(formed));
    return rt.errors->report(report);
}

}  // namespace data
