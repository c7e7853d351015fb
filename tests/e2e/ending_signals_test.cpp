// Every signal that would end the program ends it through the program's own quit: at a question
// and in the middle of an index build the tables are closed whole (every header's record count
// matches the file's length), the line settings and the normal screen are given back, and the
// exit code is the quit's. A write past the file-size limit takes the "disk full" prompt.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture_shop.h"
#include "support/le_bytes.h"
#include "support/pty_dialogue.h"
#include "support/pty_screen.h"
#include "support/temp_dir.h"

namespace {

using testsupport::PtyScreen;
using testsupport::TempDir;

const struct {
    int number;
    const char* name;
} ending_signals[] = {
    {SIGTERM, "SIGTERM"}, {SIGQUIT, "SIGQUIT"}, {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"},
    {SIGALRM, "SIGALRM"}, {SIGPIPE, "SIGPIPE"}, {SIGXCPU, "SIGXCPU"},     {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"},
};

// What xterm-256color's entry sends to leave the alternate screen.
const std::string leave_alternate_screen = "\x1b[?1049l";

bool cooked(const termios& modes) {
    return (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO) && (modes.c_lflag & ISIG) && (modes.c_iflag & IXON);
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every table of the directory holds as many whole records as its header counts (the end byte
// after them): (size - header length - 1) / record length = record count.
void expect_tables_consistent(const TempDir& dir) {
    for (const auto& [name, bytes] : dir.snapshot()) {
        if (!ends_with(upper(name), ".DBF")) continue;
        ASSERT_GE(bytes.size(), 32u) << name;
        const unsigned long count = testsupport::get32(bytes, 4);
        const unsigned header_length = testsupport::get16(bytes, 8);
        const unsigned record_length = testsupport::get16(bytes, 10);
        ASSERT_GT(record_length, 0u) << name;
        ASSERT_GE(bytes.size(), header_length + 1u) << name;
        EXPECT_EQ((bytes.size() - header_length - 1) / record_length, count) << name;
    }
}

// The program has given the terminal back: line settings as they were, the normal screen.
void expect_terminal_given_back(const PtyScreen& pty) {
    EXPECT_TRUE(cooked(pty.modes()));
    EXPECT_NE(pty.output().find(leave_alternate_screen), std::string::npos);
}

TEST(EndingSignals, AtAQuestionEachEndsTheProgramThroughTheQuit) {
    for (const auto& s : ending_signals) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        testsupport::FixtureShop shop(dir);
        const auto before = dir.snapshot();
        PtyScreen pty({DIVUVOD_BINARY}, dir.path());
        ASSERT_TRUE(pty.wait_for_text(7, "Please CONFIRM ... [ ]")) << pty.dump();
        EXPECT_FALSE(cooked(pty.modes()));
        pty.signal(s.number);
        EXPECT_EQ(pty.wait_exit(), 0) << pty.dump();
        expect_terminal_given_back(pty);
        EXPECT_EQ(dir.snapshot(), before);
    }
}

// True while the process has the file open whose name ends so (in any case).
bool has_open(pid_t pid, const std::string& name_end) {
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), error);
        if (!error && ends_with(upper(target.filename().string()), upper(name_end))) return true;
    }
    return false;
}

char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t after_name = all.rfind(')');
    return after_name == std::string::npos || after_name + 2 >= all.size() ? '?' : all[after_name + 2];
}

// Stops the process at moments until it is found building an index of the notes table (the
// table and an index file open), sends the signal there, and lets it go on. False when no such
// moment came.
bool signal_in_notes_build(PtyScreen& pty, int signal_number) {
    const auto deadline = std::chrono::steady_clock::now() + PtyScreen::patience;
    while (std::chrono::steady_clock::now() < deadline) {
        kill(pty.pid(), SIGSTOP);
        while (process_state(pty.pid()) != 'T' && process_state(pty.pid()) != '?')
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const bool building = has_open(pty.pid(), "/salenote.dbf") || has_open(pty.pid(), "salenote.dbf");
        const bool in_build = building && has_open(pty.pid(), ".NDX");
        if (in_build) kill(pty.pid(), signal_number);
        kill(pty.pid(), SIGCONT);
        if (in_build) return true;
        pty.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The sample shop with a notes table large enough that its index builds take a while.
void write_large_shop(const TempDir& dir) {
    ASSERT_EQ(std::system(("'" DIVUVOD_SAMPLESHOP "' '" + dir.path() + "' --notes 300000").c_str()), 0);
}

void answer_the_dialogue(PtyScreen& pty) {
    ASSERT_NO_FATAL_FAILURE(testsupport::answer_up_to_the_invoice_number(pty));
    pty.send("1000\r");
}

TEST(EndingSignals, InTheMiddleOfAnIndexBuildEachClosesTheTablesWhole) {
    for (const auto& s : ending_signals) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        write_large_shop(dir);
        const std::vector<std::uint8_t> counters = dir.read("CP.DAT");
        PtyScreen pty({DIVUVOD_BINARY}, dir.path());
        ASSERT_NO_FATAL_FAILURE(answer_the_dialogue(pty));
        ASSERT_TRUE(signal_in_notes_build(pty, s.number)) << pty.dump();
        EXPECT_EQ(pty.wait_exit(), 0) << pty.dump();
        expect_terminal_given_back(pty);
        EXPECT_EQ(pty.output().find("COMPLETE"), std::string::npos);
        EXPECT_EQ(dir.read("CP.DAT"), counters);  // the run never reached the counters
        expect_tables_consistent(dir);
    }
}

TEST(EndingSignals, AWritePastTheFileSizeLimitIsADiskFullNotTheEnd) {
    TempDir dir;
    write_large_shop(dir);
    const std::string shop = dir.path();
    PtyScreen pty([shop] {
        if (chdir(shop.c_str()) != 0) return 126;
        const rlimit limit{64 * 1024, 64 * 1024};  // far less than the notes table's index files
        setrlimit(RLIMIT_FSIZE, &limit);
        execl(DIVUVOD_BINARY, DIVUVOD_BINARY, static_cast<char*>(nullptr));
        return 127;
    });
    ASSERT_NO_FATAL_FAILURE(answer_the_dialogue(pty));
    ASSERT_TRUE(pty.wait_for_text(0, "disk full", PtyScreen::Duration{60000})) << pty.dump();
    ASSERT_TRUE(pty.wait_for_text(0, "Continue? ")) << pty.dump();
    pty.send("n");
    EXPECT_EQ(pty.wait_exit(), 0) << pty.dump();
    expect_terminal_given_back(pty);
    expect_tables_consistent(dir);
}

}  // namespace
