// The file service: DOS-style file access on a Linux directory tree. Every failure carries a DOS
// error code (2 not found, 3 path not found, 4 too many open files, 5 access denied, 33 lock
// violation, 31 general failure). Names given here are DOS names already formed (drive, "\" or
// "/" separators, any case); they are resolved without regard to case below the root directory,
// which stands for the current directory of the DOS program: a drive letter is dropped, a name
// ends at a zero byte, a missing or non-directory component on the way is code 3, and a last
// component ending in a full stop has no extension. Share locks that the file system cannot take
// at all (no lock support) are left out, as DOS shares nothing without its share support.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

enum class Access { Read, ReadWrite };

// Share modes, kept as an open-file-description lock on one reserved byte at offset 2^62.
enum class Share {
    DenyNone,   // no share lock at all (memory-variable restores)
    Shared,     // read lock: other shared opens allowed, exclusive ones refused
    Exclusive,  // write lock: every other open of the file refused
};

struct IoResult {
    std::size_t count = 0;  // bytes transferred
    int dos_error = 0;      // 0 on success
    bool disk_full = false; // a write that the disk could not hold (ENOSPC, EFBIG, EDQUOT)
    bool ok() const { return dos_error == 0 && !disk_full; }
};

class File {
public:
    File() = default;
    File(int fd, Share share) : fd_(fd), share_(share) {}
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool is_open() const { return fd_ >= 0; }
    Share share() const { return share_; }

    // Reads up to n bytes at offset; a short count at the end of the file is no error.
    IoResult read_at(std::uint64_t offset, void* buffer, std::size_t n);
    IoResult write_at(std::uint64_t offset, const void* data, std::size_t n);
    int truncate(std::uint64_t length);  // DOS error code, 0 on success
    std::uint64_t size() const;
    // True when another open of the file holds its share byte, in either mode, so that an
    // exclusive open would now be refused. Only asks; nothing is taken.
    bool share_held_elsewhere() const;

    // Byte-range locks (open-file-description write locks). 0 granted, 33 refused because
    // another holder has a conflicting lock, another DOS code for any other failure.
    int lock_region(std::uint64_t offset, std::uint64_t length);
    // The same lock, waiting until it is granted; 0, or a DOS code for a failure other than refusal.
    int wait_lock_region(std::uint64_t offset, std::uint64_t length);
    int unlock_region(std::uint64_t offset, std::uint64_t length);

    void close();

private:
    int fd_ = -1;
    Share share_ = Share::DenyNone;
};

// The DOS error code for an errno value: ENOENT 2; ENOTDIR, ENAMETOOLONG 3; EMFILE, ENFILE 4;
// EACCES, EPERM, EROFS, EISDIR, EBUSY, ETXTBSY 5; anything else 31.
int dos_error_from_errno(int e);

struct OpenResult {
    std::optional<File> file;
    int dos_error = 0;
};

class FileSystem {
public:
    // root: the directory that stands for the program's current directory.
    explicit FileSystem(std::string root = ".");

    // Opens an existing file. A refused share lock is DOS error 5, as is writing to a file whose
    // owner write permission is off (the DOS read-only attribute).
    OpenResult open(const std::string& dos_name, Access access, Share share);
    // Creates the file, or replaces an existing one: the existing file is opened without
    // truncation, an exclusive share lock taken, and only then cut to 0 bytes, so a file held
    // elsewhere in any mode is refused (5), never clobbered; the file is then held in the mode
    // asked for. A new file gets its base name and extension in capitals.
    OpenResult create(const std::string& dos_name, Share share);
    // True when a regular file of that name exists (directories and other kinds do not count).
    // "?" and "*" match as in a DOS find-first search.
    bool exists(const std::string& dos_name) const;

    // The host path that a DOS name resolves to (for an existing file: the entry found without
    // regard to case; otherwise the name with its last component in capitals).
    std::string host_path(const std::string& dos_name) const;
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

}  // namespace platform
