// The text of the shop's lock file and of the record of a started run, of any bytes (any user of
// the shop can write them): read without reading outside them, every value printable, and the
// holder written back out reads as the same holder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "run/holder.h"

namespace {

bool same(const run::Holder& a, const run::Holder& b) {
    return a.program == b.program && a.process == b.process && a.user == b.user && a.host == b.host &&
           a.since == b.since;
}

bool printable(const std::string& text) {
    for (const char c : text)
        if (c < 0x20 || c >= 0x7F) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const run::Holder holder = run::holder_of(run::read_lines(bytes));
    for (const std::string* value : {&holder.program, &holder.process, &holder.user, &holder.host, &holder.since})
        if (!printable(*value)) std::abort();
    if (!same(run::holder_of(run::read_lines(run::holder_lines(holder))), holder)) std::abort();
    const std::string words = run::holder_words(holder, platform::LocalTime{2026, 12, 22, 3723000}, "till1");
    if (!printable(words)) std::abort();
    return 0;
}
