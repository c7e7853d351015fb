// Other processes for tests: a forked holder of files and locks, and a child with a file size limit.
#include "support/other_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace testsupport {

namespace {

// Closes every descriptor above standard error but a and b. The test's own files must not stay
// open in the child: their locks would outlive the test's closing them while the child lives.
void close_all_but(int a, int b) {
    const unsigned lo = static_cast<unsigned>(std::min(a, b)), hi = static_cast<unsigned>(std::max(a, b));
    if (lo > 3) close_range(3, lo - 1, 0);
    if (hi > lo + 1) close_range(lo + 1, hi - 1, 0);
    close_range(hi + 1, ~0u, 0);
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

OtherProcess::OtherProcess(const std::function<bool()>& take) {
    int up[2], down[2];
    // Close-on-exec: a program the test starts later must not keep the word to let go from coming.
    if (pipe2(up, O_CLOEXEC) != 0 || pipe2(down, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        close(up[0]);
        close(down[1]);
        close_all_but(up[1], down[0]);
        const char answer = take() ? 'y' : 'n';
        (void)!write(up[1], &answer, 1);
        char c;
        while (read(down[0], &c, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(up[1]);
    close(down[0]);
    to_child_ = down[1];
    char answer = 'n';
    holding_ = read(up[0], &answer, 1) == 1 && answer == 'y';
    close(up[0]);
}

void OtherProcess::release() {
    if (pid_ <= 0) return;
    close(to_child_);  // end of file on its pipe is the word to let go
    wait_for(pid_);
    pid_ = -1;
    to_child_ = -1;
    holding_ = false;
}

int with_file_size_limit(rlim_t limit, const std::function<bool()>& body) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit l {limit, limit};
        setrlimit(RLIMIT_FSIZE, &l);
        _exit(body() ? 0 : 1);
    }
    const int status = wait_for(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
