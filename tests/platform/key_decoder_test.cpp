// Key decoding of real terminals: escape sequences, Alt and Ctrl keys, Esc alone, UTF-8 text, and
// sequences that are no key.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The keys the decoder gives for the bytes; with `then_quiet` no further byte comes in time.
std::vector<int> decode(const std::string& bytes, bool then_quiet = true) {
    platform::KeyDecoder decoder;
    std::vector<int> keys;
    for (char c : bytes) {
        decoder.push(static_cast<std::uint8_t>(c));
        while (auto key = decoder.pop()) keys.push_back(*key);
    }
    if (then_quiet) {
        decoder.flush();
        while (auto key = decoder.pop()) keys.push_back(*key);
    }
    return keys;
}

struct Case {
    const char* what;
    std::string bytes;
    std::vector<int> keys;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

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
        for (int i = 0; row.letters[i]; ++i) {
            const char upper = row.letters[i];
            const char lower = static_cast<char>(upper + 32);
            const int expected = 256 + row.first_scan_code + i;
            // Esc O waits for more: with nothing after it, it is Alt-O all the same.
            EXPECT_EQ(decode(std::string("\x1b") + upper), std::vector<int>{expected}) << upper;
            EXPECT_EQ(decode(std::string("\x1b") + lower), std::vector<int>{expected}) << lower;
        }
    }
    EXPECT_EQ(decode("\x1b" "c"), std::vector<int>{302});  // Alt-C, the interrupt key
    EXPECT_EQ(decode("\x1b" "d"), std::vector<int>{288});  // Alt-D
}

TEST(KeyDecoder, ControlCharactersEnterBackspaceTab) {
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
    EXPECT_TRUE(decoder.pending());
    EXPECT_FALSE(decoder.pop().has_value());  // may still become a sequence
    decoder.flush();
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(decoder.pop(), 27);

    expect_cases({
        {"Esc twice", "\x1b\x1b", {27, 27}},
        {"Esc then Enter", "\x1b\r", {27, 13}},
        {"Esc then Up", "\x1b\x1b[A", {27, 5}},
        {"Esc [ alone is no key", "\x1b[", {}},
        {"Esc with a digit is no key", "\x1b" "1" "x", {'x'}},
    });
}

TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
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
    for (char c : std::string("\x1b[15;5")) decoder.push(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(decoder.pending());
    EXPECT_FALSE(decoder.pop().has_value());
    decoder.push('~');
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(decoder.pop(), -24);

    // A quiet spell inside a sequence drops it; what comes after is read afresh.
    for (char c : std::string("\x1b[1;")) decoder.push(static_cast<std::uint8_t>(c));
    decoder.flush();
    EXPECT_FALSE(decoder.pop().has_value());
    decoder.push('5');
    EXPECT_EQ(decoder.pop(), '5');
}

}  // namespace
