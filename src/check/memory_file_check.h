// The check of a memory-variable file (S-DEFINE.DAT, CP.DAT): every record read whole, each of a
// known kind, the end byte after the last one; and the settings that the run needs, present and of
// their kind. The record layout: data/memory_file.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "check/findings.h"
#include "data/memory_file.h"

namespace check {

// The records of the file's bytes, with what is wrong named by offset in the findings.
std::vector<data::MemoryRecord> check_memory_file(const std::vector<std::uint8_t>& bytes, FileFindings& findings);

// The variables that the run reads from the settings file, each of kind character.
void check_settings(const std::vector<data::MemoryRecord>& records, FileFindings& findings);
// The counters file: a QOR variable there replaces the run's own and must be logical.
void check_counters(const std::vector<data::MemoryRecord>& records, FileFindings& findings);

}  // namespace check
