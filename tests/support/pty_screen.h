// End-to-end harness: runs a program (or a function, in a child process) in a pseudo-terminal,
// feeds everything it writes to a terminal emulator (libvterm) and lets a test read the cells
// as a person sees them, type bytes as a terminal sends them, wait for text to appear and wait
// for the exit code. The child gets TERM=xterm-256color and a UTF-8 locale.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace testsupport {

struct RenderedCell {
    char32_t glyph = U' ';
    int foreground = -1;  // palette index 0-255; -1 the terminal's default colour
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;
};

class PtyScreen {
public:
    using Duration = std::chrono::milliseconds;
    static constexpr Duration patience{10000};

    // Runs argv[0] (looked up in PATH) with its arguments in working_dir.
    PtyScreen(const std::vector<std::string>& argv, const std::string& working_dir, int rows = 25,
              int cols = 80);
    // Runs body in a child process whose standard input, output and error are the terminal;
    // its result is the child's exit code.
    PtyScreen(const std::function<int()>& body, int rows = 25, int cols = 80);
    // A child still running is killed.
    ~PtyScreen();
    PtyScreen(const PtyScreen&) = delete;
    PtyScreen& operator=(const PtyScreen&) = delete;

    // Types bytes, as the keyboard of a terminal sends them ("\x1b[A" for Up, "\r" for Enter).
    void send(std::string_view bytes);
    // Resizes the terminal; the child gets SIGWINCH.
    void resize(int rows, int cols);
    // Sends a signal to the child.
    void signal(int signal_number);

    // Waits until the row shows the text (UTF-8) anywhere in it; false on timeout.
    bool wait_for_text(int row, std::string_view text, Duration timeout = patience);
    // Waits until the text (UTF-8) shows on any row; false on timeout.
    bool wait_for_text_anywhere(std::string_view text, Duration timeout = patience);
    // Waits until the condition holds over the rendered screen; false on timeout.
    bool wait_until(const std::function<bool()>& condition, Duration timeout = patience);
    // Waits for the child to end: its exit code, 128 + the signal that ended it, or nothing on
    // timeout. All its output is on the screen by then.
    std::optional<int> wait_exit(Duration timeout = patience);

    // Reads whatever the child has written so far into the emulator, without waiting.
    void update();
    // Waits until the child has read every byte typed so far; false on timeout.
    bool wait_typed_bytes_read(Duration timeout = patience);
    // Every byte the child has written so far, as it wrote them (control sequences included).
    const std::string& output() const { return output_; }

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // The row as UTF-8, every cell (blank cells as spaces).
    std::string row_text(int row) const;
    std::u32string row_glyphs(int row) const;
    RenderedCell cell(int row, int col) const;
    int cursor_row() const;
    int cursor_col() const;
    // Every row, one per line, for failure messages.
    std::string dump() const;
    pid_t pid() const { return pid_; }
    // The terminal's line settings as the program left them (echo, canonical mode, signals).
    termios modes() const;

private:
    void start(const std::function<void()>& in_child, int rows, int cols);
    // Moves output from the terminal into the emulator, waiting at most wait for the first byte.
    void pump(Duration wait);
    void reap(bool block);

    int master_ = -1;
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
    int rows_ = 0, cols_ = 0;
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    std::string output_;
};

}  // namespace testsupport
