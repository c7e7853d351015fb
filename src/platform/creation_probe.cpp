// The probe of a creation.
#include "platform/creation_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_path.h"

namespace platform {

// A name that does not resolve returns its own code before the directory is tested; an entry
// already there does not change the answer.
int creation_refused(const FileSystem& files, const std::string& dos_name) {
    const DosPath r = resolve_dos_name(files.root(), dos_name);
    if (r.dos_error) return r.dos_error;
    if (faccessat(AT_FDCWD, r.directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return 0;
    return dos_error_from_errno(errno);
}

}  // namespace platform
