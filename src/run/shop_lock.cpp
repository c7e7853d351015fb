// The lock of a whole shop.
#include "run/shop_lock.h"

#include <chrono>
#include <thread>

#include "platform/system_log.h"
#include "platform/entry_words.h"

namespace run {

namespace {

constexpr std::size_t longest_text = 1024;

// The line of a refusal, from the text the holder wrote. A holder that has only just taken the
// lock may not have written it yet: it is given a moment.
std::string held_by(platform::File& file, platform::Clock& clock) {
    Holder holder;
    for (int look = 0; look < 20 && holder.process.empty(); ++look) {
        if (look) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string bytes(longest_text, '\0');
        const platform::IoResult r = file.read_at(0, bytes.data(), bytes.size());
        bytes.resize(r.ok() ? r.count : 0);
        holder = holder_of(read_lines(bytes));
    }
    const std::string who = holder_words(holder, clock.now(), platform::host_name());
    const std::string what = holder.program == "divuvod" || holder.program.empty()
                                 ? "another run is working on this shop"
                                 : "another program (" + holder.program + ") is working on this shop";
    return what + (who.empty() ? " (which one is not known)" : ": " + who);
}

// The refusal where the holder has the shop directory but its lock file was removed and made anew.
std::string held_by_one_unnamed() {
    return std::string("another run is working on this shop (which one is not known: its ") + shop_lock_file +
           " was removed)";
}

}  // namespace

ShopLock::ShopLock(platform::FileService& files, const Holder& me, platform::Clock& clock) : files_(files) {
    platform::OpenResult opened = files.open_or_create(shop_lock_file);
    if (!opened.file) {
        refusal_ = lock_file_refusal(files, opened.dos_error);
        return;
    }
    const int e = opened.file->lock_region(shop_lock_byte, 1);
    if (e == platform::dos::lock_violation) {
        refusal_ = held_by(*opened.file, clock);
        taken_elsewhere_ = true;
        return;
    }
    if (e) {
        refusal_ = std::string("the shop cannot be locked for the run: ") + shop_lock_file +
                   " takes no lock (DOS error " + std::to_string(e) + ")";
        return;
    }
    if (const int d = files.hold_directory(true)) {
        // Held by a holder whose lock file was removed and made anew under it.
        taken_elsewhere_ = d == platform::dos::lock_violation;
        refusal_ = d == platform::dos::lock_violation
                       ? held_by_one_unnamed()
                       : std::string("the shop cannot be locked for the run: its directory takes no lock (DOS error ") +
                             std::to_string(d) + ")";
        return;
    }
    // The holder's name is for those refused; a text that cannot be written leaves the lock held.
    const std::string text = holder_lines(me);
    if (opened.file->write_at(0, text.data(), text.size()).ok()) opened.file->truncate(text.size());
    file_ = std::move(*opened.file);
}

ShopLock::~ShopLock() {
    // Still under the lock: the next holder starts from no text, so that nobody refused meanwhile
    // names a holder that has gone.
    if (!held()) return;
    file_.truncate(0);
    files_.hold_directory(false);
}

std::string lock_file_refusal(const platform::FileService& files, int dos_error) {
    const std::string head = std::string("the shop cannot be locked for the run: ") + shop_lock_file;
    // What stands there is kept: a run neither follows nor removes it, and makes the file afresh
    // once it is gone.
    if (const std::string problem = platform::unusable_entry(files.presence(shop_lock_file)); !problem.empty())
        return head + " is " + problem + ": remove it, and the next run makes it afresh";
    return head + " cannot be opened (DOS error " + std::to_string(dos_error) + ")";
}

std::string shop_held_by(platform::FileService& files, platform::Clock& clock) {
    if (!files.exists(shop_lock_file)) return files.directory_held_elsewhere() ? held_by_one_unnamed() : "";
    platform::OpenResult opened = files.open(shop_lock_file, platform::Access::Read, platform::Share::DenyNone);
    if (!opened.file || !opened.file->region_locked(shop_lock_byte, 1))
        return files.directory_held_elsewhere() ? held_by_one_unnamed() : "";
    return held_by(*opened.file, clock);
}

}  // namespace run
