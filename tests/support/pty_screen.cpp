// The pseudo-terminal harness over libvterm.
#include "support/pty_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "platform/utf8.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Answers the emulator gives to the child's queries (cursor position, device attributes).
void send_reply(const char* bytes, std::size_t length, void* user) {
    // The pointer leads to the master_ member that start() registers, so a reply reaches the child
    // the same way as typed input.
    const int master = *static_cast<int*>(user);
    while (length > 0) {
        const ssize_t written = write(master, bytes, length);
        if (written <= 0) return;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

int colour_index(const VTermColor& colour, bool foreground) {
    // The default test comes first because libvterm flags a default colour beside its indexed or
    // RGB value; tested later, a plain cell would give a palette number or -2 instead of -1.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    return -2;  // a direct RGB colour, which the programs under test never ask for
}

// The environment of the child: a known terminal type and a UTF-8 locale, and no size
// override, so the program takes its size from the terminal itself.
void prepare_child_environment() {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    // LC_ALL outranks LC_CTYPE, which outranks LANG, so either one inherited from the test run
    // would defeat the UTF-8 setting above.
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    unsetenv("LINES");
    unsetenv("COLUMNS");
}

}  // namespace

PtyScreen::PtyScreen(const std::vector<std::string>& argv, const std::string& working_dir, int rows,
                     int cols) {
    // Checked before the fork, so that the caller gets an exception rather than a child with
    // nothing to execute.
    if (argv.empty()) throw std::invalid_argument("PtyScreen: no program given");
    start(
        [&] {
            // A failure in the child can only show as an exit code: wait_exit() gives 126 for a
            // working directory that cannot be entered and 127 when execvp returns, which it does
            // only on failure.
            if (chdir(working_dir.c_str()) != 0) _exit(126);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        },
        rows, cols);
}

PtyScreen::PtyScreen(const std::function<int()>& body, int rows, int cols) {
    start(
        [&] {
            try {
                // _exit skips the exit handlers and stdio buffers copied from the test process, so
                // a body that prints through stdio must flush by itself. Only the low eight bits
                // survive: a result of 256 arrives as 0.
                _exit(body());
            } catch (...) {
                _exit(125);  // never unwind into the test program's own code in the child
            }
        },
        rows, cols);
}

// Both constructors end here. The child runs in_child and leaves through _exit, while the parent
// goes on to set up the emulator that pump() feeds.
void PtyScreen::start(const std::function<void()>& in_child, int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    winsize size{};
    // The size is handed to forkpty so that the terminal has it before the child's first query.
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        prepare_child_environment();
        in_child();
        _exit(0);
    }
    // pump() reads until nothing is left, so a blocking master would hang it after the last byte;
    // send() likewise relies on EAGAIN when the input queue is full.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    vterm_ = vterm_new(rows, cols);
    vterm_set_utf8(vterm_, 1);
    // libvterm keeps the address of master_, so the object must stay where it is; the deleted copy
    // operations also rule out moving it.
    vterm_output_set_callback(vterm_, send_reply, &master_);
    screen_ = vterm_obtain_screen(vterm_);
    // With this, a program that switches to the alternate screen draws in a buffer of its own, and
    // the main screen's content returns when it leaves.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

PtyScreen::~PtyScreen() {
    // An empty exit_code_ means the child has not been reaped, so its process number still belongs
    // to it. SIGKILL cannot be caught, so the blocking reap ends and leaves no zombie.
    if (pid_ > 0 && !exit_code_) {
        kill(pid_, SIGKILL);
        reap(true);
    }
    if (master_ >= 0) close(master_);
    // The screen belongs to the VTerm and goes with it, so screen_ is not freed separately.
    if (vterm_) vterm_free(vterm_);
}

void PtyScreen::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(master_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                // The child may be stuck writing output and therefore not reading its input;
                // draining the terminal lets it go on and makes room for the remaining bytes.
                pump(Duration(1));
                continue;
            }
            throw std::runtime_error("PtyScreen: cannot write to the terminal");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void PtyScreen::resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    // The emulator changes size before the child is told, so what the child redraws on SIGWINCH
    // lands on a grid of the new size.
    vterm_set_size(vterm_, rows, cols);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH to the child
}

void PtyScreen::signal(int signal_number) {
    // Once the child is reaped its number may pass to another process, so nothing is sent after
    // that.
    if (pid_ > 0 && !exit_code_) kill(pid_, signal_number);
}

void PtyScreen::pump(Duration wait) {
    pollfd output{master_, POLLIN, 0};
    // A timeout and an interrupted poll both return quietly; the callers loop and keep their own
    // deadlines.
    if (poll(&output, 1, static_cast<int>(wait.count())) <= 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(master_, buffer, sizeof buffer);
        if (count <= 0) return;  // nothing more for now, or the child has closed the terminal
        vterm_input_write(vterm_, buffer, static_cast<std::size_t>(count));
        output_.append(buffer, static_cast<std::size_t>(count));
    }
}

void PtyScreen::update() { pump(Duration(0)); }

bool PtyScreen::wait_typed_bytes_read(Duration timeout) {
    // The bytes not yet read wait in the input queue of the terminal side, which the child's
    // own descriptor and a second one opened here share.
    const char* name = ptsname(master_);
    // O_NOCTTY keeps this terminal from becoming the test process's controlling terminal, and
    // O_CLOEXEC keeps the descriptor out of programs executed meanwhile.
    const int terminal_side = name ? open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC) : -1;
    if (terminal_side < 0) throw std::runtime_error("PtyScreen: cannot open the terminal side");
    const bool all_read = wait_until([&] {
        int waiting = 0;
        // A failing ioctl counts as "not read yet", so a lasting failure ends in a timeout and
        // false.
        return ioctl(terminal_side, FIONREAD, &waiting) == 0 && waiting == 0;
    }, timeout);
    close(terminal_side);
    return all_read;
}

void PtyScreen::reap(bool block) {
    if (exit_code_ || pid_ <= 0) return;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs; exit_code_ then stays empty and a
    // later call tries again.
    const pid_t done = waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (done != pid_) return;
    // SIGKILL (9), for instance, is recorded as 137, which is indistinguishable from a child that
    // exits with 137 itself.
    if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) exit_code_ = 128 + WTERMSIG(status);
}

bool PtyScreen::wait_until(const std::function<bool()>& condition, Duration timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        pump(Duration(0));
        if (condition()) return true;
        // The deadline is looked at after the condition, so the condition is tested at least once
        // even with a zero timeout, and output from the last wait is still considered.
        if (Clock::now() >= deadline) return false;
        pump(Duration(20));
    }
}

bool PtyScreen::wait_for_text(int row, std::string_view text, Duration timeout) {
    // A row outside the screen reads as blanks, so waiting there for visible text runs into the
    // timeout.
    return wait_until([&] { return row_text(row).find(text) != std::string::npos; }, timeout);
}

bool PtyScreen::wait_for_text_anywhere(std::string_view text, Duration timeout) {
    // Rows are searched one by one, so text that wraps onto the next row is not found.
    return wait_until(
        [&] {
            for (int r = 0; r < rows_; ++r)
                if (row_text(r).find(text) != std::string::npos) return true;
            return false;
        },
        timeout);
}

std::optional<int> PtyScreen::wait_exit(Duration timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!exit_code_) {
        pump(Duration(20));  // keep draining, so the child never blocks on a full terminal
        reap(false);
        if (!exit_code_ && Clock::now() >= deadline) return std::nullopt;
    }
    // The child may have written between the last pump and its end; those bytes still wait in the
    // terminal and are fetched before the code is returned.
    pump(Duration(0));
    return exit_code_;
}

RenderedCell PtyScreen::cell(int row, int col) const {
    VTermScreenCell raw{};
    RenderedCell out;
    // Outside the screen the answer is a default blank cell, and libvterm is not asked.
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return out;
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &raw);
    // An erased cell holds 0 and is shown as a space. Only the first code point is kept, so
    // combining marks are left out.
    out.glyph = raw.chars[0] == 0 ? U' ' : static_cast<char32_t>(raw.chars[0]);
    out.foreground = colour_index(raw.fg, true);
    out.background = colour_index(raw.bg, false);
    out.bold = raw.attrs.bold;
    out.blink = raw.attrs.blink;
    out.reverse = raw.attrs.reverse;
    out.underline = raw.attrs.underline != 0;
    return out;
}

std::u32string PtyScreen::row_glyphs(int row) const {
    std::u32string glyphs;
    for (int c = 0; c < cols_; ++c) glyphs += cell(row, c).glyph;
    return glyphs;
}

std::string PtyScreen::row_text(int row) const {
    std::string text;
    // One glyph may take several bytes (U+2500 takes three), so byte positions in the text are not
    // column numbers; use row_glyphs() or cell() for those.
    for (char32_t g : row_glyphs(row)) platform::append_utf8(text, g);
    return text;
}

int PtyScreen::cursor_row() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
    return pos.row;
}

int PtyScreen::cursor_col() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
    return pos.col;
}

termios PtyScreen::modes() const {
    termios modes{};
    tcgetattr(master_, &modes);  // the master reports the settings of its terminal side
    return modes;
}

std::string PtyScreen::dump() const {
    std::string all;
    for (int r = 0; r < rows_; ++r) all += row_text(r) + "\n";
    return all;
}

}  // namespace testsupport
