// The confirmation dialogue: the two questions and their refusals, the counters file read after
// the second answer, and the starting invoice number stored less one.
#include "run/dialogue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "run/startup.h"
#include "support/headless.h"
#include "support/memfile_builder.h"
#include "support/variables.h"

namespace {

using core::Kind;
using testsupport::MemFileBuilder;

const std::string blank_row(80, ' ');

// Each test starts with a shop directory that holds only the settings file. The counters file is
// missing until write_counters() is called, so a test that gets as far as reading it must write it
// first or expect the open error.
struct Dialogue : ::testing::Test {
    testsupport::Headless h;
    bool went_on = false;

    Dialogue() {
        // FILE1 is also in the counters file of write_counters(), with another value, so a test
        // can tell which of the two files was read last.
        h.dir.write("S-DEFINE.DAT", MemFileBuilder()
                                        .character("ZS_COLOR1", "W/B,GR+/R,,,N/W")
                                        .character("ZS_COLOR2", "W+/B")
                                        .character("ZS_HEADING", "Corner Hardware")
                                        .character("FILE1", "SALES")
                                        .bytes());
    }
    std::vector<std::uint8_t> settings() const { return h.dir.read("S-DEFINE.DAT"); }
    // The 5000 in ZSLASTINV is there to be ignored: the invoice field must show 0 all the same.
    void write_counters() {
        h.dir.write("CP.DAT", MemFileBuilder()
                                  .number("ZSLASTINV", 5000, 10, 0)
                                  .character("FILE1", "FROMCP")
                                  .number("ZSLASTCRD", 12, 10, 0)
                                  .bytes());
    }
    // Runs the start-up and the dialogue in the DIVUVOD call frame; `inside` then looks at the
    // variables, which are private to that frame.
    void run_dialogue(const std::function<void()>& inside = [] {}) {
        h.in_procedure("DIVUVOD", [&] {
            run::start_up(h.rt);
            // went_on keeps its false when either call throws, since the assignment is then not
            // reached.
            went_on = run::confirm_and_read_invoice_number(h.rt);
            inside();
        });
    }
    // Runs the keys up to the invoice field; there `at_invoice` looks at the screen and the
    // invoice keys are typed.
    void run_to_invoice(const char* first_keys, const char* invoice_keys,
                        std::function<void()> at_invoice = [] {},
                        const std::function<void()>& inside = [] {}) {
        h.terminal.type_text(first_keys);
        bool typed = false;
        // The hook stays in the terminal after this function returns but refers to the local flag
        // typed, so the dialogue has to be run from here and not after the return.
        h.terminal.on_idle = [&, invoice_keys, at_invoice] {
            // Acts once, when the procedure's line number has reached 56, the invoice field; at
            // other waits it types nothing.
            if (typed || h.rt.memory.line() != 56) return;
            typed = true;
            at_invoice();
            h.terminal.type_text(invoice_keys);
        };
        run_dialogue(inside);
    }
    void expect_blank_screen() {
        for (int r = 0; r < 25; ++r) EXPECT_EQ(h.row(r), blank_row) << "row " << r;
    }
};

TEST_F(Dialogue, ConfirmationScreen) {
    std::string row6, row7;
    // The screen has to be read while the question is waiting, because the refusal blanks it. The
    // test for an empty row6 makes the hook act once.
    h.terminal.on_idle = [&] {
        if (!row6.empty() || h.rt.memory.line() != 29) return;
        row6 = h.row(6);
        row7 = h.row(7);
        h.terminal.type('n');
    };
    run_dialogue();
    // The text is 44 characters with 18 blanks on either side, which fills the 80 columns, so the
    // comparison also proves that nothing else stands on the row.
    EXPECT_EQ(row6, std::string(18, ' ') + "This Process will ERASE ALL DATA in file ..." + std::string(18, ' '));
    EXPECT_EQ(row7.substr(18, 22), "Please CONFIRM ... [ ]");
}

// A fresh shop (settings only, no counters file: reading it would be an open error) answers the
// dialogue with these keys: the dialogue must end at that line, with the variable never made, the
// screen blank, the cursor at 0,0 and no entry field pending.
void expect_refusal(const std::vector<std::uint8_t>& settings, const char* keys, int line, const char* never_made) {
    // A shop of its own for each call keeps the screen, the unread keys and the variables of one
    // key string out of the next.
    testsupport::Headless fresh;
    fresh.dir.write("S-DEFINE.DAT", settings);
    fresh.terminal.type_text(keys);
    // Starts as true so that the check for false below can pass only if the dialogue itself
    // returned false.
    bool on = true;
    fresh.in_procedure("DIVUVOD", [&] {
        run::start_up(fresh.rt);
        on = run::confirm_and_read_invoice_number(fresh.rt);
        EXPECT_EQ(fresh.rt.memory.line(), line) << keys;
        EXPECT_EQ(fresh.rt.memory.find(never_made), nullptr) << keys;
    });
    EXPECT_FALSE(on) << keys;
    for (int r = 0; r < 25; ++r) EXPECT_EQ(fresh.row(r), blank_row) << keys << " row " << r;
    EXPECT_EQ(fresh.console.screen.row(), 0);
    EXPECT_EQ(fresh.console.screen.col(), 0);
    EXPECT_TRUE(fresh.console.fields.pending().empty());
}

TEST_F(Dialogue, OnlyYConfirmsAndARefusalLeavesABlankScreenWithoutReadingCounters) {
    for (const char* keys : {"n", "N", "\r", "\x1b", "1", "q", " "})
        expect_refusal(settings(), keys, 35, "A_ANS");
}

TEST_F(Dialogue, BeginOrQuitScreenAfterLowerCaseY) {
    std::string rows[3];
    core::Value confirmation;
    h.terminal.type('y');
    h.terminal.on_idle = [&] {
        if (!rows[0].empty() || h.rt.memory.line() != 43) return;
        for (int i = 0; i < 3; ++i) rows[i] = h.row(6 + i);
        // The value is copied out because X_SECURE is gone once the frame ends. The key typed was
        // a small y, yet the variable must hold a capital Y.
        confirmation = *h.rt.memory.find("X_SECURE");
        h.terminal.type('Q');
    };
    run_dialogue();
    EXPECT_EQ(rows[0], std::string(12, ' ') + "BE SURE to Make a Back-Up Copy Before Processing ... !!" +
                           std::string(13, ' '));
    EXPECT_EQ(rows[1], blank_row);
    EXPECT_EQ(rows[2].substr(18, 43), "- Press Any Key To Begin, <Q> to Quit - [ ]");
    EXPECT_EQ(confirmation.text, "Y");
    EXPECT_EQ(h.speaker.tones.size(), 2u);  // the heading's and the prompt's
}

TEST_F(Dialogue, QuitAnswerEndsWithNothingRead) {
    for (const char* keys : {"yq", "YQ"}) expect_refusal(settings(), keys, 48, "ZSLASTINV");
}

TEST_F(Dialogue, InvoiceFieldShowsZeroWhateverTheCountersFileHeld) {
    write_counters();
    std::string row6, row8;
    run_to_invoice("yx", "\r", [&] {
        row6 = h.row(6);
        row8 = h.row(8);
    });
    EXPECT_EQ(row6, std::string(19, ' ') + "The beginning Invoice Number is .. [     0]" + std::string(18, ' '));
    // Row 8 held the begin-or-quit prompt, which must be gone by the time the invoice field waits.
    EXPECT_EQ(row8, blank_row);
    EXPECT_TRUE(went_on);
}

TEST_F(Dialogue, InvoiceNumberIsStoredLessOne) {
    // Return alone keeps the 0 shown, which gives 0 - 1 = -1; 1000 gives 999; 999999 fills the six
    // places of the field and needs no Return, giving 999998; Esc after 42 brings back 0 and so
    // -1. The begin keys x, Return, Esc and z also show that keys other than Q go on.
    struct Case {
        const char* begin_keys;
        const char* invoice_keys;
        double stored;
    } cases[] = {
        {"yx", "\r", -1},
        {"y\r", "1000\r", 999},
        {"y\x1b", "999999", 999998},
        {"Yz", "42\x1b", -1},  // Esc gives back the value on entry
    };
    for (const Case& c : cases) {
        testsupport::Headless fresh;
        fresh.dir.write("S-DEFINE.DAT", h.dir.read("S-DEFINE.DAT"));
        fresh.dir.write("CP.DAT", MemFileBuilder().number("ZSLASTINV", 5000, 10, 0).bytes());
        fresh.terminal.type_text(c.begin_keys);
        bool typed = false;
        fresh.terminal.on_idle = [&] {
            if (typed || fresh.rt.memory.line() != 56) return;
            typed = true;
            fresh.terminal.type_text(c.invoice_keys);
        };
        bool on = false;
        core::Value inv;
        fresh.in_procedure("DIVUVOD", [&] {
            run::start_up(fresh.rt);
            on = run::confirm_and_read_invoice_number(fresh.rt);
            EXPECT_EQ(fresh.rt.memory.line(), 59);
            inv = *fresh.rt.memory.find("ZSLASTINV");
        });
        EXPECT_TRUE(on);
        // Stops the test on a failure, because the checks that follow mean nothing for a value of
        // another kind.
        ASSERT_TRUE(inv.is(Kind::Number));
        EXPECT_EQ(inv.number, c.stored) << c.invoice_keys;
        EXPECT_EQ(inv.width, 0) << "a difference has no fixed width";
        EXPECT_EQ(inv.decimals, 0);
    }
}

TEST_F(Dialogue, AfterTheInvoiceOnlyTheHeadingStays) {
    write_counters();
    run_to_invoice("yx", "7\r");
    EXPECT_TRUE(went_on);
    EXPECT_EQ(h.row(1).substr(27, 26), "Qordex SYSTEM INITIALIZING");
    EXPECT_EQ(h.row(2).substr(0, 15), "Corner Hardware");
    // \xC4 is the horizontal line of the PC character set, here drawn across all 80 columns.
    EXPECT_EQ(h.row(3), std::string(80, '\xC4'));
    for (int r = 4; r < 25; ++r) EXPECT_EQ(h.row(r), blank_row) << "row " << r;
    // Attribute 0x17 is white on blue, the W/B that opens ZS_COLOR1. The bright W+/B of ZS_COLOR2
    // would give 0x1F, so this shows which colour the blank area was cleared in.
    EXPECT_EQ(h.attr(10, 10), 0x17);
    EXPECT_TRUE(h.console.fields.pending().empty());
}

TEST_F(Dialogue, CountersFileAddsToTheSettings) {
    write_counters();
    // FILE1 is in both files and the one read later wins; ZSLASTCRD is only in the counters file;
    // ZS_HEADING is only in the settings and would be lost if the second read cleared the
    // variables first.
    run_to_invoice("yx", "\r", [] {}, [&] {
        EXPECT_EQ(testsupport::variable(h.rt.memory, "FILE1").text, "FROMCP");
        EXPECT_EQ(testsupport::variable(h.rt.memory, "ZSLASTCRD").number, 12);
        EXPECT_EQ(testsupport::variable(h.rt.memory, "ZS_HEADING").text, "Corner Hardware");
    });
}

TEST_F(Dialogue, MissingCountersFileIsAnOpenErrorAtLine50) {
    h.terminal.type_text("yx");
    std::string seen;
    h.terminal.on_idle = [&] {
        if (!seen.empty() || h.rt.memory.line() != 50) return;
        seen = h.row(0);
        h.terminal.type('n');
    };
    // The n at the retry prompt throws Quit. run_program turns that into an exit code, but here
    // the dialogue is called directly, so the exception reaches the test.
    EXPECT_THROW(run_dialogue(), core::Quit);
    EXPECT_EQ(seen.substr(0, 42), "Proc DIVUVOD line 50, open error CP.DAT (2");
    EXPECT_EQ(seen.substr(65, 12), "Retry? (Y/N)");
}

}  // namespace
