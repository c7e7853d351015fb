// The DOS results of the file service, and open files.
#include "platform/file_service.h"

#include <cerrno>

namespace platform {

// Call it only with the errno of a failed call: 0 is not listed and would come back as
// general_failure. EAGAIN ends there too, so a caller that means a refused lock tests for it
// first, as HostFile::lock_region does.
int dos_error_from_errno(int e) {
    switch (e) {
        case ENOENT: return dos::file_not_found;
        case ENOTDIR:
        case ENAMETOOLONG: return dos::path_not_found;
        case EMFILE:
        case ENFILE: return dos::too_many_open_files;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EBUSY:
        case ETXTBSY: return dos::access_denied;
        default: return dos::general_failure;
    }
}

bool is_disk_full_errno(int e) { return e == ENOSPC || e == EFBIG || e == EDQUOT; }

IoResult io_failure(int e, std::size_t count) {
    IoResult r;
    r.count = count;
    // Disk full leaves dos_error at 0, so callers must test ok(), not dos_error alone. ENOSPC
    // after 512 bytes gives count 512, dos_error 0, disk_full true.
    if (is_disk_full_errno(e)) r.disk_full = true;
    else r.dos_error = dos_error_from_errno(e);
    return r;
}

namespace {
constexpr int bad_handle = dos::general_failure;
}

Share File::share() const { return handle_ ? handle_->share() : Share::DenyNone; }

IoResult File::read_at(std::uint64_t offset, void* buffer, std::size_t n) {
    return handle_ ? handle_->read_at(offset, buffer, n) : IoResult{0, bad_handle, false};
}

IoResult File::write_at(std::uint64_t offset, const void* data, std::size_t n) {
    return handle_ ? handle_->write_at(offset, data, n) : IoResult{0, bad_handle, false};
}

int File::truncate(std::uint64_t length) { return handle_ ? handle_->truncate(length) : bad_handle; }

int File::sync() { return handle_ ? handle_->sync() : bad_handle; }

// Without a handle the answer is 0, the same as for an empty file; is_open() tells them apart.
std::uint64_t File::size() const { return handle_ ? handle_->size() : 0; }

int File::lock_region(std::uint64_t offset, std::uint64_t length) {
    return handle_ ? handle_->lock_region(offset, length) : bad_handle;
}

int File::wait_lock_region(std::uint64_t offset, std::uint64_t length) {
    return handle_ ? handle_->wait_lock_region(offset, length) : bad_handle;
}

int File::unlock_region(std::uint64_t offset, std::uint64_t length) {
    return handle_ ? handle_->unlock_region(offset, length) : bad_handle;
}

// Without a handle this reports Refusal::None, just as for a file nobody else uses.
OtherUse File::others() const { return handle_ ? handle_->others() : OtherUse{}; }

bool File::region_locked(std::uint64_t offset, std::uint64_t length) const {
    return handle_ && handle_->region_locked(offset, length);
}

bool File::lease_broken() const { return handle_ && handle_->lease_broken(); }

// Closing a file that is not open succeeds with 0, so a second close does no harm.
int File::close() {
    if (!handle_) return 0;
    const int e = handle_->close();
    // The result is taken before this line because destroying the handle can report nothing. The
    // handle goes even when the close failed, so it cannot be retried.
    handle_.reset();
    return e;
}

}  // namespace platform
