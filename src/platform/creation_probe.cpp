// The probe of a creation.
#include "platform/creation_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

// Resolves the name first, since a bad path has its own DOS code, then tests the directory through
// its descriptor and translates errno on refusal.
int creation_refused(const FileSystem& files, const std::string& dos_name, bool follow_last) {
    const Place place = files.tree().resolve(dos_name, follow_last);
    if (place.dos_error) return place.dos_error;
    if (faccessat(place.directory->fd(), ".", W_OK | X_OK, AT_EACCESS) == 0) return 0;
    return dos_error_from_errno(errno);
}

}  // namespace platform
