// Whether the file service could create a file that is not there yet, asked without creating
// anything: the name must resolve to a directory below the root, and that directory must take new
// entries from this program (write and search permission for its effective user, a file system
// not mounted read-only), as the kernel judges a creation.
#pragma once

#include <string>

#include "platform/files.h"

namespace platform {

// 0 when a new file of that name could be created, else the DOS code its creation would fail
// with: 3 for a path that leads nowhere, 5 for a directory that takes no new file. follow_last:
// a link at the end of the name is followed, as a creation over it follows it; without it the
// name is the place, as for a temporary, which is made afresh whatever stands there.
int creation_refused(const FileSystem& files, const std::string& dos_name, bool follow_last = true);

}  // namespace platform
