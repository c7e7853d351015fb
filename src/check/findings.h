// What the checker found about one file of the shop: its name, what kind of file it is, its state
// (one of the states below), the problems and notes with their places, the counts its line gives
// (records, blocks, pages, keys, variables), and, for the plan, what a run would do to it.
//
// Problems are damage: the file breaks a rule of its format, or a rule the run and the main
// application rely on, or a reader would read it wrong. Notes are what a reader passes over or
// reads right (bytes after a table's end mark, stray bytes in the unused room of an index page,
// an empty leaf): said on the file's line, never damage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace check {

enum class FileKind { Settings, Counters, Table, Memo, Index, Temporary, Lock };

// The states of a checked file. A new state is one more enumerator and one more row of the state
// table (findings.cpp); the summaries and the JSON document take it from there.
enum class FileState {
    Sound,          // checked, and nothing wrong
    Damaged,        // checked, and at least one problem
    Missing,        // no file of that name
    NotUsed,        // not touched by the run in this shop (not checked)
    Held,           // another program holds it (a share or region lock)
    OpenElsewhere,  // another program has it open
    NotChecked,     // it could not be read (permission, a failed open)
    Repaired,       // damaged or missing, and rebuilt by a repair (an index file)
};

struct StateName {
    FileState state;
    const char* id;     // in the JSON document: "ok", "not_used", ...
    const char* words;  // on the file's line and in the summary: "ok", "not used", ...
};
// Every state, in the order the summaries count them.
const std::vector<StateName>& state_names();
const char* state_id(FileState state);
const char* state_words(FileState state);
const char* kind_name(FileKind kind);

// Where a problem or note stands, as far as it has a place.
struct Place {
    std::optional<std::uint64_t> page{}, entry{}, record{}, offset{};
};

struct Finding {
    Place place;
    std::string text;  // whole, with its place in words
};

// What a sound file's line counts; unset where it does not apply or was not found.
struct Counts {
    std::optional<std::uint64_t> records, blocks, pages, keys, variables;
};

struct FileFindings {
    FileFindings() = default;
    FileFindings(std::string file, FileKind of_kind) : name(std::move(file)), kind(of_kind) {}

    std::string name;  // as it stands in the shop directory (or as formed, when it is missing)
    FileKind kind = FileKind::Table;
    FileState state = FileState::Sound;
    bool checked = false;          // its bytes were read and checked
    std::vector<Finding> problems;
    std::size_t more_problems = 0;  // found beyond those kept
    std::vector<Finding> notes;
    Counts counts;
    std::string why;  // for a file not checked, missing or not used: why, as the line says it
    // Another program holds the file or has it open, as the probe found while it was checked.
    FileState used_elsewhere = FileState::Sound;
    std::string repair;  // a repair's word on it: "rebuilt over 5 records ...", "left as it was because ..."

    // Records a problem and marks the file damaged; past a few, only their number is kept.
    void problem(Place place, std::string text);
    void problem(std::string text) { problem(Place{}, std::move(text)); }
    void note(Place place, std::string text);
    void note(std::string text) { note(Place{}, std::move(text)); }
    // Once checked: a sound file that another program holds or has open takes that state.
    void settle();
    bool sound() const { return state != FileState::Damaged && state != FileState::Missing; }
};

// The number of files in each state, in the order of state_names().
struct StateCounts {
    std::vector<std::pair<FileState, std::size_t>> by_state;
    std::size_t files = 0;
    std::size_t of(FileState state) const;
};
StateCounts count_states(const std::vector<FileFindings>& files);

// What a repair did, or with --plan would do: index files rebuilt and those left as they were.
struct RepairTally {
    bool made = false;
    bool planned = false;
    // Why no repair was made at all, or by its plan would be: "the shop is not free" (a run or
    // another repair holds it), "run divuvod again to finish the unfinished run".
    std::string refused;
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
