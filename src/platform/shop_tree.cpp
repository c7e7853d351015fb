// The shop directory on the host: names found from descriptors, links followed only inside.
#include "platform/shop_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "platform/ascii.h"
#include "platform/dos_codes.h"
#include "platform/dos_path.h"
#include "platform/file_service.h"

namespace platform {

namespace {

// As many links as the host itself follows in one name before it calls it a loop.
constexpr int most_links = 40;

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

bool has_entry(int dir, const std::string& name) {
    struct stat st;
    return fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool is_link(int dir, const std::string& name) {
    struct stat st;
    return fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The directory entry that a DOS name component stands for; nothing when no entry matches.
std::optional<std::string> find_entry(const Directory& dir, const std::string& name) {
    if (has_entry(dir.fd(), name)) return name;
    std::vector<std::string> matches;
    for (std::string& entry : ShopTree::entries(dir))
        if (equal_ignoring_case(entry, name)) matches.push_back(std::move(entry));
    if (matches.empty()) return std::nullopt;
    const std::string capitals = ascii_upper(name);
    if (std::find(matches.begin(), matches.end(), capitals) != matches.end()) return capitals;
    return *std::min_element(matches.begin(), matches.end());
}

// The target of a symbolic link; empty when it cannot be read.
std::string link_text(int dir, const std::string& name) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = readlinkat(dir, name.c_str(), target.data(), target.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

Directory::~Directory() { ::close(fd_); }

EntryKind kind_of(const Place& place) {
    struct stat st;
    if (!place.directory || !place.found || fstatat(place.directory->fd(), place.entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::None;
    switch (st.st_mode & S_IFMT) {
        case S_IFREG: return st.st_nlink > 1 ? EntryKind::HardLinked : EntryKind::Regular;
        case S_IFDIR: return EntryKind::Directory;
        case S_IFLNK: return EntryKind::Link;
        case S_IFIFO: return EntryKind::Fifo;
        case S_IFCHR: return EntryKind::CharacterDevice;
        case S_IFBLK: return EntryKind::BlockDevice;
        case S_IFSOCK: return EntryKind::Socket;
        default: return EntryKind::Other;
    }
}

std::string Directory::path_of(const std::string& entry) const {
    return in_shop_.empty() ? entry : in_shop_ + "/" + entry;
}

// A name being walked: the directories from the shop directory down to where it stands, the links
// it may still follow, and why it stopped.
struct ShopTree::Walk {
    std::vector<DirectoryRef> trail;
    int links_left = most_links;
    int dos_error = 0;
    bool leads_outside = false;
    bool changed = false;  // a link was no longer there to be read: the name is to be looked up afresh

    bool outside() {
        dos_error = dos::path_not_found;
        leads_outside = true;
        return false;
    }
};

ShopTree::ShopTree(const std::string& root) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    root_ = std::make_shared<Directory>(fd, "");
    char real[PATH_MAX];
    if (realpath(root.c_str(), real)) root_paths_.push_back(components(real));
    // The path the shop was reached by: the root itself when absolute, else under the working
    // directory as the shell names it; taken only while it names this very directory.
    const char* working = std::getenv("PWD");
    std::string reached = root.front() == '/' ? root : working && *working == '/' ? std::string(working) + "/" + root : "";
    std::vector<std::string> logical;
    for (const std::string& part : components(reached)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!logical.empty()) logical.pop_back();
            continue;
        }
        logical.push_back(part);
    }
    struct stat here, there;
    std::string joined;
    for (const std::string& part : logical) joined += "/" + part;
    if (!reached.empty() && fstat(fd, &here) == 0 && stat(joined.empty() ? "/" : joined.c_str(), &there) == 0 &&
        here.st_dev == there.st_dev && here.st_ino == there.st_ino &&
        std::find(root_paths_.begin(), root_paths_.end(), logical) == root_paths_.end())
        root_paths_.push_back(logical);
}

std::vector<std::string> ShopTree::entries(const Directory& directory) {
    std::vector<std::string> names;
    const int fd = openat(directory.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    DIR* d = fdopendir(fd);
    if (!d) {
        ::close(fd);
        return names;
    }
    while (const dirent* e = readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(d);
    return names;
}

// Enters the directory entry of the directory the walk stands in, following a link to a directory
// inside the shop. A directory that may be searched but not read is entered for searching only.
bool ShopTree::enter(Walk& walk, const std::string& entry) const {
    const Directory& here = *walk.trail.back();
    int fd = openat(here.fd(), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = openat(here.fd(), entry.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        walk.trail.push_back(std::make_shared<Directory>(fd, here.path_of(entry)));
        return true;
    }
    const int e = errno;
    if (is_link(here.fd(), entry)) {
        std::string last;
        return follow(walk, entry, true, last);
    }
    walk.changed = e == ELOOP;  // a link when it was opened, and no longer one
    walk.dos_error = e == ENOENT || e == ENOTDIR || e == ELOOP ? dos::path_not_found : dos_error_from_errno(e);
    return false;
}

// Follows the symbolic link `link` of the directory the walk stands in. For a link to a directory
// the walk then stands in it; otherwise in the directory of the target's last component, which is
// left in `last` ("." when the target is a directory itself), to be found as it is written.
bool ShopTree::follow(Walk& walk, const std::string& link, bool want_directory, std::string& last) const {
    if (--walk.links_left < 0) return walk.outside();  // a loop
    const std::string target = link_text(walk.trail.back()->fd(), link);
    if (target.empty()) {  // no link has an empty target: it was swapped or removed since it was seen
        walk.changed = true;
        walk.dos_error = dos::path_not_found;
        return false;
    }
    std::vector<std::string> parts = components(target);
    if (target.front() == '/') {
        // An absolute link stays inside only through a path that names the shop directory.
        const auto root = std::find_if(root_paths_.begin(), root_paths_.end(), [&](const std::vector<std::string>& r) {
            return parts.size() >= r.size() && std::equal(r.begin(), r.end(), parts.begin());
        });
        if (root == root_paths_.end()) return walk.outside();
        parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(root->size()));
        walk.trail.resize(1);
    }
    last = ".";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool final_part = i + 1 == parts.size();
        last = ".";
        if (part == ".") continue;
        if (part == "..") {
            if (walk.trail.size() == 1) return walk.outside();
            walk.trail.pop_back();
            continue;
        }
        if (final_part && !want_directory) {
            last = part;
            break;
        }
        if (!enter(walk, part)) return false;
    }
    return true;
}

// Follows the links at the end of a place's name, as long as the entry found is one.
void ShopTree::settle_last(Walk& walk, Place& place) const {
    while (place.found && place.entry != "." && is_link(walk.trail.back()->fd(), place.entry)) {
        std::string last;
        if (!follow(walk, place.entry, false, last)) {
            place.dos_error = walk.dos_error;
            place.leads_outside = walk.leads_outside;
            return;
        }
        place.entry = last;
        place.found = last == "." || has_entry(walk.trail.back()->fd(), last);
    }
}

// How often a name is looked up again when a link on its way changes while it is followed.
constexpr int most_lookups = 8;

Place ShopTree::resolve(const std::string& dos_name, bool follow_last) const {
    for (int lookup = 1;; ++lookup) {
        bool changed = false;
        Place place = resolve_once(dos_name, follow_last, changed);
        if (!changed || lookup == most_lookups) return place;
    }
}

Place ShopTree::beside(const Place& at, const std::string& entry) const {
    for (int lookup = 1;; ++lookup) {
        bool changed = false;
        Place place = beside_once(at, entry, changed);
        if (!changed || lookup == most_lookups) return place;
    }
}

Place ShopTree::resolve_once(const std::string& dos_name, bool follow_last, bool& changed) const {
    Place place;
    const DosName name = parse_dos_name(dos_name);
    if (name.dos_error || !root_) {
        place.dos_error = name.dos_error ? name.dos_error : dos::path_not_found;
        return place;
    }
    Walk walk{{root_}};
    for (const std::string& dir : name.directories) {
        const auto entry = find_entry(*walk.trail.back(), dir);
        if (!entry) {
            place.dos_error = dos::path_not_found;
            return place;
        }
        if (!enter(walk, *entry)) {
            place.dos_error = walk.dos_error;
            place.leads_outside = walk.leads_outside;
            changed = walk.changed;
            return place;
        }
    }
    if (name.last == ".") {
        place.entry = ".";
        place.found = true;
    } else {
        const auto entry = find_entry(*walk.trail.back(), name.last);
        place.found = entry.has_value();
        place.entry = entry ? *entry : ascii_upper(name.last);
    }
    place.named = walk.trail.back()->path_of(place.entry);
    if (follow_last) settle_last(walk, place);
    changed = walk.changed;
    if (place.dos_error) return place;
    place.directory = walk.trail.back();
    place.trail = std::move(walk.trail);
    return place;
}

Place ShopTree::beside_once(const Place& at, const std::string& entry, bool& changed) const {
    Place place;
    if (!at.directory) {
        place.dos_error = at.dos_error ? at.dos_error : dos::path_not_found;
        return place;
    }
    Walk walk{at.trail};
    place.entry = entry;
    place.found = has_entry(at.directory->fd(), entry);
    place.named = at.directory->path_of(entry);
    settle_last(walk, place);
    changed = walk.changed;
    if (place.dos_error) return place;
    place.directory = walk.trail.back();
    place.trail = std::move(walk.trail);
    return place;
}

}  // namespace platform
