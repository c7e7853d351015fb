// The system log (syslog(3), ident "divuvod", facility user), and who runs the program where, for
// the audit record written there. A log that cannot be reached is passed by without a word: the
// record is lost, nothing else changes. The record is written as given: whoever makes it shows
// its names and texts escaped (shown_escaped.h), so that no planted byte reaches the log raw.
#pragma once

#include <string>

namespace platform {

void write_system_log(const std::string& record);
// The name of the user the program runs for (the real user id's login name, else its number).
std::string user_name();
// The absolute path of the current directory (empty when it cannot be had).
std::string working_directory();
// This process's id, and the name of the machine it runs on (empty when it cannot be had).
long process_id();
std::string host_name();

}  // namespace platform
