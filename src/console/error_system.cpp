// The error reporting: each error goes to the error procedure of its class, which shows the
// message line on row 0 ("Proc NAME line N, INFO") and either has the failed operation tried
// again (an open error answered yes), lets it pass (an open error of a table held elsewhere, a
// full disk answered yes) or ends the program by throwing core::Quit. Errors without an error
// procedure get the fatal line; an error raised while an error procedure runs gives the fatal
// line "multiple errors".
#include "console/error_system.h"

#include <string>

#include "console/display_form.h"
#include "console/keyboard.h"
#include "console/screen.h"

namespace console {

namespace {

// Marks the time an error procedure runs; left again however the procedure ends.
class ErrorProcedureScope {
public:
    explicit ErrorProcedureScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~ErrorProcedureScope() { flag_ = false; }
    ErrorProcedureScope(const ErrorProcedureScope&) = delete;
    ErrorProcedureScope& operator=(const ErrorProcedureScope&) = delete;

private:
    bool& flag_;
};

bool is_one_of(int key, const char* characters) {
    const char c = static_cast<char>(key & 0xFF);
    for (const char* p = characters; *p; ++p)
        if (*p == c) return true;
    return false;
}

// " " and the first operand in its display form: the name that an open error or an undefined
// identifier is about.
std::string operand_tail(const core::ErrorReport& report) {
    std::string tail = " ";
    if (!report.operands.empty()) tail += display_form(report.operands.front());
    return tail;
}

}  // namespace

std::string message_line(const std::string& procedure, int line, const core::ErrorReport& report,
                         const std::string& tail) {
    return "Proc " + procedure + " line " + std::to_string(line) + ", " + core::error_text(report) + tail;
}

std::string open_error_tail(const core::ErrorReport& report, int dos_error) {
    return operand_tail(report) + " (" + std::to_string(dos_error) + ")";
}

std::string ending_tail(const core::ErrorReport& report) {
    return report.kind == core::ErrorKind::UndefinedIdentifier ? operand_tail(report) : "";
}

bool ErrorSystem::report(const core::ErrorReport& report) {
    if (in_error_procedure_) {
        keyboard_.continue_prompt("multiple errors");
        throw core::quit_at(memory_, core::Ending::FatalError, keyboard_.fatal_line("multiple errors"));
    }
    ErrorProcedureScope scope(in_error_procedure_);

    switch (report.kind) {
        case core::ErrorKind::OpenError:
            return open_error(report);
        case core::ErrorKind::UndefinedIdentifier:
        case core::ErrorKind::TypeMismatch:
        case core::ErrorKind::ExpressionError:    // EXPR_ERROR, or MISC_ERROR for a command
        case core::ErrorKind::ExclusiveRequired:  // DB_ERROR from here on
        case core::ErrorKind::IndexCorrupted:
        case core::ErrorKind::ZeroLengthKey:
            throw core::quit_at(memory_, core::Ending::ErrorMessage, show_message_line(report, ending_tail(report)));
        case core::ErrorKind::DiskFull: {
            const int key = keyboard_.continue_prompt(core::error_text(report));
            if (is_one_of(key, "YyTt")) return false;  // go on as if the write had succeeded
            throw core::quit_at(memory_, core::Ending::FatalError, keyboard_.fatal_line(core::error_text(report)));
        }
        case core::ErrorKind::OutOfMemory:
        case core::ErrorKind::ReadError:
        case core::ErrorKind::InternalError:
        case core::ErrorKind::MultipleErrors:
            keyboard_.continue_prompt(core::error_text(report));
            throw core::quit_at(memory_, core::Ending::FatalError, keyboard_.fatal_line(core::error_text(report)));
    }
    throw core::quit_at(memory_, core::Ending::FatalError);
}

// "Proc NAME line N, INFO" and the tail on a cleared row 0, in the standard colour of the moment;
// a long line runs on into row 1. Returns the line shown.
std::string ErrorSystem::show_message_line(const core::ErrorReport& report, const std::string& tail) {
    screen_.set_output_attribute(screen_.colours().standard);  // even if a field was being drawn
    screen_.clear_row_rest(0, 0);
    const std::string line = message_line(memory_.procedure(), memory_.line(), report, tail);
    screen_.show_at(0, 0, core::Value::character(line));
    return line;
}

// OPEN_ERROR. A table that the operating system refuses because another holder has it is
// passed over without a word; every other open error asks whether to try again.
bool ErrorSystem::open_error(const core::ErrorReport& report) {
    if (flags_.network_error && report.model == "USE") return false;
    const std::string line = show_message_line(report, open_error_tail(report, flags_.dos_error));
    screen_.show_at(0, 65, core::Value::character("Retry? (Y/N)"));
    keyboard_.key_wait(0);
    while (!is_one_of(keyboard_.last_key(), "YyNn")) keyboard_.key_wait(0);
    if (!is_one_of(keyboard_.last_key(), "Yy")) throw core::quit_at(memory_, core::Ending::OpenErrorAnsweredNo, line);
    screen_.clear_row_rest(0, 0);
    return true;
}

}  // namespace console
