// One run at a time: the lock of a whole shop, held by a run of divuvod from its start (before the
// first question, before any file of the shop is read) to its end (every table closed), and by a
// repair of divuvod-check for all of its work. It is an open-file-description write lock on one
// byte of the file DIVUVOD.LCK in the shop directory (a name the main application never uses),
// taken without waiting: the kernel lets go of it when its holder ends, however it ends, so the
// file's mere presence decides nothing and a file left behind stays. Once held, the file's text
// names the holder (holder.h), so that a run refused can say who has the shop. Through a file
// server the file is an ordinary one: Samba passes a station's lock of the byte on to the kernel
// (posix locking), where it meets this one. Beside it the holder takes the shop directory itself
// (FileService::hold_directory), which no name can take away: a station that removes DIVUVOD.LCK
// while a run holds it lets no second run on this machine in.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/file_service.h"
#include "run/holder.h"

namespace run {

inline constexpr const char* shop_lock_file = "DIVUVOD.LCK";
// Far beyond the holder's text, within the 32-bit offsets a DOS station can lock.
inline constexpr std::uint64_t shop_lock_byte = 1u << 30;

class ShopLock {
public:
    // Takes the shop for `me` without waiting. Not held: refusal() says why in one line, such as
    // "another run is working on this shop: process 4242 of user clerk, since 10:30:15".
    ShopLock(platform::FileService& files, const Holder& me, platform::Clock& clock);
    ~ShopLock();
    ShopLock(const ShopLock&) = delete;
    ShopLock& operator=(const ShopLock&) = delete;
    bool held() const { return file_.is_open(); }
    const std::string& refusal() const { return refusal_; }
    // Not held because another holder has the shop (else the lock could not be taken at all).
    bool taken_elsewhere() const { return taken_elsewhere_; }

private:
    platform::FileService& files_;
    platform::File file_;
    std::string refusal_;
    bool taken_elsewhere_ = false;
};

// The refusal of a run whose open of DIVUVOD.LCK failed with the DOS error: what stands there in
// place of a file that may be opened (a link that leads outside the shop, a FIFO, a file with a
// second name), and that it is to be removed; else the error.
std::string lock_file_refusal(const platform::FileService& files, int dos_error);

// Who holds the shop now, as a refusal says it; empty when nobody does. Takes nothing, creates
// nothing, and keeps nobody waiting.
std::string shop_held_by(platform::FileService& files, platform::Clock& clock);

}  // namespace run
