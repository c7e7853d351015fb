// The report of a check or a plan, as text or JSON.
#include "check/report.h"

#include <cstdio>
#include <string>
#include <vector>

namespace check {

namespace {

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", c);  // file bytes as code page positions
            out += esc;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string padded(const std::string& name) { return name.size() < 14 ? name + std::string(14 - name.size(), ' ') : name; }

std::string line_of(const FileFindings& f) {
    // A rebuilt file is told by what the repair did.
    if (f.state == FileState::Repaired) return padded(f.name) + "  " + f.repair;
    // The state as the JSON names it; damage in capitals, so that it stands out in a long report.
    std::string text = f.state == FileState::Damaged ? "DAMAGED" : state_name(f.state);
    if (f.state == FileState::Damaged) {
        for (std::size_t i = 0; i < f.problems.size() && i < 3; ++i) text += (i ? "; " : ": ") + f.problems[i];
        const std::size_t more = f.problems.size() + f.more_problems - std::min<std::size_t>(3, f.problems.size());
        if (more) text += " (and " + std::to_string(more) + " more)";
    } else if (!f.note.empty()) {
        text += " (" + f.note + ")";
    }
    if (!f.repair.empty()) text += "; " + f.repair;
    return padded(f.name) + "  " + text;
}

}  // namespace

int report_check(const ShopFindings& shop, bool json, std::ostream& out) {
    std::size_t count[6] = {};
    for (const FileFindings& f : shop.files) ++count[static_cast<int>(f.state)];
    const std::size_t sound = count[static_cast<int>(FileState::Sound)] + count[static_cast<int>(FileState::NotUsed)];
    const std::size_t repaired = count[static_cast<int>(FileState::Repaired)];
    const std::size_t damaged = count[static_cast<int>(FileState::Damaged)];
    const std::size_t missing = count[static_cast<int>(FileState::Missing)];
    const std::size_t held = count[static_cast<int>(FileState::Held)];
    const RepairTally& repair = shop.repair;
    const bool repairing = repair.made || repair.planned;
    // After a repair (or by its plan), what could not be checked or rebuilt is damage left, and a
    // file that the plan would rebuild counts as rebuilt.
    const bool damage_left = repair.planned ? held || damaged + missing > repair.rebuilt
                                            : damaged || missing || (repairing && held);
    const int exit_code = !shop.could_not_run.empty() ? exit_could_not_run
                          : damage_left                ? exit_wrong
                          : held                       ? exit_could_not_run
                                                       : exit_sound;
    if (json) {
        out << "{\"mode\":\"check\",\"exit\":" << exit_code;
        if (!shop.could_not_run.empty()) out << ",\"error\":" << json_string(shop.could_not_run);
        out << ",\"files\":[";
        for (std::size_t i = 0; i < shop.files.size(); ++i) {
            const FileFindings& f = shop.files[i];
            out << (i ? "," : "") << "{\"file\":" << json_string(f.name) << ",\"kind\":\"" << kind_name(f.kind)
                << "\",\"state\":\"" << state_name(f.state) << "\",\"note\":" << json_string(f.note);
            if (repairing) out << ",\"repair\":" << json_string(f.repair);
            out << ",\"problems\":[";
            for (std::size_t j = 0; j < f.problems.size(); ++j) out << (j ? "," : "") << json_string(f.problems[j]);
            out << "],\"more_problems\":" << f.more_problems << "}";
        }
        out << "],\"summary\":{\"files\":" << shop.files.size() << ",\"sound\":" << sound << ",\"damaged\":" << damaged
            << ",\"missing\":" << missing << ",\"held\":" << held;
        if (repairing)
            out << ",\"repaired\":" << repaired << ",\"rebuilt\":" << repair.rebuilt << ",\"left\":" << repair.left
                << ",\"planned\":" << (repair.planned ? "true" : "false");
        out << "}}\n";
        return exit_code;
    }
    if (!shop.could_not_run.empty()) {
        out << "divuvod-check: could not check: " << shop.could_not_run << "\n";
        return exit_code;
    }
    for (const FileFindings& f : shop.files) out << line_of(f) << "\n";
    out << "divuvod-check: " << shop.files.size() << " files: " << sound << " ok, ";
    if (repair.made) out << repaired << " repaired, ";
    out << damaged << " damaged, " << missing << " missing, " << held << " held by another program; ";
    if (repair.planned)
        out << "a repair would rebuild " << repair.rebuilt << " index files and leave " << repair.left << " as they are; "
            << (exit_code == exit_sound ? "all sound after it" : "damage would remain");
    else if (repair.made)
        out << (exit_code == exit_sound ? "all sound" : "damage remains");
    else
        out << (exit_code == exit_sound ? "all sound" : exit_code == exit_wrong ? "something is wrong" : "not all checked");
    out << "\n";
    return exit_code;
}

int report_plan(const RunPlan& plan, bool json, std::ostream& out) {
    const PlannedFile* stop = nullptr;
    std::int64_t erased = 0;
    std::size_t emptied = 0, replaced = 0, indexes = 0, passed = 0;
    for (const PlannedFile& f : plan.files) {
        if (f.stops_run && !stop) stop = &f;
        // A replaced table loses its records as an emptied one does: both count as erased.
        if (f.kind == FileKind::Table && f.passed_over_why.empty() && (f.action == "emptied" || f.action == "replaced")) {
            ++(f.action == "emptied" ? emptied : replaced);
            if (f.records > 0) erased += f.records;
        }
        if (f.kind == FileKind::Index && (f.action == "rebuilt" || f.action == "replaced" || f.action == "created"))
            ++indexes;
        if (!f.passed_over_why.empty()) ++passed;
    }
    // The run must come to its end and leave no table it is meant to empty as it was.
    const int exit_code = !plan.could_not_run.empty() ? exit_could_not_run : stop || passed ? exit_wrong : exit_sound;
    const auto count = [](std::size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    // The head says how the run ends; the counts follow while the line stays within 80 columns.
    std::string summary = stop     ? "a run stops at line " + std::to_string(stop->line) + " (" + stop->name + ")"
                          : passed ? "a run passes over " + count(passed, "table", "tables")
                                   : std::string("a run completes");
    std::vector<std::string> counts = {count(static_cast<std::size_t>(erased), "record erased", "records erased"),
                                       count(emptied, "table emptied", "tables emptied")};
    if (replaced) counts.push_back(count(replaced, "replaced", "replaced"));
    if (stop && passed) counts.push_back(count(passed, "passed over", "passed over"));
    counts.push_back(count(indexes, "index file built", "index files built"));
    const std::string prefix = "divuvod-check: ";
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const std::string more = (i ? ", " : ": ") + counts[i];
        if (prefix.size() + summary.size() + more.size() > 80) break;
        summary += more;
    }
    if (json) {
        out << "{\"mode\":\"plan\",\"exit\":" << exit_code;
        if (!plan.could_not_run.empty()) out << ",\"error\":" << json_string(plan.could_not_run);
        out << ",\"files\":[";
        for (std::size_t i = 0; i < plan.files.size(); ++i) {
            const PlannedFile& f = plan.files[i];
            out << (i ? "," : "") << "{\"file\":" << json_string(f.name) << ",\"kind\":\"" << kind_name(f.kind)
                << "\",\"action\":" << json_string(f.action) << ",\"records\":" << f.records
                << ",\"detail\":" << json_string(f.detail) << ",\"stops_run\":" << (f.stops_run ? "true" : "false") << "}";
        }
        out << "],\"summary\":" << json_string(summary) << "}\n";
        return exit_code;
    }
    if (!plan.could_not_run.empty()) {
        out << "divuvod-check: no plan: " << plan.could_not_run << "\n";
        return exit_code;
    }
    for (const PlannedFile& f : plan.files) out << padded(f.name) << "  " << f.detail << "\n";
    out << "divuvod-check: " << summary << "\n";
    return exit_code;
}

}  // namespace check
