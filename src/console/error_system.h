// The error reporting: the error procedures of each error class, the message line on row 0, the
// open error's retry question, the fatal line, the continue prompt for a full disk, and
// "multiple errors" for an error raised inside an error procedure.
#pragma once

#include <string>

#include "core/errors.h"
#include "core/memory.h"

namespace console {

class Keyboard;
class Screen;

// The message line of an error: "Proc NAME line N, INFO" and the tail. An open error's tail is
// " ", the file and " (", the DOS code, ")". The run's plan words its stops with these too.
std::string message_line(const std::string& procedure, int line, const core::ErrorReport& report,
                         const std::string& tail);
std::string open_error_tail(const core::ErrorReport& report, int dos_error);
// The tail of an error whose message line ends the program: " " and the identifier for an
// undefined identifier, else nothing.
std::string ending_tail(const core::ErrorReport& report);

class ErrorSystem : public core::ErrorHandler {
public:
    // The message line names the innermost procedure of the memory variables' frames; an open
    // error reads the DOS code and the network-error flag of the failed opening.
    ErrorSystem(Screen& screen, Keyboard& keyboard, const core::Memory& memory, const core::ErrorFlags& flags)
        : screen_(screen), keyboard_(keyboard), memory_(memory), flags_(flags) {}

    // true: carry the failed operation out again; false: give it up (open errors only, and the
    // continue prompt of "disk full" answered yes); otherwise throws core::Quit.
    bool report(const core::ErrorReport& report) override;

private:
    std::string show_message_line(const core::ErrorReport& report, const std::string& tail);
    bool open_error(const core::ErrorReport& report);

    Screen& screen_;
    Keyboard& keyboard_;
    const core::Memory& memory_;
    const core::ErrorFlags& flags_;
    bool in_error_procedure_ = false;
};

}  // namespace console
