// What stands under a name, in the reports' words.
#include "platform/entry_words.h"

namespace platform {

// Has no default label, so a compiler that checks enum switches can point out a kind added without
// words. Other, and a value outside the enum, reach the return after the switch.
std::string kind_words(EntryKind kind) {
    switch (kind) {
        case EntryKind::None: return "nothing";
        case EntryKind::Regular: return "a file";
        case EntryKind::HardLinked: return "a file with more than one name";
        case EntryKind::Directory: return "a directory";
        case EntryKind::Link: return "a symbolic link";
        case EntryKind::Fifo: return "a FIFO";
        case EntryKind::CharacterDevice: return "a character device";
        case EntryKind::BlockDevice: return "a block device";
        case EntryKind::Socket: return "a socket";
        case EntryKind::Other: break;
    }
    return "not a file";
}

// A link leading outside is reported before the kind is looked at, so that reason wins whatever
// kind came with it.
std::string unusable_entry(const Presence& presence) {
    if (presence.leads_outside) return "a link that leads outside the shop";
    switch (const EntryKind kind = presence.kind) {
        case EntryKind::None:
        case EntryKind::Regular: return "";
        case EntryKind::HardLinked: return "a file with more than one name (a hard link), whose other name may stand outside the shop";
        // Takes the remaining kinds, symbolic links included: Fifo gives "not a regular file: a
        // FIFO".
        default: return "not a regular file: " + kind_words(kind);
    }
}

}  // namespace platform
