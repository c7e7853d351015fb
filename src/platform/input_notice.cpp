// The signal-driven notice of input on a file descriptor.
#include "platform/input_notice.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Up while input may be waiting; up at the start, when nothing is known yet.
volatile std::sig_atomic_t input_arrived = 1;
bool notice_armed = false;

void on_input_signal(int) { input_arrived = 1; }

}  // namespace

bool InputNotice::arm(int fd) {
    if (notice_armed || fd < 0) return false;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_input_signal;
    action.sa_flags = SA_RESTART;  // the notice should cut no other system call short
    if (sigaction(SIGIO, &action, &saved_action_) != 0) return false;
    input_arrived = 1;
    saved_flags_ = fcntl(fd, F_GETFL);
    saved_owner_ = fcntl(fd, F_GETOWN);
    if (saved_flags_ < 0 || fcntl(fd, F_SETOWN, getpid()) != 0 || fcntl(fd, F_SETFL, saved_flags_ | O_ASYNC) != 0) {
        if (saved_flags_ >= 0) {
            fcntl(fd, F_SETFL, saved_flags_);
            fcntl(fd, F_SETOWN, saved_owner_);
        }
        sigaction(SIGIO, &saved_action_, nullptr);
        return false;
    }
    fd_ = fd;
    notice_armed = true;
    return true;
}

void InputNotice::disarm() {
    if (fd_ < 0) return;
    // The descriptor first, so that no SIGIO comes once the old handling is back.
    fcntl(fd_, F_SETFL, saved_flags_);
    fcntl(fd_, F_SETOWN, saved_owner_);
    sigaction(SIGIO, &saved_action_, nullptr);
    fd_ = -1;
    notice_armed = false;
    input_arrived = 1;
}

bool InputNotice::quiet() const { return fd_ >= 0 && !input_arrived; }

void InputNotice::lower() { input_arrived = 0; }

void InputNotice::raise_again() { input_arrived = 1; }

}  // namespace platform
