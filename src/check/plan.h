// The plan: what a run would do to each file of the shop, worked out read-only before the operator
// answers: a table emptied with its N records, a table replaced, an index file built afresh or
// rebuilt over N records, a table passed over because another program holds it (or because the
// run cannot open it), a file missing, where the run would stop with an open error.
#pragma once

#include <string>
#include <vector>

#include "check/findings.h"
#include "platform/files.h"

namespace check {

struct RunPlan {
    std::vector<PlannedFile> files;
    std::string could_not_run;  // when set, there is no plan
};

RunPlan plan_run(platform::FileSystem& files);

}  // namespace check
