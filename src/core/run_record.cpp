// The record of a run.
#include "core/run_record.h"

#include <algorithm>

namespace core {

void RunRecord::table_passed_over(const std::string& name, const std::string& why) { once(passed_over, name, why); }

void RunRecord::name_refused(const std::string& name, const std::string& why) { once(names_refused, name, why); }

std::int64_t RunRecord::records_erased() const {
    std::int64_t n = 0;
    for (const CountedTable& t : emptied) n += t.records;
    return n;
}

void RunRecord::once(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

void RunRecord::once(std::vector<PassedOver>& files, const std::string& name, const std::string& why) {
    for (const PassedOver& p : files)
        if (p.name == name) return;
    files.push_back({name, why});
}

}  // namespace core
