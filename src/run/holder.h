// Who works on a shop and since when, as the shop's lock file and the record of a started run keep
// it: lines of key=value ("program=divuvod", "process=4242", "user=clerk", "host=till1",
// "since=2026-12-22 10:30:15"), each at most one line of printable ASCII. What another program
// left there is read as far as it fits these lines; the rest is not known.
#pragma once

#include <map>
#include <string>

#include "platform/clock.h"

namespace run {

struct Holder {
    std::string program;  // "divuvod", "divuvod-check --repair"
    std::string process;  // the process id, in decimal
    std::string user;
    std::string host;
    std::string since;  // local time, "2026-12-22 10:30:15"
};

// This process, for the program named, since the clock's now.
Holder this_process(const std::string& program, platform::Clock& clock);

// The lines of the holder, and any more key=value lines after them.
std::string holder_lines(const Holder& holder, const std::multimap<std::string, std::string>& more = {});
// The key=value lines of a file's bytes; a byte outside printable ASCII in a value becomes "?",
// and a line without "=" is passed over.
std::multimap<std::string, std::string> read_lines(const std::string& bytes);
Holder holder_of(const std::multimap<std::string, std::string>& lines);

// "process 4242 of user clerk, since 10:30:15", as far as it is known: the host where it is not
// this one, the date where it is not today's. Empty when nothing is known.
std::string holder_words(const Holder& holder, const platform::LocalTime& now, const std::string& this_host);

// "2026-12-22 10:30:15".
std::string timestamp(const platform::LocalTime& t);

}  // namespace run
