// The JSON documents of the check and the plan, parsed by the tests' own reader and held to the
// fields the manual page documents: for every state of a file, for a real shop before and after a
// run, for the plan, and for a wrong argument. Also the text summary: at most 80 columns a line,
// and its counts add up to the files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "check/command.h"
#include "check/json_report.h"
#include "check/report.h"
#include "check_reports.h"
#include "support/fixture_shop.h"
#include "support/headless.h"
#include "support/json_value.h"
#include "support/lock_holder.h"

namespace {

using testsupport::JsonValue;
using Type = JsonValue::Type;

// Order counts here: the summary's keys are compared with this list in sequence, and the test that
// writes every state expects the file at index i to be in state i. A new state has to go in at the
// same position in both places.
const std::vector<std::string> check_states = {"ok",   "damaged",        "missing",     "not_used",
                                               "held", "open_elsewhere", "not_checked", "repaired"};
// The order is that of the plan summary's keys, after "files". These states, and no other summary
// keys, are added up to give the number of files.
const std::vector<std::string> plan_states = {"emptied", "replaced",    "created",     "rebuilt",
                                              "kept",    "passed_over", "not_reached", "missing"};
// Both documents draw a file's kind from this set; only membership is tested, so the order is
// free.
const std::set<std::string> kinds = {"settings", "counters", "table", "memo", "index", "temporary"};

// A count is null when it was not set for the file, which is different from 0: a table with 3
// records gives records 3 and blocks null. Zero passes, a negative number or a string does not.
bool count_or_null(const JsonValue& v) { return v.is(Type::Null) || (v.is(Type::Number) && v.number >= 0); }

// Vectors are compared, so a missing key, an extra one or one in another position fails. A field
// added to the documents must be added to the lists passed here.
void expect_keys(const JsonValue& v, const std::vector<std::string>& keys, const std::string& what) {
    EXPECT_EQ(v.keys(), keys) << what;
}

// The head both documents share: schema, mode, exit, error.
void expect_head(const JsonValue& doc, const char* mode, int exit_code) {
    // A fatal failure leaves this helper alone; the caller carries on with its own checks.
    ASSERT_TRUE(doc.is(Type::Object));
    EXPECT_EQ(doc["schema"].number, 1);
    EXPECT_EQ(doc["mode"].string, mode);
    EXPECT_EQ(doc["exit"].number, exit_code);
    EXPECT_TRUE(doc["error"].is(Type::Null) || doc["error"].is(Type::String));
}

// The shop as a whole: a state of its fixed set, with the lines the report gives for it (none when
// no run is in progress or unfinished).
void expect_run_state(const JsonValue& run) {
    ASSERT_TRUE(run.is(Type::Object));
    expect_keys(run, {"state", "lines"}, "run");
    const std::set<std::string> states = {"none", "in_progress", "unfinished", "written_elsewhere"};
    EXPECT_TRUE(states.count(run["state"].string)) << run["state"].string;
    ASSERT_TRUE(run["lines"].is(Type::Array));
    // This holds both ways: state "none" with a line fails, and so does any other state without
    // one.
    EXPECT_EQ(run["lines"].array.empty(), run["state"].string == "none");
    for (const JsonValue& line : run["lines"].array) EXPECT_TRUE(line.is(Type::String) && !line.string.empty());
}

// A finding must have a non-empty text. Its place is optional and may be partial: only the parts
// that are known appear as keys, so a finding on the whole file has text alone.
void expect_findings(const JsonValue& list, const std::string& file) {
    ASSERT_TRUE(list.is(Type::Array)) << file;
    for (const JsonValue& f : list.array) {
        ASSERT_TRUE(f.is(Type::Object)) << file;
        EXPECT_TRUE(f.has("text") && f["text"].is(Type::String) && !f["text"].string.empty()) << file;
        for (const std::string& key : f.keys()) {
            if (key == "text") continue;
            // These four are the only place keys allowed, and a key that is present must hold a
            // number; an unknown part is left out, not given as null.
            EXPECT_TRUE(key == "page" || key == "entry" || key == "record" || key == "offset") << file << " " << key;
            EXPECT_TRUE(f[key].is(Type::Number) && f[key].number >= 0) << file << " " << key;
        }
    }
}

// A check document as the manual page gives it; the summary counts each state and adds up.
void expect_check_document(const JsonValue& doc, int exit_code) {
    expect_head(doc, "check", exit_code);
    expect_keys(doc, {"schema", "mode", "exit", "error", "run", "summary", "files"}, "check document");
    expect_run_state(doc["run"]);
    const JsonValue& summary = doc["summary"];
    std::vector<std::string> summary_keys = {"files"};
    summary_keys.insert(summary_keys.end(), check_states.begin(), check_states.end());
    expect_keys(summary, summary_keys, "check summary");
    double total = 0;
    for (const std::string& s : check_states) {
        ASSERT_TRUE(summary[s].is(Type::Number)) << s;
        total += summary[s].number;
        std::size_t in_state = 0;
        // Counted afresh from the files, so a summary whose numbers add up but sit under the wrong
        // states still fails. The comparison adds 1 for a match and 0 otherwise.
        for (const JsonValue& f : doc["files"].array) in_state += f["state"].string == s;
        EXPECT_EQ(summary[s].number, in_state) << s;
    }
    // A file in a state outside check_states would be in none of the counts, and the total would
    // fall short of the number of files.
    EXPECT_EQ(total, summary["files"].number);
    EXPECT_EQ(summary["files"].number, doc["files"].array.size());
    for (const JsonValue& f : doc["files"].array) {
        const std::string name = f["file"].string;
        expect_keys(f,
                    {"file", "kind", "state", "checked", "why", "records", "blocks", "pages", "keys", "variables",
                     "problems", "more_problems", "notes"},
                    name);
        EXPECT_TRUE(kinds.count(f["kind"].string)) << name;
        EXPECT_NE(std::find(check_states.begin(), check_states.end(), f["state"].string), check_states.end()) << name;
        EXPECT_TRUE(f["checked"].is(Type::Boolean)) << name;
        EXPECT_TRUE(f["why"].is(Type::Null) || f["why"].is(Type::String)) << name;
        for (const char* count : {"records", "blocks", "pages", "keys", "variables"})
            EXPECT_TRUE(count_or_null(f[count])) << name << " " << count;
        expect_findings(f["problems"], name);
        expect_findings(f["notes"], name);
        EXPECT_TRUE(f["more_problems"].is(Type::Number)) << name;
        // Damaged and having problems go together both ways. Notes do not count: a sound file may
        // have them, and a file in any other state, repaired included, must list no problems.
        EXPECT_EQ(f["state"].string == "damaged", !f["problems"].array.empty()) << name;
    }
}

// Holds a plan to its own shape: the same head and run state as a check, then where it stops, the
// summary and one entry a file. The state counts are tested by their sum and not recounted state
// by state as for a check.
void expect_plan_document(const JsonValue& doc, int exit_code) {
    expect_head(doc, "plan", exit_code);
    expect_keys(doc, {"schema", "mode", "exit", "error", "run", "stops_at", "summary", "files"}, "plan document");
    expect_run_state(doc["run"]);
    EXPECT_TRUE(doc["stops_at"].is(Type::Null) || doc["stops_at"].is(Type::String));
    const JsonValue& summary = doc["summary"];
    std::vector<std::string> summary_keys = {"files"};
    summary_keys.insert(summary_keys.end(), plan_states.begin(), plan_states.end());
    // These totals follow the states in the key order but stay out of the sum below, which must
    // equal the number of files.
    for (const char* k : {"tables_emptied", "tables_replaced", "records_erased", "index_files_built", "tables_passed_over"})
        summary_keys.push_back(k);
    expect_keys(summary, summary_keys, "plan summary");
    double total = 0;
    for (const std::string& s : plan_states) total += summary[s].number;
    EXPECT_EQ(total, summary["files"].number);
    EXPECT_EQ(summary["files"].number, doc["files"].array.size());
    for (const JsonValue& f : doc["files"].array) {
        const std::string name = f["file"].string;
        expect_keys(f, {"file", "kind", "state", "records", "text", "why", "line", "stops_run", "message"}, name);
        EXPECT_TRUE(f["why"].is(Type::Null) || f["why"].is(Type::String)) << name;
        EXPECT_TRUE(count_or_null(f["line"])) << name;
        // A file that stops the run must carry a message, and one that does not must have none.
        // That stops_run is really a boolean is tested separately at the end of the loop.
        EXPECT_EQ(f["stops_run"].boolean, f["message"].is(Type::String)) << name;
        EXPECT_TRUE(kinds.count(f["kind"].string)) << name;
        EXPECT_NE(std::find(plan_states.begin(), plan_states.end(), f["state"].string), plan_states.end())
            << name << " " << f["state"].string;
        EXPECT_TRUE(count_or_null(f["records"])) << name;
        EXPECT_TRUE(f["stops_run"].is(Type::Boolean)) << name;
    }
}

// The exit code is -1 when the command did not exit normally, which matches no code the tests
// expect. The output is standard output only.
struct Ran {
    int exit_code;
    std::string output;
};

// Runs the real program through the shell, with its output sent to a file in a temporary directory
// of its own, so that nothing is added to the shop under test. The arguments are pasted in
// unquoted: the shell splits them at spaces, and a path must hold no character special to it.
Ran run(const std::string& arguments) {
    testsupport::TempDir out;
    // The result is a wait status, not the exit code, so it has to be taken apart with WIFEXITED
    // and WEXITSTATUS.
    const int status = std::system((std::string(DIVUVOD_CHECK) + " " + arguments + " >" + out.file("out") + " 2>/dev/null").c_str());
    const std::vector<std::uint8_t> bytes = out.read("out");
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(bytes.begin(), bytes.end())};
}

// A document that does not parse becomes a test failure showing the whole text, instead of an
// exception that would end the test; the caller goes on with a default value.
JsonValue parsed(const std::string& text) {
    try {
        return testsupport::parse_json(text);
    } catch (const testsupport::JsonError& e) {
        ADD_FAILURE() << e.what() << "\n" << text;
        return {};
    }
}

// Every state, with problems and notes at every kind of place, through the writer.
TEST(CheckJson, EveryStateIsAnIdentifierWithItsFields) {
    check::ShopFindings shop;
    // Listed in the order of check_states, so that index 1 below is the damaged file and index 6
    // the one not checked.
    const std::pair<check::FileState, check::FileKind> states[] = {
        {check::FileState::Sound, check::FileKind::Table},        {check::FileState::Damaged, check::FileKind::Index},
        {check::FileState::Missing, check::FileKind::Memo},       {check::FileState::NotUsed, check::FileKind::Temporary},
        {check::FileState::Held, check::FileKind::Table},         {check::FileState::OpenElsewhere, check::FileKind::Index},
        {check::FileState::NotChecked, check::FileKind::Counters}, {check::FileState::Repaired, check::FileKind::Index}};
    for (const auto& [state, kind] : states) {
        // The size is read before the file is added, so the names run from FILE0.X to FILE7.X.
        check::FileFindings& f = shop.files.emplace_back("FILE" + std::to_string(shop.files.size()) + ".X", kind);
        f.state = state;
        f.counts.records = 3;
    }
    shop.files[0].note(check::Place{.offset = 291}, "4 bytes after the end mark, kept");
    // The three problems cover a place with two parts, a place with one, and none at all.
    shop.files[1].problem(check::Place{.page = 3, .entry = 1}, "page 3 entry 1: record number 7 in a branch page");
    shop.files[1].problem(check::Place{.record = 4}, "record 4 missing from the index");
    // The quote, the backslash and the control byte 1 must all be escaped in JSON. The comparison
    // below is made after parsing, so the text has to come back unchanged.
    shop.files[1].problem("not a regular file: a FIFO \"\\\x01");
    shop.files[6].why = "cannot be read: permission denied";
    std::ostringstream out;
    // One damaged file among the eight is enough for exit code 1.
    const int code = check::report_check(shop, true, out);
    EXPECT_EQ(code, 1);
    const JsonValue doc = parsed(out.str());
    expect_check_document(doc, 1);
    const JsonValue& files = doc["files"];
    for (std::size_t i = 0; i < check_states.size(); ++i) EXPECT_EQ(files.array[i]["state"].string, check_states[i]);
    EXPECT_EQ(files.array[0]["notes"].array[0]["offset"].number, 291);
    EXPECT_EQ(files.array[1]["problems"].array[0]["page"].number, 3);
    EXPECT_EQ(files.array[1]["problems"].array[0]["entry"].number, 1);
    EXPECT_EQ(files.array[1]["problems"].array[1]["record"].number, 4);
    EXPECT_EQ(files.array[1]["problems"].array[2]["text"].string, "not a regular file: a FIFO \"\\\x01");
    EXPECT_EQ(files.array[6]["why"].string, "cannot be read: permission denied");
    // Only records was set on these files, so blocks must come out as null and not as 0.
    EXPECT_TRUE(files.array[0]["blocks"].is(Type::Null));
    EXPECT_EQ(files.array[0]["records"].number, 3);
}

// Takes one shop through three stages: check and plan before a run, a run while two tables are
// locked, then check and plan again. Each document must also carry the exit code the process
// returned.
TEST(CheckJson, ASampleShopBeforeAndAfterARunAndItsPlan) {
    testsupport::Headless h;
    ASSERT_EQ(std::system((std::string(DIVUVOD_SAMPLESHOP) + " " + h.dir.path() + " --notes 300 >/dev/null").c_str()), 0);
    Ran ran = run("--json " + h.dir.path());
    EXPECT_EQ(ran.exit_code, 1);
    expect_check_document(parsed(ran.output), 1);
    ran = run("--plan --json " + h.dir.path());
    // The same untouched shop fails the check with 1 but can be planned with 0: the plan's code
    // tells whether the run could go through, not whether the files are sound now.
    EXPECT_EQ(ran.exit_code, 0);
    JsonValue plan = parsed(ran.output);
    expect_plan_document(plan, 0);
    // This number and the next belong to the sample shop as generated; a change to its tables or
    // records changes them.
    EXPECT_EQ(plan["summary"]["records_erased"].number, 37);
    EXPECT_EQ(plan["summary"]["tables_emptied"].number, 11);
    EXPECT_EQ(plan["files"].array[0]["state"].string, "kept");  // S-DEFINE.DAT, only read

    // A table another program holds, and one it reads as well.
    testsupport::LockHolder holder(h.dir.file("VENDOR.DBF"), std::uint64_t{1} << 62, 1, F_WRLCK);
    // The lock is on one byte at offset 2^62, far past the table's data. A read lock can be shared
    // with other readers, unlike the write lock on VENDOR.DBF, and the checks below depend on that
    // difference.
    testsupport::LockHolder reader(h.dir.file("CREDIT.DBF"), std::uint64_t{1} << 62, 1, F_RDLCK);
    // Both locks must be in place before the run, since the test needs it to pass over these
    // tables.
    checktest::complete_run(h);
    // The run passes over both tables, so their old index files do not fit them: damage outweighs
    // what could not be checked.
    ran = run("--json " + h.dir.path());
    EXPECT_EQ(ran.exit_code, 1) << ran.output;
    const JsonValue after = parsed(ran.output);
    expect_check_document(after, 1);
    for (const JsonValue& f : after["files"].array) {
        if (f["file"].string == "VENDOR.DBF") {
            EXPECT_EQ(f["state"].string, "held");
            // Under a write lock the table is reported as held without being read. CREDIT.DBF,
            // under a read lock, is held too but still checked, so its record count is given.
            EXPECT_FALSE(f["checked"].boolean);
        }
        if (f["file"].string == "CREDIT.DBF") {
            EXPECT_EQ(f["state"].string, "held");
            EXPECT_TRUE(f["checked"].boolean);
            EXPECT_EQ(f["records"].number, 2);
        }
        if (f["file"].string == "LEDGER.DBF") {
            EXPECT_EQ(f["state"].string, "not_used");
        }
    }
    ran = run("--plan --json " + h.dir.path());
    // No particular exit code is required here, only that the document agrees with the process.
    expect_plan_document(parsed(ran.output), ran.exit_code);
}

// With one needed table removed, the plan names it in stops_at, counts it as the single missing
// file, and gives those after it as not reached. Exit code 1 sets this apart from a plan that goes
// through.
TEST(CheckJson, APlanThatStopsNamesWhere) {
    testsupport::TempDir dir;
    testsupport::FixtureShop shop(dir);
    std::remove(dir.file("SERIAL.DBF").c_str());
    const Ran ran = run("--plan --json " + dir.path());
    EXPECT_EQ(ran.exit_code, 1);
    const JsonValue plan = parsed(ran.output);
    expect_plan_document(plan, 1);
    EXPECT_EQ(plan["stops_at"].string, "SERIAL.DBF");
    EXPECT_GT(plan["summary"]["not_reached"].number, 0);
    EXPECT_EQ(plan["summary"]["missing"].number, 1);
}

// Even with exit code 2 the answer is a full document with every key, so a program reading it
// needs no second format for errors. The second case puts the wrong option before --json: the rest
// of the line must still be looked at for the format.
TEST(CheckJson, AWrongArgumentStillAnswersInJson) {
    const std::pair<const char*, const char*> cases[] = {{"--json --bogus", "unknown option --bogus"},
                                                         {"--bogus --plan --json", "unknown option --bogus"},
                                                         {"--json a b", "one directory at most, and b is a second"}};
    for (const auto& [arguments, error] : cases) {
        const Ran ran = run(arguments);
        EXPECT_EQ(ran.exit_code, 2) << arguments;
        const JsonValue doc = parsed(ran.output);
        // The mode follows --plan although the arguments as a whole were refused.
        if (std::string(arguments).find("--plan") != std::string::npos) expect_plan_document(doc, 2);
        else expect_check_document(doc, 2);
        EXPECT_EQ(doc["error"].string, error) << ran.output;
    }
    // After "--", "--json" is the directory's name, not a request for JSON.
    EXPECT_EQ(run("-- --json").output, "");
}

// The summary of the sample shop before a run, the longest a shop gives: at most 80 columns a
// line, and its counts add up to the files.
TEST(CheckSummary, WithinEightyColumnsAndItsCountsAddUp) {
    testsupport::TempDir dir;
    ASSERT_EQ(std::system((std::string(DIVUVOD_SAMPLESHOP) + " " + dir.path() + " >/dev/null").c_str()), 0);
    // A leftover temporary file, so that the summary has a second file not used besides the
    // ledger.
    dir.write("DIVUVOD.$$$", std::string("\x1A"));
    testsupport::LockHolder holder(dir.file("CREDIT.DBF"), std::uint64_t{1} << 62, 1, F_WRLCK);
    const Ran ran = run(dir.path());
    // If the marker is absent, find gives npos and substr throws, so the test fails here and does
    // not go on with an empty summary.
    const std::string summary = ran.output.substr(ran.output.find("divuvod-check: "));
    std::istringstream lines(summary);
    for (std::string l; std::getline(lines, l);) EXPECT_LE(l.size(), 80u) << l;
    // Each count is the number just before a state's name.
    long total = 0;
    // The text summary puts held and open elsewhere under one name, where the JSON has two
    // separate states.
    for (const char* state : {"ok", "damaged", "missing", "not used", "held or open elsewhere", "not checked"}) {
        const std::string named = std::string(" ") + state;
        // For "2 not used" the match begins at the space, the scan steps back over the digit, and
        // 2 is added. Each occurrence is tried, and one with no digits before it adds nothing.
        for (std::size_t at = summary.find(named); at != std::string::npos; at = summary.find(named, at + 1)) {
            std::size_t start = at;
            while (start > 0 && std::isdigit(static_cast<unsigned char>(summary[start - 1]))) --start;
            if (start < at) total += std::stol(summary.substr(start, at - start));
        }
    }
    // stol stops at the first character that is not a digit, so this reads just the file count
    // after the marker.
    const long files = std::stol(summary.substr(std::string("divuvod-check: ").size()));
    EXPECT_EQ(total, files) << summary;
    EXPECT_NE(summary.find("1 held or open elsewhere"), std::string::npos) << summary;
    EXPECT_NE(summary.find("2 not used"), std::string::npos) << summary;  // the ledger, DIVUVOD.$$$
}

}  // namespace
