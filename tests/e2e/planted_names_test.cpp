// Names planted in a real shop, as any station user who may write its directory can plant them,
// met by the real programs: the check, the plan, their JSON forms, the repair and its plan, and the
// run in a terminal, as root and as the user nobody. Beside each shop stands a directory of files
// that are not the shop's: copies of its own files, so that a program led there would find files
// it could read, empty and replace. After every program, and at every stop of the run, everything
// there is compared with before (names, types, bytes, modes, owners, times): nothing may be
// created, changed or removed outside. No program may wait on a planted name: each has a time
// limit. Links that stay inside the shop keep working.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/byte_difference.h"
#include "support/index_bytes.h"
#include "support/json_value.h"
#include "support/memfile_builder.h"
#include "support/ndx_walk.h"
#include "support/pty_screen.h"
#include "support/sample_run_bytes.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testsupport::PtyScreen;
using testsupport::TempDir;

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

enum class User { Root, Nobody };  // Root: the test's own user, root where the suite runs as root

const char* user_name(User u) { return u == User::Root ? "as this user" : "as nobody"; }

// Becoming nobody, and making a device, need root.
bool is_root() { return geteuid() == 0; }

// The command line that runs argv as the user.
std::vector<std::string> as(User user, std::vector<std::string> argv) {
    if (user == User::Nobody)
        argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(nobody), "--regid=" + std::to_string(nogroup),
                                   "--clear-groups"});
    return argv;
}

Bytes file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One more variable at the end of a memory-variable file, over its end byte: read after the
// variables before it, it takes the place of one of the same name.
Bytes with_variable(Bytes file, const std::string& name, const std::string& text) {
    file.pop_back();
    const Bytes record = testsupport::MemFileBuilder().character(name, text).bytes();
    file.insert(file.end(), record.begin(), record.end());
    return file;
}

// A shop made by the sample shop tool beside a directory "outside" that holds a copy of each of
// its files (the victims a planted link points at), both in one scene directory.
class Scene {
public:
    Scene() : shop_(base_.file("shop")), outside_(base_.file("outside")) {
        EXPECT_EQ(std::system(("'" DIVUVOD_SAMPLESHOP "' '" + shop_ + "' >/dev/null").c_str()), 0);
        fs::create_directory(outside_);
        for (const auto& e : fs::directory_iterator(shop_)) {
            const std::string name = e.path().filename();
            sample_[name] = file_bytes(e.path());
            write_file(outside(name), sample_[name]);
        }
    }

    const std::string& base() const { return base_.path(); }
    const std::string& shop() const { return shop_; }
    std::string shop(const std::string& name) const { return shop_ + "/" + name; }
    std::string outside(const std::string& name) const { return outside_ + "/" + name; }
    // The name as a link that leads to the target, whatever stood there before.
    void link(const std::string& name, const std::string& target) const {
        fs::remove(shop(name));
        fs::create_symlink(target, shop(name));
    }
    void fifo(const std::string& name) const {
        fs::remove(shop(name));
        mkfifo(shop(name).c_str(), 0666);
    }
    void socket_at(const std::string& name) const {
        fs::remove(shop(name));
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        shop(name).copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << name;
        close(s);
    }
    // The file as the sample shop wrote it, moved into the shop's directory `in`, and a link to it.
    void link_inside(const std::string& name, const std::string& in, const std::string& target) const {
        fs::create_directories(shop(in));
        fs::rename(shop(name), shop(in + "/" + name));
        link(name, target);
    }
    // The name as the sample shop wrote it again, a regular file, as an operator puts it right.
    void put_right(const std::string& name) const {
        fs::remove(shop(name));
        write_file(shop(name), sample_.at(name));
        if (opened_) fs::permissions(shop(name), fs::perms(0666));
    }
    const Bytes& sample(const std::string& name) const { return sample_.at(name); }

    // Every directory and file of the scene writable by everyone, so that an ordinary user whom a
    // name led outside could change what is there.
    void open_to_everyone() {
        opened_ = true;
        fs::permissions(base(), fs::perms::all);
        for (const auto& e : fs::recursive_directory_iterator(base())) {
            if (e.is_symlink()) continue;
            if (e.is_directory()) fs::permissions(e.path(), fs::perms::all);
            else if (e.is_regular_file()) fs::permissions(e.path(), fs::perms(0666));
        }
    }

private:
    TempDir base_;
    std::string shop_, outside_;
    std::map<std::string, Bytes> sample_;
    bool opened_ = false;
};

// An entry as lstat sees it: type and mode, owner and group, link count, size, modification and
// change times, and a link's target; a regular file's bytes beside.
struct Looks {
    std::string entry;
    Bytes bytes;
    bool operator==(const Looks&) const = default;
};
using State = std::map<std::string, Looks>;

// Everything of the scene but the shop: the scene directory itself, the directory outside and
// each entry below it.
State outside_state(const Scene& s) {
    State state;
    auto look = [&](const fs::path& p) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) return;
        std::ostringstream entry;
        entry << std::oct << st.st_mode << std::dec << " " << st.st_uid << ":" << st.st_gid << " links " << st.st_nlink
              << " size " << st.st_size << " m " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << " c "
              << st.st_ctim.tv_sec << "." << st.st_ctim.tv_nsec;
        if (S_ISLNK(st.st_mode)) entry << " -> " << fs::read_symlink(p).string();
        state[p.lexically_relative(s.base()).string()] = {entry.str(), S_ISREG(st.st_mode) ? file_bytes(p) : Bytes{}};
    };
    look(s.base());
    for (auto it = fs::recursive_directory_iterator(s.base()); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == s.shop()) {
            it.disable_recursion_pending();
            continue;
        }
        look(it->path());
    }
    return state;
}

// The entries that differ between two states, for a failure message.
std::string changes(const State& before, const State& after) {
    std::string out;
    for (const auto& [name, was] : before) {
        const auto now = after.find(name);
        if (now == after.end()) out += "removed: " + name + "\n";
        else if (now->second.entry != was.entry)
            out += "changed: " + name + ": " + was.entry + " -> " + now->second.entry + "\n";
        else if (now->second.bytes != was.bytes)
            out += "written: " + name + ": " + testsupport::first_difference(now->second.bytes, was.bytes) + "\n";
    }
    for (const auto& [name, now] : after)
        if (!before.count(name)) out += "created: " + name + " " + now.entry + "\n";
    return out;
}

struct Ran {
    int exit_code = -1;
    std::string out, err;
};

constexpr int time_limit_seconds = 30;
constexpr int killed_at_the_limit = 128 + SIGKILL;

// Runs the command in dir under the time limit, standard input from /dev/null.
Ran run_command(const std::vector<std::string>& argv, const std::string& dir) {
    TempDir scratch;
    const std::string out_path = scratch.file("out"), err_path = scratch.file("err");
    std::vector<std::string> limited = {"timeout", "-s", "KILL", std::to_string(time_limit_seconds)};
    limited.insert(limited.end(), argv.begin(), argv.end());
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(dir.c_str()) != 0 || in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0)
            _exit(127);
        std::vector<char*> args;
        for (const std::string& a : limited) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Ran r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const Bytes out = file_bytes(out_path), err = file_bytes(err_path);
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    return r;
}

// The checker's forms, each run in turn over the scene.
const std::vector<std::vector<std::string>> checker_forms = {
    {}, {"--json"}, {"--plan"}, {"--plan", "--json"}, {"--repair", "--plan"}, {"--repair", "--plan", "--json"},
    {"--repair"},
};

std::string form_name(const std::vector<std::string>& form) {
    std::string name = "divuvod-check";
    for (const std::string& a : form) name += " " + a;
    return name;
}

// What the checker's forms said, by form ("--plan --json"); each has run in the shop directory,
// none beyond the time limit, none changing anything outside.
class Looked {
public:
    const Ran& operator[](const std::string& form) const { return by_form_.at(form); }
    void add(const std::vector<std::string>& form, Ran r) {
        std::string key;
        for (const std::string& a : form) key += (key.empty() ? "" : " ") + a;
        by_form_[key] = std::move(r);
    }

private:
    std::map<std::string, Ran> by_form_;
};

Looked look_at(const Scene& s, User user) {
    Looked looked;
    for (const std::vector<std::string>& form : checker_forms) {
        const auto before = outside_state(s);
        std::vector<std::string> argv = {DIVUVOD_CHECK};
        argv.insert(argv.end(), form.begin(), form.end());
        argv.push_back(s.shop());
        Ran r = run_command(as(user, argv), s.shop());
        EXPECT_NE(r.exit_code, killed_at_the_limit) << form_name(form) << " waited " << user_name(user);
        EXPECT_EQ(changes(before, outside_state(s)), "") << form_name(form) << " " << user_name(user);
        looked.add(form, std::move(r));
    }
    return looked;
}

// The line of a text report that begins with the file's name (and the blanks after it).
std::string line_of(const std::string& report, const std::string& file) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(file + " ", 0) == 0) return line.substr(line.find_first_not_of(' ', file.size()));
    return "(no line for " + file + ")";
}

// The object of a JSON report's "files" that stands for the file.
testsupport::JsonValue json_file(const std::string& document, const std::string& file) {
    const testsupport::JsonValue report = testsupport::parse_json(document);
    for (const testsupport::JsonValue& f : report["files"].array)
        if (f["file"].string == file) return f;
    ADD_FAILURE() << "no file " << file << " in " << document;
    return {};
}

// The texts of a file's problems in a JSON check report.
std::vector<std::string> json_problems(const std::string& document, const std::string& file) {
    std::vector<std::string> texts;
    const testsupport::JsonValue f = json_file(document, file);
    if (f.has("problems"))
        for (const testsupport::JsonValue& p : f["problems"].array) texts.push_back(p["text"].string);
    return texts;
}

// A row without its trailing blanks.
std::string trimmed(std::string row) {
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

struct RunSeen {
    std::optional<int> exit_code;
    std::vector<std::string> stops;  // row 0 at each "Retry? (Y/N)", up to the prompt
    std::string report;              // the report's rows after the end, without their trailing blanks
};

// The run in a terminal as the user, answered as an operator answers: "y", Enter, 1000. At each
// open error the outside is compared with before, then `at_stop` answers it (with the stop's
// message, up to the prompt) by the key it gives back.
RunSeen run_in_terminal(const Scene& s, User user, const std::function<char(const std::string&)>& at_stop) {
    RunSeen seen;
    State before = outside_state(s);
    // 60 rows, so that the report below the 80 x 25 page stays on the screen whole.
    PtyScreen pty(as(user, {DIVUVOD_BINARY}), s.shop(), 60, 80);
    bool confirmed = false, begun = false, numbered = false;
    std::string answered_stop;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_seconds);
    while (!(seen.exit_code = pty.wait_exit(PtyScreen::Duration(0)))) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the run waited " << user_name(user) << ":\n" << pty.dump();
            return seen;
        }
        const std::string row0 = pty.row_text(0);
        const std::size_t prompt = row0.find("Retry? (Y/N)");
        if (prompt != std::string::npos && row0 != answered_stop) {
            const std::string message = trimmed(row0.substr(0, prompt));
            seen.stops.push_back(message);
            EXPECT_EQ(changes(before, outside_state(s)), "") << "at the stop " << message << " " << user_name(user);
            answered_stop = row0;
            const char answer = at_stop(message);
            before = outside_state(s);  // as the operator left it, putting a name right
            pty.send(std::string(1, answer));
        } else if (!confirmed && pty.row_text(7).find("Please CONFIRM ... [ ]") != std::string::npos) {
            confirmed = true;
            pty.send("y");
        } else if (!begun && pty.row_text(8).find("- Press Any Key To Begin, <Q> to Quit - [ ]") != std::string::npos) {
            begun = true;
            pty.send("\r");
        } else if (!numbered &&
                   pty.row_text(6).find("The beginning Invoice Number is .. [     0]") != std::string::npos) {
            numbered = true;
            pty.send("1000\r");
        }
    }
    // The report begins on the first row that starts with the program's name, below what is left
    // of the page when the run stopped.
    for (int r = 0; r < pty.rows(); ++r) {
        const std::string row = trimmed(pty.row_text(r));
        if (seen.report.empty() && row.rfind("divuvod: ", 0) != 0) continue;
        seen.report += row + "\n";
    }
    seen.report.erase(seen.report.find_last_not_of('\n') + 1);
    EXPECT_EQ(changes(before, outside_state(s)), "") << "after the run " << user_name(user);
    return seen;
}

bool is_link_to(const std::string& path, const std::string& target) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec)) && fs::read_symlink(path, ec) == target;
}

fs::file_type type_of(const std::string& path) { return fs::symlink_status(path).type(); }

// The users the programs run as: nobody too where the tests run as root.
std::vector<User> users() {
    return is_root() ? std::vector<User>{User::Root, User::Nobody} : std::vector<User>{User::Root};
}

// The scene of tables the run refuses, tables it passes over and links inside that keep working:
// tables that are links outside (absolute, relative, dangling, through a chain, under a name in
// other letter case) and a table that is a second name of a file outside, each of which stops the
// run at its open error; the memo file and the replaced table as links outside, a FIFO, a socket
// and a device, whose tables the run passes over; the sales table, an index file and the counters
// file as links to files in a directory of the shop; and the counters' temporary planted as a link
// to a file outside, as one that dangles outside, or as a FIFO.
enum class Temporary { LinkOutside, DanglingOutside, Fifo };

void plant_scene_one(Scene& s, Temporary temporary) {
    s.link_inside("SALES.DBF", "data", "data/SALES.DBF");
    s.link_inside("SALENO.NDX", "data", "data/SALENO.NDX");
    s.link_inside("CP.DAT", "data", (fs::canonical(s.shop()) / "data/CP.DAT").string());
    s.link("INVENT.DBF", s.outside("INVENT.DBF"));
    s.link("RECEIVE.DBF", "../outside/RECEIVE.DBF");
    fs::remove(s.outside("YEARLY.DBF"));
    s.link("YEARLY.DBF", s.outside("YEARLY.DBF"));
    s.link("UPSCOD.DBF", "STEP1");
    s.link("STEP1", "data/../STEP2");
    s.link("STEP2", s.outside("UPSCOD.DBF"));
    fs::remove(s.shop("MSALES.DBF"));
    fs::create_symlink("../outside/MSALES.DBF", s.shop("msales.Dbf"));
    s.link("CUSTOMER.DBT", s.outside("CUSTOMER.DBT"));
    s.link("SALETEMP.DBF", s.outside("SALETEMP.DBF"));
    s.fifo("SERIAL.DBF");
    s.socket_at("CREDIT.DBF");
    fs::remove(s.shop("ADJUST.DBF"));
    fs::remove(s.shop("VENDOR.DBF"));
    fs::create_hard_link(s.outside("VENDOR.DBF"), s.shop("VENDOR.DBF"));
    // A device as /dev/zero; only root may make one, so elsewhere a FIFO stands for it.
    if (is_root()) EXPECT_EQ(mknod(s.shop("ADJUST.DBF").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);
    else s.fifo("ADJUST.DBF");
    switch (temporary) {
        case Temporary::LinkOutside: s.link("DIVUVOD.$$$", s.outside("CP.DAT")); break;
        case Temporary::DanglingOutside: s.link("DIVUVOD.$$$", s.outside("NEW.DAT")); break;
        case Temporary::Fifo: s.fifo("DIVUVOD.$$$"); break;
    }
}

// That scene run as each user, with each kind of counters' temporary.
TEST(PlantedNamesEndToEnd, WhatLeadsOutsideIsRefusedWhatIsNoFileIsPassedOverAndLinksInsideWork) {
    for (const User user : users()) {
        for (const Temporary temporary : {Temporary::LinkOutside, Temporary::DanglingOutside, Temporary::Fifo}) {
            const bool temporary_as_fifo = temporary == Temporary::Fifo;
            SCOPED_TRACE(std::string(user_name(user)) + ", DIVUVOD.$$$ " +
                         (temporary_as_fifo ? "a FIFO" : temporary == Temporary::LinkOutside ? "a link" : "dangling"));
            Scene s;
            plant_scene_one(s, temporary);
            if (user == User::Nobody) s.open_to_everyone();
            const Looked looked = look_at(s, user);

            // The check names each planted name and why it is not read.
            const std::string& check = looked[""].out;
            for (const char* name : {"INVENT.DBF", "RECEIVE.DBF", "YEARLY.DBF", "UPSCOD.DBF", "msales.Dbf",
                                     "CUSTOMER.DBT", "SALETEMP.DBF"})
                EXPECT_EQ(line_of(check, name), "DAMAGED: a link that leads outside the shop") << name << "\n" << check;
            EXPECT_EQ(line_of(check, "VENDOR.DBF"),
                      "DAMAGED: a file with more than one name (a hard link), whose other name may stand outside "
                      "the shop");
            EXPECT_EQ(line_of(check, "SERIAL.DBF"), "DAMAGED: not a regular file: a FIFO");
            EXPECT_EQ(line_of(check, "CREDIT.DBF"), "DAMAGED: not a regular file: a socket");
            EXPECT_EQ(line_of(check, "ADJUST.DBF"), is_root() ? "DAMAGED: not a regular file: a character device"
                                                              : "DAMAGED: not a regular file: a FIFO");
            EXPECT_EQ(line_of(check, "DIVUVOD.$$$"),
                      std::string("not used (") + (temporary_as_fifo ? "a FIFO" : "a symbolic link") +
                          " in the place of the counters' temporary, which the next save removes)");
            EXPECT_EQ(line_of(check, "SALES.DBF"), "ok (6 records)");
            EXPECT_EQ(line_of(check, "CP.DAT"), "ok (4 variables)");
            EXPECT_EQ(json_problems(looked["--json"].out, "UPSCOD.DBF"),
                      std::vector<std::string>{"a link that leads outside the shop"});
            EXPECT_EQ(json_problems(looked["--json"].out, "SERIAL.DBF"),
                      std::vector<std::string>{"not a regular file: a FIFO"});

            // The plan: the run stops at the first table that leads outside.
            const std::string first_stop = "Proc DIVUVOD line 67, open error INVENT.DBF (3)";
            EXPECT_EQ(line_of(looked["--plan"].out, "INVENT.DBF"),
                      "a link that leads outside the shop: the run stops here, showing \"" + first_stop + "\"");
            const testsupport::JsonValue plan = testsupport::parse_json(looked["--plan --json"].out);
            EXPECT_EQ(plan["stops_at"].string, "INVENT.DBF");
            EXPECT_EQ(json_file(looked["--plan --json"].out, "INVENT.DBF")["message"].string, first_stop);

            // The repair rebuilt the sales table's index file behind its link inside; the link stays.
            EXPECT_EQ(line_of(looked["--repair"].out, "SALENO.NDX").substr(0, 23), "rebuilt over 6 records ");
            EXPECT_TRUE(is_link_to(s.shop("SALENO.NDX"), "data/SALENO.NDX"));
            const testsupport::NdxWalk repaired = testsupport::walk_ndx(file_bytes(s.shop("data/SALENO.NDX")));
            EXPECT_EQ(repaired.expression, "trans_no");
            EXPECT_EQ(testsupport::ndx_faults(repaired, 6), std::vector<std::string>{});

            // The run stops at each table that leads outside or has a second name; the operator
            // puts the file right and answers Y, and the run goes on to the next.
            const std::vector<std::pair<std::string, std::string>> stops = {
                {first_stop, "INVENT.DBF"},
                {"Proc DIVUVOD line 88, open error RECEIVE.DBF (3)", "RECEIVE.DBF"},
                {"Proc DIVUVOD line 91, open error YEARLY.DBF (3)", "YEARLY.DBF"},
                {"Proc DIVUVOD line 95, open error UPSCOD.DBF (3)", "UPSCOD.DBF"},
                {"Proc DIVUVOD line 114, open error MSALES.DBF (3)", "MSALES.DBF"},
                {"Proc DIVUVOD line 138, open error vendor.DBF (3)", "VENDOR.DBF"},
            };
            std::size_t next = 0;
            const testsupport::Day day = testsupport::local_today();
            const RunSeen run = run_in_terminal(s, user, [&](const std::string& message) {
                if (next == stops.size() || message != stops[next].first) return 'N';
                if (stops[next].second == "MSALES.DBF") fs::remove(s.shop("msales.Dbf"));
                s.put_right(stops[next++].second);
                return 'Y';
            });
            std::vector<std::string> expected_stops;
            for (const auto& stop : stops) expected_stops.push_back(stop.first);
            EXPECT_EQ(run.stops, expected_stops);
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_EQ(run.report,
                      "divuvod: the run completed\n"
                      "Open refused: INVENT.DBF: a link that leads outside the shop\n"
                      "Open refused: RECEIVE.DBF: a link that leads outside the shop\n"
                      "Open refused: YEARLY.DBF: a link that leads outside the shop\n"
                      "Open refused: UPSCOD.DBF: a link that leads outside the shop\n"
                      "Open refused: MSALES.DBF: a link that leads outside the shop\n"
                      "Open refused: vendor.DBF: a file with more than one name (a hard link)\n"
                      "Emptied 7 tables, 24 records erased:\n"
                      "  INVENT.DBF 6, SALES.DBF 6, RECEIVE.DBF 3, YEARLY.DBF 2, UPSCOD.DBF 2,\n"
                      "  MSALES.DBF 3, vendor.DBF 2\n"
                      "Passed over 5 tables:\n"
                      "  SALETEMP.DBF: cannot be replaced (a link that leads outside the shop)\n"
                      "  SERIAL.DBF: not a regular file\n"
                      "  customer.DBF: its memo file customer.DBT cannot be opened (a link that leads\n"
                      "    outside the shop)\n"
                      "  credit.DBF: not a regular file\n"
                      "  adjust.DBF: not a regular file\n"
                      "Built 18 index files.\n"
                      "CP.DAT rewritten: the first invoice number is 1000.");

            // The links inside stand as they were; their files hold what a plain run leaves.
            EXPECT_TRUE(is_link_to(s.shop("SALES.DBF"), "data/SALES.DBF"));
            EXPECT_TRUE(is_link_to(s.shop("SALENO.NDX"), "data/SALENO.NDX"));
            EXPECT_TRUE(is_link_to(s.shop("CP.DAT"), fs::canonical(s.shop()) / "data/CP.DAT"));
            if (testsupport::local_today().day == day.day) {
                EXPECT_EQ(file_bytes(s.shop("data/SALES.DBF")), testsupport::emptied(s.sample("SALES.DBF"), day));
                EXPECT_EQ(file_bytes(s.shop("data/CP.DAT")), testsupport::sample_counters_after_run(day));
            }
            EXPECT_EQ(file_bytes(s.shop("data/SALENO.NDX")), testsupport::empty_index("trans_no", 8, true));
            // The temporary went as a name; what the run passed over stands as it was.
            EXPECT_EQ(type_of(s.shop("DIVUVOD.$$$")), fs::file_type::not_found);
            EXPECT_EQ(type_of(s.shop("SERIAL.DBF")), fs::file_type::fifo);
            EXPECT_EQ(type_of(s.shop("CREDIT.DBF")), fs::file_type::socket);
            EXPECT_TRUE(is_link_to(s.shop("CUSTOMER.DBT"), s.outside("CUSTOMER.DBT")));
            EXPECT_TRUE(is_link_to(s.shop("SALETEMP.DBF"), s.outside("SALETEMP.DBF")));
        }
    }
}

// The scene where the run stops at an index file: one a link to a file outside, one a link that
// dangles outside, and one in a directory that a setting names and that is a link to a directory
// outside; for the repair, a damaged notes index whose temporary's name is planted as a link to a
// victim, and the other notes index's temporary as a link that dangles outside.
void plant_scene_two(Scene& s) {
    s.link("INVCODE.NDX", s.outside("INVCODE.NDX"));
    fs::remove(s.outside("SALEDATE.NDX"));
    s.link("SALEDATE.NDX", s.outside("SALEDATE.NDX"));
    fs::create_directory(s.outside("dir"));
    write_file(s.outside("dir/MSDATE.NDX"), s.sample("SALENO.NDX"));
    s.link("OUT", "../outside/dir");
    write_file(s.shop("S-DEFINE.DAT"), with_variable(s.sample("S-DEFINE.DAT"), "FILE8", "OUT\\MSDATE"));
    write_file(s.shop("SALENOTE.NDX"), s.sample("SALENO.NDX"));  // an index file of another table's key
    write_file(s.outside("authorized_keys"), Bytes{'s', 's', 'h', '-', 'k', 'e', 'y', '\n'});
    s.link("SALENOTE.NDX.REPAIR", s.outside("authorized_keys"));
    s.link("SALENOCU.NDX.REPAIR", s.outside("SALENOCU.NDX"));
}

TEST(PlantedNamesEndToEnd, AnIndexFileThatLeadsOutsideStopsTheRunWhereThePlanSaysAndTheRepairLeavesIt) {
    for (const User user : users()) {
        SCOPED_TRACE(user_name(user));
        Scene s;
        plant_scene_two(s);
        if (user == User::Nobody) s.open_to_everyone();
        const Looked looked = look_at(s, user);

        for (const char* name : {"INVCODE.NDX", "SALEDATE.NDX", "OUT\\MSDATE.NDX"}) {
            EXPECT_EQ(line_of(looked[""].out, name), "DAMAGED: a link that leads outside the shop") << name;
            // Never rebuilt over the link, nor promised to be.
            EXPECT_EQ(line_of(looked["--repair --plan"].out, name),
                      "DAMAGED: a link that leads outside the shop; would be left as it was because it is a link "
                      "that leads outside the shop")
                << name;
            EXPECT_EQ(line_of(looked["--repair"].out, name),
                      "DAMAGED: a link that leads outside the shop; left as it was because it is a link that leads "
                      "outside the shop")
                << name;
        }
        EXPECT_EQ(looked["--repair --plan"].exit_code, 1) << looked["--repair --plan"].out;
        EXPECT_EQ(looked["--repair"].exit_code, 1);
        const std::string first_stop = "Proc DIVUVOD line 69, open error INVCODE.NDX (3)";
        EXPECT_EQ(line_of(looked["--plan"].out, "INVCODE.NDX"),
                  "a link that leads outside the shop: the run stops here, showing \"" + first_stop + "\"");
        EXPECT_EQ(json_file(looked["--plan --json"].out, "INVCODE.NDX")["message"].string, first_stop);

        // The repair removed the planted temporaries as names and built both notes indexes inside.
        EXPECT_EQ(line_of(looked["--repair"].out, "SALENOTE.NDX").substr(0, 23), "rebuilt over 4 records ");
        EXPECT_EQ(line_of(looked["--repair"].out, "SALENOCU.NDX").substr(0, 23), "rebuilt over 4 records ");
        for (const char* name : {"SALENOTE.NDX.REPAIR", "SALENOCU.NDX.REPAIR"})
            EXPECT_EQ(type_of(s.shop(name)), fs::file_type::not_found) << name;
        EXPECT_EQ(type_of(s.shop("SALENOTE.NDX")), fs::file_type::regular);
        const testsupport::NdxWalk notes = testsupport::walk_ndx(file_bytes(s.shop("SALENOTE.NDX")));
        EXPECT_EQ(notes.expression, "note_invo");
        EXPECT_EQ(testsupport::ndx_faults(notes, 4), std::vector<std::string>{});

        // The run stops at each; the first two put right (the link removed), the last answered N.
        const RunSeen run = run_in_terminal(s, user, [&](const std::string& message) {
            for (const char* name : {"INVCODE.NDX", "SALEDATE.NDX"}) {
                if (message.find(std::string("error ") + name) == std::string::npos) continue;
                fs::remove(s.shop(name));
                return 'Y';
            }
            return 'N';
        });
        const std::string last_stop = "Proc DIVUVOD line 116, open error OUT\\MSDATE.NDX (3)";
        EXPECT_EQ(run.stops, (std::vector<std::string>{first_stop, "Proc DIVUVOD line 77, open error SALEDATE.NDX (3)",
                                                       last_stop}));
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.report,
                  "divuvod: stopped at line 116 with the message:\n"
                  "  " + last_stop + "\n"
                  "Open refused: INVCODE.NDX: a link that leads outside the shop\n"
                  "Open refused: SALEDATE.NDX: a link that leads outside the shop\n"
                  "Open refused: OUT\\MSDATE.NDX: a link that leads outside the shop\n"
                  "Emptied 6 tables, 22 records erased:\n"
                  "  INVENT.DBF 6, SALES.DBF 6, RECEIVE.DBF 3, YEARLY.DBF 2, UPSCOD.DBF 2,\n"
                  "  MSALES.DBF 3\n"
                  "Replaced by an empty table: SALETEMP.DBF\n"
                  "Built 13 index files.\n"
                  "CP.DAT kept as it was.\n"
                  "The shop holds an unfinished run: run divuvod again to finish it.");
        // What was put right was made inside; the link to the directory outside stands.
        EXPECT_EQ(type_of(s.shop("INVCODE.NDX")), fs::file_type::regular);
        EXPECT_EQ(type_of(s.shop("SALEDATE.NDX")), fs::file_type::regular);
        EXPECT_TRUE(is_link_to(s.shop("OUT"), "../outside/dir"));

        // Asked again, the plan says the run stops where this one stopped.
        const Looked after = look_at(s, user);
        EXPECT_EQ(json_file(after["--plan --json"].out, "OUT\\MSDATE.NDX")["message"].string, last_stop);
    }
}

// The settings and the counters as links outside, to copies of the shop's own: read there, they
// would let the run go on. The run stops at the settings, at its first line; put right, it stops
// at the counters, before anything is changed. The plan says so before each.
TEST(PlantedNamesEndToEnd, TheSettingsAndTheCountersAreNeverReadOutside) {
    for (const User user : users()) {
        SCOPED_TRACE(user_name(user));
        Scene s;
        s.link("S-DEFINE.DAT", s.outside("S-DEFINE.DAT"));
        s.link("CP.DAT", "../outside/CP.DAT");
        if (user == User::Nobody) s.open_to_everyone();
        const Looked looked = look_at(s, user);
        const std::string settings_stop = "Proc DIVUVOD line 4, open error S-DEFINE.DAT (3)";
        EXPECT_EQ(line_of(looked[""].out, "S-DEFINE.DAT"), "DAMAGED: a link that leads outside the shop");
        EXPECT_NE(looked[""].out.find("could not check: S-DEFINE.DAT, which names the shop's tables, is a link "
                                      "that leads outside the shop"),
                  std::string::npos)
            << looked[""].out;
        EXPECT_EQ(looked["--plan"].out + looked["--plan"].err,
                  "divuvod-check: no plan: S-DEFINE.DAT is a link that leads outside the shop (DOS error 3): the run "
                  "would stop at its open error, \"" + settings_stop + "\"\n");

        const std::string counters_stop = "Proc DIVUVOD line 50, open error CP.DAT (3)";
        const RunSeen run = run_in_terminal(s, user, [&](const std::string& message) {
            if (message != settings_stop) return 'N';
            s.put_right("S-DEFINE.DAT");
            return 'Y';
        });
        EXPECT_EQ(run.stops, (std::vector<std::string>{settings_stop, counters_stop}));
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.report,
                  "divuvod: stopped at line 50 with the message:\n"
                  "  " + counters_stop + "\n"
                  "Open refused: S-DEFINE.DAT: a link that leads outside the shop\n"
                  "Open refused: CP.DAT: a link that leads outside the shop\n"
                  "Nothing was changed.");
        for (const char* name : {"INVENT.DBF", "SALES.DBF", "SALEDATE.NDX"})
            EXPECT_EQ(file_bytes(s.shop(name)), s.sample(name)) << name;

        const Looked after = look_at(s, user);
        EXPECT_EQ(line_of(after[""].out, "CP.DAT"), "DAMAGED: a link that leads outside the shop");
        EXPECT_EQ(line_of(after["--plan"].out, "CP.DAT"),
                  "a link that leads outside the shop: the run stops here, showing \"" + counters_stop + "\"");
    }
}

// The run's own files planted as links outside: the shop's lock keeps every run and repair out
// at its start, with a line that says why, and stays; the record of the run's start stops the run
// at line 59, whose report names the refused name. Every form of the checker says so first.
TEST(PlantedNamesEndToEnd, TheRunsOwnFilesAsLinksOutsideAreRefusedAndNamed) {
    for (const User user : users()) {
        SCOPED_TRACE(user_name(user));
        {
            Scene s;
            s.link("DIVUVOD.LCK", s.outside("CP.DAT"));
            if (user == User::Nobody) s.open_to_everyone();
            const Looked looked = look_at(s, user);
            for (const std::vector<std::string>& form : checker_forms) {
                std::string key;
                for (const std::string& a : form) key += (key.empty() ? "" : " ") + a;
                EXPECT_EQ(looked[key].exit_code, 1) << form_name(form) << "\n" << looked[key].out;
            }
            EXPECT_EQ(json_file(looked["--plan --json"].out, "DIVUVOD.LCK")["message"].string,
                      "divuvod: the shop cannot be locked for the run: DIVUVOD.LCK is a link that leads outside the "
                      "shop: remove it, and the next run makes it afresh");
            const RunSeen run = run_in_terminal(s, user, [](const std::string&) { return 'N'; });
            EXPECT_EQ(run.exit_code, 1);
            // One line on standard error, which the terminal wraps at its 80 columns.
            const std::string refusal = "divuvod: the shop cannot be locked for the run: DIVUVOD.LCK is a link that "
                                        "leads outside the shop: remove it, and the next run makes it afresh";
            EXPECT_EQ(run.report, refusal.substr(0, 80) + "\n" + refusal.substr(80));
            EXPECT_TRUE(is_link_to(s.shop("DIVUVOD.LCK"), s.outside("CP.DAT")));
        }
        {
            Scene s;
            s.link("DIVUVOD.RUN", s.outside("CP.DAT"));
            if (user == User::Nobody) s.open_to_everyone();
            const Looked looked = look_at(s, user);
            const std::string stop = "Proc DIVUVOD line 59, open error DIVUVOD.RUN (3)";
            EXPECT_EQ(line_of(looked[""].out, "DIVUVOD.RUN"),
                      "DAMAGED: a link that leads outside the shop: the run stops at line 59 as it records its start, "
                      "showing \"" + stop + "\"; remove it");
            EXPECT_EQ(json_file(looked["--plan --json"].out, "DIVUVOD.RUN")["message"].string, stop);
            const RunSeen run = run_in_terminal(s, user, [](const std::string&) { return 'N'; });
            EXPECT_EQ(run.stops, std::vector<std::string>{stop});
            EXPECT_EQ(run.report,
                      "divuvod: stopped at line 59 with the message:\n"
                      "  " + stop + "\n"
                      "Open refused: DIVUVOD.RUN: a link that leads outside the shop\n"
                      "Nothing was changed.");
        }
    }
}

// Run as root in a shop that belongs to its own user: every file the repair and the run make or
// replace belongs to that user, with the mode the shop gives its kind; none is world-writable,
// whatever the umask; a file replaced by a rename keeps its old mode.
TEST(PlantedNamesEndToEnd, FilesMadeAsRootBelongToTheShopAndKeepItsModes) {
    if (!is_root()) GTEST_SKIP() << "giving files to another user needs root";
    for (const mode_t mask : {mode_t{022}, mode_t{000}}) {
        SCOPED_TRACE(mask == 022 ? "umask 022" : "umask 000");
        Scene s;
        for (const auto& e : fs::directory_iterator(s.shop())) fs::permissions(e.path(), fs::perms(0644));
        fs::permissions(s.shop("CP.DAT"), fs::perms(0640));
        fs::permissions(s.shop("SALENO.NDX"), fs::perms(0640));  // damaged: the repair renames its new file over it
        ASSERT_EQ(chown(s.shop().c_str(), nobody, nogroup), 0);
        for (const auto& e : fs::directory_iterator(s.shop())) ASSERT_EQ(chown(e.path().c_str(), nobody, nogroup), 0);

        auto expect_the_shops = [&](const std::string& after) {
            for (const auto& e : fs::directory_iterator(s.shop())) {
                struct stat st;
                ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
                const std::string name = e.path().filename();
                EXPECT_TRUE(S_ISREG(st.st_mode)) << name << " after " << after;
                EXPECT_EQ(st.st_uid, nobody) << name << " after " << after;
                EXPECT_EQ(st.st_gid, nogroup) << name << " after " << after;
                const mode_t expected = name == "CP.DAT" || name == "SALENO.NDX" ? 0640 : 0644;
                EXPECT_EQ(st.st_mode & 07777, expected) << name << " after " << after;
            }
        };
        const mode_t previous = umask(mask);  // inherited by every program started here
        const Looked looked = look_at(s, User::Root);
        EXPECT_EQ(line_of(looked["--repair"].out, "SALENO.NDX").substr(0, 23), "rebuilt over 6 records ");
        EXPECT_EQ(line_of(looked["--repair"].out, "SALECUST.NDX"), "rebuilt over 6 records (was missing)");
        expect_the_shops("the repair");
        const RunSeen run = run_in_terminal(s, User::Root, [](const std::string&) { return 'N'; });
        umask(previous);
        EXPECT_EQ(run.stops, std::vector<std::string>{});
        EXPECT_EQ(run.report.substr(0, 26), "divuvod: the run completed");
        expect_the_shops("the run");
    }
}

}  // namespace
