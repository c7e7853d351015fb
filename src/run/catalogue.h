// The catalogue of the re-initialisation: every table that the run touches, in the order it
// touches them, with the index files built on each and their key expressions exactly as stored.
// The run works through it (run/sequence.cpp) and the checker reads it to know which files make a
// shop. File names are texts that go through text substitution: "&FILE3" is the settings
// variable's name, "&AA1" the scratch variable that the row sets first, a plain text a fixed name.
#pragma once

#include <vector>

namespace run {

// The file whose presence makes the run re-index the notes table.
inline constexpr const char* notes_table_file = "salenote.dbf";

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

// One row: the statements on one table, from the row's first line number on.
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

const std::vector<CatalogueRow>& catalogue();

}  // namespace run
