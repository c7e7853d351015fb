// The command lines of the three programs, as a user types them: for each argument list the exit
// code, the stream the text goes to (the other one stays empty) and its first line, every line
// within 80 columns. divuvod answers --help, -h and --version and refuses every other argument
// before it reads or changes anything, even in a terminal; a text that cannot be written (a full
// disk, a closed pipe) is an error, not an answer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/pty_screen.h"
#include "support/temp_dir.h"

namespace {

using testsupport::TempDir;

struct Ran {
    int exit_code = -1;
    std::string out, err;
};

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where the program's standard output goes.
enum class Output { File, Full, ClosedPipe };

// Runs program with args in dir, standard input from /dev/null, standard error to a file.
Ran run(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
        Output output = Output::File) {
    TempDir scratch;
    const std::string out_path = scratch.file("out"), err_path = scratch.file("err");
    int pipe_ends[2] = {-1, -1};
    if (output == Output::ClosedPipe && pipe(pipe_ends) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        const int in = open("/dev/null", O_RDONLY);
        const int out = output == Output::File ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                        : output == Output::Full ? open("/dev/full", O_WRONLY)
                                                 : pipe_ends[1];
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output == Output::ClosedPipe) close(pipe_ends[0]);  // nobody will read what is written
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (output == Output::ClosedPipe) {
        close(pipe_ends[0]);
        close(pipe_ends[1]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Ran r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = output == Output::File ? file_text(out_path) : "";
    r.err = file_text(err_path);
    return r;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The widest line, in characters (the texts are ASCII).
std::size_t widest_line(const std::string& text) {
    std::size_t widest = 0, start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        widest = std::max(widest, end - start);
        start = end + 1;
    }
    return widest;
}

enum class Stream { Out, Err, None };

struct Case {
    std::vector<std::string> args;
    int exit_code;
    Stream stream;
    std::string first_line;  // the whole first line, or its start when it ends in "..."
    bool within_80_columns = true;  // a text of the program's own; a report names files
};

std::string describe(const std::vector<std::string>& args) {
    std::string d;
    for (const std::string& a : args) d += "[" + a + "]";
    return d.empty() ? "(no arguments)" : d;
}

void expect_cases(const std::string& program, const std::vector<Case>& cases, const std::string& dir) {
    for (const Case& c : cases) {
        SCOPED_TRACE(program + " " + describe(c.args));
        const Ran r = run(program, c.args, dir);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        const std::string& shown = c.stream == Stream::Out ? r.out : r.err;
        const std::string& other = c.stream == Stream::Out ? r.err : r.out;
        EXPECT_EQ(other, "");
        if (c.stream == Stream::None) {
            EXPECT_EQ(r.out + r.err, "");
            continue;
        }
        const bool prefix = c.first_line.size() > 3 && c.first_line.ends_with("...");
        const std::string wanted = prefix ? c.first_line.substr(0, c.first_line.size() - 3) : c.first_line;
        EXPECT_EQ(prefix ? first_line(shown).substr(0, wanted.size()) : first_line(shown), wanted);
        EXPECT_TRUE(shown.ends_with("\n")) << shown;
        if (c.within_80_columns) {
            EXPECT_LE(widest_line(shown), 80u) << shown;
        }
        if (c.stream == Stream::Err && c.exit_code != 0) {
            EXPECT_EQ(shown.find('\n'), shown.size() - 1) << "one line";
        }
    }
}

// Every file of the directory with its bytes and modification time.
std::vector<std::string> stamps(const TempDir& dir) {
    std::vector<std::string> all;
    for (const auto& [name, bytes] : dir.snapshot()) {
        struct stat st {};
        stat(dir.file(name).c_str(), &st);
        all.push_back(name + " " + std::string(bytes.begin(), bytes.end()) + " " + std::to_string(st.st_mtim.tv_sec) +
                      "." + std::to_string(st.st_mtim.tv_nsec));
    }
    return all;
}

class Options : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(run(DIVUVOD_SAMPLESHOP, {shop.path()}, "/").exit_code, 0);
    }
    TempDir shop;
};

const std::string usage_divuvod = "usage: divuvod";
const std::string unknown_hlep = "divuvod: unknown option --hlep; it takes none: cd DIR && divuvod (see --help)";
const std::string no_arguments = "divuvod: takes no arguments; run it in the shop's directory: cd DIR && divuvod";

TEST_F(Options, Divuvod) {
    const std::vector<std::string> before = stamps(shop);
    expect_cases(DIVUVOD_BINARY,
                 {
                     {{"--help"}, 0, Stream::Out, usage_divuvod},
                     {{"-h"}, 0, Stream::Out, usage_divuvod},
                     {{"--version"}, 0, Stream::Out, "divuvod 1...."},
                     // Beside other words the first of them answers; no word turns it into a run.
                     {{"--help", "extra"}, 0, Stream::Out, usage_divuvod},
                     {{"extra", "-h"}, 0, Stream::Out, usage_divuvod},
                     {{"--help", "--version"}, 0, Stream::Out, usage_divuvod},
                     {{"x", "--version", "--help"}, 0, Stream::Out, "divuvod 1...."},
                     {{"--hlep"}, 1, Stream::Err, unknown_hlep},
                     {{"--hlep", "/srv/othershop"}, 1, Stream::Err, unknown_hlep},
                     {{"-H"}, 1, Stream::Err, "divuvod: unknown option -H; ..."},
                     // A word typed is shown, not obeyed: it cannot set the terminal's title.
                     {{"-\x1b]2;OWN\x07\n"}, 1, Stream::Err,
                      "divuvod: unknown option -\\x1b]2;OWN\\x07\\x0a; it takes none: cd DIR && divuvod (see --help)", false},
                     {{"--"}, 1, Stream::Err, "divuvod: unknown option --; ..."},
                     {{"/srv/othershop"}, 1, Stream::Err, no_arguments},
                     {{"."}, 1, Stream::Err, no_arguments},
                     {{"-"}, 1, Stream::Err, no_arguments},
                     {{""}, 1, Stream::Err, no_arguments},
                 },
                 shop.path());
    EXPECT_EQ(stamps(shop), before) << "a file's bytes or modification time changed";
}

// In a terminal, where a run could start, a stray argument still ends the program at once: no
// heading, no question, no file read or changed.
TEST_F(Options, DivuvodInATerminalRefusesAStrayArgumentBeforeTheScreen) {
    const std::vector<std::string> before = stamps(shop);
    for (const std::vector<std::string>& args : {std::vector<std::string>{shop.path()}, {"--hlep"}, {"-", "--"}}) {
        SCOPED_TRACE(describe(args));
        std::vector<std::string> argv{DIVUVOD_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        testsupport::PtyScreen pty(argv, shop.path());
        EXPECT_EQ(pty.wait_exit(), 1);
        EXPECT_EQ(pty.output().find("Qordex"), std::string::npos) << pty.output();
        EXPECT_NE(pty.output().find("cd DIR && divuvod"), std::string::npos) << pty.output();
    }
    EXPECT_EQ(stamps(shop), before) << "a file's bytes or modification time changed";
}

TEST_F(Options, DivuvodCheck) {
    const std::string usage = "usage: divuvod-check [--repair] [--plan] [--json] [--] [DIR]";
    expect_cases(DIVUVOD_CHECK,
                 {
                     {{"--help"}, 0, Stream::Out, usage},
                     {{"-h"}, 0, Stream::Out, usage},
                     {{"--version"}, 0, Stream::Out, "divuvod-check 1...."},
                     {{"--json", "-h"}, 0, Stream::Out, usage},
                     {{"--bogus"}, 2, Stream::Err, "divuvod-check: unknown option --bogus (see --help)"},
                     {{"-x", "."}, 2, Stream::Err, "divuvod-check: unknown option -x (see --help)"},
                     {{"-\x1b]2;OWN\x07"}, 2, Stream::Err, "divuvod-check: unknown option -\\x1b]2;OWN\\x07 (see --help)"},
                     {{"--", "\x9b" "2J\n"}, 2, Stream::Err, "divuvod-check: \\x9b2J\\x0a is not a directory"},
                     {{".", "."}, 2, Stream::Err,
                      "divuvod-check: one directory at most, and . is a second (see --help)"},
                     // After -- a word with a dash is the directory, and --help no option.
                     {{"--", "--help"}, 2, Stream::Err, "divuvod-check: --help is not a directory"},
                     {{"--", "-old-shop"}, 2, Stream::Err, "divuvod-check: -old-shop is not a directory"},
                     {{"--", "."}, 1, Stream::Out, "S-DEFINE.DAT ...", false},  // the sample shop's old index files
                     {{"-h", "--", "."}, 0, Stream::Out, usage},
                 },
                 shop.path());
}

TEST_F(Options, DivuvodSampleshop) {
    TempDir place;
    const std::string usage = "usage: divuvod-sampleshop [--notes N] [--variant] [--] DIR";
    const std::string see = " (see --help)";
    expect_cases(DIVUVOD_SAMPLESHOP,
                 {
                     {{"--help"}, 0, Stream::Out, usage},
                     {{"-h"}, 0, Stream::Out, usage},
                     {{"shop", "-h"}, 0, Stream::Out, usage},
                     {{}, 2, Stream::Err, "divuvod-sampleshop: no directory given" + see},
                     {{"--bogus", "shop"}, 2, Stream::Err, "divuvod-sampleshop: unknown option --bogus" + see},
                     {{"shop", "--notes"}, 2, Stream::Err, "divuvod-sampleshop: --notes needs a number" + see},
                     {{"shop", "--notes", "-3"}, 2, Stream::Err,
                      "divuvod-sampleshop: --notes takes a number up to 10000000, not -3" + see},
                     {{"a", "b"}, 2, Stream::Err, "divuvod-sampleshop: one directory only, and b is a second" + see},
                     {{"--\x1b]2;OWN\x07"}, 2, Stream::Err, "divuvod-sampleshop: unknown option --\\x1b]2;OWN\\x07" + see},
                     {{"--variant", "--", "-shop"}, 0, Stream::None, ""},
                 },
                 place.path());
    EXPECT_TRUE(place.has("-shop/S-DEFINE.DAT"));
    EXPECT_TRUE(place.has("-shop/QOR254.EXE"));
    EXPECT_FALSE(place.has("shop/S-DEFINE.DAT"));
}

// A text that cannot be written whole is no answer: divuvod's help and version exit 1, the
// checker's report, help or version 2; each says so on standard error.
TEST_F(Options, AFailedWriteIsAnError) {
    const struct {
        std::string program;
        std::vector<std::string> args;
        int exit_code;
        std::string told;
    } cases[] = {
        {DIVUVOD_BINARY, {"--help"}, 1, "divuvod: cannot write to standard output: "},
        {DIVUVOD_BINARY, {"-h"}, 1, "divuvod: cannot write to standard output: "},
        {DIVUVOD_BINARY, {"--version"}, 1, "divuvod: cannot write to standard output: "},
        {DIVUVOD_CHECK, {}, 2, "divuvod-check: cannot write to standard output: "},
        {DIVUVOD_CHECK, {"--plan"}, 2, "divuvod-check: cannot write to standard output: "},
        {DIVUVOD_CHECK, {"--json"}, 2, "divuvod-check: cannot write to standard output: "},
        {DIVUVOD_CHECK, {"--help"}, 2, "divuvod-check: cannot write to standard output: "},
        {DIVUVOD_CHECK, {"--version"}, 2, "divuvod-check: cannot write to standard output: "},
    };
    for (const auto& c : cases) {
        for (const Output output : {Output::Full, Output::ClosedPipe}) {
            SCOPED_TRACE(c.program + " " + describe(c.args) + (output == Output::Full ? " >/dev/full" : " | closed"));
            const Ran r = run(c.program, c.args, shop.path(), output);
            EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
            EXPECT_EQ(r.err.substr(0, c.told.size()), c.told) << r.err;
            EXPECT_NE(r.err.find(output == Output::Full ? "No space left on device" : "Broken pipe"), std::string::npos)
                << r.err;
        }
    }
}

}  // namespace
