// Forming file names by the DOS rules: leading blanks, tabs and line ends skipped, drive and
// directory kept, the base name cut to 8 characters and the extension to 3, the operation's
// default extension added to a name without a full stop, the 63-character limit; the memo file's
// name; the alias.
//
// Case: a formed name keeps the letters as they were given, and an added default extension is in
// capitals ("customer" -> "customer.DBF"), so error reports show the name as the program named it.
// Case does not matter beyond that: the file service resolves names without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace data {

// The longest name and the longest whole path.
constexpr std::size_t max_file_name = 63;

// The file name as formed from a given name with a default extension such as ".DBF". The given
// name ends at a zero byte and is cut to 63 characters first; the formed name is at most 63
// characters long as well (a longer result is cut there). A name ending in a full stop keeps that
// full stop and gets no extension.
std::string form_file_name(std::string_view given, std::string_view default_extension);

// The memo file of a table: the table's drive, directory and base name with ".DBT", whatever the
// table's own extension.
std::string memo_file_name(std::string_view formed_table_name);

// The base name (no drive, directory or extension) in capitals: the alias of a table.
std::string alias_of(std::string_view formed_name);

}  // namespace data
