// The screen on terminals without colours, as a person sees it: the sample shop's entry fields
// (black on white on a bright white on blue screen) must stand apart from the screen around them,
// even while they are empty.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/pty_screen.h"
#include "support/temp_dir.h"

namespace {

using testsupport::PtyScreen;
using testsupport::RenderedCell;

TEST(MonochromeTerminal, AnEmptyFieldIsUnderlinedAndReversedOnAPlainScreen) {
    testsupport::TempDir dir;
    ASSERT_EQ(std::system((std::string(DIVUVOD_SAMPLESHOP) + " " + dir.path() + " >/dev/null").c_str()), 0);
    for (const char* term : {"vt100", "vt220", "xterm-mono"}) {
        SCOPED_TRACE(term);
        PtyScreen pty({"env", std::string("TERM=") + term, DIVUVOD_BINARY}, dir.path());
        ASSERT_TRUE(pty.wait_for_text(7, "Please CONFIRM ... [ ]")) << pty.dump();
        // The field is drawn just after the line that holds it.
        EXPECT_TRUE(pty.wait_until([&] { return pty.cell(7, 38).underline; })) << pty.output();
        const RenderedCell field = pty.cell(7, 38);  // the empty confirmation field
        EXPECT_EQ(field.glyph, U' ');
        EXPECT_TRUE(field.underline);
        EXPECT_TRUE(field.reverse);
        for (const auto& [row, col] : {std::pair{7, 18}, std::pair{7, 37}, std::pair{12, 40}, std::pair{1, 30}}) {
            const RenderedCell screen = pty.cell(row, col);  // text, bracket, blank screen, title
            EXPECT_FALSE(screen.underline) << row << "," << col;
            EXPECT_FALSE(screen.reverse) << row << "," << col;
            EXPECT_TRUE(screen.bold) << row << "," << col;  // bright white, bright yellow
        }
        pty.send("n");
        EXPECT_EQ(pty.wait_exit(), 0);
    }
}

}  // namespace
