// The shop directory on the host: every DOS name is found one component at a time from a
// descriptor of the shop directory, never as a path string that the host would walk on its own.
// Each component is found without regard to case: the exact name if it exists, else the single
// entry equal to it ignoring ASCII case (with several, the all-capitals one, else the first in byte
// order). A symbolic link on the way, or at the end of the name, is followed only where its whole
// target stays inside the shop: relative links, absolute links into the shop (by its real path or
// the path it was reached by), chains of
// links and links to directories inside all work; a link that leads outside, dangles to a place
// outside or loops leads nowhere (DOS error 3, as a name that climbs above the root). A link's
// target is a host path: its components are found as they are written, with their case.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/file_service.h"

namespace platform {

// A directory of the shop, open for reading so that it can be listed and synced, with its place
// below the shop directory ("" for the shop directory itself, else "DATA" or "DATA/OLD").
class Directory {
public:
    Directory(int fd, std::string in_shop) : fd_(fd), in_shop_(std::move(in_shop)) {}
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    int fd() const { return fd_; }
    const std::string& in_shop() const { return in_shop_; }
    // The place of one of its entries below the shop directory: "DATA/SALES.DBF".
    std::string path_of(const std::string& entry) const;

private:
    int fd_;
    std::string in_shop_;
};

using DirectoryRef = std::shared_ptr<const Directory>;

// Where a DOS name leads in the shop.
struct Place {
    DirectoryRef directory;     // the directory that holds the entry; set when dos_error is 0
    std::string entry;          // the entry found, or the name a new file there gets
    bool found = false;         // the entry exists (of whatever kind)
    int dos_error = 0;          // 2 no name; 3 a directory missing on the way, above the root, or out of the shop
    bool leads_outside = false; // with 3: a symbolic link on the way leads outside the shop, or loops
    std::string named;          // the entry as the name finds it, before a link at its end is followed
    std::vector<DirectoryRef> trail;  // the directories from the shop directory down to `directory`

    std::string in_shop() const { return directory ? directory->path_of(entry) : std::string(); }
};

// What stands under a place's entry, looked at as it is (a link as a link).
EntryKind kind_of(const Place& place);

class ShopTree {
public:
    // Opens the shop directory; when it cannot be opened, every name leads nowhere (3).
    explicit ShopTree(const std::string& root);

    // The place a DOS name leads to. follow_last: a symbolic link at the end of the name is followed
    // too (files that are read or written); without it the name itself is the place (names that
    // are removed, or that a temporary file takes).
    Place resolve(const std::string& dos_name, bool follow_last = true) const;
    // The place of another entry of a place's directory, found as it is written (a find-first
    // match), a symbolic link followed as resolve follows one.
    Place beside(const Place& place, const std::string& entry) const;
    // The entries of a directory, "." and ".." left out; empty when it cannot be listed.
    static std::vector<std::string> entries(const Directory& directory);

    const DirectoryRef& root() const { return root_; }

private:
    struct Walk;
    bool enter(Walk& walk, const std::string& entry) const;
    bool follow(Walk& walk, const std::string& link, bool want_directory, std::string& last) const;
    void settle_last(Walk& walk, Place& place) const;
    Place resolve_once(const std::string& dos_name, bool follow_last, bool& changed) const;
    Place beside_once(const Place& place, const std::string& entry, bool& changed) const;

    DirectoryRef root_;
    // The absolute paths that name the shop directory, as components: its real path, and the path
    // it was reached by (through a link above the shop) when that names the same directory.
    std::vector<std::vector<std::string>> root_paths_;
};

}  // namespace platform
