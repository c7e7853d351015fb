// The report of a run and its audit record.
#include "run/run_report.h"

#include <cmath>
#include <csignal>
#include <cstdio>

#include "platform/shown_escaped.h"
#include "platform/system_log.h"

namespace run {

namespace {

// Turns a finished run record into text in two forms and sends both out. The report for the
// operator is a list of wrapped lines; the audit record is one line for the log. Both are built
// from the same const record, with small helpers choosing the wording from the way the run ended.
// Building the texts has no side effects; printing, flushing and logging are left to the last
// function, which takes the two forms in that order.
constexpr std::size_t columns = 80;

// The singular is used for exactly 1, so zero reads "0 tables".
std::string counted(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Where a word longer than a line is cut, at most `room` bytes in: never inside an escape \xNN or
// a UTF-8 character, so that each line shows whole what it shows.
std::size_t cut_within(const std::string& word, std::size_t room) {
    std::size_t cut = room;
    while (cut > 1 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) --cut;
    for (std::size_t back = 1; back <= 3 && back < cut; ++back)
        if (word.compare(cut - back, 2, "\\x") == 0) return cut - back;
    return cut;
}

// The text cut into lines of at most 80 columns at blanks; lines after the first are indented.
// Every name and message of the report comes through here, shown escaped before it is measured.
void add_wrapped(std::vector<std::string>& lines, const std::string& raw, std::size_t indent = 0,
                 std::size_t continued = 4) {
    const std::string text = platform::shown_escaped(raw);
    std::string line(indent, ' ');
    bool empty = true;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        at = end + 1;
        if (!empty && line.size() + 1 + word.size() > columns) {
            lines.push_back(line);
            line.assign(continued, ' ');
            empty = true;
        }
        while (line.size() + word.size() > columns) {  // a word longer than a line is cut
            const std::size_t cut = cut_within(word, columns - line.size());
            lines.push_back(line + word.substr(0, cut));
            word.erase(0, cut);
            line.assign(continued, ' ');
        }
        line += (empty ? "" : " ") + word;
        empty = false;
    }
    lines.push_back(line);
}

std::string where(const core::RunRecord& r) {
    std::string at = "line " + std::to_string(r.line);
    if (r.procedure != "DIVUVOD") at += " of " + r.procedure;
    return at;
}

// A colon at the end announces the message that the report puts on the following lines, so the
// wording here and the message test in report_lines must be changed together.
std::string ending_line(const core::RunRecord& r) {
    switch (r.ending) {
        case core::Ending::Completed: return "the run completed";
        case core::Ending::RefusedConfirmation: return "refused at the confirmation; nothing changed";
        case core::Ending::RefusedToBegin: return "refused with Q at the prompt to begin; nothing changed";
        case core::Ending::OpenErrorAnsweredNo:
        case core::Ending::ErrorMessage: return "stopped at " + where(r) + " with the message:";
        case core::Ending::FatalError: return "ended by a fatal error at " + where(r) + ":";
        case core::Ending::InterruptPrompt: return "ended from the interrupt prompt at " + where(r);
        case core::Ending::EndSignal: return "ended by a signal at " + where(r);
        // Leaves the switch for the failure text below, which also serves a value outside the
        // enumeration.
        case core::Ending::Unfinished: break;
    }
    return "ended by a failure of the program itself";
}

bool refused(const core::RunRecord& r) {
    return r.ending == core::Ending::RefusedConfirmation || r.ending == core::Ending::RefusedToBegin;
}

// The record of a started run stands after this run: its own, or an earlier one it did not finish.
bool left_unfinished(const core::RunRecord& r) {
    return r.changes_started || (r.ending != core::Ending::Completed && !r.interrupted_run.empty());
}

// The number is kept as a double; rounding to an integer first gives "1001" where to_string on the
// double would give "1001.000000".
std::string invoice_number(double n) { return std::to_string(std::llround(n)); }

// Coarser than the report's wording: both refusals share one word, and so do the two endings that
// stop with a message.
const char* outcome_word(core::Ending e) {
    switch (e) {
        case core::Ending::Completed: return "completed";
        case core::Ending::RefusedConfirmation:
        case core::Ending::RefusedToBegin: return "refused";
        case core::Ending::OpenErrorAnsweredNo:
        case core::Ending::ErrorMessage: return "stopped";
        case core::Ending::FatalError: return "fatal-error";
        case core::Ending::InterruptPrompt: return "interrupted";
        case core::Ending::EndSignal: return "signal";
        case core::Ending::Unfinished: break;
    }
    return "failed";
}

// A value of the audit record in quotes; a quote inside it is shown escaped like a control byte.
std::string quoted(const std::string& text) { return "\"" + platform::shown_escaped(text, "\"") + "\""; }

// What the run changed, table by table, and the counters file.
void add_changes(std::vector<std::string>& lines, const core::RunRecord& r) {
    if (!r.changed_anything() && r.passed_over.empty()) {
        lines.push_back("Nothing was changed.");
        return;
    }
    if (!r.emptied.empty()) {
        lines.push_back("Emptied " + counted(static_cast<std::int64_t>(r.emptied.size()), "table", "tables") + ", " +
                        counted(r.records_erased(), "record", "records") + " erased:");
        std::string list;
        for (const core::RunRecord::CountedTable& t : r.emptied)
            list += (list.empty() ? "" : ", ") + t.name + " " + std::to_string(t.records);
        add_wrapped(lines, list, 2, 2);
    }
    for (const std::string& t : r.replaced) add_wrapped(lines, "Replaced by an empty table: " + t);
    if (!r.passed_over.empty()) {
        lines.push_back("Passed over " + counted(static_cast<std::int64_t>(r.passed_over.size()), "table", "tables") + ":");
        for (const core::RunRecord::PassedOver& p : r.passed_over) add_wrapped(lines, p.name + ": " + p.why, 2);
    }
    lines.push_back("Built " + counted(static_cast<std::int64_t>(r.indexes_built.size()), "index file", "index files") +
                    ".");
    lines.push_back(r.counters_rewritten ? "CP.DAT rewritten: the first invoice number is " +
                                               invoice_number(r.first_invoice) + "."
                                         : "CP.DAT kept as it was.");
}

}  // namespace

std::vector<std::string> report_lines(const core::RunRecord& r) {
    std::vector<std::string> lines;
    add_wrapped(lines, "divuvod: " + ending_line(r));
    if (!r.message.empty() && r.ending != core::Ending::InterruptPrompt) add_wrapped(lines, r.message, 2, 2);
    for (const core::RunRecord::PassedOver& p : r.names_refused) add_wrapped(lines, "Open refused: " + p.name + ": " + p.why, 0, 2);
    for (const std::string& file : r.written_elsewhere)
        add_wrapped(lines, "Another program may have written to " + file + " while the run held it.");
    if (r.ending == core::Ending::Completed && !r.interrupted_run.empty())
        add_wrapped(lines, "It completed an interrupted run, " + r.interrupted_run_started + ".");
    if (!refused(r)) add_changes(lines, r);
    if (left_unfinished(r)) add_wrapped(lines, "The shop holds an unfinished run: run divuvod again to finish it.");
    return lines;
}

std::string audit_record(const core::RunRecord& r, const std::string& shop, const std::string& user) {
    std::string out = "shop=" + quoted(shop) + " user=" + quoted(user) + " outcome=" + outcome_word(r.ending);
    if (!refused(r) && r.ending != core::Ending::Completed && r.ending != core::Ending::Unfinished)
        out += " procedure=" + quoted(r.procedure) + " line=" + std::to_string(r.line);
    if (!r.message.empty()) out += " message=" + quoted(r.message);
    for (const core::RunRecord::PassedOver& p : r.names_refused) out += " refused=" + quoted(p.name + ": " + p.why);
    out += " tables_emptied=" + std::to_string(r.emptied.size()) + " records_erased=" +
           std::to_string(r.records_erased()) + " tables_replaced=" + std::to_string(r.replaced.size()) +
           " tables_passed_over=" + std::to_string(r.passed_over.size()) +
           " index_files_built=" + std::to_string(r.indexes_built.size()) +
           " counters=" + (r.counters_rewritten ? "rewritten first_invoice=" + invoice_number(r.first_invoice) : "kept");
    if (!r.interrupted_run.empty()) out += " interrupted_run=" + quoted(r.interrupted_run);
    if (left_unfinished(r)) out += " unfinished=yes";
    if (!r.written_elsewhere.empty()) {
        std::string names;
        for (const std::string& file : r.written_elsewhere) names += (names.empty() ? "" : ",") + file;
        out += " written_elsewhere=" + quoted(names);
    }
    return out;
}

// Ignoring the signal applies to the whole process and is not undone, so this belongs at the very
// end of a run. The results of printing are not checked, and the log is written even when the
// output is lost.
void report_run(const core::RunRecord& record) {
    // The run has ended: a reader of standard output that has gone away loses the report, and
    // must not turn the program's own ending (and its exit code) into a death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    for (const std::string& line : report_lines(record)) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    platform::write_system_log(audit_record(record, platform::working_directory(), platform::user_name()));
}

}  // namespace run
