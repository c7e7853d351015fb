// The error handler of tests, fuzz targets and benchmarks below the console: records every
// report (and the DOS error code at it) and answers it. By default open errors are answered
// from a script (true: retry, false: give up), and with no answer left, or for a report that
// ends the program, it throws core::Quit as the real error reporting would; a test that expects
// other reports sets `answer` (give_up answers "go on without it" to everything). It also counts
// interrupt checks and can quit at one of them.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/runtime.h"
#include "support/headless_platform.h"

namespace testsupport {

class RecordingErrors : public core::ErrorHandler, public core::InterruptCheck {
public:
    // The flags are those of the failed opening, as the runtime keeps them.
    explicit RecordingErrors(const core::ErrorFlags& flags) : flags_(flags) {}
    // Makes it the runtime's error reporting and interrupt check, as the assembler of a test does.
    void wire_into(core::Runtime& rt) {
        rt.errors.wire(*this);
        rt.interrupts.wire(*this);
    }

    bool report(const core::ErrorReport& r) override {
        reports.push_back(r);
        dos_errors.push_back(flags_.dos_error);
        return answer ? answer(r) : scripted_answer(r);
    }
    // The default answer, for an `answer` that handles only some reports itself.
    bool scripted_answer(const core::ErrorReport& r) {
        if (r.kind == core::ErrorKind::OpenError && flags_.network_error && r.model == "USE")
            return false;  // the quiet pass-over of a table held elsewhere
        if (r.kind != core::ErrorKind::OpenError || answers.empty()) throw core::Quit{};
        const bool retry = answers.front();
        answers.pop_front();
        return retry;
    }
    void check_interrupt() override {
        ++interrupt_checks;
        if (quit_at_check && interrupt_checks == quit_at_check) throw core::Quit{};
    }

    static bool give_up(const core::ErrorReport&) { return false; }
    std::vector<core::ErrorKind> kinds() const {
        std::vector<core::ErrorKind> out;
        for (const core::ErrorReport& r : reports) out.push_back(r.kind);
        return out;
    }
    // Each report as "operation: error text, its character operands (DOS error code)", for
    // instance "USE: open error SALES.DBF (2)", so that a test compares them all at once.
    std::vector<std::string> summaries() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            std::string s = reports[i].model + ": " + core::error_text(reports[i]);
            for (const core::Value& v : reports[i].operands)
                if (v.is(core::Kind::Character)) s += " " + v.text;
            out.push_back(s + " (" + std::to_string(dos_errors[i]) + ")");
        }
        return out;
    }

    std::function<bool(const core::ErrorReport&)> answer;  // when set, answers every report
    std::vector<core::ErrorReport> reports;
    std::vector<int> dos_errors;  // the DOS error code at each report
    std::deque<bool> answers;     // for open errors
    long interrupt_checks = 0;
    long quit_at_check = 0;       // quit as if Alt-C and "n" came at that check (0: never)

private:
    const core::ErrorFlags& flags_;
};

// A headless runtime straight over a directory's files whose errors are recorded and answered:
// what fuzz targets and benchmarks of the layers below the console run on.
struct RecordingPlatform : HeadlessPlatform {
    explicit RecordingPlatform(const std::string& directory) : HeadlessPlatform(directory) { errors.wire_into(rt); }
    RecordingErrors errors{rt.error_flags};
};

}  // namespace testsupport
