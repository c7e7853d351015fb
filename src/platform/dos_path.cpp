// DOS names on the host tree: resolution without regard to case below the root, and find-first
// patterns.
#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/ascii.h"
#include "platform/dos_codes.h"

namespace platform {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

std::vector<std::string> directory_entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (const dirent* e = readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(d);
    return names;
}

bool entry_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory entry that a DOS name component stands for; nothing when no entry matches.
std::optional<std::string> resolve_component(const std::string& dir, const std::string& name) {
    if (entry_exists(dir + "/" + name)) return name;
    std::vector<std::string> matches;
    for (std::string& entry : directory_entries(dir))
        if (equal_ignoring_case(entry, name)) matches.push_back(std::move(entry));
    if (matches.empty()) return std::nullopt;
    const std::string capitals = ascii_upper(name);
    if (std::find(matches.begin(), matches.end(), capitals) != matches.end()) return capitals;
    return *std::min_element(matches.begin(), matches.end());
}

// The host directory of the root and the entries below it.
std::string join(const std::string& root, const std::vector<std::string>& entries) {
    std::string path = root;
    for (const std::string& e : entries) path += "/" + e;
    return path;
}

// The DOS find-first form of a name: 8 base and 3 extension positions, blank-padded, "*" filling
// the rest of its part with "?". Nothing for a name that is not of the 8.3 form.
std::optional<std::string> dos_fields(std::string_view name) {
    const std::size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || ext.find('.') != std::string_view::npos) return std::nullopt;
    auto field = [](std::string_view s, std::size_t width) -> std::optional<std::string> {
        std::string out;
        for (char c : s) {
            if (c == '*') {
                out.resize(width, '?');
                return out;
            }
            if (out.size() == width) return std::nullopt;
            out += ascii_upper(c);
        }
        out.resize(width, ' ');
        return out;
    };
    const auto b = field(base, 8);
    const auto e = field(ext, 3);
    if (!b || !e) return std::nullopt;
    return *b + *e;
}

}  // namespace

std::string DosPath::path() const { return directory + "/" + (found ? *found : ascii_upper(last)); }

DosPath resolve_dos_name(const std::string& root, const std::string& dos_name) {
    std::string_view name(dos_name.c_str());
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        name.remove_prefix(2);
    std::vector<std::string> parts;
    std::string part;
    for (char c : name) {
        if (c == '\\' || c == '/') {
            if (!part.empty()) parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    DosPath r;
    r.directory = root;
    if (part.empty()) {  // no name, or a name ending in a separator
        r.dos_error = dos::file_not_found;
        return r;
    }
    if (part.find_first_not_of('.') == std::string::npos) {
        if (part.size() > 2) {  // "..." and longer name no directory
            r.dos_error = dos::path_not_found;
            return r;
        }
    } else {
        while (part.back() == '.') part.pop_back();
    }
    // A last component "." or ".." names a directory: it is worked out like the ones before it.
    const bool last_is_directory = part == "." || part == "..";
    if (last_is_directory) parts.push_back(part);

    std::vector<std::string> below_root;  // host entries from the root down
    for (const std::string& dir : parts) {
        if (dir == ".") continue;
        if (dir == "..") {
            if (below_root.empty()) {
                r.dos_error = dos::path_not_found;
                return r;
            }
            below_root.pop_back();
            continue;
        }
        const std::string here = join(root, below_root);
        const auto entry = resolve_component(here, dir);
        if (!entry || !is_directory(here + "/" + *entry)) {
            r.dos_error = dos::path_not_found;
            return r;
        }
        below_root.push_back(*entry);
    }
    r.directory = join(root, below_root);
    if (last_is_directory) {
        r.last = ".";
        r.found = ".";
        return r;
    }
    r.last = part;
    r.found = resolve_component(r.directory, part);
    return r;
}

bool matches_find_first(std::string_view entry, std::string_view pattern) {
    const auto p = dos_fields(pattern);
    const auto e = dos_fields(entry);
    if (!p || !e || e->find('?') != std::string::npos) return false;
    for (std::size_t i = 0; i < p->size(); ++i)
        if ((*p)[i] != '?' && (*p)[i] != (*e)[i]) return false;
    return true;
}

}  // namespace platform
