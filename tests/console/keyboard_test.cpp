// The keyboard: key wait and its time limit (across midnight too), the last key, the type-ahead
// list with its limit and the interrupt keys jumping it, the interrupt prompt, the pause, and a
// program asked to end from outside.
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/console_pieces.h"
#include "support/headless.h"

namespace {

using testsupport::Headless;

// The Alt codes start above 255, so they cannot collide with a character code: Alt-C is 256 + 46 =
// 302.
constexpr int alt_c = 256 + 0x2E, alt_d = 256 + 0x20, ctrl_s = 19, f1 = 28;

// The count runs from midnight and starts again there, so a difference taken across midnight needs
// a correction.
long clock_hundredths(Headless& h) { return h.clock.now().hundredths; }

// Row 0 is where the prompt appears, so a blank row 0 shows that no prompt is up or that it has
// been removed.
std::string blank_row() { return std::string(80, ' '); }

// Answers the first wait that finds no key with `key`, keeping row 0 as it stood then.
void answer_when_waiting(Headless& h, int key, std::string* row0 = nullptr) {
    // The hook stays installed after this function returns, so the string behind `row0` must live
    // until the first wait. The row is copied before the key is typed because the answer removes
    // the prompt. `done` lives inside the mutable lambda and limits it to one key; later waits
    // find none and can run out of time.
    h.terminal.on_idle = [&h, key, row0, done = false]() mutable {
        if (done) return;
        done = true;
        if (row0) *row0 = h.row(0);
        h.terminal.type(key);
    };
}

// Keys come out in the order typed, and the negative code of a function key passes through
// unchanged. Before any key the last key is 0.
TEST(KeyWait, TakesAKeyAndMakesItTheLastKey) {
    Headless h;
    EXPECT_EQ(h.console.keyboard.last_key(), 0);
    h.terminal.type_text("a");
    h.terminal.type(-3);  // F4
    EXPECT_EQ(h.console.keyboard.key_wait(1), 'a');
    EXPECT_EQ(h.console.keyboard.last_key(), 'a');
    EXPECT_EQ(h.console.keyboard.key_wait(0), -3);
    EXPECT_EQ(h.console.keyboard.last_key(), -3);
}

TEST(KeyWait, EndsAfterItsTimeWithoutAKeyAlsoAcrossMidnight) {
    struct Case {
        int hour, minute, second, hundredth;
        double seconds;
        long hundredths_waited;
    } cases[] = {
        {10, 30, 15, 0, 1, 100},
        {10, 30, 15, 0, 0.5, 50},  // a fraction counts
        {10, 30, 15, 0, 2.25, 225},
        {23, 59, 59, 50, 1, 100},  // 23:59:59.50 to 00:00:00.50
        {23, 59, 59, 99, 0.02, 2},
    };
    for (const Case& c : cases) {
        Headless h;
        h.clock.set(2026, 12, 31, c.hour, c.minute, c.second, c.hundredth);
        h.console.keyboard.drop_typeahead();
        const long start = clock_hundredths(h);
        EXPECT_EQ(h.console.keyboard.key_wait(c.seconds), 0) << c.seconds;
        // Adding a day before the modulo keeps the difference positive across midnight: from
        // 8639950 to 50 is -8639900, and with 8640000 added it is 100.
        const long waited = (clock_hundredths(h) - start + 8640000) % 8640000;
        EXPECT_EQ(waited, c.hundredths_waited) << c.hour << ":" << c.minute << " " << c.seconds;
        EXPECT_EQ(h.console.keyboard.last_key(), 0);
    }
    // The wait also has to carry the date over: half a second after midnight it is 2027.
    Headless h;
    h.clock.set(2026, 12, 31, 23, 59, 59, 50);
    h.console.keyboard.key_wait(1);
    EXPECT_EQ(h.clock.now().year, 2027);
    EXPECT_EQ(h.clock.now().hundredths, 50);
}

// The key comes at the 30th idle call, and the bound of 35 hundredths leaves a little slack while
// staying far below the full second that an unnoticed key would cost.
TEST(KeyWait, AKeyTypedDuringTheWaitEndsItAtOnce) {
    Headless h;
    int idle = 0;
    h.terminal.on_idle = [&] {
        if (++idle == 30) h.terminal.type('x');
    };
    const long start = clock_hundredths(h);
    EXPECT_EQ(h.console.keyboard.key_wait(1), 'x');
    EXPECT_LT(clock_hundredths(h) - start, 35);
}

// A limit of 0 must not mean an immediate return, and a negative one must not count as already run
// out.
TEST(KeyWait, ZeroOrLessWaitsWithoutLimit) {
    for (double seconds : {0.0, -1.0}) {
        Headless h;
        int idle = 0;
        h.terminal.on_idle = [&] {
            if (++idle == 5000) h.terminal.type('k');  // 50 seconds on
        };
        EXPECT_EQ(h.console.keyboard.key_wait(seconds), 'k') << seconds;
    }
}

// The check moves the key to the type-ahead list, from which the wait then takes it.
TEST(KeyWait, F1WithoutHelpIsJustItsCode) {
    Headless h;
    h.terminal.type(f1);
    h.console.keyboard.check_interrupt();  // F1 is no interrupt key: it stays
    EXPECT_EQ(h.console.keyboard.key_wait(0), 28);
}

TEST(KeyWait, AltCGivesThePromptAndZero) {
    Headless h;
    h.terminal.type(alt_c);
    std::string row0;
    answer_when_waiting(h, 'y', &row0);
    // The wait has no time limit, so the 0 can only come from the prompt. The "y" answers the
    // prompt and is not handed to the caller as a key.
    EXPECT_EQ(h.console.keyboard.key_wait(0), 0);
    // Outside any procedure the prompt names <startup> and gives no line.
    EXPECT_EQ(row0.substr(0, 24), "proc <startup>, paused..");

    h.terminal.type(alt_c);
    answer_when_waiting(h, 'n');
    EXPECT_THROW(h.console.keyboard.key_wait(5), core::Quit);
}

// The key that ends the pause becomes the last key, yet the wait returns 0 and not that key.
TEST(KeyWait, CtrlSAndAltDGiveZero) {
    Headless h;
    h.terminal.type(alt_d);
    EXPECT_EQ(h.console.keyboard.key_wait(1), 0);
    h.terminal.type(ctrl_s);
    answer_when_waiting(h, 'q');  // any key ends the pause
    EXPECT_EQ(h.console.keyboard.key_wait(1), 0);
    EXPECT_EQ(h.console.keyboard.last_key(), 'q');
}

// What comes back is the cursor. Row 0 is left blank in the standard colour, so the "#" written
// there beforehand are gone after the first answer.
TEST(InterruptPrompt, ShowsProcedureAndLineThenPutsEverythingBack) {
    struct Case {
        int line;
        std::string text;
    } cases[] = {
        {52, "proc DIVUVOD line 52, paused..."},
        {0, "proc DIVUVOD, paused..."},  // no line pair for line 0
    };
    for (const Case& c : cases) {
        Headless h;
        h.in_procedure("DIVUVOD", [&] {
            h.rt.memory.set_line(c.line);
            h.console.screen.show_at(0, 0, core::Value::character(std::string(80, '#')));
            h.console.screen.move_to(12, 34);
            // Each of these four answers lets the program go on; an exception from any of them
            // would fail the test.
            for (char key : {'y', 'Y', 't', 'T'}) {
                h.terminal.type(alt_c);
                std::string row0;
                answer_when_waiting(h, key, &row0);
                h.console.keyboard.check_interrupt();
                // The text is padded to column 61, followed by 12 characters of question and 7
                // blanks: 61 + 12 + 7 = 80, so the prompt covers the whole row and nothing of the
                // old text shows beside it.
                const std::string expected =
                    c.text + std::string(61 - c.text.size(), ' ') + "  Continue? " + std::string(7, ' ');
                EXPECT_EQ(row0, expected) << key;
                EXPECT_EQ(h.row(0), blank_row());
                EXPECT_EQ(h.attr(0, 0), 0x07);
                EXPECT_EQ(h.console.screen.row(), 12);
                EXPECT_EQ(h.console.screen.col(), 34);
            }
        });
    }
}

TEST(InterruptPrompt, AnyKeyButYesQuits) {
    // Enter and Escape count as no, and a second Alt-C is an answer like the rest, not a new
    // prompt.
    for (int key : {int{'n'}, int{'N'}, int{'q'}, 13, 27, alt_c}) {
        Headless h;
        h.terminal.type(alt_c);
        answer_when_waiting(h, key);
        EXPECT_THROW(h.console.keyboard.check_interrupt(), core::Quit) << key;
    }
}

TEST(InterruptCheck, OtherKeysStayAndAltDIsTakenWithoutEffect) {
    Headless h;
    h.terminal.type_text("x");
    h.console.keyboard.check_interrupt();
    // The second check must neither lose nor repeat the key that already waits in the list.
    h.console.keyboard.check_interrupt();
    // The short limit makes a lost key show up as 0 instead of leaving the test waiting forever.
    EXPECT_EQ(h.console.keyboard.key_wait(0.1), 'x');

    h.terminal.type(alt_d);
    h.console.keyboard.check_interrupt();
    EXPECT_EQ(h.row(0), blank_row());
    EXPECT_EQ(h.console.keyboard.key_wait(0.1), 0);  // taken, nothing left
}

TEST(InterruptCheck, CtrlSPausesUntilAnyKeyWhichItTakes) {
    Headless h;
    h.terminal.type(ctrl_s);
    answer_when_waiting(h, 'z');
    h.console.keyboard.check_interrupt();
    // The key that ends the pause is recorded as the last key but does not remain for the next
    // wait.
    EXPECT_EQ(h.console.keyboard.last_key(), 'z');
    EXPECT_EQ(h.console.keyboard.key_wait(0.1), 0);
}

TEST(InterruptCheck, CtrlSThenAltCGivesThePrompt) {
    Headless h;
    h.in_procedure("DIVUVOD", [&] {
        h.rt.memory.set_line(118);
        h.terminal.type(ctrl_s);
        int idle = 0;
        std::string row0;
        // The first idle call happens in the pause and sends Alt-C, which turns the pause into the
        // prompt. The second happens in the prompt, so the row is read there before "n" quits.
        h.terminal.on_idle = [&] {
            ++idle;
            if (idle == 1) h.terminal.type(alt_c);
            if (idle == 2) {
                row0 = h.row(0);
                h.terminal.type('n');
            }
        };
        EXPECT_THROW(h.console.keyboard.check_interrupt(), core::Quit);
        EXPECT_EQ(row0.substr(0, 30), "proc DIVUVOD line 118, paused.");
    });
}

TEST(TypeAhead, KeysBeyondSixteenAreLost) {
    Headless h;
    const std::string typed = "abcdefghijklmnopqrst";  // 20 keys
    h.terminal.type_text(typed.c_str());
    // Each check takes at most one key from the terminal, so 20 checks are needed to bring all 20
    // keys to the list. It keeps the first 16 and refuses the last four.
    for (std::size_t i = 0; i < typed.size(); ++i) h.console.keyboard.check_interrupt();
    std::string taken;
    while (const int key = h.console.keyboard.key_wait(0.1)) taken += static_cast<char>(key);
    EXPECT_EQ(taken, "abcdefghijklmnop");
}

TEST(TypeAhead, AnInterruptKeyDropsTheKeysBeforeIt) {
    Headless h;
    h.terminal.type_text("abc");
    h.terminal.type(alt_c);
    // Three checks use up a, b and c. Only the fourth one reaches Alt-C, which then goes ahead of
    // the keys in the list and empties it.
    for (int i = 0; i < 3; ++i) h.console.keyboard.check_interrupt();
    EXPECT_EQ(h.row(0), blank_row());  // a, b and c wait; no prompt yet
    std::string row0;
    answer_when_waiting(h, 'y', &row0);
    h.console.keyboard.check_interrupt();
    EXPECT_EQ(row0.substr(0, 25), "proc <startup>, paused...");
    EXPECT_EQ(h.console.keyboard.key_wait(0.1), 0);  // a, b and c are gone
}

// Keys that reach the terminal in one burst with the key that brings a prompt or the pause (the
// "n" of "ESC c n") are typed ahead: dropped before the wait, so only the next key answers.
TEST(TypeAhead, KeysOfTheSameBurstAreDroppedAndTheNextKeyAnswers) {
    // In the pause case the Alt-C belongs to the burst and is dropped, so row 0 stays blank; an
    // Alt-C arriving later, during the pause, would bring the prompt. The continue prompt drops an
    // Alt-C typed before it in the same way.
    struct Case {
        const char* what;
        std::vector<int> burst;
        std::function<void(console::Keyboard&)> act;
        std::string row0_while_waiting;  // its start
    } cases[] = {
        {"interrupt-key check", {alt_c, 'n', 'n'}, [](console::Keyboard& k) { k.check_interrupt(); },
         "proc <startup>, paused..."},
        {"key wait", {alt_c, 'n'}, [](console::Keyboard& k) { EXPECT_EQ(k.key_wait(0), 0); },
         "proc <startup>, paused..."},
        {"pause", {ctrl_s, alt_c, 'n'}, [](console::Keyboard& k) { k.check_interrupt(); }, blank_row()},
        {"continue prompt", {'n', alt_c}, [](console::Keyboard& k) { EXPECT_EQ(k.continue_prompt("disk full"), 'y'); },
         "proc <startup>, disk full"},
    };
    for (const Case& c : cases) {
        Headless h;
        for (int key : c.burst) h.terminal.type(key);
        int waits = 0;
        std::string row0;
        h.terminal.on_idle = [&] {
            // Two empty waits prove that the prompt keeps waiting. Had it accepted a key of the
            // burst, it would have ended before the third wait and the count below would not be 3.
            if (++waits < 3) return;  // the terminal has nothing more for two waits
            if (waits == 3) {
                row0 = h.row(0);
                h.terminal.type('y');
            }
        };
        c.act(h.console.keyboard);
        EXPECT_EQ(waits, 3) << c.what;
        EXPECT_EQ(row0.substr(0, c.row0_while_waiting.size()), c.row0_while_waiting) << c.what;
        EXPECT_EQ(h.console.keyboard.last_key(), 'y') << c.what;
        EXPECT_FALSE(h.terminal.keys_left()) << c.what;
        // Without the hook the last wait can only end through its time limit or a leftover key.
        h.terminal.on_idle = nullptr;
        EXPECT_EQ(h.console.keyboard.key_wait(0.1), 0) << c.what << ": nothing of the burst is left";
    }
}

// Sixteen checks fill the list and the seventeenth meets Alt-D. If a full list refused it like an
// ordinary key, the wait would return "a"; instead it is acted on and the list is emptied.
TEST(TypeAhead, AnInterruptKeyGetsInWhenSixteenWait) {
    Headless h;
    h.terminal.type_text("abcdefghijklmnop");
    h.terminal.type(alt_d);
    for (int i = 0; i < 17; ++i) h.console.keyboard.check_interrupt();
    EXPECT_EQ(h.console.keyboard.key_wait(0.1), 0);
}

TEST(ContinuePrompt, DropsTheKeysTypedAheadAndAwaitsAFreshOne) {
    Headless h;
    h.terminal.type_text("ab");
    h.console.keyboard.check_interrupt();
    h.console.keyboard.check_interrupt();
    h.console.screen.move_to(7, 7);
    std::string row0;
    answer_when_waiting(h, 'z', &row0);
    // Unlike the interrupt prompt, this one returns the key and does not quit on anything but yes;
    // the decision is left to the caller.
    EXPECT_EQ(h.console.keyboard.continue_prompt("out of memory"), 'z');
    EXPECT_EQ(row0.substr(0, 30), "proc <startup>, out of memory ");
    EXPECT_EQ(row0.substr(61, 12), "  Continue? ");
    EXPECT_EQ(h.console.keyboard.last_key(), 'z');
    EXPECT_EQ(h.row(0), blank_row());
    EXPECT_EQ(h.console.screen.row(), 7);
    EXPECT_EQ(h.console.screen.col(), 7);
}

TEST(ContinuePrompt, WrittenInTheStandardColourWhateverTheOutputAttribute) {
    Headless h;
    h.console.screen.set_colour("W+/B");
    // This has to follow set_colour, which sets the output attribute as well as the standard
    // colour.
    h.console.screen.set_output_attribute(0x70);
    std::uint8_t attribute = 0;
    h.terminal.on_idle = [&] {
        // The attribute is read while the prompt waits, because the row is blanked once it is
        // answered.
        attribute = h.attr(0, 0);
        h.terminal.type('y');
    };
    h.console.keyboard.continue_prompt("x");
    EXPECT_EQ(attribute, 0x1F);
    EXPECT_EQ(h.console.screen.output_attribute(), 0x70);  // as it was
}

// A terminal whose program has been asked to end (SIGTERM, SIGHUP).
class EndingTerminal : public platform::HeadlessTerminal {
public:
    using HeadlessTerminal::HeadlessTerminal;
    // The request never goes away, so every poll of this terminal sees it.
    bool end_requested() const override { return true; }
};

// A key is ready, but the request to end comes first: all three calls throw instead of delivering
// it.
TEST(EndRequested, EveryPollQuits) {
    platform::FakeClock clock{2026, 1, 2};
    EndingTerminal terminal{clock};
    core::Memory memory;
    console::Screen screen{terminal};
    console::Keyboard keyboard{screen, terminal, clock, memory};
    terminal.type_text("y");
    EXPECT_THROW(keyboard.check_interrupt(), core::Quit);
    EXPECT_THROW(keyboard.key_wait(1), core::Quit);
    EXPECT_THROW(keyboard.next_key(), core::Quit);
}

// The keyboard needs only its screen, terminal, clock and the procedure frames: no console, error
// reporting or work areas around it.
TEST(InterruptPrompt, ShownByAKeyboardOverItsOwnScreenAlone) {
    testsupport::ConsolePieces p;
    // The frame stays open as long as this object lives, and the line set next belongs to it; the
    // prompt takes both its name and its line from there.
    core::ProcedureCall call(p.memory, "DELAY");
    p.memory.set_line(3);
    p.screen.move_to(7, 9);
    p.terminal.type(alt_c);
    std::string shown;  // row 0 as the terminal shows it while the prompt waits
    p.terminal.on_idle = [&] {
        if (!shown.empty()) return;
        // A cell of the page holds a character and its attribute, so the offset of each cell must
        // be computed; the column alone is not the index.
        for (int c = 0; c < 80; ++c) shown += static_cast<char>(p.terminal.page()[platform::cell_offset(0, c)]);
        p.terminal.type('y');
    };
    p.keyboard.check_interrupt();
    const std::string text = "proc DELAY line 3, paused...";
    // The text has 28 characters, so 33 blanks bring it to column 61.
    EXPECT_EQ(shown, text + std::string(61 - text.size(), ' ') + "  Continue? " + std::string(7, ' '));
    EXPECT_EQ(p.row(0), blank_row());
    EXPECT_EQ(p.screen.row(), 7);
    EXPECT_EQ(p.screen.col(), 9);
}

}  // namespace
