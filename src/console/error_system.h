// The error reporting: the error procedures of each error class, the message line on row 0, the
// open error's retry question, the fatal line, the continue prompt for a full disk, and
// "multiple errors" for an error raised inside an error procedure.
#pragma once

#include <string>

#include "core/errors.h"
#include "core/runtime.h"

namespace console {

class ErrorSystem : public core::ErrorHandler {
public:
    // Registers itself as the runtime's error handler.
    explicit ErrorSystem(core::Runtime& rt) : rt_(rt) { rt.errors = this; }

    // true: carry the failed operation out again; false: give it up (open errors only, and the
    // continue prompt of "disk full" answered yes); otherwise throws core::Quit.
    bool report(const core::ErrorReport& report) override;

private:
    void show_message_line(const core::ErrorReport& report, const std::string& tail);
    bool open_error(const core::ErrorReport& report);

    core::Runtime& rt_;
    bool in_error_procedure_ = false;
};

}  // namespace console
