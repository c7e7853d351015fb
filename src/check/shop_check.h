// The check of a whole shop, strictly read-only: every file opened shared (a read lock on the share
// byte, so that the checker neither disturbs another program nor passes for an exclusive holder),
// read, never written. The memory-variable files first, then each table of the catalogue with its
// memo file and index files; a table's records are read once, in large blocks, for its memo
// references and the keys of all its index files.
#pragma once

#include <string>
#include <vector>

#include "check/findings.h"
#include "check/progress.h"
#include "check/shop_files.h"
#include "platform/files.h"

namespace check {

struct ShopFindings {
    std::vector<FileFindings> files;
    std::vector<ShopTable> tables;  // the shop's tables as the check found them, in the run's order
    std::string could_not_run;  // when set, the check could not be made at all
    RepairTally repair;         // after the check, a repair of what it found
};

ShopFindings check_shop(platform::FileSystem& files, Progress& progress);

// The file's name as it stands in the shop directory (its case there), or, when there is no such
// file, as a run would create it.
std::string name_in_shop(const platform::FileSystem& files, const std::string& formed);

// The whole of a memory-variable file opened shared, or its DOS error code.
struct WholeFile {
    std::vector<std::uint8_t> bytes;
    int dos_error = 0;
};
WholeFile read_whole(platform::FileSystem& files, const std::string& formed);

}  // namespace check
