// Entry fields and the read: field forms and widths, colours, the status indicator, the editing
// keys, the keys that end an edit, and what is assigned (or not) to the variables.
#include "console/entry_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/date.h"
#include "support/console_pieces.h"
#include "support/headless.h"
#include "support/recording_errors.h"

namespace {

using core::Value;
using testsupport::Headless;
using Keys = std::vector<int>;

// These are the codes the read receives, and some keys share one: ctrl_s and left are both 19, so
// the read cannot tell them apart. Enter is 13, the same as "\r", which is why the cases can write
// it inside a text.
constexpr int enter = 13, esc = 27, backspace = 8, tab = 9, f1 = 28;
constexpr int home = 1, end = 6, up = 5, down = 24, left = 19, right = 4;
constexpr int pgup = 18, pgdn = 3, ins = 22, del = 7;
constexpr int ctrl_left = 26, ctrl_right = 2, ctrl_home = 29, ctrl_end = 23;
constexpr int ctrl_j = 10, ctrl_s = 19, ctrl_t = 20, ctrl_u = 21, ctrl_y = 25;
// Alt combinations lie above 255, so they cannot be mistaken for a typed character.
constexpr int alt_c = 256 + 0x2E, alt_x = 256 + 0x2D;

// Going through unsigned char keeps bytes above 127 positive. With a signed char they would turn
// into negative codes.
Keys text(const std::string& s) {
    Keys k;
    for (unsigned char c : s) k.push_back(c);
    return k;
}
Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A page is 80 columns of two bytes, the character first and then its attribute, so a row takes
// 160 bytes. Row 12, column 30 has its character at 12 * 160 + 60 = 1980 and its attribute at
// 1981.
struct Snapshot {
    platform::ScreenBytes page;
    int row, col;
    std::string text(int r, int c, int n) const {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>(page[r * 160 + (c + i) * 2]);
        return s;
    }
    std::uint8_t attr(int r, int c) const { return page[r * 160 + c * 2 + 1]; }
};

// A headless console whose keys are typed in turns: the first turn at once, each later one when
// the program waits for a key that has not been typed; the screen as it stood at each later turn
// is kept.
struct Reading {
    Headless h;
    std::vector<Keys> turns;
    // Index of the turn to be typed next; once it reaches the number of turns, the idle hook types
    // nothing more.
    std::size_t next = 0;
    // seen[i] is the screen after turns 0 to i have been worked through, taken just before turn i
    // + 1 is typed. The effect of the last turn is therefore not in here and is checked on the
    // live screen, and n turns give at most n - 1 snapshots.
    std::vector<Snapshot> seen;

    void type(const Keys& keys) {
        for (int k : keys) h.terminal.type(k);
    }
    // The first turn is typed before the read starts. An empty first turn makes the program wait
    // at once, so seen[0] shows the field before any key. The turns must include a key that ends
    // the read, because the hook has nothing to offer after the last one. The hook keeps a pointer
    // to this object, so a Reading must not be moved while the terminal may still call it.
    void read(std::vector<Keys> given) {
        turns = std::move(given);
        next = 0;
        seen.clear();
        if (!turns.empty()) type(turns[next++]);
        h.terminal.on_idle = [this] {
            if (next >= turns.size()) return;
            seen.push_back({h.console.screen.page(), h.console.screen.row(), h.console.screen.col()});
            type(turns[next++]);
        };
        h.console.fields.read();
    }
    // The result of find is dereferenced unchecked, so the name must have been declared, in the
    // capitals it is stored under.
    const Value& var(const char* name) { return *h.rt.memory.find(name); }
    std::string shown(int r, int c, int n) const { return h.row(r).substr(c, n); }
};

// A picture sets the width whatever the variable's own width: 42 with width 3 takes six positions
// under "999999". Without a picture the width comes from the value, and a number of width 0 gets
// ten positions. A number too large for its picture shows stars, so nobody can take a cut number
// for the real one.
TEST(EntryField, FormsAndWidthsByKind) {
    struct Case {
        Value value;
        const char* picture;
        int width;
        std::string form;
    } cases[] = {
        {Value::character("ab c"), "", 4, "ab c"},
        {Value::character("yes"), "!", 3, "YES"},
        {Value::character(""), "", 0, ""},
        {Value::whole(0), "999999", 6, "     0"},  // five blanks and 0
        {Value::num(123, 10, 0), "999999", 6, "   123"},
        {Value::num(42, 3, 0), "999999", 6, "    42"},
        {Value::num(12.5, 10, 2), "999.99", 6, " 12.50"},
        {Value::num(1234567, 10, 0), "999999", 6, "******"},  // never shown cut
        {Value::num(1.5, 6, 2), "", 6, "  1.50"},
        {Value::num(7, 0, 0), "", 10, "         7"},
        {Value::date(core::julian_day({1999, 12, 31})), "", 8, "12/31/99"},
        {Value::date(0), "", 8, "  /  /  "},
        {Value::boolean(true), "", 1, "T"},
    };
    for (const Case& c : cases) {
        Headless h;
        h.rt.memory.declare_public("V", c.value);
        h.console.fields.add(4, 10, "v", c.picture);
        ASSERT_EQ(h.console.fields.pending().size(), 1u);
        // The field was added as "v", and the name is kept in capitals.
        const console::EntryField& f = h.console.fields.pending()[0];
        EXPECT_EQ(f.width, c.width) << c.form;
        EXPECT_EQ(f.variable, "V");
        EXPECT_EQ(h.row(4).substr(10, c.form.size()), c.form);
        // The cell right after the form must still be blank, which catches a field drawn wider
        // than its width.
        EXPECT_EQ(h.row(4)[10 + c.form.size()], ' ');
        EXPECT_EQ(h.console.screen.col(), 10 + c.width);  // the cursor ends after the field
    }
}

// The three colours all differ, so each attribute tells which one was used. Columns 5 to 7 hold
// "abc"; column 8 is the first cell past the field and must keep the standard colour. Output after
// add and after read must go on in the standard colour too.
TEST(EntryField, DrawnInTheUnselectedColourAndEditedInTheEnhancedOne) {
    Reading r;
    r.h.console.screen.set_colour("W/N,GR+/B,,,W+/R");  // standard 07, enhanced 1E, unselected 4F
    r.h.rt.memory.declare_public("NAME", Value::character("abc"));
    r.h.console.fields.add(3, 5, "NAME", "");
    EXPECT_EQ(r.h.attr(3, 5), 0x4F);
    EXPECT_EQ(r.h.attr(3, 7), 0x4F);
    EXPECT_EQ(r.h.attr(3, 8), 0x07);
    EXPECT_EQ(r.h.console.screen.output_attribute(), 0x07);

    // The empty first turn lets seen[0] catch the field while it is being edited. After Enter the
    // field goes back to the unselected colour.
    r.read({{}, text("\r")});
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(r.seen[0].attr(3, 5), 0x1E);
    EXPECT_EQ(r.seen[0].attr(3, 7), 0x1E);
    EXPECT_EQ(r.seen[0].text(0, 60, 3), "   ");
    EXPECT_EQ(r.seen[0].attr(0, 60), 0x07);  // the status indicator
    EXPECT_EQ(r.h.attr(3, 5), 0x4F);
    EXPECT_EQ(r.h.console.screen.output_attribute(), 0x07);
    EXPECT_EQ(r.h.console.screen.row(), 23);
    EXPECT_EQ(r.h.console.screen.col(), 0);
}

// The name is looked up when the field is added, not first at the read. A failed add must leave no
// half-made field in the list.
TEST(EntryField, AMissingVariableIsAnUndefinedIdentifier) {
    Headless h;
    h.in_procedure("DIVUVOD", [&] {
        h.rt.memory.set_line(31);
        EXPECT_THROW(h.console.fields.add(5, 5, "nosuch", ""), core::Quit);
    });
    const std::string line = "Proc DIVUVOD line 31, undefined identifier NOSUCH";
    EXPECT_EQ(h.row(0), line + std::string(80 - line.size(), ' '));
    EXPECT_TRUE(h.console.fields.pending().empty());
}

TEST(EntryField, DiscardLeavesTheScreen) {
    Headless h;
    h.rt.memory.declare_public("A", Value::character("xy"));
    h.console.fields.add(2, 2, "A", "");
    h.console.fields.add(3, 2, "A", "");
    h.console.fields.discard();
    EXPECT_TRUE(h.console.fields.pending().empty());
    EXPECT_EQ(h.row(2).substr(2, 2), "xy");
    EXPECT_EQ(h.row(3).substr(2, 2), "xy");
}

// The field has a single position, so one accepted character fills it and ends the read without
// Enter. The "!" picture turns y into Y. That no keys are left shows that the read took the whole
// script.
TEST(Read, OnePositionCapitalsField) {
    struct Case {
        const char* what;
        Keys keys;
        std::string value;
    } cases[] = {
        {"y ends the read at once", text("y"), "Y"},
        {"Enter without typing", text("\r"), " "},
        {"Esc without typing", {esc}, " "},
        {"a digit as typed", text("7"), "7"},
        {"Esc after typing", Keys{left} + Keys{esc}, " "},
    };
    for (const Case& c : cases) {
        Reading r;
        r.h.rt.memory.declare_public("A_ANS", Value::character(" "));
        r.h.console.fields.add(10, 40, "A_ANS", "!");
        r.read({c.keys});
        EXPECT_EQ(r.var("A_ANS").text, c.value) << c.what;
        EXPECT_EQ(r.shown(10, 40, 1), c.value) << c.what;
        EXPECT_FALSE(r.h.terminal.keys_left()) << c.what;
        EXPECT_EQ(r.h.console.screen.row(), 23) << c.what;
    }
}

// Where a case has no Enter, the read ends because the sixth digit fills the field, because Esc is
// pressed, or because "." leaves a picture without decimals. In the case with Right, the moved
// cursor keeps the old text, so 5 gives " 5   0"; the number stops at the blank after the 5, and
// the value 5 is then drawn right aligned. Esc leaves the variable at 0 although the screen shows
// 12.
TEST(Read, InvoiceNumberField) {
    struct Case {
        const char* what;
        Keys keys;
        double value;
        std::string shown;
    } cases[] = {
        {"123 and Enter", text("123\r"), 123, "   123"},
        {"six digits end the read", text("123456"), 123456, "123456"},
        {"a letter is refused", text("1a2\r"), 12, "    12"},
        {"Esc keeps 0, the screen what was typed", text("12") + Keys{esc}, 0, "    12"},
        {"Enter alone", text("\r"), 0, "     0"},
        {"Right then 5 replaces the second position", Keys{right} + text("5\r"), 5, "     5"},
        {"the decimal point leaves the field", text("12."), 12, "    12"},
        {"Backspace", text("123") + Keys{backspace} + text("4\r"), 124, "   124"},
        {"a sign", text("-7\r"), -7, "    -7"},
        {"Ctrl-U drops the edit", text("55") + Keys{ctrl_u} + text("\r"), 0, "     0"},
    };
    for (const Case& c : cases) {
        Reading r;
        r.h.rt.memory.declare_public("ZSLASTINV", Value::whole(0));
        r.h.console.fields.add(12, 30, "ZSLASTINV", "999999");
        r.read({c.keys});
        EXPECT_EQ(r.var("ZSLASTINV").number, c.value) << c.what;
        EXPECT_EQ(r.shown(12, 30, 6), c.shown) << c.what;
        EXPECT_FALSE(r.h.terminal.keys_left()) << c.what;
    }
}

TEST(Read, FirstCharacterBlanksANumberFieldUnlessTheCursorMoved) {
    Reading r;
    r.h.rt.memory.declare_public("N", Value::whole(0));
    r.h.console.fields.add(12, 30, "N", "999999");
    // The 1 blanks the field and leaves the cursor on position 1. Two Rights reach position 3,
    // where 5 gives "1  5  " with the cursor on 4. Four Lefts go back to 0, where 9 replaces the
    // 1. The number ends at the first blank after its digits, so "9  5  " is assigned as 9 and not
    // 95.
    r.read({text("1"), Keys{right, right} + text("5"), Keys{left, left, left, left} + text("9"), text("\r")});
    ASSERT_EQ(r.seen.size(), 3u);
    EXPECT_EQ(r.seen[0].text(12, 30, 6), "1     ");
    EXPECT_EQ(r.seen[0].col, 31);
    EXPECT_EQ(r.seen[1].text(12, 30, 6), "1  5  ");
    EXPECT_EQ(r.seen[2].text(12, 30, 6), "9  5  ");  // not blanked again: keys moved the cursor
    EXPECT_EQ(r.var("N").number, 9);
}

// An edited number takes the larger of the variable's width and the picture's: 3 against 6 gives
// 6, and 10 against 6 stays 10. An untouched field must not assign at all, or the first case would
// widen from 3 to 6. In the last case "." jumps to the decimals of "999.99", and the digits 2 and
// 5 fill the field, which ends the read without Enter.
TEST(Read, NumberAssignedWithTheLargerWidthAndThePicturesDecimals) {
    struct Case {
        Value value;
        const char* picture;
        Keys keys;
        double number;
        int width, decimals;
    } cases[] = {
        {Value::num(7, 3, 0), "999999", text("\r"), 7, 3, 0},  // not changed: not assigned
        {Value::num(7, 3, 0), "999999", text("1\r"), 1, 6, 0},
        {Value::num(7, 10, 0), "999999", text("1\r"), 1, 10, 0},
        {Value::num(7, 0, 0), "999999", text("1\r"), 1, 6, 0},
        {Value::num(1.5, 6, 2), "", text("12.3\r"), 12.3, 6, 2},
        {Value::num(0, 10, 0), "999.99", text("4.25"), 4.25, 10, 2},
    };
    for (const Case& c : cases) {
        Reading r;
        r.h.rt.memory.declare_public("N", c.value);
        r.h.console.fields.add(1, 1, "N", c.picture);
        r.read({c.keys});
        const Value& v = r.var("N");
        EXPECT_DOUBLE_EQ(v.number, c.number) << c.picture << c.number;
        EXPECT_EQ(v.width, c.width) << c.picture << c.number;
        EXPECT_EQ(v.decimals, c.decimals) << c.picture << c.number;
    }
}

// The field never changes its length: deleting brings blanks in at the end, and inserting pushes
// characters out, so XY put in after the a of "abcdef" gives "aXYbcd". Cases without "\r" count on
// the character typed into the last position to end the read. In them the cursor must really have
// reached that position, or the read would wait for more keys.
TEST(Read, EditingKeys) {
    struct Case {
        const char* what;
        std::string initial;
        Keys keys;
        std::string value;
    } cases[] = {
        {"overwrite", "abcdef", Keys{right, right} + text("X\r"), "abXdef"},
        {"Left at the first position", "abcdef", Keys{left} + text("X\r"), "Xbcdef"},
        {"Ctrl-S moves left in a read", "abcdef", Keys{right, right, ctrl_s} + text("X\r"), "aXcdef"},
        {"Right stops at the last position", "abc", Keys{right, right, right} + text("X"), "abX"},
        {"Backspace", "abcdef", Keys{right, right, backspace} + text("\r"), "acdef "},
        {"Backspace at the first position", "abcdef", Keys{backspace} + text("\r"), "abcdef"},
        {"Del", "abcdef", Keys{right, del} + text("\r"), "acdef "},
        {"Ctrl-T", "ab cd ef  ", Keys{ctrl_t} + text("\r"), "cd ef     "},
        {"Ctrl-Y", "ab cd ef  ", Keys{right, right, ctrl_y} + text("\r"), "ab        "},
        {"End after the last character", "ab cd     ", Keys{end} + text("X\r"), "ab cdX    "},
        {"End on a full field", "abcdefghij", Keys{end} + text("X"), "abcdefghiX"},
        {"End with only the first position", "a         ", Keys{end} + text("X"), "a        X"},
        {"End on a blank field", "          ", Keys{end} + text("X"), "         X"},
        {"End pressed again", "ab cd     ", Keys{end, end} + text("X"), "ab cd    X"},
        {"Home", "ab cd", Keys{right, right, home} + text("X\r"), "Xb cd"},
        {"Home again on a blank", "  ab cd   ", Keys{home, home} + text("X\r"), "  Xb cd   "},
        {"Ctrl-Left", "ab cd ef  ", Keys{end, ctrl_left} + text("X\r"), "ab cd Xf  "},
        {"Ctrl-Right", "ab cd ef  ", Keys{ctrl_right} + text("X\r"), "ab Xd ef  "},
        {"Ctrl-Right without a next word", "abc       ", Keys{ctrl_right} + text("X\r"), "Xbc       "},
        {"ignored keys", "abcdef", Keys{tab, f1, alt_x, -3} + text("X\r"), "Xbcdef"},
        {"insert mode", "abcdef", Keys{right, ins} + text("XY\r"), "aXYbcd"},
        {"insert at the last position ends", "abc", Keys{ins, right, right} + text("X"), "abX"},
        {"filling the field moves on", "abc", text("XYZ"), "XYZ"},
        {"cursor moves alone change nothing", "abc", Keys{right, left, end, home} + text("\r"), "abc"},
    };
    // A new console for each case keeps insert mode, which outlasts a read, from spilling over
    // into the cases that follow.
    for (const Case& c : cases) {
        Reading r;
        r.h.rt.memory.declare_public("T", Value::character(c.initial));
        r.h.console.fields.add(6, 0, "T", "");
        r.read({c.keys});
        EXPECT_EQ(r.var("T").text, c.value) << c.what;
        EXPECT_EQ(r.shown(6, 0, c.value.size()), c.value) << c.what;
        EXPECT_FALSE(r.h.terminal.keys_left()) << c.what;
    }
}

// Insert mode belongs to the entry fields and not to a single read. The field is added once and
// read twice, because a read leaves its fields pending.
TEST(Read, InsertModeShowsAndLastsFromOneReadToTheNext) {
    Reading r;
    r.h.rt.memory.declare_public("T", Value::character("abc"));
    r.h.console.fields.add(6, 0, "T", "");
    r.read({Keys{ins}, text("\r")});
    EXPECT_EQ(r.seen[0].text(0, 60, 3), "Ins");
    EXPECT_TRUE(r.h.console.fields.insert_mode());

    // The empty first turn shows the indicator before any key of this read has been handled. Ins
    // is a toggle, so the next press switches the mode off.
    r.read({{}, Keys{ins}, text("\r")});
    EXPECT_EQ(r.seen[0].text(0, 60, 3), "Ins");  // on from the start of this read
    EXPECT_EQ(r.seen[1].text(0, 60, 3), "   ");
    EXPECT_FALSE(r.h.console.fields.insert_mode());
}

// Enter in the last field ends the read, while Down there starts the same field afresh. The
// trailing "z" must stay unread, which shows that PgDn, PgUp and Esc end the whole read at once.
// Enter assigns a field as it is left, so a later Esc cannot take back the M already given to A.
// Ctrl-U stays in its field, hence the two Enters after it.
TEST(Read, EndingKeysMoveBetweenFields) {
    struct Case {
        const char* what;
        Keys keys;
        std::string a, b;
        bool keys_left;
    } cases[] = {
        {"Enter through both", text("X\rY\r"), "Xbc", "Yef", false},
        {"filling a field moves on", text("XYZ\r"), "XYZ", "def", false},
        {"Down in the last field stays", text("\r") + Keys{down} + text("Z\r"), "abc", "Zef", false},
        {"Ctrl-J is Down", Keys{ctrl_j} + text("Q\r"), "abc", "Qef", false},
        {"Up goes back", text("\r") + Keys{up} + text("Q\r\r"), "Qbc", "def", false},
        {"Up in the first field stays", Keys{up} + text("Q\r\r"), "Qbc", "def", false},
        {"Ctrl-Home", text("\r") + Keys{ctrl_home} + text("W\r\r"), "Wbc", "def", false},
        {"Ctrl-End", Keys{ctrl_end} + text("V\r"), "abc", "Vef", false},
        {"PgDn ends the read, typed stays", text("K") + Keys{pgdn} + text("z"), "Kbc", "def", true},
        {"PgUp ends the read", text("\rK") + Keys{pgup} + text("z"), "abc", "Kef", true},
        {"Esc restores only its own field", text("M\rN") + Keys{esc} + text("z"), "Mbc", "def", true},
        {"Ctrl-U drops this edit", text("P") + Keys{ctrl_u} + text("\r\r"), "abc", "def", false},
    };
    for (const Case& c : cases) {
        Reading r;
        r.h.rt.memory.declare_public("A", Value::character("abc"));
        r.h.rt.memory.declare_public("B", Value::character("def"));
        r.h.console.fields.add(8, 10, "A", "");
        r.h.console.fields.add(9, 10, "B", "");
        r.read({c.keys});
        EXPECT_EQ(r.var("A").text, c.a) << c.what;
        EXPECT_EQ(r.var("B").text, c.b) << c.what;
        EXPECT_EQ(r.h.terminal.keys_left(), c.keys_left) << c.what;
        EXPECT_EQ(r.h.console.screen.row(), 23) << c.what;
        EXPECT_EQ(r.h.console.screen.col(), 0) << c.what;
    }
}

TEST(Read, EscLeavesWhatWasTypedOnTheScreen) {
    Reading r;
    r.h.rt.memory.declare_public("A", Value::character("abc"));
    r.h.console.fields.add(8, 10, "A", "");
    r.read({text("N") + Keys{esc}});
    EXPECT_EQ(r.var("A").text, "abc");
    EXPECT_EQ(r.shown(8, 10, 3), "Nbc");
}

// The single field is both the first and the last, so both keys lead back to it. The key has to
// assign the 1 and start a new edit: then 2 blanks the field and gives 2. If the old edit simply
// went on, the digits would run together.
TEST(Read, DownAndUpInASingleFieldEditItAgain) {
    for (int key : {down, up}) {
        Reading r;
        r.h.rt.memory.declare_public("N", Value::whole(0));
        r.h.console.fields.add(12, 30, "N", "999999");
        r.read({text("1") + Keys{key}, text("2\r")});
        ASSERT_EQ(r.seen.size(), 1u) << key;
        EXPECT_EQ(r.seen[0].text(12, 30, 6), "     1") << key;  // assigned, drawn, edited again
        EXPECT_EQ(r.seen[0].col, 30) << key;
        EXPECT_EQ(r.var("N").number, 2) << key;
    }
}

// The field covers columns 78 and 79 of row 3 and goes on in columns 0 and 1 of row 4. After x the
// cursor is in column 79, and after y it must move to the start of row 4, not to a column 80.
TEST(Read, CursorFollowsThePositionAcrossTheRowEnd) {
    Reading r;
    r.h.rt.memory.declare_public("T", Value::character("abcd"));
    r.h.console.fields.add(3, 78, "T", "");
    EXPECT_EQ(r.shown(4, 0, 2), "cd");
    r.read({{}, text("x"), text("y"), text("\r")});
    ASSERT_EQ(r.seen.size(), 3u);
    EXPECT_EQ(r.seen[0].row, 3);
    EXPECT_EQ(r.seen[0].col, 78);
    EXPECT_EQ(r.seen[2].row, 4);
    EXPECT_EQ(r.seen[2].col, 0);
    EXPECT_EQ(r.var("T").text, "xycd");
}

TEST(Read, AltCGivesThePromptThenTheSameFieldAgain) {
    Reading r;
    r.h.rt.memory.declare_public("N", Value::whole(0));
    r.h.console.fields.add(12, 30, "N", "999999");
    r.h.in_procedure("DIVUVOD", [&] {
        r.h.rt.memory.set_line(48);
        // The first wait for a key comes at the prompt, so seen[0] shows the prompt and y answers
        // it. The next wait is back in the field, with row 0 blank again and the cursor on the
        // first position.
        r.read({text("1") + Keys{alt_c}, text("y"), text("\r")});
    });
    ASSERT_EQ(r.seen.size(), 2u);
    EXPECT_EQ(r.seen[0].text(0, 0, 30), "proc DIVUVOD line 48, paused..");
    EXPECT_EQ(r.seen[1].text(0, 0, 80), std::string(80, ' '));
    EXPECT_EQ(r.seen[1].row, 12);  // back in the field
    EXPECT_EQ(r.seen[1].col, 30);
    EXPECT_EQ(r.var("N").number, 1);  // what was typed before the prompt stays

    Reading quitting;
    quitting.h.rt.memory.declare_public("N", Value::whole(0));
    quitting.h.console.fields.add(12, 30, "N", "999999");
    // Any n at the prompt must end the program from inside the read, so Quit has to pass through
    // it.
    EXPECT_THROW(quitting.read({Keys{alt_c}, text("n")}), core::Quit);
}

// The reads run one after another on the same two pending fields, and each starts from the values
// the one before has left. Their order therefore matters.
TEST(Read, DateAndLogicalFields) {
    Reading r;  // the fake clock stands in 2026
    r.h.rt.memory.declare_public("D", Value::date(core::julian_day({1999, 12, 31})));
    r.h.rt.memory.declare_public("L", Value::boolean(true));
    r.h.console.fields.add(2, 0, "D", "");
    r.h.console.fields.add(3, 0, "L", "");
    // The "/" are passed over; a year 00 is 2000 in 2026; a letter in a date is refused.
    r.read({text("01x0100") + text("n")});
    // No Enter is needed: the six digits fill the date and move on to the logical, where n fills
    // the single position and ends the read.
    EXPECT_EQ(r.var("D").julian(), core::julian_day({2000, 1, 1}));
    EXPECT_FALSE(r.var("L").logical);
    EXPECT_EQ(r.shown(2, 0, 8), "01/01/00");
    EXPECT_EQ(r.shown(3, 0, 1), "F");

    // A text that is no date does not leave the field; Esc gives the value back.
    r.read({text("1331"), text("\r"), Keys{esc}});
    // seen[0] follows the digits and seen[1] the refused Enter. Only month and day were overtyped,
    // so the year 00 still stands behind the impossible month 13.
    ASSERT_EQ(r.seen.size(), 2u);
    EXPECT_EQ(r.seen[1].text(2, 0, 8), "13/31/00");
    EXPECT_EQ(r.var("D").julian(), core::julian_day({2000, 1, 1}));

    // Esc on a text that is no date: the value stays, the screen shows what was typed.
    r.read({text("99") + Keys{esc}});
    EXPECT_EQ(r.var("D").julian(), core::julian_day({2000, 1, 1}));
    EXPECT_EQ(r.shown(2, 0, 8), "99/01/00");

    // Blanked, it is the empty date; 80 is 1980.
    r.read({Keys{ctrl_y} + text("\r") + Keys{up} + text("070480") + Keys{esc}});
    // Enter accepts the blanked date and goes on to the logical, Up comes back, and the six digits
    // fill the date and move on again. The final Esc falls in the logical field, so the date just
    // assigned stays.
    EXPECT_EQ(r.var("D").julian(), core::julian_day({1980, 7, 4}));
    r.read({Keys{ctrl_y} + text("\r\r")});
    EXPECT_EQ(r.var("D").julian(), 0);
    EXPECT_EQ(r.shown(2, 0, 8), "  /  /  ");
}

TEST(Read, WithoutFieldsOnlyPlacesTheCursor) {
    Reading r;
    r.h.terminal.type_text("x");
    r.h.console.fields.read();
    EXPECT_EQ(r.h.console.screen.row(), 23);
    EXPECT_TRUE(r.h.terminal.keys_left());
}

TEST(Read, AVariableOfAnotherKindIsATypeMismatch) {
    Reading r;
    r.h.rt.memory.declare_public("A", Value::character("abc"));
    r.h.console.fields.add(8, 10, "A", "");
    r.h.rt.memory.assign("A", Value::whole(5));
    EXPECT_THROW(r.read({text("\r")}), core::Quit);
    const std::string line = "Proc <startup> line 0, type mismatch";
    EXPECT_EQ(r.h.row(0), line + std::string(80 - line.size(), ' '));
}

// Entry fields need only a screen, a keyboard, the error reporting they are given, the memory
// variables and a clock: no console or runtime around them.
TEST(EntryFieldsAlone, ReportToTheErrorReportingTheyAreGivenAndReadOnTheirOwnScreen) {
    testsupport::ConsolePieces p;
    core::ErrorFlags flags;
    testsupport::RecordingErrors errors{flags};
    // This error reporting returns where the console's own throws Quit. The add must therefore
    // give up by itself after the report and leave the list empty.
    errors.answer = testsupport::RecordingErrors::give_up;
    console::EntryFields fields{p.screen, p.keyboard, errors, p.memory, p.clock};

    fields.add(5, 10, "mmissing", "");
    EXPECT_EQ(errors.kinds(), std::vector<core::ErrorKind>{core::ErrorKind::UndefinedIdentifier});
    EXPECT_TRUE(fields.pending().empty());

    p.memory.declare_public("MNAME", Value::character("ab"));
    fields.add(5, 10, "mname", "");
    p.terminal.type_text("xy");  // fills the field, which ends the read
    fields.read();
    EXPECT_EQ(p.memory.find("MNAME")->text, "xy");
    EXPECT_EQ(p.row(5).substr(10, 2), "xy");
    // Still the one report from the missing name: the good field and its read added none.
    EXPECT_EQ(errors.reports.size(), 1u);
}

}  // namespace
