// The fatal report of a failed read.
#include "data/read_error.h"

#include "core/errors.h"

namespace data {

void read_failed(core::Runtime& rt, const std::string& formed_name, int dos_error) {
    core::ErrorReport report;
    report.kind = core::ErrorKind::ReadError;
    report.operands.push_back(core::Value::character(formed_name));
    report.dos_error = dos_error;
    rt.errors->report(report);
    throw core::Quit{};  // the report ends the program; this only makes that certain
}

}  // namespace data
