// The real program after a whole run of the sample shop: its report on the terminal's normal
// screen once the 80 x 25 page is left, and its audit record in the system log; and the report
// of a run that a signal ends; names planted in a shop shown, never obeyed. The log is the
// real syslog(3) of the program: it runs in a private mount namespace whose /dev is a fresh tmpfs
// with the devices it needs bound in and, at /dev/log, a socket this test listens on (or no
// socket at all: the log cannot be reached, and the run must not notice). Making the namespace
// needs root (CAP_SYS_ADMIN); elsewhere the test is skipped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/memfile_builder.h"
#include "support/pty_dialogue.h"
#include "support/pty_screen.h"
#include "support/temp_dir.h"

namespace {

using testsupport::PtyScreen;

constexpr int cannot_make_namespace = 77;

// In the child: /dev replaced by a tmpfs holding the devices of the old one a terminal program
// uses, and /dev/log bound to the socket (none when empty). False when it cannot be done.
bool private_dev(const std::string& old_dev, const std::string& log_socket) {
    if (unshare(CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (mount("/dev", old_dev.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return false;
    if (mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) return false;
    for (const char* name : {"null", "zero", "full", "random", "urandom", "tty", "ptmx"}) {
        const std::string from = old_dev + "/" + name, to = std::string("/dev/") + name;
        const int fd = open(to.c_str(), O_CREAT | O_WRONLY, 0666);
        if (fd >= 0) close(fd);
        mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr);
    }
    mkdir("/dev/pts", 0755);
    if (mount((old_dev + "/pts").c_str(), "/dev/pts", nullptr, MS_BIND | MS_REC, nullptr) != 0) return false;
    if (log_socket.empty()) return true;
    const int fd = open("/dev/log", O_CREAT | O_WRONLY, 0666);
    if (fd < 0) return false;
    close(fd);
    return mount(log_socket.c_str(), "/dev/log", nullptr, MS_BIND, nullptr) == 0;
}

// A datagram socket bound at the path, as the system log's own.
class LogListener {
public:
    explicit LogListener(const std::string& path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~LogListener() {
        if (fd_ >= 0) close(fd_);
    }
    bool bound() const { return bound_; }
    // The next record, or empty when none comes within the time.
    std::string next(int timeout_ms = 2000) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1) return "";
        char buffer[4096];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

std::string real_path(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? real : path;
}

struct Ended {
    std::optional<int> exit_code;
    std::string question;  // the screen that asks to confirm
    std::string screen;    // after the program has ended
    std::string output;    // every byte the program wrote to the terminal
};

// A whole run of the sample shop made in shop_dir (and then changed by `plant`) in the private
// namespace, answered as an operator would.
void whole_run(const std::string& shop_dir, const testsupport::TempDir& scratch, const std::string& log_socket,
               Ended& result, const std::function<void()>& plant = {}) {
    ASSERT_EQ(std::system(("'" DIVUVOD_SAMPLESHOP "' '" + shop_dir + "' >/dev/null").c_str()), 0);
    if (plant) plant();
    const std::string old_dev = scratch.file("old-dev");
    ASSERT_EQ(mkdir(old_dev.c_str(), 0755), 0);
    PtyScreen pty([&]() -> int {
        if (!private_dev(old_dev, log_socket) || chdir(shop_dir.c_str()) != 0) return cannot_make_namespace;
        execl(DIVUVOD_BINARY, DIVUVOD_BINARY, static_cast<char*>(nullptr));
        return 127;
    });
    if (!pty.wait_for_text(7, "Please CONFIRM", std::chrono::milliseconds(3000))) {
        result.exit_code = pty.wait_exit();
        if (result.exit_code == cannot_make_namespace) GTEST_SKIP() << "no private mount namespace here (needs root)";
        FAIL() << pty.dump();
    }
    result.question = pty.dump();
    ASSERT_NO_FATAL_FAILURE(testsupport::answer_up_to_the_invoice_number(pty));
    pty.send("1000\r");
    result.exit_code = pty.wait_exit();
    result.screen = pty.dump();
    result.output = pty.output();
}

// The report of the whole run, as the terminal shows it below the page the run left.
const char* const report =
    "divuvod: the run completed\n"
    "Emptied 11 tables, 35 records erased:\n"
    "  INVENT.DBF 6, SALES.DBF 6, RECEIVE.DBF 3, YEARLY.DBF 2, UPSCOD.DBF 2,\n"
    "  MSALES.DBF 3, SERIAL.DBF 2, customer.DBF 5, vendor.DBF 2, credit.DBF 2,\n"
    "  adjust.DBF 2\n"
    "Replaced by an empty table: SALETEMP.DBF\n"
    "Built 26 index files.\n"
    "CP.DAT rewritten: the first invoice number is 1000.\n";

void expect_report_on_screen(const std::string& screen, const std::string& report = ::report) {
    std::string shown;  // the screen's rows without their trailing blanks
    for (std::size_t at = 0; at < screen.size();) {
        std::size_t end = screen.find('\n', at);
        if (end == std::string::npos) end = screen.size();
        std::string row = screen.substr(at, end - at);
        row.erase(row.find_last_not_of(' ') + 1);
        shown += row + "\n";
        at = end + 1;
    }
    EXPECT_NE(shown.find(report), std::string::npos) << screen;
}

TEST(RunReportOnATerminal, TheReportFollowsTheRunAndItsRecordReachesTheSystemLog) {
    testsupport::TempDir shop, scratch;
    LogListener log(scratch.file("log"));
    ASSERT_TRUE(log.bound());
    Ended run;
    ASSERT_NO_FATAL_FAILURE(whole_run(shop.path(), scratch, scratch.file("log"), run));
    if (IsSkipped()) return;
    EXPECT_EQ(run.exit_code, 0);
    expect_report_on_screen(run.screen);

    // One record, facility user, priority notice (<13>), ident "divuvod" with the process id.
    const std::string record = log.next();
    ASSERT_EQ(record.substr(0, 4), "<13>") << record;
    const std::size_t ident = record.find(" divuvod[");
    ASSERT_NE(ident, std::string::npos) << record;
    const std::string text = record.substr(record.find("]: ", ident) + 3);
    const passwd* pw = getpwuid(getuid());
    EXPECT_EQ(text, "shop=\"" + real_path(shop.path()) + "\" user=\"" + (pw ? pw->pw_name : "") +
                        "\" outcome=completed tables_emptied=11 records_erased=35 tables_replaced=1 "
                        "tables_passed_over=0 index_files_built=26 counters=rewritten first_invoice=1000");
    EXPECT_EQ(log.next(200), "") << "one record per run";
}

// One more character variable at the end of a memory-variable file, over its end byte.
void append_variable(const std::string& path, const std::string& name, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fseek(f, -1, SEEK_END), 0);
    const std::vector<std::uint8_t> record = testsupport::MemFileBuilder().character(name, text).bytes();
    EXPECT_EQ(std::fwrite(record.data(), 1, record.size(), f), record.size());
    EXPECT_EQ(std::fclose(f), 0);
}

// A station user planted an escape sequence that sets a terminal's title in the shop directory's
// name, in the monthly sales table's name and in the heading, and a line end in the heading: the
// run shows the heading on its page as glyphs, and the report and the audit record show the
// names escaped. No byte of the sequence reaches the terminal as it was planted.
TEST(RunReportOnATerminal, PlantedNamesAreShownNotObeyed) {
    testsupport::TempDir scratch;
    const std::string title = "\x1b]2;OWN\x07";
    const std::string shop_dir = scratch.file("shop" + title);
    ASSERT_EQ(mkdir(shop_dir.c_str(), 0755), 0);
    LogListener log(scratch.file("log"));
    ASSERT_TRUE(log.bound());
    Ended run;
    ASSERT_NO_FATAL_FAILURE(whole_run(shop_dir, scratch, scratch.file("log"), run, [&] {
        ASSERT_EQ(std::rename((shop_dir + "/MSALES.DBF").c_str(), (shop_dir + "/" + title + ".DBF").c_str()), 0);
        // The counters file, read over the settings, names the table; the settings give the heading.
        append_variable(shop_dir + "/CP.DAT", "FILE7", title);
        append_variable(shop_dir + "/S-DEFINE.DAT", "ZS_HEADING", "Corner " + title + " Store\r\n");
    }));
    if (IsSkipped()) return;
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output.find(title), std::string::npos);
    // The heading as code page 437 glyphs: Esc an arrow, the bell a bullet, CR a note, LF a ring.
    EXPECT_NE(run.question.find("Corner \u2190]2;OWN\u2022 Store\u266a\u25d9"), std::string::npos) << run.question;
    expect_report_on_screen(run.screen,
                            "divuvod: the run completed\n"
                            "Emptied 11 tables, 35 records erased:\n"
                            "  INVENT.DBF 6, SALES.DBF 6, RECEIVE.DBF 3, YEARLY.DBF 2, UPSCOD.DBF 2,\n"
                            "  \\x1b]2;OWN\\x07.DBF 3, SERIAL.DBF 2, customer.DBF 5, vendor.DBF 2, credit.DBF\n"
                            "  2, adjust.DBF 2\n"
                            "Replaced by an empty table: SALETEMP.DBF\n"
                            "Built 26 index files.\n"
                            "CP.DAT rewritten: the first invoice number is 1000.\n");
    const std::string record = log.next();
    EXPECT_NE(record.find("]: shop=\"" + real_path(scratch.path()) + "/shop\\x1b]2;OWN\\x07\" user="), std::string::npos)
        << record;
    EXPECT_EQ(record.find('\x1b'), std::string::npos) << record;
}

TEST(RunReportOnATerminal, ASignalEndsTheRunAndTheReportSaysWhere) {
    testsupport::TempDir shop;
    ASSERT_EQ(std::system(("'" DIVUVOD_SAMPLESHOP "' '" + shop.path() + "' >/dev/null").c_str()), 0);
    PtyScreen pty({DIVUVOD_BINARY}, shop.path());
    ASSERT_TRUE(pty.wait_for_text(7, "Please CONFIRM")) << pty.dump();
    pty.signal(SIGTERM);
    EXPECT_EQ(pty.wait_exit(), 0) << pty.dump();
    const std::string screen = pty.dump();
    const std::size_t at = screen.find("divuvod: ended by a signal at line 29");
    ASSERT_NE(at, std::string::npos) << screen;
    EXPECT_EQ(screen.substr(screen.find('\n', at) + 1, 21), "Nothing was changed. ") << screen;
}

TEST(RunReportOnATerminal, ALogThatCannotBeReachedChangesNothing) {
    testsupport::TempDir shop, scratch;
    Ended run;
    ASSERT_NO_FATAL_FAILURE(whole_run(shop.path(), scratch, "", run));
    if (IsSkipped()) return;
    EXPECT_EQ(run.exit_code, 0);
    expect_report_on_screen(run.screen);
}

}  // namespace
