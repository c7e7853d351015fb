// divuvod-check --repair: after the check, every index file of the catalogue that the check found
// damaged or missing is rebuilt from its table and the catalogue's key expression by the run's own
// build (the records inserted in record order), so that it holds the bytes a run's build gives for
// that table. Nothing else is written: no table, memo file, memory-variable file or sound index file.
//
// A table's index files are built one after the other as the run builds them (expected together,
// so that one reading of the table forms the keys of all of them).
//
// Safety, as in the run: the table of the index files being rebuilt is held exclusive from before
// the first of them is written until after the last (a table that another program holds, locks or
// has open is passed over and named), and its header is checked again under the hold. A table the
// check found damaged, missing or held is not used, and its index files are left as they are. Each
// index file is built under its temporary name (check/repair_temporary.h) in the same directory;
// the table's new files are synced together, then each is renamed over its old file (held
// exclusive for the rename, so that no other program has it open), whose name and case stay, and
// the directory is synced. So at every moment the index file's name holds either the whole old file
// or the whole new one; a failure on the way (full disk, failed sync or rename, an old index file
// held elsewhere) removes the temporary and leaves the old file. A temporary that an earlier repair
// left behind (a crash) is removed under the hold.
#pragma once

#include "check/progress.h"
#include "check/shop_check.h"
#include "platform/file_service.h"
#include "platform/files.h"

namespace check {

// Repairs what the check found in shop: each file's `repair` says what became of it (a rebuilt one
// is then FileState::Repaired), and shop.repair counts it. names: the shop directory (for names as
// they stand there); files: the service the repair opens, writes and renames through (the same
// directory; in tests a fault-injecting one in front of it). With plan_only nothing is held or
// written: the lines say what a repair would do.
void repair_shop(platform::FileSystem& names, platform::FileService& files, ShopFindings& shop, Progress& progress,
                 bool plan_only);

}  // namespace check
