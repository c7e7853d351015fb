// The re-initialisation sequence of DIVUVOD (lines 60 to 162): the checklist, then every table of
// the catalogue opened, emptied and given fresh index files, in a fixed order in work areas 1 and
// 2, and finally the sales and inventory tables opened again with their index files.
//
// The catalogue is one table of rows. Within a row the steps take consecutive line numbers from
// the row's first line, in this order: the test that guards the row, the scratch-name assignments,
// selecting the work area, opening, emptying, the structure copy, one line per index file built,
// closing or opening the index files. A group's checklist marker takes the line just before the
// first line of the group's first row. File names are given as texts that go through text
// substitution: "&FILE3" is the settings variable's name, "&AA1" the scratch variable just set,
// a plain text a fixed name.
#include "run/sequence.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "console/functions.h"
#include "core/errors.h"
#include "core/value.h"
#include "data/index_ops.h"
#include "data/table_ops.h"
#include "run/text_substitution.h"

namespace run {

namespace {

constexpr unsigned char marker_character = 16;  // the right-pointing triangle of code page 437
constexpr int label_column = 28;
constexpr int marker_column = 26;
constexpr int first_label_line = 60;

struct ChecklistGroup {
    int row;
    const char* label;
};

constexpr ChecklistGroup checklist[] = {
    {10, "Initialize Inventory Records"},
    {12, "Initialize Sales Records"},
    {14, "Initialize Monthly Sales Record"},
    {16, "Initialize Customers Record"},
    {18, "Initialize Return/Credit Record"},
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

struct Row {
    int first_line;
    int marker_group;  // 1 to 5: the group's marker is shown first; 0: none
    Guard guard;
    std::vector<ScratchName> scratch;
    int area;  // 0: the current work area stays
    const char* table;
    bool emptied;
    const char* structure_copy;  // after emptying; nullptr: none
    std::vector<IndexBuild> builds;
    bool closed;
    std::vector<const char*> opened_indexes;  // the final re-openings
};

const std::vector<Row>& catalogue() {
    static const std::vector<Row> rows = {
        {66, 1, Guard::None, {}, 2, "&FILE3", true, nullptr,
         {{"prod_code", "&FILE4"}, {"prod_desc", "&FILE6"}}, true, {}},
        {73, 2, Guard::None, {}, 1, "&FILE1", true, "&FILE5",
         {{"date", "&FILE2"},
          {"trans_no", "SALENO"},
          {"UPPE(sold_to)+STR(sold_tono,5)+UPPE(prod_code)", "SALECUST"},
          {"UPPE(prod_code)+UPPE(sold_to)+STR(sold_tono,5)", "SALEPROD"}},
         true, {}},
        {82, 0, Guard::NotesTableExists, {}, 0, "SALENOTE", false, nullptr,
         {{"note_invo", "SALENOTE"}, {"note_cuno", "SALENOCU"}}, true, {}},
        // Left open: opening the next table closes it.
        {88, 0, Guard::None, {}, 0, "RECEIVE", true, nullptr, {{"date", "RECEDATE"}}, false, {}},
        {91, 0, Guard::None, {}, 0, "YEARLY", true, nullptr, {{"mdate", "YEARLY"}}, true, {}},
        {95, 0, Guard::None, {}, 0, "UPSCOD", true, nullptr,
         {{"u_date", "CODDATE"}, {"u_altno", "CODNO"}, {"u_tona", "CODNAME"}}, true, {}},
        {101, 0, Guard::LedgerVariant,
         {{"AA1", "ledger"}, {"AA2", "ledname"}, {"AA3", "ledno"}, {"AA4", "leddate"}}, 0, "&AA1",
         true, nullptr, {{"UPPER(cu_name)", "&AA2"}, {"cu_no", "&AA3"}, {"ld_date", "&AA4"}}, true, {}},
        {114, 3, Guard::None, {}, 0, "&FILE7", true, nullptr, {{"mdate", "&FILE8"}}, true, {}},
        {118, 0, Guard::None, {}, 0, "SERIAL", true, nullptr, {{"prod_code", "SERICODE"}}, true, {}},
        {123, 4, Guard::None,
         {{"AA1", "customer"}, {"AA3", "custid"}, {"AA4", "custzip"}, {"AA5", "custno"}}, 0, "&AA1",
         true, nullptr,
         {{"UPPER(cu_name)", "&AA1"}, {"UPPER(cu_cpu)", "&AA3"}, {"UPPER(cu_zip)", "&AA4"}, {"cu_no", "&AA5"}},
         true, {}},
        {134, 0, Guard::None,
         {{"AA1", "vendor"}, {"AA3", "vendid"}, {"AA4", "vendzip"}, {"AA5", "vendno"}}, 0, "&AA1", true,
         nullptr,
         {{"UPPER(cu_name)", "&AA1"}, {"UPPER(cu_cpu)", "&AA3"}, {"UPPER(cu_zip)", "&AA4"}, {"cu_no", "&AA5"}},
         true, {}},
        {146, 5, Guard::None, {{"AA1", "credit"}}, 0, "&AA1", true, nullptr,
         {{"date", "&AA1"}, {"trans_no", "CRETNO"}}, true, {}},
        {152, 0, Guard::None, {{"AA1", "adjust"}}, 0, "&AA1", true, nullptr, {{"date", "&AA1"}}, true, {}},
        {157, 0, Guard::None, {}, 1, "&FILE1", false, nullptr, {}, false, {"&FILE2"}},
        {160, 0, Guard::None, {}, 2, "&FILE3", false, nullptr, {}, false, {"&FILE4", "&FILE6"}},
    };
    return rows;
}

void show(core::Runtime& rt, int row, int col, std::string text) {
    rt.console->screen.show_at(row, col, core::Value::character(std::move(text)));
}

// IF QOR: the variable is set at start-up, but the counters file may have replaced it.
bool ledger_variant(core::Runtime& rt) {
    for (;;) {
        const core::Value* qor = rt.memory.find("QOR");
        if (qor && qor->is(core::Kind::Logical)) return qor->logical;
        core::ErrorReport report;
        if (qor) {
            report.kind = core::ErrorKind::TypeMismatch;
            report.by_command = true;
            report.model = "IF";
        } else {
            report.kind = core::ErrorKind::UndefinedIdentifier;
            report.operands = {core::Value::character("QOR")};
        }
        if (!rt.errors->report(report)) return false;
    }
}

bool guard_holds(core::Runtime& rt, Guard guard) {
    switch (guard) {
        case Guard::None: return true;
        case Guard::NotesTableExists: return console::file_exists(rt, "salenote.dbf");
        case Guard::LedgerVariant: return ledger_variant(rt);
    }
    return true;
}

void run_row(core::Runtime& rt, const Row& row) {
    int line = row.first_line;
    const auto step = [&] { rt.memory.set_line(line++); };
    const auto name = [&](const char* text) { return substitute(rt.memory, text); };

    if (row.marker_group) {
        rt.memory.set_line(line - 1);
        const ChecklistGroup& group = checklist[row.marker_group - 1];
        show(rt, group.row, marker_column, std::string(1, static_cast<char>(marker_character)));
    }
    if (row.guard != Guard::None) {
        step();
        if (!guard_holds(rt, row.guard)) return;
    }
    for (const ScratchName& s : row.scratch) {
        step();
        rt.memory.assign(s.variable, core::Value::character(s.value));
    }
    if (row.area) {
        step();
        data::select_area(rt, core::Value::whole(row.area));
    }
    step();
    data::use_table(rt, name(row.table));
    if (row.emptied) {
        step();
        data::empty_table(rt);
    }
    if (row.structure_copy) {
        step();
        data::copy_structure(rt, name(row.structure_copy));
    }
    for (const IndexBuild& build : row.builds) {
        step();
        data::build_index(rt, build.key_expression, name(build.file));
    }
    if (row.closed) {
        step();
        data::close_table(rt);
    }
    if (!row.opened_indexes.empty()) {
        step();
        std::vector<std::string> files;
        for (const char* file : row.opened_indexes) files.push_back(name(file));
        data::set_index(rt, files);
    }
}

}  // namespace

void reinitialise_tables(core::Runtime& rt) {
    int line = first_label_line;
    for (const ChecklistGroup& group : checklist) {
        rt.memory.set_line(line++);
        show(rt, group.row, label_column, group.label);
    }
    for (const Row& row : catalogue()) run_row(rt, row);
}

}  // namespace run
