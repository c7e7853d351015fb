// The report of a check or a plan, as text or JSON.
#include "check/report.h"

#include <set>
#include <string>
#include <vector>

#include "check/json_report.h"
#include "platform/ascii.h"
#include "platform/shown_escaped.h"

namespace check {

namespace {

// The width that wrapped and the summary line of report_plan keep to; the lines per file are not
// cut or wrapped to it.
constexpr std::size_t columns = 80;
constexpr const char* prefix = "divuvod-check: ";

// A name of 12 characters such as "SALENOTE.NDX" gets two blanks here. A name of 14 or more comes
// back as it is, and the two blanks the callers add still part it from the text.
std::string padded(const std::string& name) { return name.size() < 14 ? name + std::string(14 - name.size(), ' ') : name; }

// A file's line: its name in a column, then what is said of it; both may hold any byte a station
// user planted, and are shown escaped.
std::string file_line(const std::string& name, const std::string& text) {
    return padded(platform::shown_escaped(name)) + "  " + platform::shown_escaped(text);
}

std::string counted(std::uint64_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// What a checked file's line counts, then its notes.
std::string details(const FileFindings& f) {
    std::vector<std::string> parts;
    const Counts& c = f.counts;
    // Each count is tested for being set, not for being above zero, so an empty table still says
    // "0 records".
    if (c.records) parts.push_back(counted(*c.records, "record", "records"));
    if (c.blocks) parts.push_back(counted(*c.blocks, "block", "blocks"));
    // Keys are told only together with the pages, in one part, so a comma joins them while
    // semicolons separate the parts: " (12 pages, 340 keys; not matched against its table)".
    if (c.pages) parts.push_back(counted(*c.pages, "page", "pages") + (c.keys ? ", " + counted(*c.keys, "key", "keys") : ""));
    if (c.variables) parts.push_back(counted(*c.variables, "variable", "variables"));
    for (const Finding& n : f.notes) parts.push_back(n.text);
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : "; ") + p;
    return text.empty() ? "" : " (" + text + ")";
}

std::string line_of(const FileFindings& f) {
    // A rebuilt file is told by what the repair did.
    if (f.state == FileState::Repaired) return file_line(f.name, f.repair);
    std::string text;
    switch (f.state) {
        case FileState::Damaged: {
            // Damage in capitals, so that it stands out in a long report.
            text = "DAMAGED";
            if (f.used_elsewhere != FileState::Sound) text += std::string(" (") + state_words(f.used_elsewhere) + ")";
            for (std::size_t i = 0; i < f.problems.size() && i < 3; ++i) text += (i ? "; " : ": ") + f.problems[i].text;
            const std::size_t more = f.problems.size() + f.more_problems - std::min<std::size_t>(3, f.problems.size());
            if (more) text += " (and " + std::to_string(more) + " more)";
            break;
        }
        case FileState::Sound: text = "ok" + details(f); break;
        case FileState::Held:
        case FileState::OpenElsewhere:
            text = state_words(f.state);
            text += f.checked ? ": checked, ok" + details(f) : "; " + f.why;
            break;
        case FileState::NotChecked: text = f.why + "; not checked"; break;
        default:
            text = state_words(f.state);
            if (!f.why.empty()) text += " (" + f.why + ")";
    }
    if (!f.repair.empty()) text += "; " + f.repair;
    return file_line(f.name, text);
}

// Words joined by blanks on lines of at most 80 columns, the first with the program's name, the
// others indented under it.
std::string wrapped(const std::vector<std::string>& words) {
    // As long as the prefix, so that a line of just this size is known to hold no word yet,
    // whether it is the first line or a later one.
    const std::string indent(std::string(prefix).size(), ' ');
    std::string all, line = prefix;
    for (const std::string& word : words) {
        const bool first = line.size() == indent.size();
        // The 1 is the blank before the word: a line of 70 takes a word of 9 (80 columns) but not
        // one of 10. The first word of a line is placed whatever its length, so a very long one
        // runs over instead of leaving an empty line before it.
        if (!first && line.size() + 1 + word.size() > columns) {
            all += line + "\n";
            line = indent;
        }
        line += (line.size() == indent.size() ? "" : " ") + word;
    }
    return all + line + "\n";
}

// A line of the shop as a whole, wrapped as the summary is. It may quote what a station wrote (the
// holder named in the shop's lock), so its control bytes are shown escaped.
std::string shop_line(const std::string& text) {
    const std::string line = platform::shown_escaped(text);
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at <= line.size()) {
        std::size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return wrapped(words);
}

// "nothing repaired: the shop is not free"; by the repair's plan, "nothing would be repaired: ...".
std::string repair_declined(const RepairTally& repair) {
    return std::string(repair.planned ? "nothing would be repaired: " : "nothing repaired: ") + repair.refused;
}

// A held or open file that could be checked all the same does not count as unchecked.
bool unchecked(const FileFindings& f) {
    return f.state == FileState::NotChecked ||
           ((f.state == FileState::Held || f.state == FileState::OpenElsewhere) && !f.checked);
}

}  // namespace

int check_exit_code(const ShopFindings& shop) {
    // A run in progress or one that did not complete, or a repair refused: whatever the files
    // look like one by one.
    if (shop.run.wrong() || !shop.repair.refused.empty()) return exit_wrong;
    bool wrong = false, unchecked_file = false;
    for (const FileFindings& f : shop.files) {
        wrong |= f.state == FileState::Damaged || f.state == FileState::Missing;
        unchecked_file |= unchecked(f);
    }
    const RepairTally& repair = shop.repair;
    if (repair.made || repair.planned) {
        // After a repair, what it could not check or rebuild is damage left; by its plan, a file
        // that it would rebuild is not.
        if (!shop.could_not_run.empty()) return exit_could_not_run;
        const StateCounts counts = count_states(shop.files);
        const std::size_t wrong_files = counts.of(FileState::Damaged) + counts.of(FileState::Missing);
        const bool left = unchecked_file || (repair.planned ? wrong_files > repair.rebuilt : wrong);
        return left ? exit_wrong : exit_sound;
    }
    // A check that could not be made is that first, whatever the files listed before it show
    // (S-DEFINE.DAT a link that leads outside: damage, and nothing more can be checked).
    if (!shop.could_not_run.empty()) return exit_could_not_run;
    if (wrong) return exit_wrong;
    return unchecked_file ? exit_could_not_run : exit_sound;
}

int report_check(const ShopFindings& shop, bool json, std::ostream& out) {
    const int exit_code = check_exit_code(shop);
    if (json) {
        write_check_json(shop, exit_code, out);
        return exit_code;
    }
    if (!shop.run.in_progress.empty()) {
        out << shop_line(shop.run.in_progress + "; its files are not checked while it works");
        if (!shop.repair.refused.empty()) out << shop_line(repair_declined(shop.repair));
        return exit_code;
    }
    for (const FileFindings& f : shop.files) out << line_of(f) << "\n";
    if (!shop.could_not_run.empty()) {
        out << prefix << "could not check: " << platform::shown_escaped(shop.could_not_run) << "\n";
        return exit_code;
    }
    for (const std::string& line : shop.run.lines()) out << shop_line(line);
    if (!shop.repair.refused.empty()) out << shop_line(repair_declined(shop.repair));
    const StateCounts counts = count_states(shop.files);
    const std::size_t elsewhere = counts.of(FileState::Held) + counts.of(FileState::OpenElsewhere);
    std::vector<std::string> counted_states = {std::to_string(counts.of(FileState::Sound)) + " ok",
                                               std::to_string(counts.of(FileState::Damaged)) + " damaged",
                                               std::to_string(counts.of(FileState::Missing)) + " missing"};
    // The states that most shops never see are counted only when a file is in them.
    const std::pair<std::size_t, const char*> rarer[] = {{counts.of(FileState::NotUsed), " not used"},
                                                         {elsewhere, " held or open elsewhere"},
                                                         {counts.of(FileState::NotChecked), " not checked"},
                                                         {counts.of(FileState::Repaired), " repaired"}};
    std::size_t listed = counts.of(FileState::Sound) + counts.of(FileState::Damaged) + counts.of(FileState::Missing);
    for (const auto& [n, words] : rarer)
        if (n) {
            counted_states.push_back(std::to_string(n) + words);
            listed += n;
        }
    // A state added to the table later is counted too, so that the counts always add up.
    if (listed < counts.files) counted_states.push_back(std::to_string(counts.files - listed) + " other");
    std::vector<std::string> pieces = {std::to_string(counts.files) + " files:"};
    for (std::size_t i = 0; i < counted_states.size(); ++i)
        pieces.push_back(counted_states[i] + (i + 1 < counted_states.size() ? "," : ";"));
    const RepairTally& repair = shop.repair;
    if (repair.planned && repair.refused.empty()) {
        pieces.push_back("a repair would rebuild " + std::to_string(repair.rebuilt) + " index files");
        pieces.push_back("and leave " + std::to_string(repair.left) + " as they are;");
        pieces.push_back(exit_code == exit_sound ? "all sound after it" : "damage would remain");
    } else if (repair.made) {
        pieces.push_back(exit_code == exit_sound ? "all sound" : "damage remains");
    } else {
        pieces.push_back(exit_code == exit_sound  ? "all sound"
                         : exit_code == exit_wrong ? "something is wrong"
                                                   : "not all checked");
    }
    out << wrapped(pieces);
    return exit_code;
}

PlanTotals plan_totals(const RunPlan& plan) {
    PlanTotals t;
    std::set<std::string> built;  // an index file built twice (two settings naming one file) is one file
    for (const PlannedFile& f : plan.files) {
        if (f.stops_run && !t.stop) t.stop = &f;
        // A replaced table loses its records as an emptied one does: both count as erased.
        if (f.kind == FileKind::Table && f.passed_over_why.empty() && (f.action == "emptied" || f.action == "replaced")) {
            ++(f.action == "emptied" ? t.tables_emptied : t.tables_replaced);
            if (f.records > 0) t.records_erased += f.records;
        }
        // An index file whose build stops the run is left empty, not built.
        if (f.kind == FileKind::Index && !f.stops_run &&
            (f.action == "rebuilt" || f.action == "replaced" || f.action == "created") &&
            built.insert(platform::ascii_upper(f.name)).second)
            ++t.index_files_built;
        if (!f.passed_over_why.empty()) ++t.tables_passed_over;
    }
    return t;
}

int report_plan(const RunPlan& plan, bool json, std::ostream& out) {
    const PlanTotals t = plan_totals(plan);
    const PlannedFile* stop = t.stop;
    const std::size_t passed = t.tables_passed_over;
    // The run must come to its end and leave no table it is meant to empty as it was.
    const int exit_code = plan.run.wrong()               ? exit_wrong
                          : !plan.could_not_run.empty() ? exit_could_not_run
                          : stop || passed              ? exit_wrong
                                                        : exit_sound;
    if (json) {
        write_plan_json(plan, exit_code, out);
        return exit_code;
    }
    const auto count = [](std::size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    // The head says how the run ends; the counts follow while the line stays within 80 columns.
    const std::string stop_name = stop ? " (" + platform::shown_escaped(stop->name) + ")" : "";
    std::string summary = stop     ? (stop->line == 0 ? "a run is refused at its start" + stop_name
                                                      : "a run stops at line " + std::to_string(stop->line) + stop_name)
                          : passed ? "a run passes over " + count(passed, "table", "tables")
                                   : std::string("a run completes");
    std::vector<std::string> counts = {count(static_cast<std::size_t>(t.records_erased), "record erased", "records erased"),
                                       count(t.tables_emptied, "table emptied", "tables emptied")};
    if (t.tables_replaced) counts.push_back(count(t.tables_replaced, "replaced", "replaced"));
    if (stop && passed) counts.push_back(count(passed, "passed over", "passed over"));
    counts.push_back(count(t.index_files_built, "index file built", "index files built"));
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const std::string more = (i ? ", " : ": ") + counts[i];
        if (std::string(prefix).size() + summary.size() + more.size() > columns) break;
        summary += more;
    }
    if (!plan.run.in_progress.empty()) {
        out << shop_line("no plan: " + plan.run.in_progress);
        return exit_code;
    }
    if (!plan.could_not_run.empty()) {
        out << "divuvod-check: no plan: " << platform::shown_escaped(plan.could_not_run) << "\n";
        return exit_code;
    }
    for (const PlannedFile& f : plan.files) out << file_line(f.name, f.detail) << "\n";
    for (const std::string& line : plan.run.lines()) out << shop_line(line);
    out << "divuvod-check: " << summary << "\n";
    return exit_code;
}

}  // namespace check
