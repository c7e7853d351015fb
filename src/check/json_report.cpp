// The JSON documents of the check and the plan.
#include "check/json_report.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace check {

namespace {

// The plan's states, in the order its summary counts them, with the action each stands for.
const std::pair<const char*, const char*> plan_states[] = {
    {"emptied", "emptied"},   {"replaced", "replaced"},       {"created", "created"},
    {"rebuilt", "rebuilt"},   {"kept", "kept"},               {"kept", "read"},
    {"passed_over", "passed over"}, {"not_reached", "not reached"}, {"missing", "missing"},
};

// Names and texts are bytes in no fixed encoding (code page 437, UTF-8, whatever a station wrote).
// Each byte outside printable ASCII becomes the code point of its own number, \u0000 to \u00ff
// (its Latin-1 reading): control bytes and C1 escaped as JSON has them, the document plain ASCII
// and valid whatever the bytes, and every string gives back its name's bytes exactly.
std::string json_string(const std::string& s) {
    // Builds the quoted string byte by byte, so the length in bytes decides the loop and a zero
    // byte inside the text is escaped like any other control byte. An empty text gives "" with its
    // quotes.
    std::string out = "\"";
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7F) {
            // An escape is six characters, a backslash, u and four hex digits, plus the ending
            // zero, so eight bytes hold it for every value of c.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// An empty text and an absent one look the same in the document: both are a bare null without
// quotes.
std::string json_text_or_null(const std::string& s) { return s.empty() ? "null" : json_string(s); }

// A count of 0 is written as 0; null is kept for a count that was not set.
std::string json_count(const std::optional<std::uint64_t>& n) { return n ? std::to_string(*n) : "null"; }

std::string json_finding(const Finding& f) {
    std::string out = "{";
    const std::pair<const char*, const std::optional<std::uint64_t>&> places[] = {
        {"page", f.place.page}, {"entry", f.place.entry}, {"record", f.place.record}, {"offset", f.place.offset}};
    // Each place that is set brings its own comma after it. That stays valid because "text" always
    // follows: page 3 and entry 2 give {"page":3,"entry":2,"text":"..."}, and a finding without a
    // place gives just {"text":"..."}.
    for (const auto& [name, value] : places)
        if (value) out += std::string("\"") + name + "\":" + std::to_string(*value) + ",";
    return out + "\"text\":" + json_string(f.text) + "}";
}

std::string json_findings(const std::vector<Finding>& findings) {
    std::string out = "[";
    for (std::size_t i = 0; i < findings.size(); ++i) {
        if (i) out += ',';
        out += json_finding(findings[i]);
    }
    return out + "]";
}

// Opens the document's object and leaves it open. The writers that follow each begin with a comma,
// and write_check_json or write_plan_json closes the object at its end, so this has to come first.
void write_head(const char* mode, int exit_code, const std::string& error, std::ostream& out) {
    out << "{\"schema\":" << json_schema << ",\"mode\":\"" << mode << "\",\"exit\":" << exit_code
        << ",\"error\":" << json_text_or_null(error);
}

// The shop as a whole: "run":{"state":"unfinished","lines":["a run started at ..."]}.
void write_run_state(const RunState& run, std::ostream& out) {
    // The state goes out between quotes without escaping, so run.id() must stay a plain
    // identifier; the lines are free text and pass through json_string.
    out << ",\"run\":{\"state\":\"" << run.id() << "\",\"lines\":[";
    const std::vector<std::string> lines = run.lines();
    for (std::size_t i = 0; i < lines.size(); ++i) out << (i ? "," : "") << json_string(lines[i]);
    out << "]}";
}

void write_check_summary(const StateCounts& counts, std::ostream& out) {
    out << ",\"summary\":{\"files\":" << counts.files;
    for (const auto& [state, n] : counts.by_state) out << ",\"" << state_id(state) << "\":" << n;
    out << "}";
}

void write_plan_summary(const RunPlan& plan, std::ostream& out) {
    const PlanTotals totals = plan_totals(plan);
    out << ",\"stops_at\":" << (totals.stop ? json_string(totals.stop->name) : "null");
    out << ",\"summary\":{\"files\":" << plan.files.size();
    // Two entries of plan_states share the id "kept", so ids are gathered without repeats; a
    // repeated id would put the same key into the object twice.
    std::vector<std::string> ids;
    for (const auto& [id, action] : plan_states)
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    // An action that plan_states does not list still gets a count, after the fixed ones, so the
    // counts by state add up to "files".
    for (const PlannedFile& f : plan.files)
        if (std::find(ids.begin(), ids.end(), plan_state_id(f.action)) == ids.end()) ids.push_back(plan_state_id(f.action));
    for (const std::string& id : ids) {
        std::size_t n = 0;
        // Adds 1 for each file whose action maps to this id: one file "kept" and two "read" give
        // "kept":3. An id that no file has is still written, with 0.
        for (const PlannedFile& f : plan.files) n += plan_state_id(f.action) == id;
        out << ",\"" << id << "\":" << n;
    }
    out << ",\"tables_emptied\":" << totals.tables_emptied << ",\"tables_replaced\":" << totals.tables_replaced
        << ",\"records_erased\":" << totals.records_erased << ",\"index_files_built\":" << totals.index_files_built
        << ",\"tables_passed_over\":" << totals.tables_passed_over << "}";
}

}  // namespace

std::string plan_state_id(const std::string& action) {
    // Compares with the action's words, not with the id: "read" gives "kept", and "passed over"
    // gives "passed_over".
    for (const auto& [id, words] : plan_states)
        if (action == words) return id;
    std::string id = action;  // an action not in the table yet: its words joined by "_"
    for (char& c : id)
        if (c == ' ') c = '_';
    return id;
}

void write_check_json(const ShopFindings& shop, int exit_code, std::ostream& out) {
    write_head("check", exit_code, shop.could_not_run, out);
    write_run_state(shop.run, out);
    write_check_summary(count_states(shop.files), out);
    const RepairTally& repair = shop.repair;
    // Decided once for the whole document, so that the "repair" object and the "repair" entry of
    // each file appear together or not at all. A refused repair counts too, since its reason has
    // to be reported.
    const bool repairing = repair.made || repair.planned || !repair.refused.empty();
    if (repairing)
        out << ",\"repair\":{\"planned\":" << (repair.planned ? "true" : "false") << ",\"rebuilt\":" << repair.rebuilt
            << ",\"left\":" << repair.left << ",\"refused\":" << json_text_or_null(repair.refused) << "}";
    out << ",\"files\":[";
    for (std::size_t i = 0; i < shop.files.size(); ++i) {
        const FileFindings& f = shop.files[i];
        out << (i ? "," : "") << "{\"file\":" << json_string(f.name) << ",\"kind\":\"" << kind_name(f.kind)
            << "\",\"state\":\"" << state_id(f.state) << "\",\"checked\":" << (f.checked ? "true" : "false")
            << ",\"why\":" << json_text_or_null(f.why) << ",\"records\":" << json_count(f.counts.records)
            << ",\"blocks\":" << json_count(f.counts.blocks) << ",\"pages\":" << json_count(f.counts.pages)
            << ",\"keys\":" << json_count(f.counts.keys) << ",\"variables\":" << json_count(f.counts.variables)
            << ",\"problems\":" << json_findings(f.problems) << ",\"more_problems\":" << f.more_problems
            << ",\"notes\":" << json_findings(f.notes);
        // Here null means that this file has no repair text, while a missing key means that no
        // repair was asked for or planned.
        if (repairing) out << ",\"repair\":" << json_text_or_null(f.repair);
        out << "}";
    }
    out << "]}\n";
}

void write_plan_json(const RunPlan& plan, int exit_code, std::ostream& out) {
    write_head("plan", exit_code, plan.could_not_run, out);
    write_run_state(plan.run, out);
    write_plan_summary(plan, out);
    out << ",\"files\":[";
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        const PlannedFile& f = plan.files[i];
        // A negative record count and a line number of 0 or less stand for "not known" and become
        // null; a count of 0 records stays 0. The state is derived by the same plan_state_id that
        // the summary counts with, so the two agree.
        out << (i ? "," : "") << "{\"file\":" << json_string(f.name) << ",\"kind\":\"" << kind_name(f.kind)
            << "\",\"state\":" << json_string(plan_state_id(f.action))
            << ",\"records\":" << (f.records >= 0 ? std::to_string(f.records) : "null")
            << ",\"text\":" << json_string(f.detail) << ",\"why\":" << json_text_or_null(f.passed_over_why)
            << ",\"line\":" << (f.line > 0 ? std::to_string(f.line) : "null")
            << ",\"stops_run\":" << (f.stops_run ? "true" : "false")
            << ",\"message\":" << json_text_or_null(f.stop_message) << "}";
    }
    out << "]}\n";
}

void write_failure_json(bool plan, const std::string& error, int exit_code, std::ostream& out) {
    if (plan) {
        // An otherwise empty plan goes through the normal writer, so a script finds the same keys
        // on failure as on success, with "files" an empty list and the error in "error".
        RunPlan none;
    none.could_not_run = error;
    write_plan_json(none, exit_code, out);
        return;
    }
    ShopFindings none;
    none.could_not_run = error;
    write_check_json(none, exit_code, out);
}

}  // namespace check
