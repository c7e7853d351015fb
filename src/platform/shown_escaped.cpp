// Text shown escaped outside the page.
#include "platform/shown_escaped.h"

namespace platform {

namespace {

// The length of the well-formed UTF-8 character that starts the text, a C1 control excluded;
// 0 when the text does not start with one (overlong forms, surrogates, beyond U+10FFFF, cut short).
std::size_t printable_utf8_length(std::string_view text) {
    const unsigned char lead = static_cast<unsigned char>(text[0]);
    std::size_t length;
    char32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) return 0;
        code = (code << 6) | (c & 0x3F);
    }
    const char32_t least[] = {0, 0, 0xA0, 0x800, 0x10000};  // below 0xA0 in two bytes: C1
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string shown_escaped(std::string_view text, std::string_view also) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        std::size_t kept;  // the bytes shown as they are
        if (c >= 0x80) {
            kept = printable_utf8_length(text.substr(at));
        } else {
            const bool forged_escape = c == '\\' && at + 1 < text.size() && text[at + 1] == 'x';
            const bool asked = also.find(static_cast<char>(c)) != std::string_view::npos;
            kept = c >= 0x20 && c != 0x7F && !forged_escape && !asked ? 1 : 0;
        }
        if (kept) {
            out.append(text.substr(at, kept));
            at += kept;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0x0F];
            ++at;
        }
    }
    return out;
}

}  // namespace platform
