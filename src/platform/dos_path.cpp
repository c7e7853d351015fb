// DOS names worked out on the name, and find-first patterns.
#include "platform/dos_path.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "platform/ascii.h"
#include "platform/dos_codes.h"

namespace platform {

namespace {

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

DosName parse_dos_name(const std::string& dos_name) {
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
    DosName r;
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
    for (const std::string& dir : parts) {
        if (dir == ".") continue;
        if (dir == "..") {
            if (r.directories.empty()) {
                r.dos_error = dos::path_not_found;
                return r;
            }
            r.directories.pop_back();
            continue;
        }
        if (dir.find_first_not_of('.') == std::string::npos) {  // "..." names no directory
            r.dos_error = dos::path_not_found;
            return r;
        }
        r.directories.push_back(dir);
    }
    r.last = last_is_directory ? "." : part;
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
