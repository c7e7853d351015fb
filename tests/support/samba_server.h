// A Samba file server of the test's own, and SMB stations on it: smbd with a configuration of its
// own, every directory it keeps (state, cache, locks, private, pid, ncalrpc, log) under the test's
// scratch directory, one guest share over a directory of the test, reached as the test's own user,
// bound to 127.0.0.1 at a port that was free; started, waited for and stopped by its PID. A station
// is the Python program smb_station.py (over python3-impacket), which takes hold of a file of the
// share as a DOS or Windows station would and keeps hold until the test lets go.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class SambaServer {
public:
    // Why Samba and its stations cannot run here ("" when they can): smbd needs root.
    static std::string not_possible_here();
    // What is missing for them (smbd, the station's Python library), as `scripts/test` installs it.
    static std::string missing_tools();

    // Starts smbd sharing `share_path` as "shop"; returns once it accepts connections (running()
    // says whether it does). scratch: an empty directory for all it keeps.
    SambaServer(const std::string& scratch, const std::string& share_path);
    ~SambaServer();  // stops smbd: SIGTERM, then SIGKILL if it lingers; reaped
    SambaServer(const SambaServer&) = delete;
    SambaServer& operator=(const SambaServer&) = delete;

    bool running() const { return running_; }
    int port() const { return port_; }
    // The end of smbd's log, for failure messages.
    std::string log() const;

private:
    std::string scratch_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool running_ = false;
};

class SmbStation {
public:
    // mode: "lock-record5", "lock-table", "lock-shop" (the byte of the shop's lock file), "deny-all",
    // "deny-write", "share-all", "batch-oplock", "lease" (returns once the station holds the file,
    // or has failed), "read" (returns once it has said what the file holds), or "wait-open"
    // (returns once it is connected; open() then sends it on). path: in the share, "\" separated.
    // dialect: "1" (SMB1), "2.0", "2.1" or "3".
    SmbStation(const SambaServer& server, const std::string& path, const std::string& mode,
               const std::string& dialect = "3");
    ~SmbStation() { release(); }
    SmbStation(const SmbStation&) = delete;
    SmbStation& operator=(const SmbStation&) = delete;

    // The station's first line: "holding", "connected", or "failed: ...".
    const std::string& said() const { return first_line_; }
    // A wait-open station opens the file now (waiting as long as the server makes it).
    void open();
    // The station's next line within the time, or "" when none came.
    std::string next_line(int ms);
    // The station lets go (closes, logs off, exits) and is reaped. Safe to call more than once.
    void release();

private:
    std::string read_line(int ms);

    pid_t pid_ = -1;
    int to_station_ = -1;
    int from_station_ = -1;
    std::string pending_;
    std::string first_line_;
};

}  // namespace testsupport
