// The catalogue of the re-initialisation sequence: its rows, and the lines their steps take.
#include "run/catalogue.h"

namespace run {

// The position of a group matters: the rows of catalogue() carry marker_group 1 to 5 in this same
// order, counted from 1 because 0 stands for no group. Inserting or reordering entries here means
// renumbering those rows.
const std::array<ChecklistGroup, 5>& checklist() {
    static constexpr std::array<ChecklistGroup, 5> groups = {{
        {10, "Initialize Inventory Records"},
        {12, "Initialize Sales Records"},
        {14, "Initialize Monthly Sales Record"},
        {16, "Initialize Customers Record"},
        {18, "Initialize Return/Credit Record"},
    }};
    return groups;
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Rows stand in ascending first_line order. Several rows set the same scratch names
// (AA1, AA3, ...) to different values, so "&AA1" has to be read with its own row's scratch list.
const std::vector<CatalogueRow>& catalogue() {
    static const std::vector<CatalogueRow> rows = {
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

// Numbers the steps of a row by walking them in a fixed order from first_line. The sales row at
// 157 has an area, no emptying, no builds and no close: select is 157, open 158, set_index 159 and
// next 160.
RowLines lines_of(const CatalogueRow& row) {
    RowLines at;
    int line = row.first_line;
    // Hands out the next count lines and returns the first of them, or returns 0 and uses up
    // nothing when the step is absent. As every call moves the shared counter, the order of the
    // calls below is the order of the lines.
    const auto take = [&line](bool present, int count = 1) {
        if (!present) return 0;
        const int first = line;
        line += count;
        return first;
    };
    // The marker sits on the line before first_line, outside the counted run: 113 for the row at
    // 114.
    at.marker = row.marker_group ? row.first_line - 1 : 0;
    at.guard = take(row.guard != Guard::None);
    at.first_scratch = take(!row.scratch.empty(), static_cast<int>(row.scratch.size()));
    at.select = take(row.area != 0);
    at.open = take(true);
    at.empty = take(row.emptied);
    at.structure_copy = take(row.structure_copy != nullptr);
    // Only the first build's line is kept; build i, counted from 0, is on first_build + i.
    at.first_build = take(!row.builds.empty(), static_cast<int>(row.builds.size()));
    at.close = take(row.closed);
    at.set_index = take(!row.opened_indexes.empty());
    at.next = line;
    return at;
}

// Leaves out the marker line. The sum can also stop short of the following row's first_line, as it
// does for SALENOTE.
int lines_taken(const CatalogueRow& row) { return lines_of(row).next - row.first_line; }

}  // namespace run
