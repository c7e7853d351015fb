// A temporary shop directory for tests.
#include "support/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
    std::string templ = (fs::temp_directory_path() / "divuvod-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Files a test made read-only must not keep the directory from going.
    for (const auto& e : fs::recursive_directory_iterator(path_, ec))
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    write(name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

namespace {

// A descriptor of this process that holds a lease on the file (an exclusive open of the file
// service), or -1. Opening the file again would wait for that lease to end: the test reads the
// bytes through the descriptor instead.
int own_leased_descriptor(const std::string& path) {
    struct stat want;
    if (stat(path.c_str(), &want) != 0) return -1;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return -1;
    int found = -1;
    while (const dirent* e = readdir(fds)) {
        const int fd = std::atoi(e->d_name);
        struct stat st;
        if (fd > 2 && fd != dirfd(fds) && fstat(fd, &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino &&
            fcntl(fd, F_GETLEASE) == F_WRLCK) {
            found = fd;
            break;
        }
    }
    closedir(fds);
    return found;
}

std::vector<std::uint8_t> read_all(int fd) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::runtime_error("read failed");
        if (got == 0) return bytes;
        bytes.insert(bytes.end(), buffer, buffer + got);
        at += got;
    }
}

}  // namespace

// Never waits: a file that another process holds under a lease fails the test at once.
std::vector<std::uint8_t> TempDir::read(const std::string& name) const {
    if (const int own = own_leased_descriptor(file(name)); own >= 0) return read_all(own);
    const int fd = ::open(file(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EWOULDBLOCK) throw std::runtime_error(file(name) + " is held by another process");
    if (fd < 0) throw std::runtime_error("cannot read " + file(name));
    std::vector<std::uint8_t> bytes = read_all(fd);
    close(fd);
    return bytes;
}

bool TempDir::has(const std::string& name) const { return fs::exists(file(name)); }

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> TempDir::snapshot() const {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> all;
    for (const auto& e : fs::directory_iterator(path_))
        if (e.is_regular_file() && e.path().filename() != "DIVUVOD.LCK") all.emplace_back(e.path().filename().string(), read(e.path().filename().string()));
    std::sort(all.begin(), all.end());
    return all;
}

}  // namespace testsupport
