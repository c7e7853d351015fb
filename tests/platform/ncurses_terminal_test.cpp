// The real terminal, run in a pseudo-terminal and read back through a terminal emulator: the
// page in code page 437 glyphs and colours, redraws, the too-small message (with no key taken),
// raw keys with the terminal's own key strings, and the terminal put back on the ways out.
#include "platform/ncurses_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/key_codes.h"
#include "support/pty_screen.h"
#include "support/temp_dir.h"

namespace {

using platform::NcursesTerminal;
using platform::ScreenBytes;
using testsupport::PtyScreen;

// A page is 25 rows of 80 cells, two bytes a cell: the character at the even offset, its attribute
// at the odd one after it. Value-initialisation alone would leave character 0 with attribute 0,
// black on black, so the loop sets spaces in 0x07, the normal white on black.
ScreenBytes blank_page() {
    ScreenBytes page{};
    for (std::size_t i = 0; i < page.size(); i += 2) {
        page[i] = 0x20;
        page[i + 1] = 0x07;
    }
    return page;
}

// The offset is linear, 160 bytes a row, so the last cell (24, 79) starts at 24 * 160 + 158 =
// 3998. Nothing is clipped: text running past column 79 goes on in the next row, and the caller
// has to keep it within the page.
void put(ScreenBytes& page, int row, int col, std::string_view text, std::uint8_t attr = 0x07) {
    for (char c : text) {
        page[row * 160 + col * 2] = static_cast<std::uint8_t>(c);
        page[row * 160 + col * 2 + 1] = attr;
        ++col;
    }
}

// Shows each key code it takes as "key N" on row 10 until it takes "q"; ends with exit code 0.
// With wait_ms 0 it only ever asks whether a key is waiting, as the interrupt-key check does.
int echo_keys_waiting(int wait_ms) {
    NcursesTerminal terminal;
    ScreenBytes page = blank_page();
    put(page, 0, 0, "ready");
    terminal.present(page, 0, 0);
    // The running count goes into the echoed line, so a test can tell how many keys a send became
    // and that none was lost or made up in between.
    for (int count = 1;; ++count) {
        std::optional<int> key;
        while (!key) {
            key = terminal.wait_key(wait_ms);
            // With no wait in wait_key itself, a pause of one millisecond keeps the loop from
            // spinning.
            if (!key && wait_ms == 0) usleep(1000);
        }
        // Returning leaves the scope of the terminal object, so its destructor runs before the
        // process ends with code 0.
        if (*key == 'q') return 0;
        // Blanks go over the old line first. Without them "2 key 3" written over "1 key 19" would
        // read "2 key 39".
        put(page, 10, 0, std::string(40, ' '));
        put(page, 10, 0, std::to_string(count) + " key " + std::to_string(*key));
        terminal.present(page, 10, 0);
    }
}
int echo_keys() { return echo_keys_waiting(1000); }

// The program waits for a key after each of its two pages, so the first is checked in full before
// "x" lets the second be drawn.
TEST(NcursesTerminal, DrawsThePageInGlyphsAndColours) {
    PtyScreen pty([] {
        NcursesTerminal terminal;
        ScreenBytes page = blank_page();
        put(page, 0, 0, "\x10", 0x1E);      // bright yellow on blue
        put(page, 0, 1, "\xC4", 0x70);      // black on white
        put(page, 2, 0, "\x01\x07\x7F\xDB"); // control codes are glyphs
        put(page, 24, 79, "A", 0x97);       // the last cell, blinking white on blue
        // The length is given explicitly because a literal "\0" would become an empty string_view
        // and write no cell. Character 0 is expected as a space.
        put(page, 3, 0, std::string(1, '\0'), 0x07);
        terminal.present(page, 5, 10);
        while (!terminal.wait_key(1000)) {}
        put(page, 12, 40, "second", 0x0C);  // bright red
        terminal.present(page, 12, 46);
        while (!terminal.wait_key(1000)) {}
        return 0;
    });
    ASSERT_TRUE(pty.wait_until([&] { return pty.cell(24, 79).glyph == U'A'; })) << pty.dump();

    const testsupport::RenderedCell triangle = pty.cell(0, 0);
    EXPECT_EQ(triangle.glyph, U'\u25BA');
    // PC and terminal numbering swap the bits for red and blue. Attribute 0x1E has foreground 14,
    // which is 8 for bright plus 6, and 6 becomes 3, giving 8 + 3 = 11. Its background 1 becomes
    // 4.
    EXPECT_EQ(triangle.foreground, 11);
    EXPECT_EQ(triangle.background, 4);
    const testsupport::RenderedCell line = pty.cell(0, 1);
    EXPECT_EQ(line.glyph, U'\u2500');
    EXPECT_EQ(line.foreground, 0);
    EXPECT_EQ(line.background, 7);
    EXPECT_EQ(pty.row_glyphs(2).substr(0, 4), U"\u263A\u2022\u2302\u2588");
    EXPECT_EQ(pty.cell(3, 0).glyph, U' ');
    const testsupport::RenderedCell last = pty.cell(24, 79);
    // 0x97 splits into bit 7 for blinking, background 1 (blue, 4 here) and foreground 7.
    EXPECT_TRUE(last.blink);
    EXPECT_EQ(last.foreground, 7);
    EXPECT_EQ(last.background, 4);
    EXPECT_EQ(pty.cursor_row(), 5);
    EXPECT_EQ(pty.cursor_col(), 10);

    pty.send("x");
    ASSERT_TRUE(pty.wait_for_text(12, "second")) << pty.dump();
    EXPECT_EQ(pty.cell(12, 40).foreground, 9);
    EXPECT_EQ(pty.cell(0, 0).glyph, U'\u25BA');  // cells not changed stay as drawn
    EXPECT_EQ(pty.cursor_col(), 46);
    pty.send("x");
    EXPECT_EQ(pty.wait_exit(), 0);
}

// A send waits for the echo of the one before. Without that the lone Esc could run together with
// the bytes of the arrow key that follows.
TEST(NcursesTerminal, ControlKeysArriveAsKeysAndEscapeSequencesAreDecoded) {
    PtyScreen pty(echo_keys);
    ASSERT_TRUE(pty.wait_for_text(0, "ready")) << pty.dump();
    // Byte 0x13 is 19. With IXON on, the terminal line would take it to stop the output and the
    // program would not receive it.
    pty.send("\x13");  // Ctrl-S: no flow control
    ASSERT_TRUE(pty.wait_for_text(10, "1 key 19")) << pty.dump();
    pty.send("\x03");  // Ctrl-C: no signal
    ASSERT_TRUE(pty.wait_for_text(10, "2 key 3")) << pty.dump();
    pty.send("\x1b");  // a lone Esc is Esc once no further byte follows
    ASSERT_TRUE(pty.wait_for_text(10, "3 key 27")) << pty.dump();
    pty.send("\x1b[A");
    ASSERT_TRUE(pty.wait_for_text(10, "4 key " + std::to_string(platform::keys::up))) << pty.dump();
    // Carriage return has to arrive as 13; an input line that translates it to newline would give
    // 10.
    pty.send("\r");
    ASSERT_TRUE(pty.wait_for_text(10, "5 key 13")) << pty.dump();
    pty.send("q");
    EXPECT_EQ(pty.wait_exit(), 0);
}

TEST(NcursesTerminal, KeysTypedWhileTheProgramOnlyChecksAreTaken) {
    PtyScreen pty([] { return echo_keys_waiting(0); });
    ASSERT_TRUE(pty.wait_for_text(0, "ready")) << pty.dump();
    pty.send("x");
    ASSERT_TRUE(pty.wait_for_text(10, "1 key 120")) << pty.dump();
    // The literal is split because "\x1bc" would be read as a single hexadecimal escape, c being a
    // hex digit.
    pty.send("\x1b" "c");  // Alt-C, two bytes in one write
    ASSERT_TRUE(pty.wait_for_text(10, "2 key " + std::to_string(platform::keys::alt_c))) << pty.dump();
    pty.send("yz");  // two keys at once: the second is taken by a later check
    // "y" is key 3 and "z", code 122, is key 4. The echo of "y" may be overwritten at once, so the
    // test does not wait for it.
    ASSERT_TRUE(pty.wait_for_text(10, "4 key 122")) << pty.dump();
    pty.send("q");
    EXPECT_EQ(pty.wait_exit(), 0);
}

TEST(NcursesTerminal, ASmallTerminalShowsAMessageAndTakesNoKeyUntilItIsEnlarged) {
    PtyScreen pty(echo_keys, 20, 60);
    ASSERT_TRUE(pty.wait_for_text_anywhere("of at least 80 columns and 25 rows.")) << pty.dump();
    pty.send("ab\x1b[A");  // thrown away, not kept for later
    // The bytes must have been read while the terminal is still too small. If they were still
    // queued after the resize, they would count as ordinary keys and "c" would not be key 1.
    ASSERT_TRUE(pty.wait_typed_bytes_read()) << pty.dump();
    pty.resize(25, 80);
    ASSERT_TRUE(pty.wait_for_text(0, "ready")) << pty.dump();
    pty.send("c");
    ASSERT_TRUE(pty.wait_for_text(10, "1 key 99")) << pty.dump();

    // Wide enough but one row short, so the height alone has to bring the message back.
    pty.resize(24, 100);
    ASSERT_TRUE(pty.wait_for_text_anywhere("at least 80 columns")) << pty.dump();
    pty.send("q\x1b");  // no "q" that ends the program, no half sequence that swallows the next key
    ASSERT_TRUE(pty.wait_typed_bytes_read()) << pty.dump();
    pty.resize(30, 100);
    ASSERT_TRUE(pty.wait_for_text(0, "ready")) << pty.dump();
    // If the Esc sent before had been kept, this would complete the start of an escape sequence.
    // Key 91 is "[" by itself, and count 2 shows that the "q" was dropped as well.
    pty.send("[");
    ASSERT_TRUE(pty.wait_for_text(10, "2 key 91")) << pty.dump();
    pty.send("q");
    EXPECT_EQ(pty.wait_exit(), 0);
}

TEST(NcursesTerminal, KeysOfTheTerminalsOwnEntryAreDecoded) {
    // rxvt's Shift-Home and Shift-Left, which only its terminfo entry names; the entry comes with
    // ncurses' basic terminal types.
    PtyScreen pty([] {
        // TERM has to be set before echo_keys constructs the terminal, which picks its entry by
        // that name.
        setenv("TERM", "rxvt-unicode", 1);
        return echo_keys();
    });
    ASSERT_TRUE(pty.wait_for_text(0, "ready")) << pty.dump();
    pty.send("\x1b[7$");
    ASSERT_TRUE(pty.wait_for_text(10, "1 key " + std::to_string(platform::keys::home))) << pty.dump();
    pty.send("\x1b[d");
    ASSERT_TRUE(pty.wait_for_text(10, "2 key " + std::to_string(platform::keys::left))) << pty.dump();
    pty.send("q");
    EXPECT_EQ(pty.wait_exit(), 0);
}

// True when line input, echo, signal keys and flow control are all on. A false result means that
// at least one of them is off.
bool cooked(const termios& modes) {
    return (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO) && (modes.c_lflag & ISIG) &&
           (modes.c_iflag & IXON);
}

TEST(NcursesTerminal, EndSignalsAreReportedAndTheTerminalIsRestored) {
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU,
                              SIGVTALRM, SIGPROF, SIGPWR}) {
        PtyScreen pty([] {
            termios modes{};
            {
                // The inner block destroys the terminal before tcgetattr, so the modes read are
                // those left behind by the destructor. Code 42 also proves that the program
                // reached its end and was not killed by the signal.
                NcursesTerminal terminal;
                ScreenBytes page = blank_page();
                put(page, 0, 0, "running");
                terminal.present(page, 0, 0);
                while (!terminal.end_requested()) terminal.wait_key(10000);
            }
            tcgetattr(STDIN_FILENO, &modes);
            return cooked(modes) ? 42 : 1;
        });
        ASSERT_TRUE(pty.wait_for_text(0, "running")) << pty.dump();
        EXPECT_FALSE(cooked(pty.modes()));
        pty.signal(signal_number);
        EXPECT_EQ(pty.wait_exit(), 42) << "signal " << signal_number;
    }
}

TEST(NcursesTerminal, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProgram) {
    testsupport::TempDir dir;
    const std::string file = dir.file("big");
    PtyScreen pty([file] {
        NcursesTerminal terminal;
        // The limit equals one block: the first write fills bytes 0 to 4095, the second starts at
        // the limit and cannot store a single byte. The system then raises SIGXFSZ, which ends a
        // process by default; write returns EFBIG if the signal is ignored or handled.
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0644);
        const std::string block(4096, 'x');
        const bool first_fits = write(fd, block.data(), block.size()) == 4096;
        const bool refused = write(fd, block.data(), block.size()) == -1 && errno == EFBIG;
        close(fd);
        return first_fits && refused ? 42 : 1;
    });
    EXPECT_EQ(pty.wait_exit(), 42) << pty.dump();
}

TEST(NcursesTerminal, ExitWithoutTheDestructorStillRestoresTheTerminal) {
    PtyScreen pty([] {
        // std::exit does not destroy objects made with new, so the restoring has to come from
        // something that runs at exit.
        static NcursesTerminal* terminal = new NcursesTerminal;  // never destroyed
        ScreenBytes page = blank_page();
        put(page, 0, 0, "running");
        terminal->present(page, 0, 0);
        while (!terminal->wait_key(1000)) {}
        std::exit(3);
        // Not reached, but it gives the lambda its int return type.
        return 0;
    });
    ASSERT_TRUE(pty.wait_for_text(0, "running")) << pty.dump();
    pty.send("x");
    ASSERT_EQ(pty.wait_exit(), 3);
    EXPECT_TRUE(cooked(pty.modes()));
}

TEST(NcursesTerminal, AProgramThatDiesOfAFaultGivesTheLineSettingsBack) {
    for (int signal_number : {SIGABRT, SIGSEGV}) {
        PtyScreen pty([signal_number] {
            static NcursesTerminal* terminal = new NcursesTerminal;  // never destroyed
            ScreenBytes page = blank_page();
            put(page, 0, 0, "running");
            terminal->present(page, 0, 0);
            while (!terminal->wait_key(1000)) {}
            // Both signals would otherwise be able to leave a core file behind.
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            raise(signal_number);
            return 0;
        });
        ASSERT_TRUE(pty.wait_for_text(0, "running")) << pty.dump();
        EXPECT_FALSE(cooked(pty.modes()));
        pty.send("x");
        // The status is still that of a death by signal, 134 for SIGABRT (6) and 139 for SIGSEGV
        // (11). A handler that restored the terminal and then exited normally would fail here.
        EXPECT_EQ(pty.wait_exit(), 128 + signal_number);
        EXPECT_TRUE(cooked(pty.modes())) << "signal " << signal_number;
    }
}

}  // namespace

TEST(NcursesTerminal, OnAnEightColourTerminalBrightColoursAreBold) {
    PtyScreen pty([] {
        // Eight foregrounds by eight backgrounds need all 64 pairs, yet curses keeps pair 0 for
        // the default colours. The cells below therefore include black on black and the plain
        // 0x07.
        setenv("TERM", "xterm", 1);  // 8 colours, 64 colour pairs
        NcursesTerminal terminal;
        ScreenBytes page = blank_page();
        put(page, 0, 0, "Y", 0x1E);  // bright yellow on blue
        put(page, 0, 1, "x", 0x00);  // black on black
        put(page, 0, 2, "n", 0x07);
        terminal.present(page, 0, 0);
        while (!terminal.wait_key(1000)) {}
        return 0;
    });
    ASSERT_TRUE(pty.wait_for_text(0, "Yxn")) << pty.dump();
    const testsupport::RenderedCell bright = pty.cell(0, 0);
    EXPECT_TRUE(bright.bold);
    // Foreground 14 cannot be shown as colour 11 here, so it becomes colour 3 with bold standing
    // for the bright bit.
    EXPECT_EQ(bright.foreground, 3);
    EXPECT_EQ(bright.background, 4);
    const testsupport::RenderedCell hidden = pty.cell(0, 1);
    EXPECT_EQ(hidden.foreground, 0);
    EXPECT_EQ(hidden.background, 0);
    const testsupport::RenderedCell normal = pty.cell(0, 2);
    EXPECT_FALSE(normal.bold);
    EXPECT_EQ(normal.foreground, 7);
    EXPECT_EQ(normal.background, 0);
    pty.send("q");
    EXPECT_EQ(pty.wait_exit(), 0);
}

TEST(NcursesTerminal, TheLastScreenStaysReadableAfterTheProgramEnds) {
    PtyScreen pty([] {
        NcursesTerminal terminal;
        ScreenBytes page = blank_page();
        put(page, 0, 0, "Proc DIVUVOD line 4, open error S-DEFINE.DAT (2)");
        terminal.present(page, 0, 0);
        return 0;
    });
    // The exit is awaited first, so the text is looked for on the screen as the terminal's
    // destructor left it. It may have moved, hence the search in any row.
    ASSERT_EQ(pty.wait_exit(), 0);
    EXPECT_TRUE(pty.wait_for_text_anywhere("open error S-DEFINE.DAT (2)")) << pty.dump();
}
