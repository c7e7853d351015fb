// Another station for lock tests: a forked process that holds a write lock on a byte range of a
// file until the test tells it to let go (through a pipe). The lock is an open-file-description
// lock taken with fcntl directly, on the ranges the test names, independent of the data layer.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace testsupport {

class LockHolder {
public:
    // Returns once the other process holds the lock; throws when it cannot take it.
    LockHolder(const std::string& path, std::uint64_t offset, std::uint64_t length);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // The process unlocks, exits and is reaped; returns after that. Safe to call more than once.
    void release();
    bool holding() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int to_child_ = -1;
};

// Whether some other open file description holds a lock that conflicts with a write lock on
// the range (asked on a fresh descriptor of the file, so this process's own tables count too).
bool region_locked(const std::string& path, std::uint64_t offset, std::uint64_t length);

}  // namespace testsupport
