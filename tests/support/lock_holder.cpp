// Another station for lock tests: a forked lock holder, and a lock query on a fresh descriptor.
#include "support/lock_holder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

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

// Read from /proc/locks, which lists every lock of the machine: a fresh descriptor would have
// to open the file, which waits while this process holds it under a lease.
namespace {

// One reading of /proc/locks: whether it lists a byte-range lock on the device and inode that
// overlaps the range.
bool listed_once(const std::string& device, std::uint64_t offset, std::uint64_t length) {
    std::ifstream locks("/proc/locks");
    if (!locks) throw std::runtime_error("cannot read /proc/locks");
    for (std::string line; std::getline(locks, line);) {
        // "1: OFDLCK ADVISORY WRITE -1 fe:00:1234 1000000005 1000000005" (the end is "EOF" or inclusive)
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        const auto at = std::find(w.begin(), w.end(), device);
        const bool byte_range = std::find(w.begin(), w.end(), "POSIX") != w.end() ||
                                std::find(w.begin(), w.end(), "OFDLCK") != w.end();
        const bool waiting = std::find(w.begin(), w.end(), "->") != w.end();
        if (!byte_range || waiting || at == w.end() || w.end() - at < 3) continue;
        const std::uint64_t start = std::stoull(at[1]);
        const bool to_end = at[2] == "EOF";
        const std::uint64_t end = to_end ? UINT64_MAX : std::stoull(at[2]);
        if (start < offset + length && end >= offset) return true;
    }
    return false;
}

}  // namespace

bool region_locked(const std::string& path, std::uint64_t offset, std::uint64_t length) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot find " + path);
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    // The kernel hands the list out a page at a time, each page found again by its place in the
    // list: a lock taken or let go elsewhere between two pages shifts the rest, and an entry can be
    // passed over. On a busy machine one reading may miss a lock that is there; a lock that is not
    // there is never listed, so a few readings settle it.
    for (int reading = 0; reading < 3; ++reading)
        if (listed_once(device, offset, length)) return true;
    return false;
}

}  // namespace testsupport
