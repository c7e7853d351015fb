// A Samba file server of the test's own, and SMB stations on it.
#include "support/samba_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace testsupport {

namespace {

// Runs a real smbd as a child process and Python stations that hold files on its share. Both start
// through spawn(), which forks, redirects the standard descriptors and execs. The server
// constructor picks a port, writes smb.conf, starts smbd and polls until a connection succeeds. A
// station takes the port from that server and talks to the test over two pipes, one line at a
// time. In both classes a pid_ of -1 means there is no child to signal or reap.
constexpr const char* smbd = "/usr/sbin/smbd";
constexpr const char* python = "/usr/bin/python3";

// A port on 127.0.0.1 that nothing listens on now.
int free_port() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    // Port 0 lets the kernel choose a free port, and getsockname reads back which one. If either
    // call fails, the result stays 0.
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

bool accepts(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// Forks and runs argv in a process group of its own (smbd signals its whole group as it stops),
// ending when the test process ends, with standard input and output on the given descriptors (-1: /dev/null) and every other
// descriptor closed.
pid_t spawn(const std::vector<std::string>& argv, int in, int out, const std::string& err_file) {
    const pid_t pid = fork();
    // The parent leaves here with the child's PID, or -1 when fork failed. Everything below runs
    // in the child.
    if (pid != 0) return pid;
    // The group number becomes the child's own PID, which is what kill(-pid) in stop() relies on.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies leaves no server behind
    const int null = ::open("/dev/null", O_RDWR);
    // Pipe ends arrive with O_CLOEXEC set, but the copies dup2 makes do not carry that flag, so 0
    // and 1 stay open across execv.
    dup2(in >= 0 ? in : null, 0);
    dup2(out >= 0 ? out : null, 1);
    const int err = err_file.empty() ? null : ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(err >= 0 ? err : null, 2);
    // An inherited copy of a pipe's write end, kept open in a child, would hide the end of input
    // from its reader.
    close_range(3, ~0u, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit skips the exit handlers and the buffered output copied
    // from the test process.
    _exit(127);
}

// Stops the process by its PID, and then whatever it left running in its own process group.
void stop(pid_t pid) {
    // kill() gives -1, 0 and negative numbers a wider meaning (all processes, or a whole group),
    // so a child that never started must not get that far.
    if (pid <= 1) return;
    kill(pid, SIGTERM);
    bool ended = false;
    // 100 tries 50 ms apart give the process about 5 seconds to end by itself. The waitpid that
    // sees it end also reaps it.
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = waitpid(pid, nullptr, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    kill(-pid, SIGKILL);
}

}  // namespace

std::string SambaServer::not_possible_here() { return geteuid() == 0 ? "" : "smbd needs root"; }

std::string SambaServer::missing_tools() {
    if (access(smbd, X_OK) != 0) return std::string(smbd) + " (Debian's samba)";
    // The probe uses the same interpreter that the stations run under, so a library installed for
    // another Python does not count.
    const std::string probe = std::string(python) + " -c 'import impacket' >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) return "python3-impacket";
    return "";
}

SambaServer::SambaServer(const std::string& scratch, const std::string& share_path) : scratch_(scratch) {
    for (const char* d : {"private", "lock", "state", "cache", "pid", "ncalrpc", "binddns", "log"})
        std::filesystem::create_directories(scratch_ + "/" + d);
    port_ = free_port();
    std::ofstream conf(scratch_ + "/smb.conf");
    // Stations come in as guests: an unknown user is mapped to guest, and the share takes guests
    // only. File access then runs under the user of the test process through "force user". The NT1
    // minimum is what lets a station with dialect "1" connect.
    conf << "[global]\n"
            "  server role = standalone server\n"
            "  workgroup = DIVUVODTEST\n"
            "  netbios name = DIVUVODTEST\n"
            "  interfaces = 127.0.0.1\n"
            "  bind interfaces only = yes\n"
            "  smb ports = " << port_ << "\n"
            "  disable netbios = yes\n"
            "  server min protocol = NT1\n"
            "  map to guest = Bad User\n"
            "  passdb backend = tdbsam:" << scratch_ << "/private/passdb.tdb\n"
            "  private dir = " << scratch_ << "/private\n"
            "  lock directory = " << scratch_ << "/lock\n"
            "  state directory = " << scratch_ << "/state\n"
            "  cache directory = " << scratch_ << "/cache\n"
            "  pid directory = " << scratch_ << "/pid\n"
            "  ncalrpc dir = " << scratch_ << "/ncalrpc\n"
            "  binddns dir = " << scratch_ << "/binddns\n"
            "  log file = " << scratch_ << "/log/smbd.log\n"
            "  log level = 1\n"
            "  load printers = no\n"
            "  printing = bsd\n"
            "  printcap name = /dev/null\n"
            "  disable spoolss = yes\n"
            "  usershare path =\n"
            "[shop]\n"
            "  path = " << share_path << "\n"
            "  read only = no\n"
            "  guest ok = yes\n"
            "  guest only = yes\n"
            "  force user = " << (getpwuid(geteuid()) ? getpwuid(geteuid())->pw_name : "root") << "\n";
    // Flushes the configuration to disk, since smbd reads it as soon as it starts.
    conf.close();
    // In the foreground smbd remains the direct child, so pid_ is the process to wait for. It
    // makes no group of its own because spawn() has already given it one.
    pid_ = spawn({smbd, "--foreground", "--no-process-group", "--configfile=" + scratch_ + "/smb.conf"}, -1, -1,
                 scratch_ + "/log/stderr");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // If the 20 seconds run out, running_ stays false but pid_ is kept, so the destructor still
    // stops the process.
    while (std::chrono::steady_clock::now() < deadline) {
        // smbd ended before it accepted anything. It is reaped here, and pid_ is cleared so that
        // the destructor does not signal a PID that is gone.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        if (accepts(port_)) {
            running_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

SambaServer::~SambaServer() { stop(pid_); }

std::string SambaServer::log() const {
    std::string all;
    for (const char* name : {"/log/stderr", "/log/smbd.log"}) {
        std::ifstream in(scratch_ + name);
        all += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The cut takes from the front, so stderr goes first: 3000 bytes of it and 2500 of smbd.log
    // make 5500, and the first 1500 are dropped.
    return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
}

SmbStation::SmbStation(const SambaServer& server, const std::string& path, const std::string& mode,
                       const std::string& dialect) {
    int in[2], out[2];
    // On failure pid_ is still -1, so release() does nothing and said() is empty.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = spawn({python, DIVUVOD_SMB_STATION, "--port", std::to_string(server.port()), "--share", "shop", "--path", path,
                  "--mode", mode, "--dialect", dialect},
                 in[0], out[1], "");
    close(in[0]);
    // With this copy of the write end open, read_line() would not see the end of output when the
    // station exits.
    close(out[1]);
    to_station_ = in[1];
    from_station_ = out[0];
    first_line_ = read_line(30000);
}

void SmbStation::open() { (void)!write(to_station_, "\n", 1); }

std::string SmbStation::next_line(int ms) { return read_line(ms); }

std::string SmbStation::read_line(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Buffered text is looked at before any waiting. If "connected\nhol" has arrived, this
        // returns "connected" and keeps "hol" for the next call.
        if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        // The time left is worked out anew on each turn, so a line arriving in pieces cannot
        // stretch the limit. On a timeout the unfinished piece stays in pending_.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{from_station_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) return "";
        char buffer[512];
        const ssize_t n = read(from_station_, buffer, sizeof buffer);
        if (n <= 0) return "";
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

void SmbStation::release() {
    if (pid_ <= 0) return;
    close(to_station_);  // end of its input: the word to let go
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Allows the station 10 seconds to close its file and exit before it is killed. Either way it
    // is reaped.
    while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Closed only after the station has ended, so that whatever it prints on its way out still has
    // a reader's end to go to.
    close(from_station_);
    pid_ = -1;
}

}  // namespace testsupport
