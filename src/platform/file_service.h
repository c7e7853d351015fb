// The file service seen from above: DOS-style opening, creation, renaming and removal by DOS name,
// open files that read, write, cut, sync and lock regions, and results that carry DOS error codes
// (2 not found, 3 path not found, 4 too many open files, 5 access denied, 33 lock violation, 31
// general failure). FileService is the seam: the host file system implements it (files.h), and
// tests put a fault-injecting one in front of that to make chosen calls fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/dos_codes.h"

namespace platform {

enum class Access { Read, ReadWrite };

// Share modes, kept as an open-file-description lock on one reserved byte at offset 2^62.
enum class Share {
    DenyNone,   // no share lock at all (memory-variable restores)
    Shared,     // read lock: other shared opens allowed, exclusive ones refused
    Exclusive,  // write lock: every other open of the file refused
};

// Why a file was found not free for us (an open refused, or a probe's finding), so that a report can
// say what is true.
enum class Refusal {
    None,
    Permission,     // the host refused it: permissions, the read-only attribute, a read-only file system
    NotRegular,     // a directory, FIFO, device or socket stands under the name
    Locked,         // another program holds the file's share byte or a region lock in it
    OpenElsewhere,  // another program has the file open, or holds a lease on it
    LeadsOutside,   // with DOS error 3: a symbolic link on the way leads outside the shop, or loops
    HardLinked,     // with DOS error 3: the file has another name too, which may stand outside the shop
};

// What an exclusive open of a file would meet from other programs, as a probe sees it now.
struct OtherUse {
    Refusal found = Refusal::None;  // None, Locked or OpenElsewhere
    // Set when other programs' opens of this file cannot be seen at all: why, as a report says it
    // ("not the owner of the file"). Locks are seen even then.
    std::string opens_unseen;
};

struct IoResult {
    std::size_t count = 0;  // bytes transferred
    int dos_error = 0;      // 0 on success
    bool disk_full = false; // a write that the disk could not hold (ENOSPC, EFBIG, EDQUOT)
    bool ok() const { return dos_error == 0 && !disk_full; }
};

// The DOS error code for an errno value: ENOENT 2; ENOTDIR, ENAMETOOLONG 3; EMFILE, ENFILE 4;
// EACCES, EPERM, EROFS, EISDIR, EBUSY, ETXTBSY 5; anything else 31.
int dos_error_from_errno(int e);
// A write that the disk cannot hold: ENOSPC, EFBIG, EDQUOT.
bool is_disk_full_errno(int e);
// The result of a transfer that stopped at errno e after count bytes: disk full, or its DOS code.
IoResult io_failure(int e, std::size_t count = 0);

// One open file of an implementation of the service.
class FileHandle {
public:
    virtual ~FileHandle() = default;
    virtual Share share() const = 0;
    // Reads up to n bytes at offset; a short count at the end of the file is no error. Several
    // threads may read at once, each into its own buffer, while no other call is made.
    virtual IoResult read_at(std::uint64_t offset, void* buffer, std::size_t n) = 0;
    virtual IoResult write_at(std::uint64_t offset, const void* data, std::size_t n) = 0;
    virtual int truncate(std::uint64_t length) = 0;  // DOS error code, 0 on success
    virtual int sync() = 0;                          // to the disk; 0 or a DOS code
    virtual std::uint64_t size() const = 0;
    virtual int lock_region(std::uint64_t offset, std::uint64_t length) = 0;
    virtual int wait_lock_region(std::uint64_t offset, std::uint64_t length) = 0;
    virtual int unlock_region(std::uint64_t offset, std::uint64_t length) = 0;
    // Whether an exclusive open of the file would be refused now, and why: another holder has it
    // under a share lock or locks a region (Locked), or has it open at all (OpenElsewhere). Asks
    // only; keeps nothing, and keeps nobody waiting longer than the asking.
    virtual OtherUse others() const = 0;
    // Whether another holder has a lock (open-file-description or classic POSIX) that overlaps the
    // range; this file's own locks do not count. Asks only, and takes nothing.
    virtual bool region_locked(std::uint64_t offset, std::uint64_t length) const = 0;
    // Whether the write lease that this file took at its exclusive open is gone: the kernel broke it
    // because another program asked to open the file, and that program may have got in once the
    // lease-break time ran out. False while the other open still waits, and for a file that held
    // no lease.
    virtual bool lease_broken() const = 0;
    // Closes the file: 0, or the DOS code of the cut that a file created for rewriting still owed
    // (its old bytes beyond the new ones). Every later call fails as on a bad handle.
    virtual int close() = 0;
};

// An open file; closed when it goes. Moves, never copies. Every call on a file that is not open
// fails as on a bad handle (31).
class File {
public:
    File() = default;
    explicit File(std::unique_ptr<FileHandle> handle) : handle_(std::move(handle)) {}

    bool is_open() const { return handle_ != nullptr; }
    Share share() const;

    IoResult read_at(std::uint64_t offset, void* buffer, std::size_t n);
    IoResult write_at(std::uint64_t offset, const void* data, std::size_t n);
    int truncate(std::uint64_t length);
    int sync();
    std::uint64_t size() const;

    // Byte-range locks (open-file-description write locks). 0 granted, 33 refused because
    // another holder has a conflicting lock, another DOS code for any other failure.
    int lock_region(std::uint64_t offset, std::uint64_t length);
    // The same lock, waiting until it is granted; 0, or a DOS code for a failure other than refusal.
    int wait_lock_region(std::uint64_t offset, std::uint64_t length);
    int unlock_region(std::uint64_t offset, std::uint64_t length);
    OtherUse others() const;
    bool region_locked(std::uint64_t offset, std::uint64_t length) const;
    bool lease_broken() const;

    // 0, or the DOS code of a failed final cut (FileHandle::close); the file is closed either way.
    int close();
    // The handle itself, for a service that wraps another one's files.
    std::unique_ptr<FileHandle> release() { return std::move(handle_); }

private:
    std::unique_ptr<FileHandle> handle_;
};

struct OpenResult {
    std::optional<File> file;
    int dos_error = 0;
    Refusal refusal = Refusal::None;  // with DOS error 5 or 3: what refused it
};

class FileService {
public:
    virtual ~FileService() = default;

    // Opens an existing file. A refused share lock is DOS error 5, as is writing to a file whose
    // owner write permission is off (the DOS read-only attribute). An exclusive open is refused
    // (5) too while another holder has any byte-range lock in the file's record and table lock
    // ranges, as a station that locks a record has the file open, and while any other program
    // has the file open at all; from then until it is closed, every other open waits. Where the
    // host cannot show other programs' opens, the file's others() says why.
    virtual OpenResult open(const std::string& dos_name, Access access, Share share) = 0;
    // Creates the file, or replaces an existing one: the existing file is opened without
    // truncation, taken exclusively as an exclusive open is, and only then cut to 0 bytes, so a
    // file held elsewhere is refused (5), never clobbered; the file is then held in the mode asked
    // for. A new file gets its base name and extension in capitals.
    virtual OpenResult create(const std::string& dos_name, Share share) = 0;
    // The same for a file that is written afresh from its start: an existing file is taken as
    // create takes it and is empty from then on as far as the file shows (reads end, and size()
    // stands, where the bytes written since end), but its old bytes are written over where they
    // lie rather than freed at once and made anew, and what is left of them is cut off when the
    // file is synced, truncated or closed. For a file rewritten at about its old size this saves
    // the file system freeing and allocating every block. Until then another program that gets
    // in (a station whose wait for the lease has run out) may read old bytes beyond the new ones.
    virtual OpenResult create_for_rewrite(const std::string& dos_name, Share share) = 0;
    // Opens a file for reading and writing under no share mode, creating it (its base name and
    // extension in capitals) when there is none; an existing file is never cut.
    virtual OpenResult open_or_create(const std::string& dos_name) = 0;
    // Creates a temporary file afresh, held exclusive: whatever stands under the name (a file left
    // by an earlier run, a link, a FIFO) is removed as a name, never followed or opened, and the
    // file is made new. A directory under the name refuses it (5).
    virtual OpenResult create_temporary(const std::string& dos_name) = 0;
    // Renames a temporary file that this service made over another file (replacing it at once,
    // whole), only while the name still stands for the file made; the target keeps the name of
    // its existing entry, and the new file takes the owner, group and mode of the one it
    // replaces. A link in the temporary's place is never followed. 0 or a DOS code.
    virtual int rename(const std::string& from_dos_name, const std::string& to_dos_name) = 0;
    // Removes a name (a link as a link, never what it leads to). 0 or a DOS code.
    virtual int remove(const std::string& dos_name) = 0;
    // Brings to the disk every file written through the service so far and the directories in
    // which files were created, renamed or removed. 0 or a DOS code.
    virtual int sync_all() = 0;
    // Takes the shop directory itself for this service alone, without waiting (a lock of the
    // directory, which no name inside it can take away: a lock file removed and made anew does
    // not let a second holder in beside the first); hold=false lets it go. 0, or 33 while another
    // holder has it. Seen by programs on this machine only.
    virtual int hold_directory(bool hold) = 0;
    // Whether another holder has the shop directory taken; asks only.
    virtual bool directory_held_elsewhere() const = 0;
    // True when a regular file of that name exists (directories and other kinds do not count).
    // "?" and "*" match as in a DOS find-first search.
    virtual bool exists(const std::string& dos_name) const = 0;
    // Why what stands under the name is no file that may be opened or replaced, in a report's
    // words ("a link that leads outside the shop", "not a regular file: a FIFO", a file with a
    // second name); empty for a regular file or nothing. Asks only, opening nothing.
    virtual std::string unusable_entry(const std::string& dos_name) const = 0;
};

}  // namespace platform
