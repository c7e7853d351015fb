// One run at a time: the shop lock is taken without waiting, refused while another holds it (in
// this process or another) with a line that names the holder, let go when its holder ends however
// it ends, and seen by a probe that takes and creates nothing. A lock file that is no file the run
// may open is refused with a line that says what stands there, and left as it stands.
#include "run/shop_lock.h"

#include <cstdio>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/system_log.h"
#include "support/temp_dir.h"

namespace {

using testsupport::TempDir;

run::Holder clerk(const char* program = "divuvod") {
    return run::Holder{program, "4242", "clerk", platform::host_name(), "2026-12-22 10:30:15"};
}

TEST(ShopLock, ASecondHolderIsRefusedWithTheFirstNamed) {
    TempDir dir;
    platform::FileSystem files(dir.path());
    platform::FakeClock same_day(2026, 12, 22, 11, 0, 0);
    EXPECT_EQ(run::shop_held_by(files, same_day), "");
    EXPECT_FALSE(dir.has("DIVUVOD.LCK")) << "the probe creates nothing";

    const run::ShopLock first(files, clerk(), same_day);
    ASSERT_TRUE(first.held()) << first.refusal();
    const std::string text = "program=divuvod\nprocess=4242\nuser=clerk\nhost=" + platform::host_name() +
                             "\nsince=2026-12-22 10:30:15\n";
    EXPECT_EQ(dir.read("DIVUVOD.LCK"), std::vector<std::uint8_t>(text.begin(), text.end()));

    const run::ShopLock second(files, clerk(), same_day);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.refusal(), "another run is working on this shop: process 4242 of user clerk, since 10:30:15");
    platform::FakeClock next_day(2026, 12, 23, 9, 0, 0);
    EXPECT_EQ(run::shop_held_by(files, next_day),
              "another run is working on this shop: process 4242 of user clerk, since 2026-12-22 10:30:15");
    EXPECT_EQ(dir.read("DIVUVOD.LCK"), std::vector<std::uint8_t>(text.begin(), text.end())) << "the refused one wrote";
}

TEST(ShopLock, ARepairIsNamedAsSuchAndAnUnknownHolderAsUnknown) {
    TempDir dir;
    platform::FileSystem files(dir.path());
    platform::FakeClock clock(2026, 12, 22, 11, 0, 0);
    {
        const run::ShopLock repair(files, clerk("divuvod-check --repair"), clock);
        ASSERT_TRUE(repair.held());
        EXPECT_EQ(run::ShopLock(files, clerk(), clock).refusal(),
                  "another program (divuvod-check --repair) is working on this shop: process 4242 of user clerk, "
                  "since 10:30:15");
    }
    EXPECT_TRUE(dir.read("DIVUVOD.LCK").empty()) << "a holder that lets go leaves no name behind";
    // A holder that wrote nothing the program knows (a station that locked the byte itself).
    const run::ShopLock held(files, run::Holder{}, clock);
    ASSERT_TRUE(held.held());
    EXPECT_EQ(run::ShopLock(files, clerk(), clock).refusal(), "another run is working on this shop (which one is not known)");
}

// Another process holds the shop, even after its lock file is removed under it; it ends by
// SIGKILL, without a word, and the shop is free at once, though a lock file stays.
TEST(ShopLock, AHolderThatIsKilledLetsGo) {
    TempDir dir;
    int up[2];
    ASSERT_EQ(pipe(up), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        platform::FileSystem files(dir.path());
        platform::FakeClock clock(2026, 12, 22, 10, 30, 15);
        const run::ShopLock lock(files, run::this_process("divuvod", clock), clock);
        (void)!write(up[1], lock.held() ? "1" : "0", 1);
        pause();
        _exit(0);
    }
    close(up[1]);
    char held = 0;
    ASSERT_EQ(read(up[0], &held, 1), 1);
    close(up[0]);
    ASSERT_EQ(held, '1');

    platform::FileSystem files(dir.path());
    platform::FakeClock clock(2026, 12, 22, 10, 31, 0);
    const std::string named = "another run is working on this shop: process " + std::to_string(pid) + " of user " +
                              platform::user_name() + ", since 10:30:15";
    EXPECT_EQ(run::ShopLock(files, clerk(), clock).refusal(), named);
    EXPECT_EQ(run::shop_held_by(files, clock), named);
    // A station removes the lock file under the holder: the shop directory itself keeps a second
    // run out, and the check still sees the holder.
    ASSERT_EQ(std::remove(dir.file("DIVUVOD.LCK").c_str()), 0);
    const std::string unnamed = "another run is working on this shop (which one is not known: its DIVUVOD.LCK was removed)";
    EXPECT_EQ(run::ShopLock(files, clerk(), clock).refusal(), unnamed);
    EXPECT_EQ(run::shop_held_by(files, clock), unnamed);

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(run::shop_held_by(files, clock), "");
    EXPECT_TRUE(dir.has("DIVUVOD.LCK"));
    EXPECT_TRUE(run::ShopLock(files, clerk(), clock).held());
}

TEST(ShopLock, ALockFileThatIsNoFileToOpenIsRefusedWithWhatStandsThereAndKept) {
    namespace fs = std::filesystem;
    const struct {
        const char* label;
        void (*plant)(const std::string& at, const std::string& outside);
        const char* refusal;
        fs::file_type kept;
    } cases[] = {
        {"a link outside", [](const std::string& at, const std::string& outside) { fs::create_symlink(outside, at); },
         "the shop cannot be locked for the run: DIVUVOD.LCK is a link that leads outside the shop: remove it, and the "
         "next run makes it afresh",
         fs::file_type::symlink},
        {"a dangling link",
         [](const std::string& at, const std::string& outside) { fs::create_symlink(outside + ".none", at); },
         "the shop cannot be locked for the run: DIVUVOD.LCK is a link that leads outside the shop: remove it, and the "
         "next run makes it afresh",
         fs::file_type::symlink},
        {"a FIFO", [](const std::string& at, const std::string&) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); },
         "the shop cannot be locked for the run: DIVUVOD.LCK is not a regular file: a FIFO: remove it, and the next run "
         "makes it afresh",
         fs::file_type::fifo},
        {"a second name", [](const std::string& at, const std::string& outside) { fs::create_hard_link(outside, at); },
         "the shop cannot be locked for the run: DIVUVOD.LCK is a file with more than one name (a hard link), whose "
         "other name may stand outside the shop: remove it, and the next run makes it afresh",
         fs::file_type::regular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir, outside;
        outside.write("victim", std::string("outside"));
        c.plant(dir.file("DIVUVOD.LCK"), outside.file("victim"));
        platform::FileSystem files(dir.path());
        platform::FakeClock clock(2026, 12, 22, 10, 31, 0);
        const run::ShopLock lock(files, clerk(), clock);
        EXPECT_FALSE(lock.held());
        EXPECT_FALSE(lock.taken_elsewhere());
        EXPECT_EQ(lock.refusal(), c.refusal);
        EXPECT_EQ(run::shop_held_by(files, clock), "");
        EXPECT_EQ(fs::symlink_status(dir.file("DIVUVOD.LCK")).type(), c.kept);
        EXPECT_EQ(outside.read("victim"), std::vector<std::uint8_t>({'o', 'u', 't', 's', 'i', 'd', 'e'}));
        EXPECT_FALSE(outside.has("victim.none"));
    }
}

}  // namespace
