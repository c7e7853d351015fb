// The JSON documents of divuvod-check, one for the check and one for the plan, for scripts. Both
// are one object: "schema" (the version of this layout, now 1), "mode" ("check" or "plan"), "exit"
// (the exit code), "error" (why the check or plan could not be made, or null), "run" (the shop as a
// whole: "state" "none", "in_progress", "unfinished" or "written_elsewhere", and the "lines" the
// report gives for it), "summary" (counts, all numbers) and "files" (one object per file, in the report's order). Every state is an
// identifier of a fixed set; a count is a number or null; a problem or note is an object with its
// place ("page", "entry", "record", "offset", as far as it has one) and its "text". After a repair
// (or by its plan) the check's document also has "repair" ("planned", "rebuilt", "left") and each
// file a "repair" text or null. The manual page gives every field with an example.
#pragma once

#include <ostream>
#include <string>

#include "check/plan.h"
#include "check/report.h"
#include "check/shop_check.h"

namespace check {

constexpr int json_schema = 1;

void write_check_json(const ShopFindings& shop, int exit_code, std::ostream& out);

void write_plan_json(const RunPlan& plan, int exit_code, std::ostream& out);

// The plan's identifier for a planned action: "emptied", "passed_over", ...; a file the run only
// reads is "kept", a missing one "missing".
std::string plan_state_id(const std::string& action);

// The document of a check or plan that could not be made at all (a wrong argument, no such
// directory): no files, every count 0, the error.
void write_failure_json(bool plan, const std::string& error, int exit_code, std::ostream& out);

}  // namespace check
