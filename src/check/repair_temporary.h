// The temporary file under which a repair writes an index file before renaming it over the old one:
// its name, and its removal when a signal ends the program while it exists.
//
// The name is the index file's own with ".REPAIR" added ("SALENOTE.NDX" -> "SALENOTE.NDX.REPAIR"),
// in the same directory: a name with two full stops and a seven-letter extension, which the DOS
// naming rules can never form, so no program of the shop can have a file of that name or open it.
#pragma once

#include <string>

namespace check {

std::string temporary_name(const std::string& formed_index_name);

// While it lives, the signals that would end the program (SIGTERM, SIGHUP, SIGINT, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR, SIGSTKFLT) first remove
// the temporaries that are armed and then end the program as they would have; SIGXFSZ is ignored,
// so that a write past a file-size limit fails as on a full disk. The old handlers come back when
// it goes. One at a time.
class TemporaryGuard {
public:
    // As many temporaries as a table has index files at most.
    static constexpr int most_armed = 15;

    TemporaryGuard();
    ~TemporaryGuard();
    TemporaryGuard(const TemporaryGuard&) = delete;
    TemporaryGuard& operator=(const TemporaryGuard&) = delete;

    // From now on a signal removes the entry of that name from the directory (armed before the
    // file is created), by the directory's descriptor, never by a path. Its slot, or -1 when every
    // slot is taken or the name is too long: the file must then not be made.
    int arm(int directory, const std::string& entry);
    // The file is gone or has become the index file: a signal leaves it.
    void disarm(int slot);
};

}  // namespace check
