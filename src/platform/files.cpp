// The file service: DOS names resolved on a Linux tree without regard to case, share modes as
// open-file-description locks on one reserved byte, region locks, and DOS error codes.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/ascii.h"

namespace platform {

namespace {

// The share-mode byte: far beyond every region lock (records end below 2,000,000,002).
constexpr off_t share_lock_offset = off_t{1} << 62;

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

std::vector<std::string> directory_entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (const dirent* e = readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(d);
    return names;
}

bool entry_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The directory entry that a DOS name component stands for: the exact name, else the single
// entry equal to it ignoring ASCII case; with several, the all-capitals one, else the first in
// byte order. Nothing when no entry matches.
std::optional<std::string> resolve_component(const std::string& dir, const std::string& name) {
    if (name == "." || name == ".." || entry_exists(dir + "/" + name)) return name;
    std::vector<std::string> matches;
    for (std::string& entry : directory_entries(dir))
        if (equal_ignoring_case(entry, name)) matches.push_back(std::move(entry));
    if (matches.empty()) return std::nullopt;
    const std::string capitals = ascii_upper(name);
    if (std::find(matches.begin(), matches.end(), capitals) != matches.end()) return capitals;
    return *std::min_element(matches.begin(), matches.end());
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Resolved {
    std::string directory;        // host directory holding the last component
    std::string last;             // the last component as given (DOS form)
    std::optional<std::string> found;  // its entry, when one exists
    int dos_error = 0;            // 3 when a directory on the way does not exist, 2 for no name
    std::string path() const { return directory + "/" + (found ? *found : ascii_upper(last)); }
};

// Splits a DOS name into components below the root: the name ends at a zero byte (ASCIIZ), a
// drive letter is dropped, "\" and "/" both separate, and a leading separator still means the
// root (the one tree stands for the drive). A trailing full stop means "no extension".
Resolved resolve(const std::string& root, const std::string& dos_name) {
    std::string_view name(dos_name.c_str());
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        name.remove_prefix(2);
    std::vector<std::string> parts;
    std::string part;
    for (char c : name) {
        if (c == '\\' || c == '/') {
            if (!part.empty()) parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    Resolved r;
    r.directory = root;
    if (part.empty()) {  // no name, or a name ending in a separator
        r.dos_error = 2;
        return r;
    }
    for (const std::string& dir : parts) {
        const auto entry = r.dos_error ? std::nullopt : resolve_component(r.directory, dir);
        r.directory += "/" + (entry ? *entry : dir);  // after a failure the rest is kept as given
        if (!r.dos_error && (!entry || !is_directory(r.directory))) r.dos_error = 3;
    }
    while (part.size() > 1 && part.back() == '.' && part != "..") part.pop_back();
    r.last = part;
    if (!r.dos_error) r.found = resolve_component(r.directory, part);
    return r;
}

// The DOS find-first form of a name: 8 base and 3 extension positions, blank-padded, "*" filling
// the rest of its part with "?". Nothing for a name that is not of the 8.3 form.
std::optional<std::string> dos_fields(std::string_view name) {
    const std::size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || ext.find('.') != std::string_view::npos) return std::nullopt;
    auto field = [](std::string_view s, std::size_t width) -> std::optional<std::string> {
        std::string out;
        for (char c : s) {
            if (c == '*') {
                out.resize(width, '?');
                return out;
            }
            if (out.size() == width) return std::nullopt;
            out += ascii_upper(c);
        }
        out.resize(width, ' ');
        return out;
    };
    const auto b = field(base, 8);
    const auto e = field(ext, 3);
    if (!b || !e) return std::nullopt;
    return *b + *e;
}

bool matches_find_first(std::string_view entry, std::string_view pattern) {
    const auto p = dos_fields(pattern);
    const auto e = dos_fields(entry);
    if (!p || !e || e->find('?') != std::string::npos) return false;
    for (std::size_t i = 0; i < p->size(); ++i)
        if ((*p)[i] != '?' && (*p)[i] != (*e)[i]) return false;
    return true;
}

bool is_regular_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// 0 granted, EAGAIN/EACCES refused by another holder, another errno for other failures.
int ofd_lock(int fd, short type, off_t start, off_t length, bool wait = false) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

// Takes the share lock of the mode on a freshly opened file. 0, or a DOS error code.
int take_share_lock(int fd, Share share) {
    if (share == Share::DenyNone) return 0;
    const int e = ofd_lock(fd, share == Share::Exclusive ? F_WRLCK : F_RDLCK, share_lock_offset, 1);
    if (e == 0) return 0;
    if (e == EAGAIN || e == EACCES) return 5;
    // A file system without these locks shares nothing out, like DOS without its share support.
    if (e == EINVAL || e == ENOLCK || e == EOPNOTSUPP) return 0;
    return dos_error_from_errno(e);
}

// Leaves the exclusive share lock that a replacement took for its cut at the mode asked for: a
// read lock, or none. Lowering one's own lock always succeeds.
void lower_share_lock(int fd, Share share) {
    if (share == Share::Exclusive) return;
    ofd_lock(fd, share == Share::Shared ? F_RDLCK : F_UNLCK, share_lock_offset, 1);
}

// Checks an opened descriptor: a regular file, writable when asked (the owner write bit stands
// for the DOS read-only attribute), and its share lock. 0 or a DOS error code.
int admit(int fd, bool for_writing, Share share) {
    struct stat st;
    if (fstat(fd, &st) != 0) return dos_error_from_errno(errno);
    if (!S_ISREG(st.st_mode)) return 5;
    if (for_writing && !(st.st_mode & S_IWUSR)) return 5;
    return take_share_lock(fd, share);
}

bool is_disk_full_errno(int e) { return e == ENOSPC || e == EFBIG || e == EDQUOT; }

OpenResult fail(int dos_error) {
    OpenResult r;
    r.dos_error = dos_error;
    return r;
}

}  // namespace

int dos_error_from_errno(int e) {
    switch (e) {
        case ENOENT: return 2;
        case ENOTDIR:
        case ENAMETOOLONG: return 3;
        case EMFILE:
        case ENFILE: return 4;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EBUSY:
        case ETXTBSY: return 5;
        default: return 31;
    }
}

File::File(File&& other) noexcept : fd_(other.fd_), share_(other.share_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        share_ = other.share_;
        other.fd_ = -1;
    }
    return *this;
}

File::~File() { close(); }

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

IoResult File::read_at(std::uint64_t offset, void* buffer, std::size_t n) {
    IoResult r;
    auto* out = static_cast<char*>(buffer);
    while (r.count < n) {
        const ssize_t got = pread(fd_, out + r.count, n - r.count, static_cast<off_t>(offset + r.count));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            r.dos_error = dos_error_from_errno(errno);
            break;
        }
        if (got == 0) break;  // end of file
        r.count += static_cast<std::size_t>(got);
    }
    return r;
}

IoResult File::write_at(std::uint64_t offset, const void* data, std::size_t n) {
    IoResult r;
    const auto* in = static_cast<const char*>(data);
    while (r.count < n) {
        const ssize_t put = pwrite(fd_, in + r.count, n - r.count, static_cast<off_t>(offset + r.count));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 || put == 0) {
            const int e = put < 0 ? errno : ENOSPC;
            if (is_disk_full_errno(e)) r.disk_full = true;
            else r.dos_error = dos_error_from_errno(e);
            break;
        }
        r.count += static_cast<std::size_t>(put);
    }
    return r;
}

int File::truncate(std::uint64_t length) {
    while (ftruncate(fd_, static_cast<off_t>(length)) != 0)
        if (errno != EINTR) return dos_error_from_errno(errno);
    return 0;
}

std::uint64_t File::size() const {
    struct stat st;
    if (fstat(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

int File::lock_region(std::uint64_t offset, std::uint64_t length) {
    const int e = ofd_lock(fd_, F_WRLCK, static_cast<off_t>(offset), static_cast<off_t>(length));
    if (e == 0) return 0;
    return (e == EAGAIN || e == EACCES) ? 33 : dos_error_from_errno(e);
}

int File::wait_lock_region(std::uint64_t offset, std::uint64_t length) {
    const int e = ofd_lock(fd_, F_WRLCK, static_cast<off_t>(offset), static_cast<off_t>(length), true);
    return e == 0 ? 0 : dos_error_from_errno(e);
}

int File::unlock_region(std::uint64_t offset, std::uint64_t length) {
    const int e = ofd_lock(fd_, F_UNLCK, static_cast<off_t>(offset), static_cast<off_t>(length));
    return e == 0 ? 0 : dos_error_from_errno(e);
}

FileSystem::FileSystem(std::string root) : root_(std::move(root)) {}

OpenResult FileSystem::open(const std::string& dos_name, Access access, Share share) {
    const Resolved r = resolve(root_, dos_name);
    if (r.dos_error) return fail(r.dos_error);
    if (!r.found) return fail(2);
    const std::string path = r.path();
    // A write lock needs a descriptor open for writing, so an exclusive reader opens for both
    // where it may; where it may not, it holds a read lock, which still keeps writers out.
    int flags = access == Access::ReadWrite || share == Share::Exclusive ? O_RDWR : O_RDONLY;
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    Share held = share;
    if (fd < 0 && access == Access::Read && share == Share::Exclusive && (errno == EACCES || errno == EROFS)) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        held = Share::Shared;
    }
    if (fd < 0) return fail(dos_error_from_errno(errno));
    if (const int e = admit(fd, access == Access::ReadWrite, held)) {
        ::close(fd);
        return fail(e);
    }
    OpenResult ok;
    ok.file.emplace(fd, share);
    return ok;
}

OpenResult FileSystem::create(const std::string& dos_name, Share share) {
    const Resolved r = resolve(root_, dos_name);
    if (r.dos_error) return fail(r.dos_error);
    // Never O_TRUNC: the file is cut only under an exclusive share lock, whatever the mode asked
    // for, so that a file that any other holder has open (shared included) is never cut.
    const int fd = ::open(r.path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return fail(dos_error_from_errno(errno));
    int e = admit(fd, true, Share::Exclusive);
    if (!e && ftruncate(fd, 0) != 0) e = dos_error_from_errno(errno);
    if (e) {
        ::close(fd);
        return fail(e);
    }
    lower_share_lock(fd, share);
    OpenResult ok;
    ok.file.emplace(fd, share);
    return ok;
}

bool FileSystem::exists(const std::string& dos_name) const {
    Resolved r = resolve(root_, dos_name);
    if (r.dos_error) return false;
    if (r.last.find_first_of("?*") == std::string::npos) return r.found && is_regular_file(r.path());
    for (const std::string& entry : directory_entries(r.directory))
        if (matches_find_first(entry, r.last) && is_regular_file(r.directory + "/" + entry)) return true;
    return false;
}

std::string FileSystem::host_path(const std::string& dos_name) const { return resolve(root_, dos_name).path(); }

}  // namespace platform
