// Other processes for tests: another station that takes hold of a file (a share lock, a region
// lock) and keeps it until the test lets go, and a child process whose files cannot grow past a
// limit (writes beyond it fail as on a full disk).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>

namespace testsupport {

class OtherProcess {
public:
    // Forks; the child closes every descriptor but its two pipes, runs `take` (which opens and
    // locks what it must, and leaves it open), reports whether it succeeded and then holds on.
    // Returns once the child has reported.
    explicit OtherProcess(const std::function<bool()>& take);
    ~OtherProcess() { release(); }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    bool holding() const { return holding_; }
    // The child exits (which lets go of all it holds) and is reaped. Safe to call more than once.
    void release();

private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    bool holding_ = false;
};

// Runs body in a child process whose files may grow to at most `limit` bytes; the child's exit
// code is the result: 0 when body returned true, 1 when false.
int with_file_size_limit(rlim_t limit, const std::function<bool()>& body);

}  // namespace testsupport
