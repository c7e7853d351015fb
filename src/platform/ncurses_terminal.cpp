// The real terminal on ncursesw.
#include "platform/ncurses_terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>
#undef bell  // a capability macro of term.h that would rename the member function below
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/cp437.h"
#include "platform/terminal_cells.h"

namespace platform {

namespace {

// How long a lone Esc (or another unfinished sequence) waits for the rest of its sequence.
constexpr std::chrono::milliseconds escape_wait(50);

volatile std::sig_atomic_t end_signalled = 0;
volatile std::sig_atomic_t resize_signalled = 0;
NcursesTerminal* active_terminal = nullptr;

// The line settings found at start, for a program that dies of a fault: the handler can only
// use async-signal-safe calls, so it puts these back and lets the fault end the program.
termios modes_at_start{};
volatile std::sig_atomic_t have_modes_at_start = 0;

void on_end_signal(int) { end_signalled = 1; }
void on_resize_signal(int) { resize_signalled = 1; }
void on_fatal_signal(int signal_number) {
    if (have_modes_at_start) tcsetattr(STDIN_FILENO, TCSANOW, &modes_at_start);
    raise(signal_number);  // SA_RESETHAND has put the default action back: this ends the program
}
void restore_at_exit() {
    if (active_terminal) active_terminal->restore();
}

enum class Handling { end, resize, fatal, ignore };

struct SavedHandler {
    int signal;
    Handling handling;
    struct sigaction action;
};
// Every signal whose default ends the program either ends it through the program's own quit
// (closing the tables, giving the terminal back) or, for the faults after which nothing more can
// safely run, gets the line settings back before it ends the program. A write past the file-size
// limit is to fail (EFBIG, a full disk to the program) rather than end it. The kernel's notice
// that another program asks to open a file the run holds alone (SIGURG, as the file service asks
// for it; SIGIO, the kernel's own choice) neither ends nor quits: the run keeps the file until it
// is done with it, and the other program waits.
SavedHandler saved_handlers[] = {
    {SIGTERM, Handling::end, {}},     {SIGHUP, Handling::end, {}},    {SIGINT, Handling::end, {}},
    {SIGQUIT, Handling::end, {}},     {SIGUSR1, Handling::end, {}},   {SIGUSR2, Handling::end, {}},
    {SIGALRM, Handling::end, {}},     {SIGPIPE, Handling::end, {}},   {SIGXCPU, Handling::end, {}},
    {SIGVTALRM, Handling::end, {}},   {SIGPROF, Handling::end, {}},   {SIGPWR, Handling::end, {}},
    {SIGSTKFLT, Handling::end, {}},   {SIGXFSZ, Handling::ignore, {}},
    {SIGIO, Handling::ignore, {}},    {SIGURG, Handling::ignore, {}},
    {SIGWINCH, Handling::resize, {}}, {SIGSEGV, Handling::fatal, {}}, {SIGBUS, Handling::fatal, {}},
    {SIGFPE, Handling::fatal, {}},    {SIGILL, Handling::fatal, {}},  {SIGABRT, Handling::fatal, {}},
    {SIGTRAP, Handling::fatal, {}},   {SIGSYS, Handling::fatal, {}},
};

void install_handlers() {
    for (SavedHandler& saved : saved_handlers) {
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        switch (saved.handling) {
            case Handling::end: action.sa_handler = on_end_signal; break;
            case Handling::resize: action.sa_handler = on_resize_signal; break;
            case Handling::ignore: action.sa_handler = SIG_IGN; break;
            case Handling::fatal:
                action.sa_handler = on_fatal_signal;
                action.sa_flags = SA_RESETHAND | SA_NODEFER;
                break;
        }
        // The others without SA_RESTART: a signal cuts a key wait short.
        sigaction(saved.signal, &action, &saved.action);
    }
}

void reinstate_handlers() {
    for (SavedHandler& saved : saved_handlers) sigaction(saved.signal, &saved.action, nullptr);
}

// The string capability of the current terminal entry, or null where the entry has none.
const char* terminfo_string(const char* capability) {
    const char* value = tigetstr(const_cast<char*>(capability));
    return value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

// Refuses a terminal that cannot show the page: no terminal type, one the terminfo database does
// not know, or one without cursor addressing or screen clearing (a "dumb" terminal, a printer).
// Nothing is changed on the terminal; the entry is read and let go again.
void check_terminal_type() {
    const char* type = std::getenv("TERM");
    if (!type || !*type) throw std::runtime_error("the terminal type (TERM) is not set");
    int status = 0;
    if (setupterm(type, STDOUT_FILENO, &status) != OK)
        throw std::runtime_error(std::string("the terminal type \"") + type + "\" is not known");
    const bool can_show_page = terminfo_string("cup") && terminfo_string("clear");
    del_curterm(cur_term);
    if (!can_show_page)
        throw std::runtime_error(std::string("the terminal type \"") + type +
                                 "\" cannot place the cursor or clear the screen");
}

// The glyphs need a UTF-8 character type; only LC_CTYPE is touched, so number formatting stays
// in the "C" locale.
void choose_utf8_ctype() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

bool NcursesTerminal::stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }

NcursesTerminal::NcursesTerminal() {
    if (active_terminal) throw std::runtime_error("the terminal is already in use");
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        throw std::runtime_error("standard input and output must be a terminal");
    check_terminal_type();
    have_saved_modes_ = tcgetattr(STDIN_FILENO, &saved_modes_) == 0;
    if (have_saved_modes_) {
        modes_at_start = saved_modes_;
        have_modes_at_start = 1;
    }

    choose_utf8_ctype();
    install_handlers();  // before ncurses, which then leaves SIGWINCH to us
    if (!newterm(nullptr, stdout, stdin)) {
        reinstate_handlers();
        throw std::runtime_error("the terminal type (TERM) is not known");
    }
    active_ = true;
    active_terminal = this;
    static bool exit_hook_registered = false;
    if (!exit_hook_registered) exit_hook_registered = std::atexit(restore_at_exit) == 0;

    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);  // keys are decoded from the raw bytes
    intrflush(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    curs_set(1);
    // Raw mode in full: no flow control (Ctrl-S, Ctrl-Q), no signal keys (Ctrl-C, Ctrl-Z,
    // Ctrl-\), no translation of carriage return, whole bytes.
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= ~(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
        modes.c_lflag &= ~(ISIG | ICANON | ECHO | IEXTEN);
        modes.c_cflag |= CS8;
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        def_prog_mode();
    }
    // Keys typed before the program had the terminal were typed before any question was on the
    // screen: they answer nothing.
    tcflush(STDIN_FILENO, TCIFLUSH);
    for (const std::string& name : KeyDecoder::terminfo_key_names())
        if (const char* sequence = terminfo_string(name.c_str())) decoder_.add_terminfo_key(name, sequence);
    set_up_colours();
    input_notice_.arm(STDIN_FILENO);
    big_enough_ = LINES >= page_rows && COLS >= page_cols;
    if (!big_enough_) show_too_small();
}

NcursesTerminal::~NcursesTerminal() { restore(); }

void NcursesTerminal::restore() {
    if (!active_) return;
    active_ = false;
    input_notice_.disarm();
    // On DOS the last screen stays where it is when a program ends. A terminal with an alternate
    // screen takes it away at endwin, so its text is written again on the normal screen: a
    // message that ended the program stays readable.
    const bool alternate_screen = terminfo_string("rmcup") != nullptr;
    endwin();
    if (have_saved_modes_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes_);
    if (alternate_screen && !first_drawing_) std::fputs(page_text(drawn_).c_str(), stdout);
    std::fflush(stdout);
    reinstate_handlers();
    if (active_terminal == this) active_terminal = nullptr;
}

void NcursesTerminal::set_up_colours() {
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS >= 16 && COLOR_PAIRS >= 1 + 16 * 8) {
        colours16_ = true;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 16; ++fg) init_pair(static_cast<short>(1 + bg * 16 + fg), fg, bg);
    } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
        // Pair 0 cannot be set with init_pair; black on black, the pair of attribute 0, takes it.
        colours8_ = true;
        assume_default_colors(COLOR_BLACK, COLOR_BLACK);
        for (int pair = 1; pair < 64; ++pair)
            init_pair(static_cast<short>(pair), static_cast<short>(pair % 8), static_cast<short>(pair / 8));
    }
}

void NcursesTerminal::present(const ScreenBytes& page, int cursor_row, int cursor_col) {
    wanted_ = page;
    cursor_row_ = std::clamp(cursor_row, 0, page_rows - 1);
    cursor_col_ = std::clamp(cursor_col, 0, page_cols - 1);
    if (!active_) return;
    if (resize_signalled) {
        follow_resize();
        return;
    }
    if (big_enough_) draw(first_drawing_);
}

void NcursesTerminal::follow_resize() {
    resize_signalled = 0;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resizeterm(size.ws_row, size.ws_col);
    const bool was_big_enough = big_enough_;
    big_enough_ = LINES >= page_rows && COLS >= page_cols;
    if (!big_enough_) {
        decoder_.discard();
        show_too_small();
        return;
    }
    if (!was_big_enough) {
        // Whatever was typed while the page could not be seen is no answer to it.
        tcflush(STDIN_FILENO, TCIFLUSH);
        decoder_.discard();
    }
    clear();  // the whole terminal is painted afresh at the next refresh
    draw(true);
}

void NcursesTerminal::draw(bool everything) {
    if (!colours16_ && !colours8_) {
        // Without colours a cell's rendition depends on the ground: a new ground redraws them all.
        const std::uint8_t ground = page_ground(wanted_);
        everything = everything || ground != ground_;
        ground_ = ground;
    }
    if (everything) {
        for (int cell = 0; cell < page_rows * page_cols; ++cell) draw_cell(cell);
    } else {
        for (int cell : changed_cells(drawn_, wanted_)) draw_cell(cell);
    }
    drawn_ = wanted_;
    first_drawing_ = false;
    move(cursor_row_, cursor_col_);
    refresh();
}

void NcursesTerminal::draw_cell(int cell) {
    const CellStyle style = cell_style(wanted_[cell * 2 + 1]);
    wchar_t glyph[2] = {static_cast<wchar_t>(cp437_to_unicode(wanted_[cell * 2])), L'\0'};
    attr_t attrs = style.blink ? A_BLINK : A_NORMAL;
    short pair = 0;
    if (colours16_) {
        pair = static_cast<short>(1 + style.background * 16 + style.foreground + (style.bright ? 8 : 0));
    } else if (colours8_) {
        if (style.bright) attrs |= A_BOLD;
        pair = static_cast<short>(style.background * 8 + style.foreground);
    } else {
        const MonoRendition mono = mono_rendition(wanted_[cell * 2 + 1], ground_);
        if (mono.bold) attrs |= A_BOLD;
        if (mono.underline) attrs |= A_UNDERLINE;
        if (mono.reverse) attrs |= A_REVERSE;
        if (mono.invisible) attrs |= A_INVIS;
    }
    cchar_t shown;
    setcchar(&shown, glyph, attrs, pair, nullptr);
    // The n-character form does not move the cursor, so the bottom-right cell is no special case.
    mvadd_wchnstr(cell / page_cols, cell % page_cols, &shown, 1);
}

void NcursesTerminal::show_too_small() {
    first_drawing_ = true;  // the page is painted in full once the terminal is big enough
    erase();
    attrset(colours16_ ? COLOR_PAIR(1 + 7) : colours8_ ? COLOR_PAIR(7) : A_NORMAL);
    static constexpr const char* message[] = {"This program needs a terminal",
                                              "of at least 80 columns and 25 rows.",
                                              "Please enlarge the window."};
    for (int line = 0; line < 3; ++line) mvaddnstr(line, 0, message[line], COLS);
    attrset(A_NORMAL);
    refresh();
}

std::optional<int> NcursesTerminal::wait_key(int max_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0, max_ms));
    for (bool first_pass = true;; first_pass = false) {
        if (resize_signalled) follow_resize();
        if (big_enough_)
            if (std::optional<int> key = decoder_.pop()) return key;
        if (end_signalled || !active_) return std::nullopt;

        const Clock::time_point now = Clock::now();
        if (decoder_.pending() && now >= last_byte_ + escape_wait) {
            decoder_.flush();
            continue;
        }
        if (!first_pass && now >= deadline) return std::nullopt;

        Clock::time_point until = deadline;
        if (decoder_.pending()) until = std::min(until, last_byte_ + escape_wait);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        if (wait <= 0 && input_notice_.quiet()) return std::nullopt;  // no input since the last poll
        input_notice_.lower();
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, static_cast<int>(std::max<decltype(wait)>(0, wait)));
        if (ready > 0) {
            input_notice_.raise_again();
            read_available_bytes();
        } else if (ready < 0 && errno != EINTR) end_signalled = 1;
    }
}

void NcursesTerminal::read_available_bytes() {
    unsigned char bytes[256];
    const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
    if (count > 0) {
        if (!big_enough_) return;  // typed while the page cannot be seen: no key
        for (ssize_t i = 0; i < count; ++i) decoder_.push(bytes[i]);
        last_byte_ = Clock::now();
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        end_signalled = 1;  // the terminal has gone: end as if hung up
    }
}

void NcursesTerminal::bell() {
    if (active_) beep();
}

bool NcursesTerminal::end_requested() const { return end_signalled != 0; }

}  // namespace platform
