// The end-to-end harness itself: what a small shell program writes is read back as rendered
// cells with their colours, typed bytes reach the program, and the exit code comes back.
#include "support/pty_screen.h"

#include <gtest/gtest.h>

#include <csignal>

#include "support/temp_dir.h"

namespace {

using testsupport::PtyScreen;

// Runs the script with /bin/sh; the screen object is built directly in the caller's variable.
PtyScreen shell(const std::string& script, const std::string& dir = "/") {
    return PtyScreen({"/bin/sh", "-c", script}, dir);
}

TEST(PtyHarness, RendersTextAndColoursAtTheirPlaces) {
    // Escape sequences count rows and columns from 1, cell() from 0: 3;5 is cell (2, 4) and 25;80
    // is the last cell, (24, 79). Colours 31 and 44 read back as 1 and 4, and the bright 93 as 8 +
    // 3 = 11.
    PtyScreen pty({"/bin/sh", "-c",
                   "printf '\\033[2J\\033[1;1Hhello\\033[3;5H\\033[31;44mRB\\033[0m"
                   "\\033[25;80H\\033[5;93mZ\\033[0m'; exit 3"},
                  "/");
    ASSERT_EQ(pty.wait_exit(), 3);
    EXPECT_EQ(pty.row_text(0).substr(0, 6), "hello ") << pty.dump();
    const testsupport::RenderedCell r = pty.cell(2, 4);
    EXPECT_EQ(r.glyph, U'R');
    EXPECT_EQ(r.foreground, 1);
    EXPECT_EQ(r.background, 4);
    EXPECT_FALSE(r.blink);
    EXPECT_EQ(pty.cell(2, 5).glyph, U'B');
    EXPECT_EQ(pty.cell(0, 0).foreground, -1);  // the terminal's default colour
    const testsupport::RenderedCell z = pty.cell(24, 79);
    EXPECT_EQ(z.glyph, U'Z');
    EXPECT_EQ(z.foreground, 11);
    EXPECT_TRUE(z.blink);
}

TEST(PtyHarness, UnicodeGlyphsComeBackAsCodePointsAndUtf8) {
    // The octal bytes are the UTF-8 forms of U+25BA and U+2500, three bytes each, so the same
    // three glyphs are 3 code points below but 3 + 3 + 1 = 7 bytes of text.
    PtyScreen pty = shell("printf '\\342\\226\\272\\342\\224\\200x'");
    ASSERT_EQ(pty.wait_exit(), 0);
    EXPECT_EQ(pty.row_glyphs(0).substr(0, 3), U"\u25BA\u2500x");
    EXPECT_EQ(pty.row_text(0).substr(0, 7), "\u25BA\u2500x");
}

TEST(PtyHarness, TypedBytesReachTheProgram) {
    PtyScreen pty = shell("printf 'name? '; read answer; printf 'got [%s]' \"$answer\"");
    ASSERT_TRUE(pty.wait_for_text(0, "name?")) << pty.dump();
    // Enter sends a carriage return; read ends at a newline, so the terminal has to translate it.
    // The brackets would show any stray character in the answer.
    pty.send("abc\r");
    ASSERT_TRUE(pty.wait_for_text_anywhere("got [abc]")) << pty.dump();
    EXPECT_EQ(pty.wait_exit(), 0);
}

TEST(PtyHarness, RunsInTheGivenDirectoryWithAKnownTerminal) {
    testsupport::TempDir dir;
    PtyScreen pty = shell("printf '%s|%s|%s' \"$TERM\" \"$(stty size)\" \"$(pwd -P)\"", dir.path());
    ASSERT_EQ(pty.wait_exit(), 0);
    char resolved[4096];
    // pwd -P prints the path with symbolic links resolved, so the expected path is resolved as
    // well.
    ASSERT_NE(realpath(dir.path().c_str(), resolved), nullptr);
    EXPECT_TRUE(pty.wait_for_text_anywhere("xterm-256color|25 80|")) << pty.dump();
    // The text before the path takes 21 columns, so a long path wraps at column 80; its first 40
    // characters still fit on the first row.
    EXPECT_NE((pty.row_text(0) + pty.row_text(1)).find(std::string(resolved).substr(0, 40)),
              std::string::npos)
        << pty.dump();
}

TEST(PtyHarness, ReportsTheSignalThatEndedTheProgram) {
    // The sleep keeps the shell from finishing before the signal, and the printed word proves it
    // has started.
    PtyScreen pty = shell("printf ready; sleep 30");
    ASSERT_TRUE(pty.wait_for_text(0, "ready"));
    pty.signal(SIGKILL);
    EXPECT_EQ(pty.wait_exit(), 128 + SIGKILL);
}

TEST(PtyHarness, RunsAFunctionInTheChild) {
    PtyScreen pty([] {
        std::fputs("\033[2;3Hfrom the child", stdout);
        // Flushed here so that the text does not depend on how the child ends after the return;
        // the returned 7 becomes the exit code.
        std::fflush(stdout);
        return 7;
    });
    ASSERT_EQ(pty.wait_exit(), 7);
    EXPECT_EQ(pty.row_text(1).substr(2, 14), "from the child");
}

}  // namespace
