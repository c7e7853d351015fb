// The files of a shop, by the run's catalogue.
#include "check/shop_files.h"

#include <algorithm>

#include "data/file_name.h"
#include "platform/ascii.h"
#include "platform/entry_words.h"
#include "run/catalogue.h"
#include "run/text_substitution.h"

namespace check {

namespace {

// The program files whose presence the run asks for where something stands under their names
// that is no regular file: the run takes each as not there, and the line says so
// (": QOR.EXE is a link that leads outside the shop, taken as not there").
std::string taken_as_not_there(const platform::FileSystem& files, const std::vector<std::string>& programs) {
    // Programs that exist, and names with nothing under them, add no words, so the result is empty
    // when neither case finds an unusable entry. The first one said opens with ": " and later ones
    // with "; ", so that the caller can append the result straight to its own sentence.
    std::string said;
    for (const std::string& program : programs) {
        const std::string problem = files.exists(program) ? "" : platform::unusable_entry(files.presence(program));
        if (!problem.empty()) said += (said.empty() ? ": " : "; ") + program + " is " + problem + ", taken as not there";
    }
    return said;
}

}  // namespace

// Substitution leaves the "&" standing in a name it could not fill, so one left anywhere in the
// formed name is the sign.
bool unnamed(const std::string& formed) { return formed.find('&') != std::string::npos; }

std::string same_file_key(const platform::FileSystem& files, const std::string& formed) {
    const platform::Place place = files.locate(formed);
    // Capitals make two spellings of one place compare equal. A name without a place gets a "?" in
    // front, so it matches only the same spelling.
    return place.directory ? platform::ascii_upper(place.in_shop()) : "?" + formed;
}

std::vector<ShopTable> shop_tables(const platform::FileSystem& files, const std::vector<data::MemoryRecord>& settings,
                                   const std::vector<data::MemoryRecord>& counters,
                                   std::vector<ShopReopening>* reopenings) {
    core::Memory memory;
    for (const data::MemoryRecord& r : settings) memory.assign(r.name, r.value);
    // The order of these three steps decides which value stands: the answer from the program files
    // replaces a QOR among the settings, and a QOR among the counters replaces that answer in
    // turn.
    memory.assign("QOR", core::Value::boolean(files.exists("QOR.EXE") || files.exists("QOR254.EXE")));
    for (const data::MemoryRecord& r : counters) memory.assign(r.name, r.value);

    std::vector<ShopTable> tables;
    std::vector<std::string> seen;  // host paths of the tables taken
    for (const run::CatalogueRow& row : run::catalogue()) {
        // A row that empties nothing, builds no index and copies no structure only opens its table
        // again. It goes to reopenings, when the caller asked for them, and adds nothing to the
        // tables.
        const bool reopening = !row.emptied && row.builds.empty() && !row.structure_copy;
        if (reopening) {
            if (reopenings) {
                ShopReopening& r = reopenings->emplace_back();
                r.formed = data::form_file_name(run::substitute(memory, row.table), ".DBF");
                r.set_index_line = run::lines_of(row).set_index;
                for (const char* index : row.opened_indexes)
                    r.indexes.push_back(data::form_file_name(run::substitute(memory, index), ".NDX"));
            }
            continue;
        }
        ShopTable t;
        if (row.guard == run::Guard::NotesTableExists) {
            const platform::Presence notes = files.presence(run::notes_table_file);
            if (!notes.regular()) {
                t.included = false;
                t.instead = platform::unusable_entry(notes);
                t.why_not = t.instead.empty() ? std::string(run::notes_table_file) + " is not there" : t.instead;
            }
        }
        if (row.guard == run::Guard::LedgerVariant) {
            // The value is taken from memory, after the counters were laid over it. Missing, not
            // logical and false all keep the table out.
            const core::Value* qor = memory.find("QOR");
            if (!qor || !qor->is(core::Kind::Logical) || !qor->logical) {
                t.included = false;
                t.why_not = "neither QOR.EXE nor QOR254.EXE is there" + taken_as_not_there(files, {"QOR.EXE", "QOR254.EXE"});
            }
        }
        // The scratch variables must be set before any name of this row is formed, since
        // substitution reads them from memory. They stay set for the rows that follow.
        for (const run::ScratchName& s : row.scratch) memory.assign(s.variable, core::Value::character(s.value));
        t.formed = data::form_file_name(run::substitute(memory, row.table), ".DBF");
        t.role = row.emptied ? TableRole::Emptied : TableRole::Kept;
        const run::RowLines at = run::lines_of(row);
        t.line = at.open;
        // Builds stand on consecutive lines of the run: with the first at 50, three builds get 50,
        // 51 and 52.
        int line = at.first_build;
        for (const run::IndexBuild& b : row.builds)
            t.indexes.push_back({data::form_file_name(run::substitute(memory, b.file), ".NDX"), b.key_expression, line++});
        const std::string host = same_file_key(files, t.formed);
        // The first row to name a file gives its entry, role and index files; a later row that
        // leads to the same place adds no second table.
        if (std::find(seen.begin(), seen.end(), host) == seen.end()) {
            seen.push_back(host);
            tables.push_back(t);
        }
        // The copy follows its source's row in the order of the run. It has no index files here,
        // and it is included just when its source is.
        if (row.structure_copy) {
            ShopTable copy;
            copy.formed = data::form_file_name(run::substitute(memory, row.structure_copy), ".DBF");
            copy.role = TableRole::Replaced;
            copy.fields_from = t.formed;
            copy.line = at.structure_copy;
            copy.included = t.included;
            tables.push_back(copy);
        }
    }
    return tables;
}

}  // namespace check
