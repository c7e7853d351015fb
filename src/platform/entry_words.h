// What stands under a name, in the words the reports use: the kind of an entry ("a FIFO", "a
// symbolic link"), and why no program of the shop may open or replace what stands there ("a link
// that leads outside the shop", "not a regular file: a FIFO", a file with a second name).
#pragma once

#include <string>

#include "platform/file_service.h"

namespace platform {

// "a FIFO", "a symbolic link", "a file with more than one name", ...
std::string kind_words(EntryKind kind);

// Why what stands under a name (a link at its end followed, as an open finds it) is no file that
// the programs may use; empty for a regular file with one name, or for nothing.
std::string unusable_entry(const Presence& presence);

}  // namespace platform
