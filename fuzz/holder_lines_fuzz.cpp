// The text of the shop's lock file and of the record of a started run, of any bytes (any user of
// the shop can write them): read without reading outside them, every value printable, and the
// holder written back out reads as the same holder; the words that name a started run by it are
// printable and never empty, whatever of it the lines hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "run/holder.h"
#include "run/run_mark.h"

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
    run::RunMark mark;
    mark.started = holder;
    const std::string started = run::started_phrase(mark);
    const std::string who = run::started_words(mark);
    if (!printable(started) || started.rfind("started ", 0) != 0 || who.empty() || !printable(who)) std::abort();
    return 0;
}
