// Memory-variable files: save the variables that match a pattern, restore additively or replacing.
// The byte layout of the records is documented in memory_file.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/runtime.h"
#include "core/value.h"

namespace data {

// One record of a memory-variable file as a restore reads it: the name as the restore forms it,
// the value (no value for a kind that is none of the four), where its header starts, its kind
// byte as stored, and whether its value was there whole (the missing bytes read as zero).
struct MemoryRecord {
    std::string name;
    core::Value value;
    std::size_t offset = 0;
    std::uint8_t kind_byte = 0;
    bool complete = true;
};
// The records of a memory-variable file's bytes in file order, up to a header cut short (normally
// at the end byte) or a value cut short, which is the last record.
std::vector<MemoryRecord> decode_memory_records(const std::uint8_t* bytes, std::size_t size);

// "?" one character (or none at the end), "*" any rest; compared exactly (names are capitals).
bool matches_pattern(std::string_view name, std::string_view pattern);

// The bytes of a memory-variable file holding these variables in this order (records, then 0x1A);
// values of no kind or arrays are left out. Used by the save and by tools that write such files.
std::vector<std::uint8_t> encode_memory_file(const std::vector<std::pair<std::string, core::Value>>& variables);

// SAVE: creates the file afresh with the visible variables whose names match the pattern (choice
// true) or do not (choice false), in ascending byte order of name. Type mismatch when the
// arguments are of the wrong kinds; open error with retry when it cannot be created.
// True when the file was written (not when an error was given up or a full disk let it go).
bool save_memory_file(core::Runtime& rt, const core::Value& file_name, const core::Value& pattern,
                      const core::Value& choice);
// RESTORE, additive: the file's variables are assigned (visible ones keep their scope, others
// become private to the running procedure).
void restore_memory_file(core::Runtime& rt, const core::Value& file_name);
// Releases every memory variable, then restores additively.
void restore_memory_file_replacing(core::Runtime& rt, const core::Value& file_name);

}  // namespace data
