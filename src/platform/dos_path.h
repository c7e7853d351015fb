// DOS names as the program forms them, worked out on the name alone. The root directory stands for
// the current directory of the DOS program and is the root of its one drive: a drive letter is
// dropped, "\" and "/" both separate, a leading separator names the root, a name ends at a zero
// byte, and a last component ending in a full stop has no extension. "." stays and ".." climbs one
// directory, worked out on the name itself (never handed to the host), so nothing climbs above the
// root: a ".." there is DOS error 3, as at a DOS root directory. Finding the components on the host
// tree, without regard to case and without leaving the root, is the shop directory's (shop_tree.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DosName {
    std::vector<std::string> directories;  // from the root down, in DOS form, ".." worked out
    std::string last;                      // the last component in DOS form; "." when the name is a directory
    int dos_error = 0;                     // 3 for a name above the root or a component "...", 2 for no name
};

DosName parse_dos_name(const std::string& dos_name);

// Whether a directory entry matches a DOS find-first pattern ("?" one position, "*" the rest of
// the base name or extension) in the 8.3 form.
bool matches_find_first(std::string_view entry, std::string_view pattern);

}  // namespace platform
