// No key is taken while the operator cannot see the screen: on a terminal smaller than 80 x 25
// the keys typed are thrown away and the question waits until the whole screen is shown again;
// a terminal type that cannot show the screen at all is refused before anything is read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/fixture_shop.h"
#include "support/pty_dialogue.h"
#include "support/pty_screen.h"
#include "support/temp_dir.h"

namespace {

using testsupport::FixtureShop;
using testsupport::PtyScreen;
using testsupport::TempDir;

// The answers that, taken, would confirm, begin and empty the whole shop.
const std::string answers_that_erase = "y\r5\r";

struct Size {
    int rows, cols;
};

TEST(UnseenScreen, KeysTypedWhileTheTerminalIsTooSmallAreNoAnswer) {
    struct Case {
        const char* what;
        Size at_start;
        Size while_typing;
        const char* then_shown;  // the question on the screen before the keys are typed, if any
    };
    const std::vector<Case> cases = {
        {"starts at 80 x 24", {24, 80}, {24, 80}, nullptr},
        {"starts at 79 x 25", {25, 79}, {25, 79}, nullptr},
        {"shrunk to 80 x 24 at the first question", {25, 80}, {24, 80}, "Please CONFIRM ... [ ]"},
        {"shrunk to 80 x 10 at the first question", {25, 80}, {10, 80}, "Please CONFIRM ... [ ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        FixtureShop shop(dir);
        const auto before = dir.snapshot();
        PtyScreen pty({DIVUVOD_BINARY}, dir.path(), c.at_start.rows, c.at_start.cols);
        if (c.then_shown) {
            ASSERT_TRUE(pty.wait_for_text(7, c.then_shown)) << pty.dump();
            pty.resize(c.while_typing.rows, c.while_typing.cols);
        }
        ASSERT_TRUE(pty.wait_for_text_anywhere("Please enlarge the window.")) << pty.dump();

        pty.send(answers_that_erase);
        ASSERT_TRUE(pty.wait_typed_bytes_read()) << pty.dump();
        EXPECT_TRUE(pty.wait_for_text_anywhere("Please enlarge the window.")) << pty.dump();
        EXPECT_EQ(dir.snapshot(), before);

        // Shown whole again, the program still waits at the first question, unanswered.
        pty.resize(25, 80);
        ASSERT_TRUE(pty.wait_for_text(7, "Please CONFIRM ... [ ]")) << pty.dump();
        EXPECT_EQ(pty.row_text(8), std::string(80, ' ')) << pty.dump();
        EXPECT_EQ(dir.snapshot(), before);

        // Keys typed now are answers again: "n" refuses and ends the program.
        pty.send("n");
        EXPECT_EQ(pty.wait_exit(), 0) << pty.dump();
        EXPECT_EQ(dir.snapshot(), before);
    }
}

TEST(UnseenScreen, TheInvoiceNumberIsNotTakenWhileTheTerminalIsTooSmall) {
    TempDir dir;
    FixtureShop shop(dir);
    const auto before = dir.snapshot();
    PtyScreen pty({DIVUVOD_BINARY}, dir.path());
    ASSERT_NO_FATAL_FAILURE(testsupport::answer_up_to_the_invoice_number(pty));
    const std::string invoice_row = pty.row_text(6);

    pty.resize(24, 80);
    ASSERT_TRUE(pty.wait_for_text_anywhere("Please enlarge the window.")) << pty.dump();
    pty.send("5\r");
    ASSERT_TRUE(pty.wait_typed_bytes_read()) << pty.dump();
    pty.resize(25, 80);
    // The field as it was, nothing typed into it.
    ASSERT_TRUE(pty.wait_for_text(6, "The beginning Invoice Number is .. [     0]")) << pty.dump();
    EXPECT_EQ(pty.row_text(6), invoice_row);
    EXPECT_EQ(dir.snapshot(), before);

    // Alt-C and "n" leave the program from the read with nothing changed.
    pty.send("\x1b" "c");
    ASSERT_TRUE(pty.wait_for_text(0, "  Continue? ")) << pty.dump();
    pty.send("n");
    EXPECT_EQ(pty.wait_exit(), 0) << pty.dump();
    EXPECT_EQ(dir.snapshot(), before);
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

TEST(UnseenScreen, ATerminalThatCannotShowTheScreenIsRefusedBeforeAnythingIsRead) {
    struct Case {
        const char* what;
        std::string environment;  // the env(1) arguments that set the terminal type
    };
    const std::vector<Case> cases = {
        {"TERM=dumb: no cursor addressing, no clearing", "TERM=dumb"},
        {"TERM not set", "-u TERM"},
        {"TERM empty", "TERM="},
        {"TERM of no known terminal", "TERM=no-such-terminal-type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        FixtureShop shop(dir);
        // A settings file that would hold the program up, were it opened and read at all.
        ASSERT_EQ(std::remove(dir.file("S-DEFINE.DAT").c_str()), 0);
        ASSERT_EQ(mkfifo(dir.file("S-DEFINE.DAT").c_str(), 0644), 0);
        const auto before = dir.snapshot();
        TempDir elsewhere;
        const std::string errors = elsewhere.file("stderr");
        PtyScreen pty({"/bin/sh", "-c", "exec env " + c.environment + " " + quoted(DIVUVOD_BINARY) + " 2>" + quoted(errors)},
                      dir.path());
        pty.send(answers_that_erase);
        EXPECT_EQ(pty.wait_exit(), 1) << pty.dump();

        const std::vector<std::uint8_t> bytes = elsewhere.read("stderr");
        const std::string message(bytes.begin(), bytes.end());
        EXPECT_EQ(message.rfind("divuvod: ", 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), message.size() - 1) << message;  // one line
        // Nothing was drawn: no control sequence went to the terminal (only its echo of the keys).
        EXPECT_EQ(pty.output().find('\x1b'), std::string::npos) << pty.output();
        EXPECT_EQ(dir.snapshot(), before);
    }
}

// Keys typed before the program has the terminal answer no question: the first question waits,
// unanswered, as if nothing had been typed.
TEST(UnseenScreen, KeysTypedBeforeTheProgramStartsAreNoAnswer) {
    TempDir dir;
    FixtureShop shop(dir);
    const auto before = dir.snapshot();
    // The keys reach the terminal while a shell still waits to start the program.
    PtyScreen pty({"/bin/sh", "-c", "sleep 0.5; exec " + quoted(DIVUVOD_BINARY)}, dir.path());
    pty.send(answers_that_erase);
    ASSERT_TRUE(pty.wait_for_text(7, "Please CONFIRM ... [ ]")) << pty.dump();
    ASSERT_TRUE(pty.wait_typed_bytes_read()) << pty.dump();
    EXPECT_TRUE(pty.wait_for_text(7, "Please CONFIRM ... [ ]")) << pty.dump();
    EXPECT_EQ(pty.row_text(8), std::string(80, ' ')) << pty.dump();
    EXPECT_EQ(dir.snapshot(), before);

    pty.send("n");
    EXPECT_EQ(pty.wait_exit(), 0) << pty.dump();
    EXPECT_EQ(dir.snapshot(), before);
}

}  // namespace
