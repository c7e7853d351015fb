// The files that make a shop, found as the run finds them: the settings file read, the run's own
// QOR set from the program files and the counters file read over them (as the run restores it),
// then every row of the run's catalogue with its names put through text substitution and formed
// by the DOS rules. A table named twice (the sales and inventory tables are opened again at the
// end) is one file.
#pragma once

#include <string>
#include <vector>

#include "core/memory.h"
#include "data/memory_file.h"
#include "platform/files.h"

namespace check {

enum class TableRole {
    Emptied,   // emptied; its index files built afresh on the empty table
    Kept,      // its records stay; its index files rebuilt over them
    Replaced,  // made afresh, empty, with the fields of another table
};

struct ShopIndex {
    std::string formed;      // as formed ("SALENO.NDX"); a name left unsubstituted keeps its "&"
    std::string expression;  // as the run stores it
    int line = 0;            // the run's line of its build
};

struct ShopTable {
    std::string formed;
    TableRole role = TableRole::Emptied;
    std::string fields_from;  // Replaced: the formed name of the table whose fields it gets
    int line = 0;             // the run's line of its open (Replaced: of the structure copy)
    std::vector<ShopIndex> indexes;
    bool included = true;   // false when the row's guard keeps the run from it
    std::string why_not;    // then: why
    // The guard asks for the table's own file (the notes table), so that what stands under its
    // name in place of a regular file is what keeps the run from it.
    bool kept_out_by_its_entry = false;
};

// A table the run opens again at its end, and the index files it then opens for it, in order.
struct ShopReopening {
    std::string formed;
    int set_index_line = 0;  // the run's line of opening the index files
    std::vector<std::string> indexes;  // as formed
};

// A name that substitution could not fill (its settings variable is missing or not text).
bool unnamed(const std::string& formed);

// What tells whether two names are one file: the place the name leads to in the shop (links
// inside followed), in capitals; a name that leads nowhere is only itself.
std::string same_file_key(const platform::FileSystem& files, const std::string& formed);

// The shop's tables in the order of the run. settings and counters: the records of the two
// memory-variable files as read. reopenings, when given, receives the tables opened again at the
// end.
std::vector<ShopTable> shop_tables(const platform::FileSystem& files, const std::vector<data::MemoryRecord>& settings,
                                   const std::vector<data::MemoryRecord>& counters,
                                   std::vector<ShopReopening>* reopenings = nullptr);

}  // namespace check
