// The report: one line per file ("ok" or what is wrong and where), a summary line of at most 80
// columns that counts each state apart (wrapped when longer), or the same as JSON for scripts
// (json_report.h); and the exit code: 0 all sound (or a run would complete and empty every table
// it is meant to), 1 something damaged or missing (or a run would stop, or pass over a table), 2
// the check or plan could not be made, or a file could not be checked (not readable, or held or
// open in another program that kept the checker out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "check/plan.h"
#include "check/shop_check.h"

namespace check {

constexpr int exit_sound = 0;
constexpr int exit_wrong = 1;
constexpr int exit_could_not_run = 2;

int check_exit_code(const ShopFindings& shop);
int report_check(const ShopFindings& shop, bool json, std::ostream& out);
int report_plan(const RunPlan& plan, bool json, std::ostream& out);

// The totals of a plan, as its summary line and its JSON summary give them.
struct PlanTotals {
    std::size_t tables_emptied = 0, tables_replaced = 0, index_files_built = 0;
    std::size_t tables_passed_over = 0;  // tables the run is meant to empty, re-index or replace
    std::int64_t records_erased = 0;
    const PlannedFile* stop = nullptr;  // the first file where the run would stop
};
PlanTotals plan_totals(const RunPlan& plan);

}  // namespace check
