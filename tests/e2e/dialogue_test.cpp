// The dialogue driven by the bytes a real terminal sends: arrows as escape sequences, Alt-C as
// Esc c, Ctrl-S; both refusals leave the shop as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/memfile_builder.h"
#include "support/pty_screen.h"
#include "support/temp_dir.h"

namespace {

using testsupport::MemFileBuilder;
using testsupport::PtyScreen;

const std::string up = "\x1b[A", right = "\x1b[C", left = "\x1b[D";
const std::string alt_c = "\x1b" "c", ctrl_s = "\x13";

void write_settings(const testsupport::TempDir& dir) {
    dir.write("S-DEFINE.DAT", MemFileBuilder()
                                  .character("ZS_COLOR1", "W/B,N/W")
                                  .character("ZS_COLOR2", "W+/B")
                                  .character("ZS_HEADING", "Corner Hardware")
                                  .character("FILE1", "SALES")
                                  .bytes());
    dir.write("CP.DAT", MemFileBuilder().number("ZSLASTINV", 5000, 10, 0).bytes());
}

// The cleared page left on the terminal's normal screen, and under it only the report's one line.
bool screen_blank_but_the_report(const PtyScreen& pty, const std::string& report) {
    if (pty.row_text(0) != report + std::string(80 - report.size(), ' ')) return false;
    for (int r = 1; r < 25; ++r)
        if (pty.row_text(r) != std::string(80, ' ')) return false;
    return true;
}

TEST(DialogueOnATerminal, KeysDriveItToTheInvoiceField) {
    testsupport::TempDir dir;
    write_settings(dir);
    const auto before = dir.snapshot();
    PtyScreen pty({DIVUVOD_BINARY}, dir.path());
    ASSERT_TRUE(pty.wait_for_text(7, "Please CONFIRM ... [ ]")) << pty.dump();

    // Alt-C in the read brings the interrupt prompt; the "y" sent with it in one write is typed
    // ahead and dropped, so the prompt stays; the next "y" goes back to the same field.
    pty.send(alt_c + "y");
    ASSERT_TRUE(pty.wait_for_text(0, "  Continue? ")) << pty.dump();
    EXPECT_EQ(pty.row_text(0).substr(0, 31), "proc DIVUVOD line 29, paused...");
    EXPECT_FALSE(pty.wait_until([&] { return pty.row_text(0) == std::string(80, ' '); },
                                std::chrono::milliseconds(300)))
        << pty.dump();
    pty.send("y");
    ASSERT_TRUE(pty.wait_until([&] { return pty.row_text(0) == std::string(80, ' '); })) << pty.dump();
    // Right and Ctrl-S move nothing in a one-position field; "y" confirms.
    pty.send(right + ctrl_s + "y");
    ASSERT_TRUE(pty.wait_for_text(8, "- Press Any Key To Begin, <Q> to Quit - [ ]")) << pty.dump();
    EXPECT_EQ(pty.row_text(6).substr(12, 55), "BE SURE to Make a Back-Up Copy Before Processing ... !!");
    EXPECT_EQ(pty.row_text(7), std::string(80, ' '));

    // Up in the only field edits it again; "b" begins.
    pty.send(up + "b");
    ASSERT_TRUE(pty.wait_for_text(6, "The beginning Invoice Number is .. [     0]")) << pty.dump();
    EXPECT_EQ(pty.row_text(8), std::string(80, ' '));

    // "1", "2", Left, "5": the first digit blanks the field, Left goes back one position.
    pty.send("12" + left + "5");
    ASSERT_TRUE(pty.wait_for_text(6, "[15    ]")) << pty.dump();
    // The field in the enhanced colour while it is edited: black on white.
    EXPECT_EQ(pty.cell(6, 55).foreground, 0);
    EXPECT_EQ(pty.cell(6, 55).background, 7);

    // Leaving the program from the interrupt prompt in the middle of the read.
    pty.send(alt_c);
    ASSERT_TRUE(pty.wait_for_text(0, "  Continue? ")) << pty.dump();
    EXPECT_EQ(pty.row_text(0).substr(0, 31), "proc DIVUVOD line 56, paused...");
    pty.send("n");
    EXPECT_EQ(pty.wait_exit(), 0) << pty.dump();
    EXPECT_EQ(dir.snapshot(), before);
}

TEST(DialogueOnATerminal, BothRefusalsLeaveTheShopAsItWas) {
    // Each refusal of the confirmation ("n", Enter, a lone Esc), then "Y" and the "q" of the
    // second question.
    for (const std::string keys : {"n", "\r", "\x1b", "Y"}) {
        testsupport::TempDir dir;
        write_settings(dir);
        dir.write("SALES.DBF", std::string("not touched"));
        const auto before = dir.snapshot();
        PtyScreen pty({DIVUVOD_BINARY}, dir.path());
        ASSERT_TRUE(pty.wait_for_text(7, "Please CONFIRM")) << pty.dump();
        pty.send(keys);
        if (keys == "Y") {
            ASSERT_TRUE(pty.wait_for_text(8, "<Q> to Quit")) << pty.dump();
            pty.send("q");
        }
        EXPECT_EQ(pty.wait_exit(), 0) << pty.dump();
        EXPECT_TRUE(screen_blank_but_the_report(pty, keys == "Y" ? "divuvod: refused with Q at the prompt to begin; nothing changed"
                                                                  : "divuvod: refused at the confirmation; nothing changed"))
            << pty.dump();
        EXPECT_EQ(dir.snapshot(), before);
    }
}

TEST(DialogueOnATerminal, MissingSettingsFilePauseAndInterruptPrompt) {
    testsupport::TempDir dir;
    PtyScreen pty({DIVUVOD_BINARY}, dir.path());
    ASSERT_TRUE(pty.wait_for_text(0, "Retry? (Y/N)")) << pty.dump();
    EXPECT_EQ(pty.row_text(0).substr(0, 48), "Proc DIVUVOD line 4, open error S-DEFINE.DAT (2)");
    EXPECT_EQ(pty.row_text(0).substr(65, 12), "Retry? (Y/N)");
    // Ctrl-S pauses the wait; Alt-C taken by the pause brings the interrupt prompt. An Alt-C that
    // reaches the program before the pause waits is typed ahead and dropped: it is sent again
    // until the prompt shows.
    pty.send(ctrl_s);
    bool prompt = false;
    for (int attempt = 0; attempt < 5 && !prompt; ++attempt) {
        pty.send(alt_c);
        prompt = pty.wait_for_text(0, "  Continue? ", std::chrono::milliseconds(2000));
    }
    ASSERT_TRUE(prompt) << pty.dump();
    EXPECT_EQ(pty.row_text(0).substr(0, 30), "proc DIVUVOD line 4, paused...");
    // The "y" that lets the program go on is the last key taken, so it answers the retry
    // question too: the restore is tried again, and the file still missing, asked again.
    pty.send("y");
    ASSERT_TRUE(pty.wait_for_text(0, "Retry? (Y/N)")) << pty.dump();
    EXPECT_EQ(pty.row_text(0).substr(0, 48), "Proc DIVUVOD line 4, open error S-DEFINE.DAT (2)");
    // The settings file put back, "Y" goes on to the heading and the dialogue.
    write_settings(dir);
    pty.send("Y");
    ASSERT_TRUE(pty.wait_for_text(7, "Please CONFIRM ... [ ]")) << pty.dump();
    pty.send("n");
    EXPECT_EQ(pty.wait_exit(), 0) << pty.dump();
}

}  // namespace
