// Text substitution: each "&NAME" of a text, taken from left to right, is replaced by the value
// of the character memory variable NAME, a full stop right after the name going with it. The
// inserted text is not searched again, so a value that names its own variable cannot loop.
#include "run/text_substitution.h"

namespace run {

namespace {

bool starts_name(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool continues_name(char c) { return starts_name(c) || (c >= '0' && c <= '9'); }

}  // namespace

std::string substitute(const core::Memory& memory, std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos || amp + 1 >= text.size() || !starts_name(text[amp + 1])) {
            const std::size_t upto = amp == std::string_view::npos ? text.size() : amp + 1;
            out.append(text.substr(i, upto - i));
            i = upto;
            continue;
        }
        out.append(text.substr(i, amp - i));
        std::size_t end = amp + 1;
        while (end < text.size() && continues_name(text[end])) ++end;
        // Lookup cuts the name to its 10 significant characters and ignores case.
        const core::Value* v = memory.find(text.substr(amp + 1, end - amp - 1));
        if (v && v->is(core::Kind::Character)) {
            out += v->text;
            if (end < text.size() && text[end] == '.') ++end;
        } else {
            out.append(text.substr(amp, end - amp));
        }
        i = end;
    }
    return out;
}

}  // namespace run
