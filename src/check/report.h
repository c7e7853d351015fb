// The report: one line per file ("ok" or what is wrong and where), a summary line, or the same as
// JSON for scripts; and the exit code: 0 all sound (or a run would complete and empty every table
// it is meant to), 1 something wrong (or a run would stop, or pass over a table), 2 the check or
// plan could not be made (or a file could not be checked because another program holds it).
#pragma once

#include <ostream>

#include "check/plan.h"
#include "check/shop_check.h"

namespace check {

constexpr int exit_sound = 0;
constexpr int exit_wrong = 1;
constexpr int exit_could_not_run = 2;

int report_check(const ShopFindings& shop, bool json, std::ostream& out);
int report_plan(const RunPlan& plan, bool json, std::ostream& out);

}  // namespace check
