// The notice of input on a descriptor, on a pipe: quiet only after it has been lowered and no
// input has come since; the descriptor and the SIGIO handling put back when it is disarmed.
#include "platform/input_notice.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct Pipe {
    Pipe() { EXPECT_EQ(pipe(ends), 0); }
    ~Pipe() {
        close(ends[0]);
        close(ends[1]);
    }
    int ends[2] = {-1, -1};
};

TEST(InputNotice, QuietOnlyWhileNoInputHasComeSinceItWasLowered) {
    Pipe p;
    platform::InputNotice notice;
    ASSERT_TRUE(notice.arm(p.ends[0]));
    EXPECT_FALSE(notice.quiet());  // nothing is known before the first poll
    notice.lower();
    EXPECT_TRUE(notice.quiet());
    ASSERT_EQ(write(p.ends[1], "k", 1), 1);  // SIGIO is taken before write returns to this thread
    EXPECT_FALSE(notice.quiet());
    notice.lower();
    EXPECT_TRUE(notice.quiet());  // the byte is still there, but the poll that follows a lower sees it
    notice.raise_again();
    EXPECT_FALSE(notice.quiet());
}

TEST(InputNotice, DisarmingPutsTheDescriptorAndTheSignalHandlingBack) {
    Pipe p;
    const int flags = fcntl(p.ends[0], F_GETFL);
    struct sigaction before {};
    sigaction(SIGIO, nullptr, &before);
    {
        platform::InputNotice notice;
        ASSERT_TRUE(notice.arm(p.ends[0]));
        EXPECT_NE(fcntl(p.ends[0], F_GETFL) & O_ASYNC, 0);
        EXPECT_EQ(fcntl(p.ends[0], F_GETOWN), getpid());
        platform::InputNotice second;
        EXPECT_FALSE(second.arm(p.ends[0]));  // one at a time
        EXPECT_FALSE(second.quiet());
    }
    EXPECT_EQ(fcntl(p.ends[0], F_GETFL), flags);
    struct sigaction after {};
    sigaction(SIGIO, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    // With the default handling back, input must not reach this process as a signal.
    ASSERT_EQ(write(p.ends[1], "k", 1), 1);
}

TEST(InputNotice, ADescriptorThatCannotSignalLeavesEveryCheckToPoll) {
    platform::InputNotice notice;
    EXPECT_FALSE(notice.arm(-1));
    notice.lower();
    EXPECT_FALSE(notice.quiet());
}

}  // namespace
