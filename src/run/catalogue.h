// The catalogue of the re-initialisation sequence, as data: the checklist groups, and row by row
// the tables opened, emptied and given fresh index files, in their fixed order. The run works
// through it (run/sequence.cpp) and the checker reads it to know which files make a shop.
//
// Within a row the steps take consecutive line numbers from the row's first line, in this order:
// the test that guards the row, the scratch-name assignments, selecting the work area, opening,
// emptying, the structure copy, one line per index file built, closing or opening the index
// files. A group's checklist marker takes the line just before the first line of the group's
// first row. File names are given as texts that go through text substitution: "&FILE3" is the
// settings variable's name, "&AA1" the scratch variable just set, a plain text a fixed name.
#pragma once

#include <array>
#include <vector>

namespace run {

// The file whose presence makes the run re-index the notes table.
inline constexpr const char* notes_table_file = "salenote.dbf";

// The checklist labels take one line each from here on, before the first row.
constexpr int first_label_line = 60;

struct ChecklistGroup {
    int row;
    const char* label;
};

enum class Guard {
    None,
    NotesTableExists,  // the notes table is kept and only re-indexed, when there is one
    LedgerVariant,     // QOR: the installed variant has the ledger tables
};

struct ScratchName {
    const char* variable;
    const char* value;
};

struct IndexBuild {
    const char* key_expression;  // stored in the index file exactly as written, case included
    const char* file;
};

struct CatalogueRow {
    int first_line;
    int marker_group = 0;  // 1 to 5: the group's marker is shown first
    Guard guard = Guard::None;
    std::vector<ScratchName> scratch = {};
    int area = 0;  // 0: the current work area stays
    const char* table;
    bool emptied = true;
    const char* structure_copy = nullptr;  // made after emptying
    std::vector<IndexBuild> builds = {};
    bool closed = true;
    std::vector<const char*> opened_indexes = {};  // the final re-openings
};

const std::array<ChecklistGroup, 5>& checklist();
const std::vector<CatalogueRow>& catalogue();

// The line of each step of a row (0 for a step the row does not have); the scratch-name
// assignments and the index builds take consecutive lines from their first.
struct RowLines {
    int marker = 0;
    int guard = 0;
    int first_scratch = 0;
    int select = 0;
    int open = 0;
    int empty = 0;
    int structure_copy = 0;
    int first_build = 0;
    int close = 0;
    int set_index = 0;
    int next = 0;  // the first line after the row
};
RowLines lines_of(const CatalogueRow& row);

// How many lines the row's steps take from its first line on (its marker line not counted).
int lines_taken(const CatalogueRow& row);

}  // namespace run
