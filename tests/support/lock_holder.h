// Another station for lock tests: a forked process that holds a write lock on a byte range of a
// file until the test tells it to let go. The lock is an open-file-description lock (or a classic
// POSIX record lock, as older programs and file servers take) taken with fcntl directly, on the
// ranges the test names, independent of the data layer.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <string>

#include "support/other_process.h"

namespace testsupport {

enum class LockKind { OpenFileDescription, Posix };

// Takes a lock of that type (F_WRLCK, F_RDLCK) and kind on the range of the file, opened as that
// lock needs; the descriptor stays open. Used inside a child process.
bool take_lock(const std::string& path, short type, std::uint64_t offset, std::uint64_t length,
               LockKind kind = LockKind::OpenFileDescription);

class LockHolder {
public:
    // Returns once the other process holds the lock; throws when it cannot take it.
    LockHolder(const std::string& path, std::uint64_t offset, std::uint64_t length, short type = F_WRLCK,
               LockKind kind = LockKind::OpenFileDescription);
    // The process unlocks, exits and is reaped; returns after that. Safe to call more than once.
    void release() { process_.release(); }
    bool holding() const { return process_.holding(); }

private:
    OtherProcess process_;
};

// Whether any process, this one's own tables included, holds a byte-range lock on the range.
bool region_locked(const std::string& path, std::uint64_t offset, std::uint64_t length);

}  // namespace testsupport
