// What the checker found about one file of the shop: its name, what kind of file it is, its state
// (sound, damaged, missing, held by another program, not part of this shop, rebuilt by a repair),
// the problems with their places, and, for the plan, what a run would do to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace check {

enum class FileKind { Settings, Counters, Table, Memo, Index };
enum class FileState { Sound, Damaged, Missing, Held, NotUsed, Repaired };

const char* kind_name(FileKind kind);
const char* state_name(FileState state);

struct FileFindings {
    FileFindings() = default;
    FileFindings(std::string file, FileKind of_kind) : name(std::move(file)), kind(of_kind) {}

    std::string name;  // as it stands in the shop directory (or as formed, when it is missing)
    FileKind kind = FileKind::Table;
    FileState state = FileState::Sound;
    std::vector<std::string> problems;  // each names its place: record, page, entry or offset
    std::size_t more_problems = 0;      // found beyond those kept
    std::string note;                   // said of a sound file (records, pages), or why the run does not use it
    std::string repair;                 // a repair's word on it: "rebuilt over 5 records", "left as it was because ..."

    // Records a problem and marks the file damaged; past a few, only their number is kept.
    void problem(std::string text);
    bool sound() const { return state == FileState::Sound || state == FileState::NotUsed || state == FileState::Repaired; }
};

// What a repair did, or with --plan would do: index files rebuilt and those left as they were.
struct RepairTally {
    bool made = false;
    bool planned = false;
    std::size_t rebuilt = 0;
    std::size_t left = 0;
};

// What a run would do to one file.
struct PlannedFile {
    std::string name;
    FileKind kind = FileKind::Table;
    // "read", "emptied", "replaced", "created", "rebuilt", "kept", "passed over", "missing",
    // "not reached"
    std::string action;
    std::int64_t records = -1;  // records that the action concerns, -1 when none are counted
    std::string detail;         // the line's text after the file name
    bool stops_run = false;     // the run would stop here
    std::string stop_message;   // then: the message or fatal line it shows
    // A table the run is meant to empty, re-index or replace that it would leave as it is: why
    // ("held by another program", "open in another program", "read-only", ...).
    std::string passed_over_why;
    int line = 0;  // the run's line of the operation that decides what happens to the file
};

}  // namespace check
