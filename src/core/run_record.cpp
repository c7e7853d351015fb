// The record of a run.
#include "core/run_record.h"

#include <algorithm>

namespace core {

void RunRecord::table_passed_over(const std::string& name, const std::string& why) { once(passed_over, name, why); }

void RunRecord::name_refused(const std::string& name, const std::string& why) { once(names_refused, name, why); }

std::int64_t RunRecord::records_erased() const {
    std::int64_t n = 0;
    // A table emptied twice has two entries, and both count.
    for (const CountedTable& t : emptied) n += t.records;
    return n;
}

namespace {

// DOS names are one file whatever the letter case of their ASCII letters ("CUSTID.NDX" as a setting
// gives it, "custid.NDX" as the catalogue does).
bool same_name(const std::string& a, const std::string& b) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

}  // namespace

void RunRecord::once(std::vector<std::string>& names, const std::string& name) {
    if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return same_name(n, name); }))
        names.push_back(name);
}

void RunRecord::once(std::vector<PassedOver>& files, const std::string& name, const std::string& why) {
    for (const PassedOver& p : files)
        if (same_name(p.name, name)) return;
    files.push_back({name, why});
}

}  // namespace core
