// The check of a whole shop, strictly read-only: every file opened shared (a read lock on the share
// byte, so that the checker neither disturbs another program nor passes for an exclusive holder),
// read, never written; and only a regular file is opened at all (its kind is looked up first, so
// that nothing can make an open wait). The memory-variable files first, then each table of the
// catalogue with its memo file and index files; a table's records are read once, in large blocks,
// for its memo references and the keys of all its index files; and a temporary file that a run
// left while saving the counters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/findings.h"
#include "check/progress.h"
#include "check/run_state.h"
#include "check/shop_files.h"
#include "platform/files.h"

namespace check {

struct ShopFindings {
    std::vector<FileFindings> files;
    // When set, the check could not be made (at all, or past the files listed): why.
    std::string could_not_run;
    std::vector<ShopTable> tables;  // the shop's tables as the check found them, in the run's order
    RepairTally repair;             // after the check, a repair of what it found
    RunState run;                   // runs as a whole: one in progress (then no file is checked), one unfinished
};

// locked_here: this process holds the shop lock (a repair), which then names no run in progress.
ShopFindings check_shop(platform::FileSystem& files, Progress& progress, bool locked_here = false);

// Why the directory cannot serve as a shop to check (not there, not a directory, cannot be
// listed or entered); empty when it can.
std::string shop_directory_problem(const std::string& dir);

// The file's name as it stands in the shop directory (its case there), or, when there is no such
// file, as a run would create it.
std::string name_in_shop(const platform::FileSystem& files, const std::string& formed);

// What stands under the name when it is no file that the programs may use, as a line says it
// ("not a regular file: a FIFO", "a link that leads outside the shop", a file with a second
// name); empty for a regular file or none at all. Asked before any open, without opening.
std::string entry_problem(const platform::FileSystem& files, const std::string& formed);

// The whole of a memory-variable file opened shared (at most its first 16 MiB, more than any
// holds), or why it could not be read.
struct WholeFile {
    std::vector<std::uint8_t> bytes;
    int dos_error = 0;
    platform::Refusal refusal = platform::Refusal::None;
    std::string problem;         // what stands there instead of a file to read (entry_problem)
    std::uint64_t size = 0;      // the file's whole size
    bool cut_short = false;      // larger than what is read
};
WholeFile read_whole(platform::FileSystem& files, const std::string& formed);
// Why a file that is there could not be read, as a line says it: "cannot be read: permission
// denied", or the DOS error of the failed open.
std::string unread_reason(int dos_error, platform::Refusal refusal);

}  // namespace check
