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

const std::vector<Row>& catalogue() {
    static const std::vector<Row> rows = {
        {.first_line = 66, .marker_group = 1, .area = 2, .table = "&FILE3",
         .builds = {{"prod_code", "&FILE4"}, {"prod_desc", "&FILE6"}}},
        {.first_line = 73, .marker_group = 2, .area = 1, .table = "&FILE1", .structure_copy = "&FILE5",
         .builds = {{"date", "&FILE2"},
                    {"trans_no", "SALENO"},
                    {"UPPE(sold_to)+STR(sold_tono,5)+UPPE(prod_code)", "SALECUST"},
                    {"UPPE(prod_code)+UPPE(sold_to)+STR(sold_tono,5)", "SALEPROD"}}},
        {.first_line = 82, .guard = Guard::NotesTableExists, .table = "SALENOTE", .emptied = false,
         .builds = {{"note_invo", "SALENOTE"}, {"note_cuno", "SALENOCU"}}},
        // Left open: opening the next table closes it.
        {.first_line = 88, .table = "RECEIVE", .builds = {{"date", "RECEDATE"}}, .closed = false},
        {.first_line = 91, .table = "YEARLY", .builds = {{"mdate", "YEARLY"}}},
        {.first_line = 95, .table = "UPSCOD",
         .builds = {{"u_date", "CODDATE"}, {"u_altno", "CODNO"}, {"u_tona", "CODNAME"}}},
        {.first_line = 101, .guard = Guard::LedgerVariant,
         .scratch = {{"AA1", "ledger"}, {"AA2", "ledname"}, {"AA3", "ledno"}, {"AA4", "leddate"}},
         .table = "&AA1",
         .builds = {{"UPPER(cu_name)", "&AA2"}, {"cu_no", "&AA3"}, {"ld_date", "&AA4"}}},
        {.first_line = 114, .marker_group = 3, .table = "&FILE7", .builds = {{"mdate", "&FILE8"}}},
        {.first_line = 118, .table = "SERIAL", .builds = {{"prod_code", "SERICODE"}}},
        {.first_line = 123, .marker_group = 4,
         .scratch = {{"AA1", "customer"}, {"AA3", "custid"}, {"AA4", "custzip"}, {"AA5", "custno"}},
         .table = "&AA1",
         .builds = {{"UPPER(cu_name)", "&AA1"}, {"UPPER(cu_cpu)", "&AA3"}, {"UPPER(cu_zip)", "&AA4"},
                    {"cu_no", "&AA5"}}},
        {.first_line = 134,
         .scratch = {{"AA1", "vendor"}, {"AA3", "vendid"}, {"AA4", "vendzip"}, {"AA5", "vendno"}},
         .table = "&AA1",
         .builds = {{"UPPER(cu_name)", "&AA1"}, {"UPPER(cu_cpu)", "&AA3"}, {"UPPER(cu_zip)", "&AA4"},
                    {"cu_no", "&AA5"}}},
        {.first_line = 146, .marker_group = 5, .scratch = {{"AA1", "credit"}}, .table = "&AA1",
         .builds = {{"date", "&AA1"}, {"trans_no", "CRETNO"}}},
        {.first_line = 152, .scratch = {{"AA1", "adjust"}}, .table = "&AA1", .builds = {{"date", "&AA1"}}},
        // The sales and inventory tables opened again for the rest of the run, work area 2 current.
        {.first_line = 157, .area = 1, .table = "&FILE1", .emptied = false, .closed = false,
         .opened_indexes = {"&FILE2"}},
        {.first_line = 160, .area = 2, .table = "&FILE3", .emptied = false, .closed = false,
         .opened_indexes = {"&FILE4", "&FILE6"}},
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
