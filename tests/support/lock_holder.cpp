// Another station for lock tests: a forked lock holder, and a lock query on a fresh descriptor.
#include "support/lock_holder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace testsupport {

namespace {

struct flock write_lock(std::uint64_t offset, std::uint64_t length) {
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    return fl;
}

// Closes every descriptor above standard error but a and b. The test's own tables must not stay
// open here: their locks would outlive the test's closing them while this process lives.
void close_all_but(int a, int b) {
    const unsigned lo = static_cast<unsigned>(std::min(a, b)), hi = static_cast<unsigned>(std::max(a, b));
    if (lo > 3) close_range(3, lo - 1, 0);
    if (hi > lo + 1) close_range(lo + 1, hi - 1, 0);
    close_range(hi + 1, ~0u, 0);
}

// The holder's whole life: lock, say so, wait for the word, exit (which lets go).
[[noreturn]] void hold(const std::string& path, std::uint64_t offset, std::uint64_t length, int report, int word) {
    close_all_but(report, word);
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock fl = write_lock(offset, length);
    const char ok = fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'L' : 'E';
    (void)!write(report, &ok, 1);
    char c;
    while (read(word, &c, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
}

}  // namespace

LockHolder::LockHolder(const std::string& path, std::uint64_t offset, std::uint64_t length) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        close(up[0]);
        close(down[1]);
        hold(path, offset, length, up[1], down[0]);
    }
    close(up[1]);
    close(down[0]);
    to_child_ = down[1];
    char answer = 0;
    const bool read_ok = read(up[0], &answer, 1) == 1;
    close(up[0]);
    if (!read_ok || answer != 'L') {
        release();
        throw std::runtime_error("the lock holder could not lock " + path);
    }
}

LockHolder::~LockHolder() { release(); }

void LockHolder::release() {
    if (pid_ <= 0) return;
    close(to_child_);  // end of file on its pipe is the word to let go
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    to_child_ = -1;
}

bool region_locked(const std::string& path, std::uint64_t offset, std::uint64_t length) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    struct flock fl = write_lock(offset, length);
    const int rc = fcntl(fd, F_OFD_GETLK, &fl);
    close(fd);
    if (rc != 0) throw std::runtime_error("F_OFD_GETLK failed");
    return fl.l_type != F_UNLCK;
}

}  // namespace testsupport
