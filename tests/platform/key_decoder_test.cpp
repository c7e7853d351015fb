// Key decoding of real terminals: escape sequences, Alt and Ctrl keys, Esc alone, UTF-8 text,
// sequences that are no key, and the key strings of a terminal's own terminfo entry.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A terminfo key capability and the string an entry gives it.
struct EntryKey {
    // Points at a string literal in each table here, so copying an entry copies the pointer and
    // nothing has to be freed.
    const char* capability;
    std::string sequence;
};
using Entry = std::vector<EntryKey>;

// The keys the decoder gives for the bytes; with `then_quiet` no further byte comes in time.
std::vector<int> decode(const std::string& bytes, bool then_quiet = true, const Entry& entry = {}) {
    // A fresh decoder for each call, so an unfinished sequence or a remembered CR from one case
    // can't leak into the next.
    platform::KeyDecoder decoder;
    // The entry goes in before the first byte. Whatever add_terminfo_key reports is ignored here,
    // so a string it refuses shows up only through the keys that come out.
    for (const EntryKey& key : entry) decoder.add_terminfo_key(key.capability, key.sequence);
    std::vector<int> keys;
    for (char c : bytes) {
        // Plain char may be signed, and then a byte such as C3h is negative; the cast hands the
        // decoder the byte value 0 to 255. Keys are popped after each byte, so they are collected
        // as soon as the decoder has settled on them.
        decoder.push(static_cast<std::uint8_t>(c));
        while (auto key = decoder.pop()) keys.push_back(*key);
    }
    // Without the flush, a sequence still waiting for bytes leaves no trace in the result. That
    // lets a caller tell a key that was complete at its last byte from one that needed the silence
    // to be decided.
    if (then_quiet) {
        decoder.flush();
        while (auto key = decoder.pop()) keys.push_back(*key);
    }
    return keys;
}

// One row of a table: a label for the failure message, the bytes as the terminal sends them, and
// the keys expected in order. An empty key list means that the bytes must produce nothing.
struct Case {
    const char* what;
    std::string bytes;
    std::vector<int> keys;
};

// Runs each row with the built-in table alone and a quiet spell at the end. EXPECT rather than
// ASSERT lets the remaining rows run after a failure, and the label tells which one failed.
void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

// F1 stands apart with 28; from F2 on, key n has the code 1 - n, so F5 is -4 and F10 is -9. The
// different spellings of one key must agree.
TEST(KeyDecoder, FunctionKeysOfXtermVtAndLinuxConsole) {
    expect_cases({
        {"F1 xterm", "\x1bOP", {28}},
        {"F1 VT220", "\x1b[11~", {28}},
        {"F1 Linux console", "\x1b[[A", {28}},
        {"F2", "\x1bOQ", {-1}},
        {"F3", "\x1bOR", {-2}},
        {"F4", "\x1bOS", {-3}},
        {"F4 VT220", "\x1b[14~", {-3}},
        {"F5", "\x1b[15~", {-4}},
        {"F5 Linux console", "\x1b[[E", {-4}},
        {"F6", "\x1b[17~", {-5}},
        {"F7", "\x1b[18~", {-6}},
        {"F8", "\x1b[19~", {-7}},
        {"F9", "\x1b[20~", {-8}},
        {"F10", "\x1b[21~", {-9}},
    });
}

// Shift-F1..F10 are BIOS scan codes 54h..5Dh, Ctrl-F1..F10 5Eh..67h, Alt-F1..F10 68h..71h;
// the key codes count down from -10 in that order.
TEST(KeyDecoder, FunctionKeysWithShiftCtrlAlt) {
    // The code is -10 - (scan code - 54h): Ctrl-F6 is 63h, 15 above 54h, which gives -25. The
    // modifier parameter is 1 plus Shift 1, Alt 2, Ctrl 4, so 7 means Ctrl-Alt and 6 means
    // Ctrl-Shift.
    expect_cases({
        {"Shift-F1 (54h)", "\x1b[1;2P", {-10}},
        {"Shift-F4 (57h)", "\x1b[1;2S", {-13}},
        {"Shift-F5 (58h)", "\x1b[15;2~", {-14}},
        {"Shift-F10 (5Dh)", "\x1b[21;2~", {-19}},
        {"Ctrl-F1 (5Eh)", "\x1b[1;5P", {-20}},
        {"Ctrl-F5 (62h)", "\x1b[15;5~", {-24}},
        {"Ctrl-F10 (67h)", "\x1b[21;5~", {-29}},
        {"Alt-F1 (68h)", "\x1b[1;3P", {-30}},
        {"Alt-F2 (69h) SS3 form", "\x1bO3Q", {-31}},
        {"Alt-F10 (71h)", "\x1b[21;3~", {-39}},
        {"Ctrl-Alt-F3 counts as Alt (6Ah)", "\x1b[1;7R", {-32}},
        {"Ctrl-Shift-F6 counts as Ctrl (63h)", "\x1b[17;6~", {-25}},
        {"rxvt Ctrl-F2 (5Fh)", "\x1b[12^", {-21}},
    });
}

// Many of these codes lie below 32 and coincide with control characters: Home and Ctrl-A are both
// 1, so a reader of the codes can't tell them apart. Keys without such a code give 256 plus their
// scan code, as Ctrl-Up does: 256 + 141 = 397.
TEST(KeyDecoder, CursorAndEditingKeys) {
    expect_cases({
        {"Up", "\x1b[A", {5}},        {"Up application", "\x1bOA", {5}},
        {"Down", "\x1b[B", {24}},     {"Down application", "\x1bOB", {24}},
        {"Right", "\x1b[C", {4}},     {"Left", "\x1b[D", {19}},
        {"Home", "\x1b[H", {1}},      {"Home application", "\x1bOH", {1}},
        {"Home VT220", "\x1b[1~", {1}}, {"End", "\x1b[F", {6}},
        {"End application", "\x1bOF", {6}}, {"End VT220", "\x1b[4~", {6}},
        {"PgUp", "\x1b[5~", {18}},    {"PgDn", "\x1b[6~", {3}},
        {"Ins", "\x1b[2~", {22}},     {"Del", "\x1b[3~", {7}},
        {"Shift-Up is Up", "\x1b[1;2A", {5}},
        {"Ctrl-Left", "\x1b[1;5D", {26}}, {"Ctrl-Right", "\x1b[1;5C", {2}},
        {"Ctrl-Home", "\x1b[1;5H", {29}}, {"Ctrl-End", "\x1b[1;5F", {23}},
        {"Ctrl-PgUp", "\x1b[5;5~", {31}}, {"Ctrl-PgDn", "\x1b[6;5~", {30}},
        {"Ctrl-Up (8Dh)", "\x1b[1;5A", {256 + 0x8D}},
        {"Alt-Up (98h)", "\x1b[1;3A", {256 + 0x98}},
        {"Alt-Del (A3h)", "\x1b[3;3~", {256 + 0xA3}},
        {"Shift-Tab (0Fh)", "\x1b[Z", {256 + 0x0F}},
        {"keypad Enter", "\x1bOM", {13}},
        {"keypad 7", "\x1bOw", {'7'}},
    });
}

TEST(KeyDecoder, AltWithLettersIsTheLetterKeysScanCode) {
    struct Row {
        const char* letters;
        int first_scan_code;  // the keys of a keyboard row have consecutive scan codes
    } rows[] = {{"QWERTYUIOP", 0x10}, {"ASDFGHJKL", 0x1E}, {"ZXCVBNM", 0x2C}};
    for (const Row& row : rows) {
        // Stops at the zero that ends the literal; i is also the key's place in its row and
        // therefore its offset from the first scan code.
        for (int i = 0; row.letters[i]; ++i) {
            const char upper = row.letters[i];
            // In ASCII a small letter is 32 above its capital: Q is 51h, q is 71h.
            const char lower = static_cast<char>(upper + 32);
            // For E, the third key of the top row, this is 256 + 10h + 2 = 274. Both cases of the
            // letter must give the same code.
            const int expected = 256 + row.first_scan_code + i;
            // Esc O waits for more: with nothing after it, it is Alt-O all the same.
            EXPECT_EQ(decode(std::string("\x1b") + upper), std::vector<int>{expected}) << upper;
            EXPECT_EQ(decode(std::string("\x1b") + lower), std::vector<int>{expected}) << lower;
        }
    }
    // The literal is split because c is a hex digit: written in one piece, the escape would read
    // on and take it as part of the number. The same holds for d below.
    EXPECT_EQ(decode("\x1b" "c"), std::vector<int>{302});  // Alt-C, the interrupt key
    EXPECT_EQ(decode("\x1b" "d"), std::vector<int>{288});  // Alt-D
}

TEST(KeyDecoder, ControlCharactersEnterBackspaceTab) {
    // An LF is swallowed only straight after a CR, and only one of them: CR LF LF gives 13 and
    // then 10. The NUL row builds its string by count, since a literal would end at the zero and
    // test no byte at all.
    expect_cases({
        {"Ctrl-A", "\x01", {1}},
        {"Ctrl-C is a key", "\x03", {3}},
        {"Ctrl-S is a key", "\x13", {19}},
        {"Ctrl-Z", "\x1a", {26}},
        {"Backspace as DEL", "\x7f", {8}},
        {"Backspace as BS", "\x08", {8}},
        {"Enter as CR", "\r", {13}},
        {"LF alone is Ctrl-J", "\n", {10}},
        {"CR LF is one Enter", "\r\n", {13}},
        {"two Enters", "\r\r", {13, 13}},
        {"LF LF", "\n\n", {10, 10}},
        {"CR LF LF", "\r\n\n", {13, 10}},
        {"Tab", "\t", {9}},
        {"NUL is no key", std::string(1, '\0'), {}},
        {"text", "aZ5 ~", {'a', 'Z', '5', ' ', '~'}},
    });
}

TEST(KeyDecoder, EscAloneAndEscBeforeOtherKeys) {
    platform::KeyDecoder decoder;
    decoder.push(0x1B);
    // Pending tells the caller that silence matters now: it has to wait for more bytes or call
    // flush to settle what the Esc means.
    EXPECT_TRUE(decoder.pending());
    EXPECT_FALSE(decoder.pop().has_value());  // may still become a sequence
    decoder.flush();
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(decoder.pop(), 27);

    // The second Esc settles the first as a key of its own and may itself start a sequence, hence
    // 27 and then Up. A digit after Esc is dropped together with the Esc, and the x after it shows
    // that decoding goes on normally.
    expect_cases({
        {"Esc twice", "\x1b\x1b", {27, 27}},
        {"Esc then Enter", "\x1b\r", {27, 13}},
        {"Esc then Up", "\x1b\x1b[A", {27, 5}},
        {"Esc [ alone is no key", "\x1b[", {}},
        {"Esc with a digit is no key", "\x1b" "1" "x", {'x'}},
    });
}

TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
    // The letter after a sequence shows where the dropping ends: one byte too few would leak a
    // stray key, one too many would lose the letter. The two rows that are cut short show that the
    // interrupting byte still counts: Ctrl-C arrives as 3, and the new Esc starts a full Up
    // sequence. The row of 60 digits holds a number too large for any built-in integer type.
    expect_cases({
        {"unknown number", "\x1b[99~a", {'a'}},
        {"bracketed paste mark", "\x1b[200~b", {'b'}},
        {"focus report", "\x1b[Ic", {'c'}},
        {"private parameters", "\x1b[?1;2cd", {'d'}},
        {"three parameters", "\x1b[27;5;9~e", {'e'}},
        {"modifier out of range", "\x1b[1;99Af", {'f'}},
        {"very long", "\x1b[" + std::string(60, '1') + "~g", {'g'}},
        {"cut short by a control key", "\x1b[1;\x03", {3}},
        {"cut short by Esc", "\x1b[1\x1b[A", {5}},
        {"Linux console unknown letter", "\x1b[[Zh", {'h'}},
    });
}

TEST(KeyDecoder, Utf8CharactersBecomeTheirCodePage437Codes) {
    // For instance C3h A9h is U+00E9, whose code in page 437 is 82h. The smiling face has code 1
    // there, which would read as Ctrl-A, so it is dropped. A lead byte followed by ordinary text
    // loses only itself, and the text byte is still delivered.
    expect_cases({
        {"e acute", "\xc3\xa9", {0x82}},
        {"a umlaut", "\xc3\xa4", {0x84}},
        {"one half", "\xc2\xbd", {0xAB}},
        {"full block", "\xe2\x96\x88", {0xDB}},
        {"no-break space", "\xc2\xa0", {0xFF}},
        {"euro sign has no code", "\xe2\x82\xac", {}},
        {"smiling face would be Ctrl-A", "\xe2\x98\xba", {}},
        {"emoji", "\xf0\x9f\x98\x80", {}},
        {"unfinished character", "\xc3" "a", {'a'}},
        {"stray continuation byte", "\xa9" "b", {'b'}},
        {"overlong slash", "\xc0\xaf", {}},
        {"overlong three bytes", "\xe0\x80\xaf", {}},
        {"surrogate", "\xed\xa0\x80", {}},
        {"unfinished at the end", "\xe2\x96", {}},
    });
}

TEST(KeyDecoder, SequencesSplitAcrossReadsAreWaitedFor) {
    platform::KeyDecoder decoder;
    // The bytes are pushed without popping in between, as when one read ends in the middle of a
    // sequence.
    for (char c : std::string("\x1b[15;5")) decoder.push(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(decoder.pending());
    EXPECT_FALSE(decoder.pop().has_value());
    decoder.push('~');
    // Pending is about unfinished bytes, not about waiting keys: it is false here although the
    // finished key has yet to be popped.
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(decoder.pop(), -24);

    // A quiet spell inside a sequence drops it; what comes after is read afresh.
    for (char c : std::string("\x1b[1;")) decoder.push(static_cast<std::uint8_t>(c));
    // Unlike a lone Esc, which a flush turns into 27, a started sequence gives no key when it is
    // flushed.
    decoder.flush();
    EXPECT_FALSE(decoder.pop().has_value());
    // Had the sequence survived the flush, this 5 would be taken as its modifier; instead it is
    // plain text.
    decoder.push('5');
    EXPECT_EQ(decoder.pop(), '5');
}

// The key strings of terminfo entries as ncurses ships them (infocmp -1), with the key code
// each stands for on the PC keyboard.
struct EntryCase {
    const char* capability;
    std::string sequence;
    // The code expected once the capability has been added with this sequence.
    int key;
};

// Home and End are numbers 7 and 8 here, where the other tables have 1 and 4.
const std::vector<EntryCase> rxvt_unicode = {
    {"kcuu1", "\x1b[A", 5},     {"kcud1", "\x1b[B", 24},   {"kcuf1", "\x1b[C", 4},    {"kcub1", "\x1b[D", 19},
    {"khome", "\x1b[7~", 1},    {"kend", "\x1b[8~", 6},    {"kich1", "\x1b[2~", 22},  {"kdch1", "\x1b[3~", 7},
    {"kpp", "\x1b[5~", 18},     {"knp", "\x1b[6~", 3},     {"kf1", "\x1b[11~", 28},   {"kf2", "\x1b[12~", -1},
    {"kf3", "\x1b[13~", -2},    {"kf4", "\x1b[14~", -3},   {"kf5", "\x1b[15~", -4},   {"kf6", "\x1b[17~", -5},
    {"kf7", "\x1b[18~", -6},    {"kf8", "\x1b[19~", -7},   {"kf9", "\x1b[20~", -8},   {"kf10", "\x1b[21~", -9},
    // Shift with the key: the same key code, as Shift changes nothing on the PC's cursor keys.
    // None of these follows the grammar of the built-in table.
    {"kLFT", "\x1b[d", 19},     {"kRIT", "\x1b[c", 4},     {"kHOM", "\x1b[7$", 1},    {"kEND", "\x1b[8$", 6},
    {"kIC", "\x1b[2$", 22},     {"kDC", "\x1b[3$", 7},     {"kPRV", "\x1b[5$", 18},   {"kNXT", "\x1b[6$", 3},
};
// The arrows come in their application form with O, while F1 to F4 use the numbered form.
const std::vector<EntryCase> putty = {
    {"kcuu1", "\x1bOA", 5},     {"kcud1", "\x1bOB", 24},   {"kcuf1", "\x1bOC", 4},    {"kcub1", "\x1bOD", 19},
    {"khome", "\x1b[1~", 1},    {"kend", "\x1b[4~", 6},    {"kich1", "\x1b[2~", 22},  {"kdch1", "\x1b[3~", 7},
    {"kpp", "\x1b[5~", 18},     {"knp", "\x1b[6~", 3},     {"kf1", "\x1b[11~", 28},   {"kf2", "\x1b[12~", -1},
    {"kf3", "\x1b[13~", -2},    {"kf4", "\x1b[14~", -3},   {"kf5", "\x1b[15~", -4},   {"kf6", "\x1b[17~", -5},
    {"kf7", "\x1b[18~", -6},    {"kf8", "\x1b[19~", -7},   {"kf9", "\x1b[20~", -8},   {"kf10", "\x1b[21~", -9},
};
// F1 to F4 have the O form and F5 onwards the numbered one, so both kinds occur in one entry.
const std::vector<EntryCase> screen = {
    {"kcuu1", "\x1bOA", 5},     {"kcud1", "\x1bOB", 24},   {"kcuf1", "\x1bOC", 4},    {"kcub1", "\x1bOD", 19},
    {"khome", "\x1b[1~", 1},    {"kend", "\x1b[4~", 6},    {"kich1", "\x1b[2~", 22},  {"kdch1", "\x1b[3~", 7},
    {"kpp", "\x1b[5~", 18},     {"knp", "\x1b[6~", 3},     {"kf1", "\x1bOP", 28},     {"kf2", "\x1bOQ", -1},
    {"kf3", "\x1bOR", -2},      {"kf4", "\x1bOS", -3},     {"kf5", "\x1b[15~", -4},   {"kf6", "\x1b[17~", -5},
    {"kf7", "\x1b[18~", -6},    {"kf8", "\x1b[19~", -7},   {"kf9", "\x1b[20~", -8},   {"kf10", "\x1b[21~", -9},
};
// F1 to F5 have a second bracket before their letter. It must not be taken as the end of the
// sequence, or the letter would come through as text.
const std::vector<EntryCase> linux_console = {
    {"kcuu1", "\x1b[A", 5},     {"kcud1", "\x1b[B", 24},   {"kcuf1", "\x1b[C", 4},    {"kcub1", "\x1b[D", 19},
    {"khome", "\x1b[1~", 1},    {"kend", "\x1b[4~", 6},    {"kich1", "\x1b[2~", 22},  {"kdch1", "\x1b[3~", 7},
    {"kpp", "\x1b[5~", 18},     {"knp", "\x1b[6~", 3},     {"kf1", "\x1b[[A", 28},    {"kf2", "\x1b[[B", -1},
    {"kf3", "\x1b[[C", -2},     {"kf4", "\x1b[[D", -3},    {"kf5", "\x1b[[E", -4},    {"kf6", "\x1b[17~", -5},
    {"kf7", "\x1b[18~", -6},    {"kf8", "\x1b[19~", -7},   {"kf9", "\x1b[20~", -8},   {"kf10", "\x1b[21~", -9},
};
// The modified forms that an entry may name with a number: 3 Alt, 5 Ctrl, 6 Shift-Ctrl, 7
// Ctrl-Alt. The sequences are rxvt's Ctrl-arrows and made-up ones outside the built-in grammar.
const std::vector<EntryCase> numbered_forms = {
    {"kLFT5", "\x1bOd", 26},           {"kRIT5", "\x1bOc", 2},            {"kHOM5", "\x1b[7^", 29},
    {"kEND5", "\x1b[8^", 23},          {"kPRV5", "\x1b[5^", 31},          {"kNXT5", "\x1b[6^", 30},
    {"kUP5", "\x1bOa", 256 + 0x8D},    {"kDN5", "\x1bOb", 256 + 0x91},    {"kUP3", "\x1b\x1b[A", 256 + 0x98},
    {"kDC3", "\x1b[3$$", 256 + 0xA3},  {"kIC5", "\x1b[2$^", 256 + 0x92},  {"kLFT6", "\x1b[1;6d", 26},
    {"kRIT7", "\x1b[1;7c", 256 + 0x9D}, {"kUP", "\x1b[a", 5},             {"kDN", "\x1b[b", 24},
};

// Drops the expected codes and keeps what a terminfo entry holds, so one table serves both as the
// decoder's input and as the list of answers.
Entry entry_of(const std::vector<EntryCase>& cases) {
    Entry entry;
    for (const EntryCase& c : cases) entry.push_back({c.capability, c.sequence});
    return entry;
}

TEST(KeyDecoder, TheKeysOfATerminalsOwnEntryGiveTheirKeyCodes) {
    const struct {
        const char* terminal;
        const std::vector<EntryCase>& cases;
    } terminals[] = {{"rxvt-unicode", rxvt_unicode}, {"putty", putty}, {"screen", screen},
                     {"linux", linux_console}, {"numbered modified forms", numbered_forms}};
    for (const auto& t : terminals) {
        // The whole entry is loaded for each key, not just the string under test, so strings with
        // a common start have to coexist: Esc [ 2 begins Ins, Shift-Ins, F9 and F10 in rxvt's
        // table.
        const Entry entry = entry_of(t.cases);
        for (const EntryCase& c : t.cases) {
            EXPECT_EQ(decode(c.sequence, true, entry), std::vector<int>{c.key}) << t.terminal << " " << c.capability;
            // Taken whole at once, with no wait for more: the next byte is a key of its own.
            EXPECT_EQ(decode(c.sequence + "x", false, entry), (std::vector<int>{c.key, 'x'}))
                << t.terminal << " " << c.capability;
        }
    }
}

TEST(KeyDecoder, TerminfoOnlySequencesNeedTheEntry) {
    // Without rxvt's entry its Shift-Home, Shift-Left and Ctrl-Left are no keys (or wrong ones);
    // with it they are Home, Left and Ctrl-Left.
    const Entry rxvt = entry_of(rxvt_unicode);
    const Entry ctrl_left = {{"kLFT5", "\x1bOd"}};
    // Nothing comes out without the entry, not even the x. With it, the string ends at the dollar
    // sign and the x is a key again.
    EXPECT_EQ(decode("\x1b[7$x", false), std::vector<int>{});
    EXPECT_EQ(decode("\x1b[7$x", false, rxvt), (std::vector<int>{1, 'x'}));
    // Flushed this time, so the empty result means that the sequence gives no key, not that it is
    // still waiting.
    EXPECT_EQ(decode("\x1b[d", true), std::vector<int>{});
    EXPECT_EQ(decode("\x1b[d", true, rxvt), std::vector<int>{19});
    EXPECT_EQ(decode("\x1bOd", true), std::vector<int>{});
    EXPECT_EQ(decode("\x1bOd", true, ctrl_left), std::vector<int>{26});
}

TEST(KeyDecoder, AnEntryLeavesTheOtherKeysAsTheyWere) {
    const Entry rxvt = entry_of(rxvt_unicode);
    // Most of rxvt's strings start with Esc [, so these rows check that its longer strings neither
    // capture nor shorten sequences that merely begin alike. Ctrl-Home shares Esc [ 7 with Home
    // and still gives 29.
    for (const Case& c : std::vector<Case>{
             {"xterm Home still Home", "\x1b[H", {1}},
             {"xterm Ctrl-Left still Ctrl-Left", "\x1b[1;5D", {26}},
             {"Alt-D, not the start of Shift-Left", "\x1b" "d", {288}},
             {"a lone Esc", "\x1b", {27}},
             {"Ctrl-Home, sharing its start with rxvt's Home strings", "\x1b[7;5~", {29}},
             {"F11", "\x1b[23~", {256 + 0x85}},
         })
        EXPECT_EQ(decode(c.bytes, true, rxvt), c.keys) << c.what;

    // A string that does not start with Esc is not taken: it would hide Backspace, Ctrl-Z.
    const Entry control_strings = {{"kdch1", "\x7f"}, {"kf1", "\x1a"}, {"khome", "\x1b"}};
    // If these strings were taken, DEL would give 7 (Del), Ctrl-Z 28 (F1) and Esc 1 (Home). The
    // bare Esc is refused too, although it does start with Esc; being last, it needs the flush to
    // become 27.
    EXPECT_EQ(decode("\x7f\x1a\x1b", true, control_strings), (std::vector<int>{8, 26, 27}));
    // A capability that names no key of the table is not taken.
    const Entry unknown = {{"kf0", "\x1bOy"}, {"kLFT9", "\x1b[d"}, {"kmous", "\x1b[M"}};
    // Esc O y keeps its built-in meaning, the keypad 9, just as Esc O w is the keypad 7. Esc [ d
    // stays without a key because kLFT9 was not taken.
    EXPECT_EQ(decode("\x1bOy\x1b[d", true, unknown), std::vector<int>{'9'});
}

TEST(KeyDecoder, TheTerminfoKeyNamesCoverEveryKeyAndItsModifiedForms) {
    const std::vector<std::string>& names = platform::KeyDecoder::terminfo_key_names();
    // Checks presence only, so further names in the list do no harm. A number at the end is the
    // modifier parameter: kEND4 is End with Shift and Alt, 1 + 1 + 2.
    for (const char* expected : {"kcuu1", "kcud1", "kcuf1", "kcub1", "khome", "kend", "kich1", "kdch1", "kpp",
                                 "knp", "kf1", "kf10", "kLFT", "kRIT", "kUP", "kDN", "kHOM", "kEND", "kIC", "kDC",
                                 "kPRV", "kNXT", "kLFT3", "kLFT5", "kRIT7", "kUP5", "kDN6", "kHOM5", "kEND4",
                                 "kIC5", "kDC3", "kPRV5", "kNXT5"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
}

}  // namespace
