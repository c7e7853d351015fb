// A notice that input has reached a file descriptor, so that asking whether a key is waiting
// costs nothing while none has come: the descriptor is set to signal SIGIO to this process when
// input arrives (O_ASYNC), and the handler only raises a flag. The terminal polls the descriptor
// only while the flag is up, lowering it just before the poll, so that input arriving during or
// after the poll raises it again. One notice is armed at a time.
#pragma once

#include <csignal>

namespace platform {

class InputNotice {
public:
    InputNotice() = default;
    ~InputNotice() { disarm(); }
    InputNotice(const InputNotice&) = delete;
    InputNotice& operator=(const InputNotice&) = delete;

    // Sets the descriptor to signal input. False when it cannot (then quiet() stays false and
    // every check polls, as without the notice).
    bool arm(int fd);
    // Puts the descriptor's flags and owner and the previous SIGIO handling back.
    void disarm();

    // True when no input can have arrived since the last lower(): no poll is needed.
    bool quiet() const;
    // Lowers the flag; called just before a poll.
    void lower();
    // Raises the flag; called after input was read, which may have left more behind.
    void raise_again();

private:
    int fd_ = -1;
    int saved_flags_ = 0;
    int saved_owner_ = 0;
    struct sigaction saved_action_ {};
};

}  // namespace platform
