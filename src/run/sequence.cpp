// The re-initialisation sequence of DIVUVOD (lines 60 to 162): the checklist, then every row of
// the catalogue (run/catalogue.h) carried out in its order in work areas 1 and 2: each table
// opened, emptied and given fresh index files, and finally the sales and inventory tables opened
// again with their index files.
#include "run/sequence.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "console/functions.h"
#include "core/errors.h"
#include "core/value.h"
#include "data/index_ops.h"
#include "data/table_ops.h"
#include "platform/entry_words.h"
#include "run/catalogue.h"
#include "run/text_substitution.h"

namespace run {

namespace {

// Carries out the catalogue as a small interpreter: the data says what to do, and one function
// performs the steps of a row in a fixed order. The steps are linked through the runtime: scratch
// variables set early in a row are read when file names are substituted, and the table steps work
// on the area selected before them. The line number is set ahead of each step, so that an error is
// reported at the step that raised it.
constexpr unsigned char marker_character = 16;  // the right-pointing triangle of code page 437
constexpr int label_column = 28;
// Two columns left of the labels, which leaves column 27 blank between marker and label.
constexpr int marker_column = 26;

void show(core::Runtime& rt, int row, int col, std::string text) {
    rt.console->screen.show_at(row, col, core::Value::character(std::move(text)));
}

// IF QOR: the variable is set at start-up, but the counters file may have replaced it.
bool ledger_variant(core::Runtime& rt) {
    for (;;) {
        // Looked up afresh on each pass, because a report that returns true leads back here for
        // another try.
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
        // A report that returns false counts as a condition that does not hold, and the row is
        // left out.
        if (!rt.errors->report(report)) return false;
    }
}

bool guard_holds(core::Runtime& rt, Guard guard) {
    switch (guard) {
        case Guard::None: return true;
        case Guard::NotesTableExists: {
            // A regular file only. Whatever else stands under the name is a table passed over,
            // and the report names it as it names the others.
            const platform::Presence notes = rt.files.presence(notes_table_file);
            if (notes.regular()) return true;
            if (const std::string why = platform::unusable_entry(notes); !why.empty())
                rt.record.table_passed_over(notes_table_file, why);
            return false;
        }
        case Guard::LedgerVariant: return ledger_variant(rt);
    }
    return true;
}

void run_row(core::Runtime& rt, const CatalogueRow& row) {
    const RowLines at = lines_of(row);
    const auto step = [&](int line) { rt.memory.set_line(line); };
    // Substitutes at the moment of use, so a name such as "&AA1" gets the value the scratch
    // variable holds then.
    const auto name = [&](const char* text) { return substitute(rt.memory, text); };

    if (row.marker_group) {
        step(at.marker);
        // Groups count from 1 and the array from 0: group 5 is element 4. The marker comes before
        // the guard and is shown even if the row is then left out.
        const ChecklistGroup& group = checklist()[row.marker_group - 1];
        show(rt, group.row, marker_column, std::string(1, static_cast<char>(marker_character)));
    }
    if (row.guard != Guard::None) {
        step(at.guard);
        // Leaving here also skips the scratch names and the area selection, so the next row finds
        // those of an earlier one. Line numbers do not shift, since each row has its own first
        // line.
        if (!guard_holds(rt, row.guard)) return;
    }
    int line = at.first_scratch;
    for (const ScratchName& s : row.scratch) {
        step(line++);
        rt.memory.assign(s.variable, core::Value::character(s.value));
    }
    if (row.area) {
        step(at.select);
        data::select_area(rt, core::Value::whole(row.area));
    }
    step(at.open);
    data::use_table(rt, name(row.table));
    if (row.emptied) {
        step(at.empty);
        data::empty_table(rt);
    }
    if (row.structure_copy) {
        step(at.structure_copy);
        data::copy_structure(rt, name(row.structure_copy));
    }
    // Announces the key expressions together before the first build, in the order the builds
    // follow; a single build needs no announcement.
    if (row.builds.size() > 1) {
        std::vector<std::string> expressions;
        for (const IndexBuild& build : row.builds) expressions.push_back(build.key_expression);
        data::expect_index_builds(rt, std::move(expressions));
    }
    line = at.first_build;
    for (const IndexBuild& build : row.builds) {
        step(line++);
        // The file name is substituted but the key expression is not, since it is stored as
        // written.
        data::build_index(rt, build.key_expression, name(build.file));
    }
    if (row.closed) {
        step(at.close);
        data::close_table(rt);
    }
    if (!row.opened_indexes.empty()) {
        step(at.set_index);
        std::vector<std::string> files;
        for (const char* file : row.opened_indexes) files.push_back(name(file));
        data::set_index(rt, files);
    }
}

}  // namespace

void reinitialise_tables(core::Runtime& rt) {
    int line = first_label_line;
    for (const ChecklistGroup& group : checklist()) {
        rt.memory.set_line(line++);
        show(rt, group.row, label_column, group.label);
    }
    for (const CatalogueRow& row : catalogue()) run_row(rt, row);
}

}  // namespace run
