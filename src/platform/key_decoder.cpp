// Key decoding for real terminals. Escape sequences are read by their grammar and then looked up
// in one table:
//   ESC [ params final   (CSI: xterm, VT220, Linux console), params digits separated by ";"
//   ESC O params final   (SS3: xterm F1-F4, cursor keys in application mode, keypad)
//   ESC [ [ letter       (Linux console F1-F5)
// A sequence is named by its introducer, its key number (for "~" sequences) and its final byte:
// "[15~", "OP", "[A", "[[A". The modifier parameter of xterm (ESC [ 1;5D, ESC [ 15;2~: 2 Shift,
// 3 Alt, 5 Ctrl, combinations add up, one more than the bit sum) picks the column of the row;
// a final "^" (rxvt) stands for Ctrl, "@" for Ctrl-Shift. Alt wins over Ctrl, Ctrl over Shift,
// as the PC keyboard gives them. A sequence that is not in the table is dropped whole.
// The whole sequences that the terminal's terminfo entry names for its keys are matched first,
// byte by byte, so that a terminal whose keys break this grammar (rxvt's Shift-Home "ESC [ 7 $",
// Shift-Left "ESC [ d") still gives its keys; each capability takes its key from the row of the
// table that stands for the same key.
#include "platform/key_decoder.h"

#include <array>
#include <string_view>

#include "platform/cp437.h"
#include "platform/key_codes.h"

namespace platform {

namespace {

constexpr std::uint8_t escape = 0x1B;
// Longer than any sequence of the table; a longer one is swallowed up to its final byte.
constexpr std::size_t longest_sequence = 24;

struct SequenceKey {
    std::string_view name;
    int plain, shift, ctrl, alt;  // 0: no key
};

constexpr SequenceKey function_key(std::string_view name, int n) {
    return {name, keys::f(n), keys::shift_f(n), keys::ctrl_f(n), keys::alt_f(n)};
}
// Cursor and editing keys: Shift changes nothing, as on the PC keypad.
constexpr SequenceKey editing_key(std::string_view name, int plain, int ctrl, int alt) {
    return {name, plain, plain, ctrl, alt};
}
// Keypad keys in application mode: the character, whatever the modifiers.
constexpr SequenceKey keypad_key(std::string_view name, char c) { return {name, c, c, c, c}; }

using keys::scan_key;

// Ctrl and Alt with the cursor and editing keys that have no code in the keyboard tables carry
// the scan codes of the PC's enhanced keyboard.
constexpr SequenceKey up(std::string_view n) { return editing_key(n, keys::up, scan_key(0x8D), scan_key(0x98)); }
constexpr SequenceKey down(std::string_view n) { return editing_key(n, keys::down, scan_key(0x91), scan_key(0xA0)); }
constexpr SequenceKey right(std::string_view n) { return editing_key(n, keys::right, keys::ctrl_right, scan_key(0x9D)); }
constexpr SequenceKey left(std::string_view n) { return editing_key(n, keys::left, keys::ctrl_left, scan_key(0x9B)); }
constexpr SequenceKey home(std::string_view n) { return editing_key(n, keys::home, keys::ctrl_home, scan_key(0x97)); }
constexpr SequenceKey end(std::string_view n) { return editing_key(n, keys::end, keys::ctrl_end, scan_key(0x9F)); }

constexpr SequenceKey sequence_keys[] = {
    function_key("OP", 1), function_key("[P", 1), function_key("[11~", 1), function_key("[[A", 1),
    function_key("OQ", 2), function_key("[Q", 2), function_key("[12~", 2), function_key("[[B", 2),
    function_key("OR", 3), function_key("[R", 3), function_key("[13~", 3), function_key("[[C", 3),
    function_key("OS", 4), function_key("[S", 4), function_key("[14~", 4), function_key("[[D", 4),
    function_key("[15~", 5), function_key("[[E", 5),
    function_key("[17~", 6), function_key("[18~", 7), function_key("[19~", 8),
    function_key("[20~", 9), function_key("[21~", 10),
    {"[23~", scan_key(0x85), scan_key(0x87), scan_key(0x89), scan_key(0x8B)},  // F11
    {"[24~", scan_key(0x86), scan_key(0x88), scan_key(0x8A), scan_key(0x8C)},  // F12
    up("[A"), up("OA"), down("[B"), down("OB"), right("[C"), right("OC"), left("[D"), left("OD"),
    home("[H"), home("OH"), home("[1~"), home("[7~"),
    end("[F"), end("OF"), end("[4~"), end("[8~"),
    editing_key("[5~", keys::pgup, keys::ctrl_pgup, scan_key(0x99)),
    editing_key("[6~", keys::pgdn, keys::ctrl_pgdn, scan_key(0xA1)),
    editing_key("[2~", keys::ins, scan_key(0x92), scan_key(0xA2)),
    editing_key("[3~", keys::del, scan_key(0x93), scan_key(0xA3)),
    {"[Z", scan_key(0x0F), scan_key(0x0F), 0, 0},  // Shift-Tab
    keypad_key("OM", keys::enter),
    keypad_key("Oj", '*'), keypad_key("Ok", '+'), keypad_key("Ol", ','), keypad_key("Om", '-'),
    keypad_key("On", '.'), keypad_key("Oo", '/'), keypad_key("OX", '='),
    keypad_key("Op", '0'), keypad_key("Oq", '1'), keypad_key("Or", '2'), keypad_key("Os", '3'),
    keypad_key("Ot", '4'), keypad_key("Ou", '5'), keypad_key("Ov", '6'), keypad_key("Ow", '7'),
    keypad_key("Ox", '8'), keypad_key("Oy", '9'),
};

// The terminfo capabilities of the keys, each with the table row of the same key.
struct TerminfoKey {
    std::string_view capability, row;
};
constexpr TerminfoKey unmodified_capabilities[] = {
    {"kcuu1", "[A"}, {"kcud1", "[B"}, {"kcuf1", "[C"}, {"kcub1", "[D"}, {"khome", "[H"},
    {"kend", "[F"},  {"kich1", "[2~"}, {"kdch1", "[3~"}, {"kpp", "[5~"}, {"knp", "[6~"},
    {"kf1", "OP"},   {"kf2", "OQ"},   {"kf3", "OR"},    {"kf4", "OS"},    {"kf5", "[15~"},
    {"kf6", "[17~"}, {"kf7", "[18~"}, {"kf8", "[19~"},  {"kf9", "[20~"},  {"kf10", "[21~"},
    {"kf11", "[23~"}, {"kf12", "[24~"},
};
// Shift with the key; the same name with a digit 3 to 7 is the key with the xterm modifier of
// that number (3 Alt, 4 Shift-Alt, 5 Ctrl, 6 Shift-Ctrl, 7 Ctrl-Alt).
constexpr TerminfoKey shifted_capabilities[] = {
    {"kUP", "[A"},  {"kDN", "[B"}, {"kRIT", "[C"}, {"kLFT", "[D"}, {"kHOM", "[H"},
    {"kEND", "[F"}, {"kIC", "[2~"}, {"kDC", "[3~"}, {"kPRV", "[5~"}, {"kNXT", "[6~"},
};
constexpr int first_numbered_modifier = 3, last_numbered_modifier = 7;

// xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
constexpr int shift_bit = 1, alt_bit = 2, ctrl_bit = 4;
constexpr int most_modifier = 16;

int column(const SequenceKey& key, int modifier) {
    const int bits = modifier - 1;
    if (bits & alt_bit) return key.alt;
    if (bits & ctrl_bit) return key.ctrl;
    if (bits & shift_bit) return key.shift;
    return key.plain;
}

// The key of a table row with the modifier, or 0.
int row_key(std::string_view row, int modifier) {
    for (const SequenceKey& key : sequence_keys)
        if (key.name == row) return column(key, modifier);
    return 0;
}

// The numbers of a parameter string such as "15;5": at most two of at most three digits each,
// an empty one counting as 1. False for anything else (private markers, intermediates).
bool parse_parameters(std::string_view text, int (&numbers)[2], int& count) {
    count = 0;
    if (text.empty()) return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t stop = text.find(';', start);
        const std::string_view part = text.substr(start, stop == std::string_view::npos ? text.npos : stop - start);
        if (count == 2 || part.size() > 3) return false;
        int value = part.empty() ? 1 : 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        numbers[count++] = value;
        if (stop == std::string_view::npos) return true;
        start = stop + 1;
    }
}

// The key of a complete sequence without its Esc (introducer through final byte), or 0.
int sequence_key(std::string_view sequence) {
    const char introducer = sequence.front();
    char final_byte = sequence.back();
    int modifier = 1;
    std::string name;
    if (sequence.size() == 3 && sequence[1] == '[') {
        name = sequence;  // Linux console "[[A"
    } else {
        int numbers[2];
        int count = 0;
        if (!parse_parameters(sequence.substr(1, sequence.size() - 2), numbers, count)) return 0;
        if (final_byte == '^' || final_byte == '@') {
            modifier = 1 + ctrl_bit + (final_byte == '@' ? shift_bit : 0);
            if (count > 1) return 0;
            final_byte = '~';
        }
        if (final_byte == '~') {
            if (count == 0) return 0;
            name = std::string(1, introducer) + std::to_string(numbers[0]) + '~';
            if (count == 2) modifier = numbers[1];
        } else {
            name = std::string(1, introducer) + final_byte;
            if (count > 0) modifier = numbers[count - 1];
        }
    }
    if (modifier < 1 || modifier > most_modifier) return 0;
    return row_key(name, modifier);
}

// The key a terminfo key capability stands for, or 0.
int terminfo_key(std::string_view capability) {
    for (const TerminfoKey& key : unmodified_capabilities)
        if (key.capability == capability) return row_key(key.row, 1);
    for (const TerminfoKey& key : shifted_capabilities) {
        if (!capability.starts_with(key.capability)) continue;
        const std::string_view suffix = capability.substr(key.capability.size());
        if (suffix.empty()) return row_key(key.row, 1 + shift_bit);
        if (suffix.size() == 1 && suffix[0] >= '0' + first_numbered_modifier && suffix[0] <= '0' + last_numbered_modifier)
            return row_key(key.row, suffix[0] - '0');
    }
    return 0;
}

// A byte that arrives on its own: control characters are their keys (Enter is the carriage
// return, a line feed is Ctrl-J, which a read treats as Down), Backspace comes as 0x7F or 0x08.
// 0 for a byte that is no key (NUL).
int plain_key(std::uint8_t byte) {
    switch (byte) {
        case 0x00: return 0;
        case 0x08:
        case 0x7F: return keys::backspace;
        default: return byte;
    }
}

// The number of bytes of a UTF-8 character from its first byte; 0 for a byte that cannot start
// one.
std::size_t utf8_length(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

char32_t utf8_code_point(std::string_view bytes) {
    char32_t cp = static_cast<std::uint8_t>(bytes[0]) & (0x7F >> bytes.size());
    for (std::size_t i = 1; i < bytes.size(); ++i) cp = (cp << 6) | (static_cast<std::uint8_t>(bytes[i]) & 0x3F);
    return cp;
}

bool shortest_form(char32_t cp, std::size_t length) {
    if (length == 3) return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
    if (length == 4) return cp >= 0x10000 && cp <= 0x10FFFF;
    return true;
}

// The code page 437 byte 80h-FFh whose glyph the character is, or 0. The codes below 80h are
// never taken from a glyph: their glyphs share the codes of control keys.
int cp437_code(char32_t cp) {
    for (int code = 0x80; code <= 0xFF; ++code)
        if (cp437_to_unicode(static_cast<std::uint8_t>(code)) == cp) return code;
    return 0;
}

}  // namespace

void KeyDecoder::push(std::uint8_t byte) {
    const bool follows_cr = after_cr_;
    after_cr_ = false;
    if (!buffer_.empty()) {
        if (static_cast<std::uint8_t>(buffer_[0]) == escape) push_escaped(byte);
        else push_utf8(byte);
        return;
    }
    if (byte == escape) {
        buffer_.assign(1, static_cast<char>(byte));
    } else if (byte >= 0x80) {
        if (utf8_length(byte) > 0) buffer_.assign(1, static_cast<char>(byte));
    } else if (byte == '\n' && follows_cr) {
        // The line feed of a carriage return and line feed pair: one Enter, not two.
    } else {
        after_cr_ = byte == '\r';
        push_plain(byte);
    }
}

void KeyDecoder::push_plain(std::uint8_t byte) { emit(plain_key(byte)); }

void KeyDecoder::push_escaped(std::uint8_t byte) {
    if (!terminal_sequences_.empty()) {
        std::string grown = buffer_ + static_cast<char>(byte);
        const auto at = terminal_sequences_.lower_bound(grown);
        if (at != terminal_sequences_.end() && at->first.starts_with(grown)) {
            if (at->first == grown) {
                buffer_.clear();
                overlong_ = false;
                emit(at->second);
            } else {
                buffer_ = std::move(grown);  // the start of one of the terminal's own sequences
            }
            return;
        }
    }
    const std::size_t length = buffer_.size();
    if (length == 1) {
        if (byte == '[' || byte == 'O') {
            buffer_ += static_cast<char>(byte);
            return;
        }
        buffer_.clear();
        if (byte == escape) {  // Esc twice: the first one stands alone
            emit(keys::esc);
            buffer_.assign(1, static_cast<char>(escape));
        } else if (const int alt = keys::alt(static_cast<char>(byte))) {
            emit(alt);
        } else if (byte < 0x20 || byte >= 0x7F) {  // Esc, then a key of its own
            emit(keys::esc);
            push(byte);
        }
        // Esc with a digit or sign: Alt with that key has no code here.
        return;
    }
    const bool linux_console = length == 2 && buffer_[1] == '[' && byte == '[';
    const bool in_parameters = byte >= 0x20 && byte <= 0x3F && buffer_ != "\x1b[[";
    if (linux_console || in_parameters) {
        if (buffer_.size() >= longest_sequence) overlong_ = true;
        else buffer_ += static_cast<char>(byte);
        return;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
        buffer_ += static_cast<char>(byte);
        finish_sequence();
        return;
    }
    // A byte that cannot belong to a sequence: what was collected is dropped, the byte stands alone.
    buffer_.clear();
    overlong_ = false;
    push(byte);
}

void KeyDecoder::push_utf8(std::uint8_t byte) {
    if ((byte & 0xC0) != 0x80) {  // an unfinished character, dropped
        buffer_.clear();
        push(byte);
        return;
    }
    buffer_ += static_cast<char>(byte);
    const std::size_t length = utf8_length(static_cast<std::uint8_t>(buffer_[0]));
    if (buffer_.size() < length) return;
    const char32_t cp = utf8_code_point(buffer_);
    buffer_.clear();
    if (shortest_form(cp, length)) emit(cp437_code(cp));
}

void KeyDecoder::finish_sequence() {
    const std::string sequence = buffer_.substr(1);
    const bool dropped = overlong_;
    buffer_.clear();
    overlong_ = false;
    if (!dropped) emit(sequence_key(sequence));
}

void KeyDecoder::emit(int key) {
    if (key != 0) keys_.push_back(key);
}

std::optional<int> KeyDecoder::pop() {
    if (keys_.empty()) return std::nullopt;
    const int key = keys_.front();
    keys_.pop_front();
    return key;
}

void KeyDecoder::flush() {
    if (buffer_ == "\x1b") emit(keys::esc);
    else if (buffer_ == "\x1bO") emit(keys::alt('O'));  // Alt-Shift-O, not the start of a sequence
    buffer_.clear();
    overlong_ = false;
}

void KeyDecoder::discard() {
    buffer_.clear();
    overlong_ = false;
    after_cr_ = false;
    keys_.clear();
}

const std::vector<std::string>& KeyDecoder::terminfo_key_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const TerminfoKey& key : unmodified_capabilities) all.emplace_back(key.capability);
        for (const TerminfoKey& key : shifted_capabilities) {
            all.emplace_back(key.capability);
            for (int modifier = first_numbered_modifier; modifier <= last_numbered_modifier; ++modifier)
                all.push_back(std::string(key.capability) + static_cast<char>('0' + modifier));
        }
        return all;
    }();
    return names;
}

void KeyDecoder::add_terminfo_key(std::string_view capability, std::string_view sequence) {
    if (sequence.size() < 2 || static_cast<std::uint8_t>(sequence[0]) != escape) return;
    if (const int key = terminfo_key(capability)) terminal_sequences_.insert_or_assign(std::string(sequence), key);
}

}  // namespace platform
