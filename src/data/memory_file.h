// Memory-variable files: save the variables that match a pattern, restore additively or replacing.
#pragma once

#include <string>
#include <string_view>

#include "core/runtime.h"
#include "core/value.h"

namespace data {

// "?" one character (or none at the end), "*" any rest; compared exactly (names are capitals).
bool matches_pattern(std::string_view name, std::string_view pattern);

// SAVE: creates the file afresh with the visible variables whose names match the pattern (choice
// true) or do not (choice false), in ascending byte order of name. Type mismatch when the
// arguments are of the wrong kinds; open error with retry when it cannot be created.
void save_memory_file(core::Runtime& rt, const core::Value& file_name, const core::Value& pattern,
                      const core::Value& choice);
// RESTORE, additive: the file's variables are assigned (visible ones keep their scope, others
// become private to the running procedure).
void restore_memory_file(core::Runtime& rt, const core::Value& file_name);
// Releases every memory variable, then restores additively.
void restore_memory_file_replacing(core::Runtime& rt, const core::Value& file_name);

}  // namespace data
