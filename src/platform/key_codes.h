// The key codes that terminals deliver and procedures see. A key that gives a character has its
// character code (Enter 13, Esc 27, Backspace 8, Tab 9, Ctrl with a letter 1 to 26). The keys
// without a character have the codes of the PC keyboard tables below; every other such key is
// 256 plus the BIOS scan code of the key (Alt with a letter, for one).
#pragma once

#include <array>

#include "platform/ascii.h"

namespace platform::keys {

constexpr int enter = 13, esc = 27, backspace = 8, tab = 9;
constexpr int f1 = 28;
constexpr int home = 1, end = 6, up = 5, down = 24, left = 19, right = 4;
constexpr int pgup = 18, pgdn = 3, ins = 22, del = 7;
constexpr int ctrl_left = 26, ctrl_right = 2, ctrl_home = 29, ctrl_end = 23;
constexpr int ctrl_pgup = 31, ctrl_pgdn = 30;
constexpr int ctrl_s = 19;

// F1 is 28, F2 to F10 are -1 to -9.
constexpr int f(int n) { return n == 1 ? f1 : 1 - n; }
// Shift, Ctrl and Alt with F1 to F10 follow their BIOS scan codes 54h to 71h: -10 to -39.
constexpr int shift_f(int n) { return -9 - n; }
constexpr int ctrl_f(int n) { return -19 - n; }
constexpr int alt_f(int n) { return -29 - n; }

// A key without a character and without a code of its own.
constexpr int scan_key(int scan_code) { return 256 + scan_code; }

// Ctrl with a letter, either case: 1 to 26.
constexpr int ctrl(char letter) { return (letter & 0x1F); }

// BIOS scan codes of the letter keys, A to Z.
constexpr std::array<int, 26> letter_scan_codes = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
};
// Alt with a letter, either case: 256 plus the letter key's scan code. 0 for a non-letter.
constexpr int alt(char letter) {
    const char upper = ascii_upper(letter);
    return (upper >= 'A' && upper <= 'Z') ? scan_key(letter_scan_codes[upper - 'A']) : 0;
}

constexpr int alt_c = alt('C'), alt_d = alt('D');

}  // namespace platform::keys
