// Forming file names by the DOS rules.
#include "data/file_name.h"

#include "platform/ascii.h"

namespace data {

namespace {

// Splits a name into directory, base and extension by position alone, without touching the disk,
// and puts the parts together again for tables, memo files and aliases. The helpers give views
// into the caller's text; the public functions return strings of their own.
constexpr std::size_t max_base = 8;
constexpr std::size_t max_extension = 3;

// Length of the drive and directory part: up to the last "\" or "/", else the "X:" of a drive.
std::size_t directory_length(std::string_view name) {
    const std::size_t separator = name.find_last_of("\\/");
    // In "C:\DATA\X" the last separator is at 7, so the length is 8; "C:SALES" gives 2.
    if (separator != std::string_view::npos) return separator + 1;
    return (name.size() >= 2 && name[1] == ':') ? 2 : 0;
}

std::string_view base_of(std::string_view formed) {
    std::string_view rest = formed.substr(directory_length(formed));
    return rest.substr(0, rest.find('.'));
}

std::string cut(std::string s) {
    if (s.size() > max_file_name) s.resize(max_file_name);
    return s;
}

}  // namespace

std::string form_file_name(std::string_view given, std::string_view default_extension) {
    given = given.substr(0, given.find('\0'));
    // This cut comes before the blanks are skipped, so they count too: 60 leading blanks leave at
    // most 3 characters of name.
    given = given.substr(0, max_file_name);
    const std::size_t start = given.find_first_not_of(" \t\r\n");
    given = start == std::string_view::npos ? std::string_view{} : given.substr(start);

    const std::size_t dir = directory_length(given);
    const std::string_view rest = given.substr(dir);
    // The first full stop after the directory divides the name: "customers.dbfx" becomes
    // "customer.dbf", and "a.b.c" keeps ".b.c" as its extension.
    const std::size_t dot = rest.find('.');
    std::string formed(given.substr(0, dir));
    formed += rest.substr(0, dot).substr(0, max_base);
    if (dot == std::string_view::npos)
        formed += default_extension;
    else
        formed += rest.substr(dot, 1 + max_extension);
    return cut(std::move(formed));
}

std::string memo_file_name(std::string_view formed_table_name) {
    std::string name(formed_table_name.substr(0, directory_length(formed_table_name)));
    name += base_of(formed_table_name);
    name += ".DBT";
    return cut(std::move(name));
}

std::string alias_of(std::string_view formed_name) {
    return platform::ascii_upper(base_of(formed_name));
}

}  // namespace data
