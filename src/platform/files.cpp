// The file service on the host's file system: open files as descriptors, share modes as
// open-file-description locks on one reserved byte, the probe for other holders' region locks
// before an exclusive open, the kernel write lease that holds an exclusive file alone, region
// locks, DOS error codes, and the record of what was written that the sync before completion
// brings to the disk.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "platform/dos_codes.h"
#include "platform/dos_path.h"

namespace platform {

namespace {

constexpr off_t share_lock_offset = static_cast<off_t>(lock_ranges::share_byte);
// Every byte that the stations' record and table locks use.
constexpr off_t region_locks_start = static_cast<off_t>(lock_ranges::record_base);
constexpr off_t region_locks_length = static_cast<off_t>(lock_ranges::all_length);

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

bool no_lock_support(int e) { return e == EINVAL || e == ENOLCK || e == EOPNOTSUPP; }

// Whether another holder has any lock, open-file-description or classic POSIX, that overlaps the
// range. Locks of this open file description do not count: the probe asks as it. Without lock
// support nobody can hold one.
bool others_lock(int fd, off_t start, off_t length) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// Whether another holder has the share byte locked in any mode.
bool others_share(int fd) { return others_lock(fd, share_lock_offset, 1); }

// Whether another holder has any lock in the region lock ranges.
bool others_lock_regions(int fd) { return others_lock(fd, region_locks_start, region_locks_length); }

// A refusal with its DOS code: 0 and None when granted.
struct Verdict {
    int dos_error = 0;
    Refusal refusal = Refusal::None;
};

Verdict denied(Refusal why) { return {dos::access_denied, why}; }

// The verdict on a host call that failed with errno e. An open that would wait on another
// program's lease (O_NONBLOCK) fails at once with EWOULDBLOCK: that program has the file open.
Verdict host_refusal(int e) {
    if (e == EWOULDBLOCK) return denied(Refusal::OpenElsewhere);
    if (e == EISDIR) return denied(Refusal::NotRegular);
    const int code = dos_error_from_errno(e);
    return {code, code == dos::access_denied ? Refusal::Permission : Refusal::None};
}

// Leases. A kernel write lease on our own descriptor is refused (EAGAIN) while any other descriptor
// of the file is open anywhere on this machine: another program's, another station's through a
// file server (Samba keeps a descriptor for every file a station has open, whatever its share
// mode), or another of our own. Held, it keeps every other open waiting until we let it go (or
// until the kernel's lease-break time runs out), and the kernel tells us of each such open by a
// signal. It needs the caller to own the file or to have CAP_LEASE.

// Whether another program's open of the file can be seen, and why not where it cannot.
struct Lease {
    bool held = false;         // this descriptor holds a write lease
    std::string opens_unseen;  // set where no lease can be had: why, as a report says it
};

// A file system whose files other machines open without the kernel here knowing: a lease there
// shows only this machine's opens (NFS and SMB clients grant one only under a delegation).
bool on_network_file_system(int fd) {
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
            return true;
        default: return false;
    }
}

// Tries the write lease: held, refused because the file is open elsewhere (OpenElsewhere), or
// unavailable (the why in opens_unseen).
Refusal take_write_lease(int fd, Lease& lease) {
    if (on_network_file_system(fd)) {
        lease.opens_unseen = "the file is on a network file system";
        return Refusal::None;
    }
    // The notice of another's open comes as SIGURG, which is ignored unless a program asks for
    // it: SIGIO, the kernel's choice, would end the process. Nothing waits for the notice; the
    // holder closes the file when its work is done.
    fcntl(fd, F_SETSIG, SIGURG);
    if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        lease.held = true;
        return Refusal::None;
    }
    if (errno == EAGAIN || errno == EBUSY) return Refusal::OpenElsewhere;
    lease.opens_unseen = errno == EACCES || errno == EPERM ? "not the owner of the file" : "the file system keeps no leases";
    return Refusal::None;
}

void give_up_lease(int fd) { fcntl(fd, F_SETLEASE, F_UNLCK); }

// Whether /proc/locks lists a lease on the file, in the given state ("BREAKING") or in any.
bool lease_listed(const struct stat& st, const char* state = nullptr) {
    std::ifstream locks("/proc/locks");
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        bool lease = false, in_state = state == nullptr;
        for (std::string w; words >> w;) {
            if (w == "LEASE" || w == "DELEG") lease = true;
            else if (lease && state && w == state) in_state = true;
            else if (lease && in_state && w == device) return true;
        }
    }
    return false;
}

// Whether any process holds a lease on the file at the path, as /proc/locks lists them. Opening
// such a file, even without waiting, would start the break of that lease: the holder (a station's
// server, a run) would lose it within the lease-break time, so a look that only reads (the
// checker, the plan, a shared open) refuses a file under a lease without opening it. An exclusive
// open or a creation looks only at this program's own leases: like a station's exclusive open on a
// file server, its attempt may break another program's oplock, and it is refused all the same.
// The listing costs the kernel a pause of every lock user each time it is read (a grace period,
// milliseconds on a busy machine), which a run's index builds would pay once per file.
bool leased_by_anyone(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && lease_listed(st);
}

// Whether a descriptor of this service holds a lease on the file at the host path: another open
// of it here, even one refused at once, would start the break of our own lease.
bool leased_here(const FileSystem::Unsynced& files, const std::string& path) {
    for (auto [at, end] = files.open.equal_range(path); at != end; ++at)
        if (fcntl(at->second.descriptor, F_GETLEASE) == F_WRLCK) return true;
    return false;
}

// Whether a file is refused before it is opened because a lease is held on it: by anyone for a
// look that only reads, by this program for an exclusive open or a creation.
bool refused_for_a_lease(const FileSystem::Unsynced& files, const std::string& path, bool exclusive) {
    return exclusive ? leased_here(files, path) : leased_by_anyone(path);
}

// Takes the share lock of the mode on a freshly opened file. An exclusive open is refused also
// while another holder locks a region of the file.
Verdict take_share_lock(int fd, Share share) {
    if (share == Share::DenyNone) return {};
    const int e = ofd_lock(fd, share == Share::Exclusive ? F_WRLCK : F_RDLCK, share_lock_offset, 1);
    if (e == EAGAIN || e == EACCES) return denied(Refusal::Locked);
    // A file system without these locks shares nothing out, like DOS without its share support.
    if (e != 0 && !no_lock_support(e)) return host_refusal(e);
    if (share == Share::Exclusive && others_lock_regions(fd)) return denied(Refusal::Locked);
    return {};
}

// Leaves the exclusive share lock that a replacement took for its cut at the mode asked for: a
// read lock, or none. Lowering one's own lock always succeeds.
void lower_share_lock(int fd, Share share) {
    if (share == Share::Exclusive) return;
    ofd_lock(fd, share == Share::Shared ? F_RDLCK : F_UNLCK, share_lock_offset, 1);
}

// Checks an opened descriptor: a regular file, writable when asked (the owner write bit stands
// for the DOS read-only attribute), and its share lock.
Verdict admit(int fd, bool for_writing, Share share) {
    struct stat st;
    if (fstat(fd, &st) != 0) return host_refusal(errno);
    if (!S_ISREG(st.st_mode)) return denied(Refusal::NotRegular);
    if (for_writing && !(st.st_mode & S_IWUSR)) return denied(Refusal::Permission);
    return take_share_lock(fd, share);
}

OpenResult fail(Verdict v) {
    OpenResult r;
    r.dos_error = v.dos_error;
    r.refusal = v.refusal;
    return r;
}

OpenResult fail(int dos_error) { return fail(Verdict{dos_error, Refusal::None}); }

bool is_regular_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class HostFile : public FileHandle {
public:
    // rewritten: the file was created for rewriting, its old bytes not yet cut off.
    HostFile(int fd, Share share, Lease lease, std::string path, std::shared_ptr<FileSystem::Unsynced> unsynced,
             bool rewritten = false)
        : fd_(fd), share_(share), lease_(std::move(lease)), path_(std::move(path)), unsynced_(std::move(unsynced)) {
        if (rewritten) rewritten_length_ = 0;
        unsynced_->open.emplace(path_, FileSystem::Unsynced::OpenHere{fd_, this});
    }
    ~HostFile() override { close(); }

    int close() override {
        if (fd_ < 0) return dos::general_failure;
        const int e = cut_old_bytes();
        for (auto [at, end] = unsynced_->open.equal_range(path_); at != end; ++at)
            if (at->second.file == this) {
                unsynced_->open.erase(at);
                break;
            }
        ::close(fd_);  // which gives up the lease with the descriptor
        fd_ = -1;
        return e;
    }
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    Share share() const override { return share_; }

    IoResult read_at(std::uint64_t offset, void* buffer, std::size_t n) override {
        IoResult r;
        if (rewritten_length_) n = offset < *rewritten_length_ ? std::min<std::uint64_t>(n, *rewritten_length_ - offset) : 0;
        auto* out = static_cast<char*>(buffer);
        while (r.count < n) {
            const ssize_t got = pread(fd_, out + r.count, n - r.count, static_cast<off_t>(offset + r.count));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return io_failure(errno, r.count);
            if (got == 0) break;  // end of file
            r.count += static_cast<std::size_t>(got);
        }
        return r;
    }

    IoResult write_at(std::uint64_t offset, const void* data, std::size_t n) override {
        IoResult r;
        // Old bytes between the new ones and a write beyond them must read as the zeros of a gap.
        if (rewritten_length_ && offset > *rewritten_length_)
            if (const int e = cut_old_bytes()) return {0, e};
        const auto* in = static_cast<const char*>(data);
        while (r.count < n) {
            const ssize_t put = pwrite(fd_, in + r.count, n - r.count, static_cast<off_t>(offset + r.count));
            if (put < 0 && errno == EINTR) continue;
            if (put > 0) changed();
            if (put <= 0) return io_failure(put < 0 ? errno : ENOSPC, r.count);
            r.count += static_cast<std::size_t>(put);
            if (rewritten_length_) *rewritten_length_ = std::max<std::uint64_t>(*rewritten_length_, offset + r.count);
        }
        return r;
    }

    int truncate(std::uint64_t length) override {
        if (const int e = cut_old_bytes()) return e;
        return cut_at(length);
    }

    int sync() override {
        if (const int e = cut_old_bytes()) return e;
        return fsync(fd_) == 0 ? 0 : dos_error_from_errno(errno);
    }

    std::uint64_t size() const override {
        if (rewritten_length_) return *rewritten_length_;
        struct stat st;
        if (fstat(fd_, &st) != 0) return 0;
        return static_cast<std::uint64_t>(st.st_size);
    }

    int lock_region(std::uint64_t offset, std::uint64_t length) override {
        const int e = ofd_lock(fd_, F_WRLCK, static_cast<off_t>(offset), static_cast<off_t>(length));
        if (e == 0) return 0;
        return (e == EAGAIN || e == EACCES) ? dos::lock_violation : dos_error_from_errno(e);
    }

    int wait_lock_region(std::uint64_t offset, std::uint64_t length) override {
        const int e = ofd_lock(fd_, F_WRLCK, static_cast<off_t>(offset), static_cast<off_t>(length), true);
        return e == 0 ? 0 : dos_error_from_errno(e);
    }

    int unlock_region(std::uint64_t offset, std::uint64_t length) override {
        const int e = ofd_lock(fd_, F_UNLCK, static_cast<off_t>(offset), static_cast<off_t>(length));
        return e == 0 ? 0 : dos_error_from_errno(e);
    }

    // Locks first; then opens: a held lease that the kernel is breaking (F_GETLEASE no longer
    // says F_WRLCK) means another program asks to open the file; a descriptor without a lease
    // tries one and gives it up at once, which keeps nobody waiting longer than the probe.
    OtherUse others() const override {
        OtherUse use;
        if (others_share(fd_) || others_lock_regions(fd_)) {
            use.found = Refusal::Locked;
            return use;
        }
        if (lease_.held) {
            if (fcntl(fd_, F_GETLEASE) != F_WRLCK) use.found = Refusal::OpenElsewhere;
            return use;
        }
        if (!lease_.opens_unseen.empty()) {
            use.opens_unseen = lease_.opens_unseen;
            return use;
        }
        Lease probe;
        use.found = take_write_lease(fd_, probe);
        if (probe.held) give_up_lease(fd_);
        use.opens_unseen = probe.opens_unseen;
        return use;
    }

    bool region_locked(std::uint64_t offset, std::uint64_t length) const override {
        return others_lock(fd_, static_cast<off_t>(offset), static_cast<off_t>(length));
    }

    // A lease that the kernel is breaking is still listed as BREAKING while the other open waits;
    // once the lease-break time has run out it is gone (or, for a reader, lowered to a read lease)
    // and the other program is in.
    bool lease_broken() const override {
        if (!lease_.held || fcntl(fd_, F_GETLEASE) == F_WRLCK) return false;
        struct stat st;
        return fstat(fd_, &st) != 0 || !lease_listed(st, "BREAKING");
    }

private:
    void changed() {
        if (!changed_) unsynced_->files.insert(path_);
        changed_ = true;
    }

    int cut_at(std::uint64_t length) {
        changed();
        while (ftruncate(fd_, static_cast<off_t>(length)) != 0)
            if (errno != EINTR) return dos_error_from_errno(errno);
        return 0;
    }

    // A file created for rewriting: the old bytes beyond the new ones cut off; 0 or a DOS code.
    int cut_old_bytes() {
        if (!rewritten_length_) return 0;
        const int e = cut_at(*rewritten_length_);
        if (!e) rewritten_length_.reset();
        return e;
    }

    int fd_;
    Share share_;
    Lease lease_;
    std::string path_;
    std::shared_ptr<FileSystem::Unsynced> unsynced_;
    bool changed_ = false;
    // While the old bytes of a file created for rewriting are not cut off: where the bytes
    // written since end, the file's length as it shows.
    std::optional<std::uint64_t> rewritten_length_;
};

std::string directory_of(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// fsync of the file or directory at the path; one that is gone (a temporary file renamed away
// after its own sync) has nothing left to bring to the disk.
int sync_path(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) return errno == ENOENT ? 0 : dos_error_from_errno(errno);
    const int e = fsync(fd) == 0 ? 0 : dos_error_from_errno(errno);
    ::close(fd);
    return e;
}

// The file that a host path names, a symbolic link followed to its target, so that a rename over
// it replaces the file the link leads to and keeps the link.
std::string link_target(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? std::string(real) : path;
}

}  // namespace

FileSystem::FileSystem(std::string root) : root_(std::move(root)) {}

OpenResult FileSystem::open(const std::string& dos_name, Access access, Share share) {
    const DosPath r = resolve_dos_name(root_, dos_name);
    if (r.dos_error) return fail(r.dos_error);
    if (!r.found) return fail(dos::file_not_found);
    const std::string path = r.path();
    if (refused_for_a_lease(*unsynced_, path, share == Share::Exclusive)) return fail(denied(Refusal::OpenElsewhere));
    // A write lock needs a descriptor open for writing, so an exclusive reader opens for both
    // where it may; where it may not, it holds a read lock, which still keeps writers out.
    // O_NONBLOCK: an open never waits, neither on a FIFO nor on another program's lease.
    int flags = access == Access::ReadWrite || share == Share::Exclusive ? O_RDWR : O_RDONLY;
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    Share held = share;
    if (fd < 0 && access == Access::Read && share == Share::Exclusive && (errno == EACCES || errno == EROFS)) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        held = Share::Shared;
    }
    if (fd < 0) return fail(host_refusal(errno));
    Lease lease;
    Verdict v = admit(fd, access == Access::ReadWrite, held);
    // An exclusive open holds the file alone: no other descriptor may be open, and none opens
    // until this one closes.
    if (!v.dos_error && share == Share::Exclusive && take_write_lease(fd, lease) == Refusal::OpenElsewhere)
        v = denied(Refusal::OpenElsewhere);
    if (v.dos_error) {
        ::close(fd);
        return fail(v);
    }
    OpenResult ok;
    ok.file.emplace(std::make_unique<HostFile>(fd, share, std::move(lease), path, unsynced_));
    return ok;
}

OpenResult FileSystem::open_or_create(const std::string& dos_name) {
    const DosPath r = resolve_dos_name(root_, dos_name);
    if (r.dos_error) return fail(r.dos_error);
    const int fd = ::open(r.path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return fail(host_refusal(errno));
    if (const Verdict v = admit(fd, true, Share::DenyNone); v.dos_error) {
        ::close(fd);
        return fail(v);
    }
    OpenResult ok;
    ok.file.emplace(std::make_unique<HostFile>(fd, Share::DenyNone, Lease{}, r.path(), unsynced_));
    return ok;
}

OpenResult FileSystem::create(const std::string& dos_name, Share share) { return create_file(dos_name, share, true); }

OpenResult FileSystem::create_for_rewrite(const std::string& dos_name, Share share) {
    // Only a file held alone keeps its old bytes for a while: one shared could be read meanwhile.
    return create_file(dos_name, share, share != Share::Exclusive);
}

OpenResult FileSystem::create_file(const std::string& dos_name, Share share, bool cut_at_once) {
    const DosPath r = resolve_dos_name(root_, dos_name);
    if (r.dos_error) return fail(r.dos_error);
    // Never O_TRUNC: the file is cut only under an exclusive share lock and the lease, whatever the
    // mode asked for, so that a file that any other program has open (shared included) is never cut.
    const std::string path = r.path();
    if (refused_for_a_lease(*unsynced_, path, true)) return fail(denied(Refusal::OpenElsewhere));
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return fail(host_refusal(errno));
    unsynced_->directories.insert(r.directory);
    Lease lease;
    Verdict v = admit(fd, true, Share::Exclusive);
    if (!v.dos_error && take_write_lease(fd, lease) == Refusal::OpenElsewhere) v = denied(Refusal::OpenElsewhere);
    if (!v.dos_error && cut_at_once && ftruncate(fd, 0) != 0) v = host_refusal(errno);
    if (v.dos_error) {
        ::close(fd);
        return fail(v);
    }
    unsynced_->files.insert(path);
    if (share != Share::Exclusive && lease.held) {
        give_up_lease(fd);
        lease.held = false;
    }
    lower_share_lock(fd, share);
    OpenResult ok;
    ok.file.emplace(std::make_unique<HostFile>(fd, share, std::move(lease), path, unsynced_, !cut_at_once));
    return ok;
}

int FileSystem::rename(const std::string& from_dos_name, const std::string& to_dos_name) {
    const DosPath from = resolve_dos_name(root_, from_dos_name);
    const DosPath to = resolve_dos_name(root_, to_dos_name);
    if (from.dos_error) return from.dos_error;
    if (to.dos_error) return to.dos_error;
    if (!from.found) return dos::file_not_found;
    const std::string target = link_target(to.path());
    if (::rename(from.path().c_str(), target.c_str()) != 0) return dos_error_from_errno(errno);
    unsynced_->directories.insert(from.directory);
    unsynced_->directories.insert(directory_of(target));
    return 0;
}

int FileSystem::remove(const std::string& dos_name) {
    const DosPath r = resolve_dos_name(root_, dos_name);
    if (r.dos_error) return r.dos_error;
    if (!r.found) return dos::file_not_found;
    if (::unlink(r.path().c_str()) != 0) return dos_error_from_errno(errno);
    unsynced_->directories.insert(r.directory);
    return 0;
}

int FileSystem::sync_all() {
    int first_failure = 0;
    auto sync_each = [&](std::set<std::string>& paths, int flags) {
        for (const std::string& path : paths) {
            // A file still open here is synced through its own descriptor: opening it again would
            // break the lease that holds it.
            const auto still_open = unsynced_->open.find(path);
            const int e = still_open == unsynced_->open.end() ? sync_path(path, flags) : still_open->second.file->sync();
            if (e && !first_failure) first_failure = e;
        }
        paths.clear();
    };
    sync_each(unsynced_->files, 0);  // files first, then the directories that name them
    sync_each(unsynced_->directories, O_DIRECTORY);
    return first_failure;
}

bool FileSystem::exists(const std::string& dos_name) const {
    const DosPath r = resolve_dos_name(root_, dos_name);
    if (r.dos_error) return false;
    if (r.last.find_first_of("?*") == std::string::npos) return r.found && is_regular_file(r.path());
    DIR* d = opendir(r.directory.c_str());
    if (!d) return false;
    bool any = false;
    while (const dirent* e = readdir(d)) {
        if (matches_find_first(e->d_name, r.last) && is_regular_file(r.directory + "/" + e->d_name)) {
            any = true;
            break;
        }
    }
    closedir(d);
    return any;
}

std::string FileSystem::host_path(const std::string& dos_name) const {
    const DosPath r = resolve_dos_name(root_, dos_name);
    return r.dos_error == dos::path_not_found ? std::string() : r.path();
}

}  // namespace platform
