// The body in a child run as the user nobody.
#include "support/ordinary_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {
// Runs a body in a forked child, as another user if the tests are root, and returns the text it
// sends back through a pipe.
constexpr uid_t nobody = 65534;
}

std::string as_ordinary_user(const std::function<std::string()>& body) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        close(pipe_ends[0]);
        std::string text;
        // Groups go first: after setuid() the process may no longer change them.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
            text = "could not become nobody";
        else
            text = body();
        (void)!write(pipe_ends[1], text.data(), text.size());
        // Skips the exit handlers and stdio buffers inherited from the test process.
        _exit(0);
    }
    // While this end stayed open, read() would never see end of file.
    close(pipe_ends[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    // Reaped only after reading, since a child with a full pipe could not exit.
    waitpid(child, nullptr, 0);
    return text;
}

}  // namespace testsupport
