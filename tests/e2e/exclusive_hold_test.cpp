// The real program holds each table it works on alone: a program that opens the vendor table
// while the run holds it (the run kept there by an open error on the table's first index file,
// which another program has open) waits until the run has closed the table, and then finds it
// emptied; the kernel's notice of that open neither ends the run nor quits it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/le_bytes.h"
#include "support/other_process.h"
#include "support/pty_dialogue.h"
#include "support/pty_screen.h"
#include "support/temp_dir.h"

namespace {

using testsupport::PtyScreen;

// Another program in a child process: opens the table (waiting as long as the kernel makes it),
// locks record 5, marks record 1 deleted, and reports the record count and size it found at its
// open: "count size".
class WaitingStation {
public:
    explicit WaitingStation(const std::string& path) {
        int up[2];
        if (pipe(up) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(up[0]);
            if (up[1] > 3) close_range(3, static_cast<unsigned>(up[1]) - 1, 0);
            close_range(static_cast<unsigned>(up[1]) + 1, ~0u, 0);
            const int fd = ::open(path.c_str(), O_RDWR);
            std::uint8_t header[12] = {};
            std::string found = "not opened";
            if (fd >= 0 && pread(fd, header, sizeof header, 0) == sizeof header) {
                const off_t size = lseek(fd, 0, SEEK_END);
                struct flock record5 {};
                record5.l_type = F_WRLCK;
                record5.l_whence = SEEK_SET;
                record5.l_start = 1000000005;
                record5.l_len = 1;
                const bool locked = fcntl(fd, F_OFD_SETLK, &record5) == 0;
                const std::uint16_t header_length = static_cast<std::uint16_t>(header[8] | header[9] << 8);
                const bool marked = pwrite(fd, "*", 1, header_length) == 1;
                found = std::to_string(header[4] | header[5] << 8 | header[6] << 16 | header[7] << 24) + " " +
                        std::to_string(size) + (locked && marked ? "" : " (lock or write refused)");
            }
            (void)!write(up[1], found.data(), found.size());
            _exit(0);
        }
        close(up[1]);
        from_child_ = up[0];
    }
    ~WaitingStation() {
        if (from_child_ >= 0) close(from_child_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Whether the station has got in (and reported) within the time.
    bool got_in_within(int ms) const {
        pollfd p{from_child_, POLLIN, 0};
        return poll(&p, 1, ms) == 1;
    }
    std::string report() const {
        std::string all;
        char buffer[256];
        for (ssize_t n; (n = read(from_child_, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }

private:
    pid_t pid_ = -1;
    int from_child_ = -1;
};

TEST(ExclusiveHold, AProgramThatOpensAHeldTableWaitsAndThenFindsItEmptied) {
    testsupport::TempDir shop;
    ASSERT_EQ(std::system(("'" DIVUVOD_SAMPLESHOP "' '" + shop.path() + "' >/dev/null").c_str()), 0);
    const std::vector<std::uint8_t> vendor_before = shop.read("VENDOR.DBF");
    const unsigned header_length = testsupport::get16(vendor_before, 8);
    ASSERT_GT(testsupport::get32(vendor_before, 4), 0u);

    shop.write("VENDOR.NDX", "an old index file");
    const std::string index = shop.file("VENDOR.NDX");
    testsupport::OtherProcess index_holder([&] { return ::open(index.c_str(), O_RDONLY) >= 0; });
    ASSERT_TRUE(index_holder.holding());

    PtyScreen pty({DIVUVOD_BINARY}, shop.path());
    ASSERT_NO_FATAL_FAILURE(testsupport::answer_up_to_the_invoice_number(pty));
    pty.send("1000\r");
    ASSERT_TRUE(pty.wait_for_text(0, "open error vendor.NDX (5)", PtyScreen::Duration{30000})) << pty.dump();
    ASSERT_TRUE(pty.wait_for_text(0, "Retry? (Y/N)")) << pty.dump();

    // The run holds the vendor table, emptied in its hands; the station must wait.
    WaitingStation station(shop.file("VENDOR.DBF"));
    EXPECT_FALSE(station.got_in_within(1500)) << station.report();
    EXPECT_FALSE(pty.wait_exit(PtyScreen::Duration{10}).has_value()) << "the notice of the open ended the run";
    EXPECT_TRUE(pty.wait_for_text(0, "Retry? (Y/N)")) << pty.dump();

    index_holder.release();
    pty.send("y");
    ASSERT_TRUE(pty.wait_for_text(21, "*********  COMPLETE  *********", PtyScreen::Duration{30000})) << pty.dump();
    EXPECT_EQ(pty.wait_exit(), 0);
    ASSERT_TRUE(station.got_in_within(10000));
    EXPECT_EQ(station.report(), "0 " + std::to_string(header_length + 1));
}

// The notices themselves, sent at a question: the program neither ends nor quits, and the
// question still takes its answer.
TEST(ExclusiveHold, LeaseNoticesNeitherEndNorQuitTheProgram) {
    testsupport::TempDir shop;
    ASSERT_EQ(std::system(("'" DIVUVOD_SAMPLESHOP "' '" + shop.path() + "' >/dev/null").c_str()), 0);
    const auto before = shop.snapshot();
    PtyScreen pty({DIVUVOD_BINARY}, shop.path());
    ASSERT_TRUE(pty.wait_for_text(7, "Please CONFIRM ... [ ]")) << pty.dump();
    pty.signal(SIGIO);
    pty.signal(SIGURG);
    EXPECT_FALSE(pty.wait_exit(PtyScreen::Duration{300}).has_value()) << pty.dump();
    pty.send("y");
    ASSERT_TRUE(pty.wait_for_text(8, "- Press Any Key To Begin, <Q> to Quit - [ ]")) << pty.dump();
    pty.send("q");
    EXPECT_EQ(pty.wait_exit(), 0);
    EXPECT_EQ(shop.snapshot(), before);
}

}  // namespace
