// The real terminal on ncursesw: shows the 80 x 25 page at the top left in the code page 437
// glyphs and the 16 colours with blink, redrawing only the cells that changed; shows a plain
// message while the terminal is smaller than 80 x 25, and takes no key then (what is typed while
// the page cannot be seen is thrown away); reads the raw bytes the terminal sends (raw mode: no
// flow control, no signals, so Ctrl-S and Ctrl-C arrive as keys) and decodes them into key codes,
// with the key strings of the terminal's own terminfo entry added to the decoder's table. A
// terminal type that cannot show the page (not set, not known, no cursor addressing or clearing)
// is refused before anything on the terminal changes. The terminal is put back as it was on
// every way out: the destructor, exit(), and every signal whose default would end the program:
// SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM,
// SIGPROF, SIGPWR and SIGSTKFLT only mark the end as requested so that the keyboard can quit the
// program as its own quit does; a program that dies of a fault (SIGSEGV, SIGABRT, ...) gets at
// least its line settings back (echo, line editing) before it ends. SIGXFSZ is ignored, so that a
// write past the file-size limit fails as a full disk does, and so are SIGIO and SIGURG, the
// kernel's notices that another program asks to open a file the run holds alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <termios.h>

#include "platform/input_notice.h"
#include "platform/key_decoder.h"
#include "platform/terminal.h"

namespace platform {

class NcursesTerminal : public Terminal {
public:
    // Takes over the terminal on standard input and output; throws std::runtime_error (with a
    // one-line reason) when there is no usable terminal, having changed nothing. One at a time.
    NcursesTerminal();
    ~NcursesTerminal() override;
    NcursesTerminal(const NcursesTerminal&) = delete;
    NcursesTerminal& operator=(const NcursesTerminal&) = delete;

    void present(const ScreenBytes& page, int cursor_row, int cursor_col) override;
    std::optional<int> wait_key(int max_ms) override;
    void bell() override;
    bool end_requested() const override;

    // Puts the terminal back as it was found; safe to call more than once.
    void restore();

    static bool stdin_is_terminal();

private:
    using Clock = std::chrono::steady_clock;

    void set_up_colours();
    void follow_resize();
    void draw(bool everything);
    void draw_cell(int cell);
    void show_too_small();
    void read_available_bytes();

    ScreenBytes wanted_{};  // the page as last presented
    ScreenBytes drawn_{};   // the page as the terminal shows it now
    int cursor_row_ = 0, cursor_col_ = 0;
    bool big_enough_ = false;
    bool first_drawing_ = true;  // nothing of the page is on the terminal yet
    bool colours16_ = false;
    bool colours8_ = false;
    std::uint8_t ground_ = 0;  // without colours: the page's ground as last drawn
    bool active_ = false;
    termios saved_modes_{};
    bool have_saved_modes_ = false;
    KeyDecoder decoder_;
    InputNotice input_notice_;  // a check for a waiting key polls only after input has come
    Clock::time_point last_byte_{};
};

}  // namespace platform
