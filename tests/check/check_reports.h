// What the check tests share: a check or plan of a shop directory as its report text and exit
// code, the report's line for one file, and a complete headless run of the program between two
// checks.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "check/plan.h"
#include "check/progress.h"
#include "check/report.h"
#include "check/shop_check.h"
#include "console/keyboard.h"
#include "platform/files.h"
#include "run/program.h"
#include "support/headless.h"

namespace checktest {

inline std::string line_of(const std::string& report, const std::string& file) {
    std::istringstream in(report);
    for (std::string l; std::getline(in, l);)
        if (l.compare(0, file.size() + 1, file + " ") == 0) return l;
    return "";
}

struct Reported {
    int exit_code;
    std::string report;
    // The report's line for the file: the one that begins with its name (empty when it has none).
    std::string line(const std::string& file) const { return line_of(report, file); }
};

inline Reported check_dir(const std::string& dir) {
    platform::FileSystem files(dir);
    check::Progress quiet(nullptr);
    std::ostringstream out;
    const int code = check::report_check(check::check_shop(files, quiet), false, out);
    return {code, out.str()};
}

inline Reported plan_of(const std::string& dir) {
    platform::FileSystem files(dir);
    std::ostringstream out;
    const int code = check::report_plan(check::plan_run(files), false, out);
    return {code, out.str()};
}

// The whole run, answered "y", Enter, 1000 and Enter as the reads ask.
inline void complete_run(testsupport::Headless& h) {
    h.terminal.type('y');
    h.terminal.type(console::keys::enter);
    h.terminal.type_text("1000");
    h.terminal.type(console::keys::enter);
    ASSERT_EQ(run::run_program(h.rt), 0);
}

}  // namespace checktest
