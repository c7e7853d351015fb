// Terminal input of any bytes, with and without a terminal's own key strings: decoded without
// reading outside what was collected, and every key given is a key code of the keyboard tables
// (never 0). A quiet spell (flush) leaves nothing waiting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/key_decoder.h"

namespace {

bool is_key_code(int key) { return (key >= -39 && key <= 255 && key != 0) || (key >= 256 && key <= 256 + 0xFF); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::KeyDecoder decoder;
    // The first byte chooses whether the terminal brings key strings of its own (rxvt's, which
    // break the built-in grammar, and an Esc-letter one).
    if (size > 0 && (data[0] & 1)) {
        decoder.add_terminfo_key("kHOM", "\x1b[7$");
        decoder.add_terminfo_key("kLFT", "\x1b[d");
        decoder.add_terminfo_key("kLFT5", "\x1bOd");
        decoder.add_terminfo_key("kcuu1", "\x1b" "A");
    }
    for (std::size_t i = 0; i < size; ++i) {
        // A byte 0xFF after a 0xFE stands for a quiet spell within the input.
        if (data[i] == 0xFF && i > 0 && data[i - 1] == 0xFE) decoder.flush();
        else decoder.push(data[i]);
        while (const auto key = decoder.pop())
            if (!is_key_code(*key)) std::abort();
    }
    decoder.flush();
    while (const auto key = decoder.pop())
        if (!is_key_code(*key)) std::abort();
    if (decoder.pending()) std::abort();
    return 0;
}
