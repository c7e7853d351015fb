// DOS names on the host tree. The root directory stands for the current directory of the DOS
// program and is the root of its one drive: a drive letter is dropped, "\" and "/" both separate,
// a leading separator names the root, a name ends at a zero byte, and a last component ending in a
// full stop has no extension. Components are resolved without regard to case: the exact name if
// it exists, else the single entry equal to it ignoring ASCII case (with several, the all-capitals
// one, else the first in byte order). "." stays and ".." climbs one directory, worked out on the
// name itself (never handed to the host), so nothing resolves above the root: a ".." there is DOS
// error 3, as at a DOS root directory. Symbolic links below the root are followed by the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct DosPath {
    std::string directory;             // host directory holding the last component
    std::string last;                  // the last component as given (DOS form)
    std::optional<std::string> found;  // its entry, when one exists
    int dos_error = 0;                 // 3 for a directory on the way missing or above the root, 2 for no name
    // The host path: the entry found, else the last component in capitals (as a new file is named).
    std::string path() const;
};

DosPath resolve_dos_name(const std::string& root, const std::string& dos_name);

// Whether a directory entry matches a DOS find-first pattern ("?" one position, "*" the rest of
// the base name or extension) in the 8.3 form.
bool matches_find_first(std::string_view entry, std::string_view pattern);

}  // namespace platform
