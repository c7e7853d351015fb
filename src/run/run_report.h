// The report of a run, printed once the program has ended and the terminal is restored: how the
// run ended and what it changed, at most 80 columns a line; and the same outcome as one audit
// record for the system log, with the shop directory and the user.
#pragma once

#include <string>
#include <vector>

#include "core/run_record.h"

namespace run {

std::vector<std::string> report_lines(const core::RunRecord& record);
// One line of key=value pairs; texts quoted, shown escaped (platform/shown_escaped.h), a quote
// inside them as \x22.
std::string audit_record(const core::RunRecord& record, const std::string& shop, const std::string& user);
// Prints the report on standard output and writes the audit record to the system log; neither
// can fail the program.
void report_run(const core::RunRecord& record);

}  // namespace run
