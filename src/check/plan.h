// The plan: what a run would do to each file of the shop, worked out read-only before the operator
// answers, with the run's own rules: a table emptied with its N records, a table replaced, an
// index file built afresh or rebuilt over N records, a table passed over and why (held by another
// program, open in another program, read-only, no table), a file missing, and where the run would
// stop with the message it would show (an open error, a key it cannot form).
#pragma once

#include <string>
#include <vector>

#include "check/findings.h"
#include "check/run_state.h"
#include "platform/files.h"

namespace check {

struct RunPlan {
    std::vector<PlannedFile> files;
    std::string could_not_run;  // when set, there is no plan
    RunState run;               // runs as a whole: one in progress (then there is no plan), one unfinished
};

RunPlan plan_run(platform::FileSystem& files);

}  // namespace check
