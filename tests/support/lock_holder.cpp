// Another station for lock tests: a forked lock holder, and a lock query on a fresh descriptor.
#include "support/lock_holder.h"

#include <unistd.h>

#include <stdexcept>

namespace testsupport {

namespace {

struct flock lock_of(short type, std::uint64_t offset, std::uint64_t length) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    return fl;
}

}  // namespace

bool take_lock(const std::string& path, short type, std::uint64_t offset, std::uint64_t length, LockKind kind) {
    const int fd = ::open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
    struct flock fl = lock_of(type, offset, length);
    return fd >= 0 && fcntl(fd, kind == LockKind::Posix ? F_SETLK : F_OFD_SETLK, &fl) == 0;
}

LockHolder::LockHolder(const std::string& path, std::uint64_t offset, std::uint64_t length, short type,
                       LockKind kind)
    : process_([&] { return take_lock(path, type, offset, length, kind); }) {
    if (!process_.holding()) throw std::runtime_error("the lock holder could not lock " + path);
}

bool region_locked(const std::string& path, std::uint64_t offset, std::uint64_t length) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    struct flock fl = lock_of(F_WRLCK, offset, length);
    const int rc = fcntl(fd, F_OFD_GETLK, &fl);
    close(fd);
    if (rc != 0) throw std::runtime_error("F_OFD_GETLK failed");
    return fl.l_type != F_UNLCK;
}

}  // namespace testsupport
