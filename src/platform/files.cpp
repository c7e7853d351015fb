// The file service on the host's file system: names found inside the shop directory from its
// descriptor, only regular files opened (never waiting on a FIFO, never opening a device), share
// modes as open-file-description locks on one reserved byte, the probe for other holders' region
// locks before an exclusive open, the kernel write lease that holds an exclusive file alone,
// region locks, DOS error codes, the owner and mode of the files it makes, and the record of what
// was written that the sync before completion brings to the disk.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <compare>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "platform/ascii.h"
#include "platform/dos_codes.h"
#include "platform/dos_path.h"
#include "platform/entry_words.h"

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

// A file as the host knows it, whatever names it has.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const Identity&) const = default;
};

Identity identity_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

Identity identity_of_directory(const Directory& directory) {
    struct stat st;
    return fstat(directory.fd(), &st) == 0 ? identity_of(st) : Identity{};
}


}  // namespace

struct FileSystem::Registry {
    // Where a file written stands, so that the sync can reach it once it is closed.
    struct Entry {
        DirectoryRef directory;
        std::string name;
    };
    struct OpenHere {
        int descriptor;
        FileHandle* file;
    };
    std::map<Identity, Entry> written;              // since the last sync_all
    std::map<Identity, DirectoryRef> directories;   // entries were made, renamed or removed in them
    std::multimap<Identity, OpenHere> open;         // the files open now
    std::set<Identity> made;                        // the temporaries this service made: the only files it renames
};

namespace {

using Registry = FileSystem::Registry;

// Whether /proc/locks lists a lease on the file, in the given state ("BREAKING") or in any.
bool lease_listed(Identity file, const char* state = nullptr) {
    std::ifstream locks("/proc/locks");
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(file.device), minor(file.device),
                  static_cast<unsigned long long>(file.inode));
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

// Whether any process holds a lease on the file. Opening such a file, even without waiting, would
// start the break of that lease: the holder (a station's server, a run) would lose it within the
// lease-break time, so a look that only reads (the checker, the plan, a shared open) refuses a file
// under a lease without opening it. An exclusive open or a creation looks only at this program's
// own leases: like a station's exclusive open on a file server, its attempt may break another
// program's oplock, and it is refused all the same. The listing costs the kernel a pause of every
// lock user each time it is read (a grace period, milliseconds on a busy machine), which a run's
// index builds would pay once per file.
bool leased_by_anyone(Identity file) { return lease_listed(file); }

// Whether a descriptor of this service holds a lease on the file: another open of it here, even
// one refused at once, would start the break of our own lease.
bool leased_here(const Registry& registry, Identity file) {
    for (auto [at, end] = registry.open.equal_range(file); at != end; ++at)
        if (fcntl(at->second.descriptor, F_GETLEASE) == F_WRLCK) return true;
    return false;
}

// Whether a file is refused before it is opened because a lease is held on it: by anyone for a
// look that only reads, by this program for an exclusive open or a creation.
bool refused_for_a_lease(const Registry& registry, Identity file, bool exclusive) {
    return exclusive ? leased_here(registry, file) : leased_by_anyone(file);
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

// Checks an opened regular file: writable when asked (the owner write bit stands for the DOS
// read-only attribute), and its share lock.
Verdict admit(int fd, const struct stat& st, bool for_writing, Share share) {
    if (for_writing && !(st.st_mode & S_IWUSR)) return denied(Refusal::Permission);
    return take_share_lock(fd, share);
}


OpenResult fail(Verdict v) {
    OpenResult r;
    r.dos_error = v.dos_error;
    r.refusal = v.refusal;
    return r;
}

// Why a name leads nowhere: 2, 3, or 3 for a link out of the shop.
Verdict place_refusal(const Place& place) {
    return {place.dos_error, place.leads_outside ? Refusal::LeadsOutside : Refusal::None};
}

// How often a name is looked up again when what stands under it changes between the look and the
// open (a file swapped for a link, removed, or made by another program meanwhile).
constexpr int most_attempts = 8;

// An existing entry opened, or why not; `again` when it changed under us and the name is to be
// looked up afresh.
struct Opening {
    int fd = -1;
    struct stat st {};
    Verdict verdict;
    int error = 0;  // the errno of a refused open
    bool again = false;
};

// Opens the existing entry of a place without following a link and without waiting (neither on a
// FIFO nor on another program's lease), only when it is a regular file with no other name, and
// only when the file opened is the one looked at. A file under a lease is refused before it is
// opened (see refused_for_a_lease).
Opening open_existing(const Registry& registry, const Place& place, int flags, bool exclusive) {
    Opening o;
    const int dir = place.directory->fd();
    struct stat looked;
    if (fstatat(dir, place.entry.c_str(), &looked, AT_SYMLINK_NOFOLLOW) != 0) {
        o.error = errno;
        o.again = errno == ENOENT;
        if (!o.again) o.verdict = host_refusal(errno);
        return o;
    }
    if (S_ISLNK(looked.st_mode)) {
        o.again = true;
        return o;
    }
    if (!S_ISREG(looked.st_mode)) {
        o.verdict = denied(Refusal::NotRegular);
        return o;
    }
    if (looked.st_nlink > 1) {
        o.verdict = {dos::path_not_found, Refusal::HardLinked};
        return o;
    }
    if (refused_for_a_lease(registry, identity_of(looked), exclusive)) {
        o.verdict = denied(Refusal::OpenElsewhere);
        return o;
    }
    const int fd = openat(dir, place.entry.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        o.error = errno;
        o.again = errno == ELOOP || errno == ENOENT;
        if (!o.again) o.verdict = host_refusal(errno);
        return o;
    }
    if (fstat(fd, &o.st) != 0 || !S_ISREG(o.st.st_mode) || identity_of(o.st) != identity_of(looked)) {
        ::close(fd);
        o.again = true;
        return o;
    }
    o.fd = fd;
    return o;
}

// The mode of the other regular files of a directory with the same extension as the entry, else
// of any other regular file of it, the first in byte order; 0666 where it holds none.
mode_t mode_of_its_kind(const Directory& directory, const std::string& entry) {
    const auto extension = [](const std::string& name) {
        const std::size_t dot = name.rfind('.');
        return dot == std::string::npos ? std::string() : ascii_upper(name.substr(dot));
    };
    std::vector<std::string> names = ShopTree::entries(directory);
    std::sort(names.begin(), names.end());
    std::optional<mode_t> same_kind, any;
    for (const std::string& name : names) {
        struct stat st;
        if (name == entry || fstatat(directory.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (!any) any = st.st_mode;
        if (extension(name) == extension(entry)) {
            same_kind = st.st_mode;
            break;
        }
    }
    return same_kind ? *same_kind : any ? *any : 0666;
}

// Gives a file just made the shop's owner and mode: the owner and group of the directory that
// holds it (the owner only when run as root, who alone may give a file away; the group wherever
// the program belongs to it), and the mode of the directory's other files of its kind, at most
// 0666 less the umask, always readable and writable by its owner.
void dress_new_file(int fd, const Place& place, mode_t umask) {
    struct stat dir;
    if (fstat(place.directory->fd(), &dir) == 0) {
        if (fchown(fd, geteuid() == 0 ? dir.st_uid : static_cast<uid_t>(-1), dir.st_gid) != 0) {
            // Not a member of the directory's group: the file keeps the program's own.
        }
    }
    const mode_t mode = (mode_of_its_kind(*place.directory, place.entry) & 0666 & ~umask) | S_IRUSR | S_IWUSR;
    fchmod(fd, mode);
}

// Makes a new file under a place that holds no entry: never through a link, never over an entry
// made meanwhile (then `again`).
Opening make_new(const Place& place, mode_t umask) {
    Opening o;
    const int fd = openat(place.directory->fd(), place.entry.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        o.error = errno;
        o.again = errno == EEXIST;
        if (!o.again) o.verdict = host_refusal(errno);
        return o;
    }
    dress_new_file(fd, place, umask);
    if (fstat(fd, &o.st) != 0) {
        o.verdict = host_refusal(errno);
        ::close(fd);
        return o;
    }
    o.fd = fd;
    return o;
}

class HostFile : public FileHandle {
public:
    // rewritten: the file was created for rewriting, its old bytes not yet cut off.
    HostFile(int fd, Share share, Lease lease, Identity id, Registry::Entry where, std::shared_ptr<Registry> registry,
             bool rewritten = false)
        : fd_(fd), share_(share), lease_(std::move(lease)), id_(id), where_(std::move(where)), registry_(std::move(registry)) {
        if (rewritten) rewritten_length_ = 0;
        registry_->open.emplace(id_, Registry::OpenHere{fd_, this});
    }
    ~HostFile() override { close(); }

    int close() override {
        if (fd_ < 0) return dos::general_failure;
        const int e = cut_old_bytes();
        for (auto [at, end] = registry_->open.equal_range(id_); at != end; ++at)
            if (at->second.file == this) {
                registry_->open.erase(at);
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
        // A line of /proc/locks can be skipped when other locks come and go while it is read (the
        // kernel lists them a page at a time): the lease counts as broken only when three
        // readings miss it.
        for (int reading = 0; reading < 3; ++reading)
            if (lease_listed(id_, "BREAKING")) return false;
        return true;
    }

private:
    void changed() {
        if (!changed_) registry_->written.insert_or_assign(id_, where_);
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
    Identity id_;
    Registry::Entry where_;
    std::shared_ptr<Registry> registry_;
    bool changed_ = false;
    // While the old bytes of a file created for rewriting are not cut off: where the bytes
    // written since end, the file's length as it shows.
    std::optional<std::uint64_t> rewritten_length_;
};

// fsync of a file written and closed, reached again through its entry only while the entry still
// holds that file: one renamed away or replaced meanwhile is not ours to open.
int sync_entry(const Registry::Entry& where, Identity id) {
    struct stat looked;
    if (fstatat(where.directory->fd(), where.name.c_str(), &looked, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : dos_error_from_errno(errno);
    if (!S_ISREG(looked.st_mode) || identity_of(looked) != id) return 0;
    const int fd = openat(where.directory->fd(), where.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ELOOP ? 0 : dos_error_from_errno(errno);
    struct stat st;
    int e = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && identity_of(st) == id)
        e = fsync(fd) == 0 ? 0 : dos_error_from_errno(errno);
    ::close(fd);
    return e;
}

// Gives the temporary that is to replace a file the owner, group and mode of that file, through
// a descriptor of the temporary itself. 0 or a DOS code.
int adopt_owner_and_mode(const Place& temporary, Identity id, const struct stat& old) {
    const int fd = openat(temporary.directory->fd(), temporary.entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return dos_error_from_errno(errno);
    struct stat st;
    int e = 0;
    if (fstat(fd, &st) != 0 || identity_of(st) != id) e = dos::access_denied;
    // Only root may give a file away; any other user's files keep their owner, as before.
    if (!e && (st.st_uid != old.st_uid || st.st_gid != old.st_gid) && fchown(fd, old.st_uid, old.st_gid) != 0 &&
        geteuid() == 0)
        e = dos_error_from_errno(errno);
    if (!e && fchmod(fd, old.st_mode & 07777) != 0) e = dos_error_from_errno(errno);
    ::close(fd);
    return e;
}

bool is_regular_entry(const Place& place) {
    struct stat st;
    return place.directory && place.found && fstatat(place.directory->fd(), place.entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
}

// The process's umask, read without setting it (setting it, even back at once, would change it for
// a moment under every other thread); the two calls only where the kernel does not show it.
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

FileSystem::FileSystem(std::string root)
    : root_(std::move(root)), tree_(root_), umask_(current_umask()), registry_(std::make_shared<Registry>()) {}

OpenResult FileSystem::open(const std::string& dos_name, Access access, Share share) {
    const bool exclusive = share == Share::Exclusive;
    for (int attempt = 0; attempt < most_attempts; ++attempt) {
        const Place place = tree_.resolve(dos_name);
        if (place.dos_error) return fail(place_refusal(place));
        if (!place.found) return fail(Verdict{dos::file_not_found, Refusal::None});
        // A write lock needs a descriptor open for writing, so an exclusive reader opens for both
        // where it may; where it may not, it holds a read lock, which still keeps writers out.
        Opening o = open_existing(*registry_, place, access == Access::ReadWrite || exclusive ? O_RDWR : O_RDONLY, exclusive);
        Share held = share;
        if (o.fd < 0 && access == Access::Read && exclusive && (o.error == EACCES || o.error == EROFS)) {
            o = open_existing(*registry_, place, O_RDONLY, exclusive);
            held = Share::Shared;
        }
        if (o.again) continue;
        if (o.fd < 0) return fail(o.verdict);
        Lease lease;
        Verdict v = admit(o.fd, o.st, access == Access::ReadWrite, held);
        // An exclusive open holds the file alone: no other descriptor may be open, and none opens
        // until this one closes.
        if (!v.dos_error && exclusive && take_write_lease(o.fd, lease) == Refusal::OpenElsewhere)
            v = denied(Refusal::OpenElsewhere);
        if (v.dos_error) {
            ::close(o.fd);
            return fail(v);
        }
        OpenResult ok;
        ok.file.emplace(std::make_unique<HostFile>(o.fd, share, std::move(lease), identity_of(o.st),
                                                   Registry::Entry{place.directory, place.entry}, registry_));
        return ok;
    }
    return fail(denied(Refusal::None));
}

OpenResult FileSystem::open_or_create(const std::string& dos_name) {
    for (int attempt = 0; attempt < most_attempts; ++attempt) {
        const Place place = tree_.resolve(dos_name);
        if (place.dos_error) return fail(place_refusal(place));
        Opening o = place.found ? open_existing(*registry_, place, O_RDWR, false) : make_new(place, umask_);
        if (o.again) continue;
        if (o.fd < 0) return fail(o.verdict);
        if (!place.found) registry_->directories.emplace(identity_of_directory(*place.directory), place.directory);
        if (const Verdict v = admit(o.fd, o.st, true, Share::DenyNone); v.dos_error) {
            ::close(o.fd);
            return fail(v);
        }
        OpenResult ok;
        ok.file.emplace(std::make_unique<HostFile>(o.fd, Share::DenyNone, Lease{}, identity_of(o.st),
                                                   Registry::Entry{place.directory, place.entry}, registry_));
        return ok;
    }
    return fail(denied(Refusal::None));
}

OpenResult FileSystem::create(const std::string& dos_name, Share share) { return create_file(dos_name, share, true); }

OpenResult FileSystem::create_for_rewrite(const std::string& dos_name, Share share) {
    // Only a file held alone keeps its old bytes for a while: one shared could be read meanwhile.
    return create_file(dos_name, share, share != Share::Exclusive);
}

OpenResult FileSystem::create_file(const std::string& dos_name, Share share, bool cut_at_once) {
    for (int attempt = 0; attempt < most_attempts; ++attempt) {
        const Place place = tree_.resolve(dos_name);
        if (place.dos_error) return fail(place_refusal(place));
        // Never O_TRUNC: the file is cut only under an exclusive share lock and the lease, whatever
        // the mode asked for, so that a file that any other program has open (shared included) is
        // never cut.
        Opening o = place.found ? open_existing(*registry_, place, O_RDWR, true) : make_new(place, umask_);
        if (o.again) continue;
        if (o.fd < 0) return fail(o.verdict);
        const Identity id = identity_of(o.st);
        if (!place.found) registry_->directories.emplace(identity_of_directory(*place.directory), place.directory);
        Lease lease;
        Verdict v = admit(o.fd, o.st, true, Share::Exclusive);
        if (!v.dos_error && take_write_lease(o.fd, lease) == Refusal::OpenElsewhere) v = denied(Refusal::OpenElsewhere);
        if (!v.dos_error && cut_at_once && ftruncate(o.fd, 0) != 0) v = host_refusal(errno);
        if (v.dos_error) {
            ::close(o.fd);
            return fail(v);
        }
        const Registry::Entry where{place.directory, place.entry};
        registry_->written.insert_or_assign(id, where);
        if (share != Share::Exclusive && lease.held) {
            give_up_lease(o.fd);
            lease.held = false;
        }
        lower_share_lock(o.fd, share);
        OpenResult ok;
        ok.file.emplace(std::make_unique<HostFile>(o.fd, share, std::move(lease), id, where, registry_, !cut_at_once));
        return ok;
    }
    return fail(denied(Refusal::None));
}

OpenResult FileSystem::create_temporary(const std::string& dos_name) {
    for (int attempt = 0; attempt < most_attempts; ++attempt) {
        const Place place = tree_.resolve(dos_name, false);
        if (place.dos_error) return fail(place_refusal(place));
        if (place.found) {
            struct stat st;
            if (fstatat(place.directory->fd(), place.entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
                return fail(denied(Refusal::NotRegular));
            if (unlinkat(place.directory->fd(), place.entry.c_str(), 0) != 0 && errno != ENOENT)
                return fail(host_refusal(errno));
        }
        registry_->directories.emplace(identity_of_directory(*place.directory), place.directory);
        Place fresh = place;
        fresh.found = false;
        Opening o = make_new(fresh, umask_);
        if (o.again) continue;
        if (o.fd < 0) return fail(o.verdict);
        Lease lease;
        Verdict v = admit(o.fd, o.st, true, Share::Exclusive);
        if (!v.dos_error && take_write_lease(o.fd, lease) == Refusal::OpenElsewhere) v = denied(Refusal::OpenElsewhere);
        if (v.dos_error) {
            ::close(o.fd);
            unlinkat(place.directory->fd(), place.entry.c_str(), 0);
            return fail(v);
        }
        const Identity id = identity_of(o.st);
        registry_->made.insert(id);
        const Registry::Entry where{place.directory, place.entry};
        registry_->written.insert_or_assign(id, where);
        OpenResult ok;
        ok.file.emplace(std::make_unique<HostFile>(o.fd, Share::Exclusive, std::move(lease), id, where, registry_));
        return ok;
    }
    return fail(denied(Refusal::None));
}

int FileSystem::rename(const std::string& from_dos_name, const std::string& to_dos_name) {
    const Place from = tree_.resolve(from_dos_name, false);
    if (from.dos_error) return from.dos_error;
    if (!from.found) return dos::file_not_found;
    struct stat st;
    if (fstatat(from.directory->fd(), from.entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return dos_error_from_errno(errno);
    const Identity id = identity_of(st);
    // Only the temporary made here, still under its name: never a link or another file put there.
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || !registry_->made.count(id)) return dos::access_denied;
    const Place to = tree_.resolve(to_dos_name);
    if (to.dos_error) return to.dos_error;
    struct stat old;
    if (to.found && fstatat(to.directory->fd(), to.entry.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(old.st_mode)) return dos::access_denied;
        if (old.st_nlink > 1) return dos::path_not_found;
        if (const int e = adopt_owner_and_mode(from, id, old)) return e;
    }
    if (renameat(from.directory->fd(), from.entry.c_str(), to.directory->fd(), to.entry.c_str()) != 0)
        return dos_error_from_errno(errno);
    registry_->made.erase(id);
    registry_->directories.emplace(identity_of_directory(*from.directory), from.directory);
    registry_->directories.emplace(identity_of_directory(*to.directory), to.directory);
    if (const auto written = registry_->written.find(id); written != registry_->written.end())
        written->second = Registry::Entry{to.directory, to.entry};
    return 0;
}

int FileSystem::remove(const std::string& dos_name) {
    const Place place = tree_.resolve(dos_name, false);
    if (place.dos_error) return place.dos_error;
    if (!place.found) return dos::file_not_found;
    if (unlinkat(place.directory->fd(), place.entry.c_str(), 0) != 0) return dos_error_from_errno(errno);
    registry_->directories.emplace(identity_of_directory(*place.directory), place.directory);
    return 0;
}

int FileSystem::sync_all() {
    int first_failure = 0;
    const auto note = [&](int e) {
        if (e && !first_failure) first_failure = e;
    };
    // Files first, then the directories that name them. A file still open here is synced through
    // its own descriptor: opening it again would break the lease that holds it.
    for (const auto& [id, where] : registry_->written) {
        const auto still_open = registry_->open.find(id);
        note(still_open == registry_->open.end() ? sync_entry(where, id) : still_open->second.file->sync());
    }
    registry_->written.clear();
    for (const auto& [id, directory] : registry_->directories)
        note(fsync(directory->fd()) == 0 ? 0 : dos_error_from_errno(errno));
    registry_->directories.clear();
    return first_failure;
}

bool FileSystem::exists(const std::string& dos_name) const {
    const std::string pattern = parse_dos_name(dos_name).last;
    if (pattern.find_first_of("?*") == std::string::npos) return is_regular_entry(tree_.resolve(dos_name));
    const Place place = tree_.resolve(dos_name, false);
    if (place.dos_error) return false;
    for (const std::string& entry : ShopTree::entries(*place.directory))
        if (matches_find_first(entry, pattern) && is_regular_entry(tree_.beside(place, entry))) return true;
    return false;
}

Presence FileSystem::presence(const std::string& dos_name) const {
    const Place place = tree_.resolve(dos_name);
    return {kind_of(place), place.leads_outside};
}

int FileSystem::hold_directory(bool hold) {
    if (!tree_.root()) return dos::path_not_found;
    if (flock(tree_.root()->fd(), (hold ? LOCK_EX : LOCK_UN) | LOCK_NB) == 0) return 0;
    return errno == EWOULDBLOCK ? dos::lock_violation : dos_error_from_errno(errno);
}

bool FileSystem::directory_held_elsewhere() const {
    if (!tree_.root()) return false;
    // A look through a descriptor of its own, so that this service's own hold does not answer.
    const int fd = openat(tree_.root()->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

}  // namespace platform
