// What a run would do, file by file, in the order the run comes to the files. Each open, creation,
// replacement and cut of the run is asked of the file service as it stands, without taking or
// changing anything: an existing file is opened shared for writing (the owner write bit, the file
// kind and the share byte judged as the run's own open judges them) and asked whether another
// program holds it or has it open; a new file is judged by the directory it would go in. The run's
// rules then decide: a table refused with access denied is passed over quietly, every other open
// error stops the run with its message; a file that opens but is no table (the same header checks
// as the run's) is passed over; an index file or the counters file that cannot be created stops it,
// and so does a key that the build cannot form on its table's fields (the expression compiled as
// the build compiles it: a field it names that the table lacks, a table without fields, a key of
// no length). The records counted are those the run counts: no more than the file stores.
#include "check/plan.h"

#include <algorithm>
#include <map>
#include <optional>

#include "check/run_message.h"
#include "check/shop_check.h"
#include "check/shop_files.h"
#include "console/error_system.h"
#include "console/keyboard.h"
#include "core/errors.h"
#include "data/file_name.h"
#include "data/index_file.h"
#include "data/index_ops.h"
#include "data/key_expression.h"
#include "data/memory_file.h"
#include "data/open_error.h"
#include "data/passed_over.h"
#include "data/table_layout.h"
#include "platform/creation_probe.h"
#include "platform/entry_words.h"
#include "run/run_mark.h"

namespace check {

namespace {

constexpr const char* procedure = "DIVUVOD";
constexpr int settings_restore_line = 4;
constexpr int counters_restore_line = 50;
constexpr int counters_save_line = 166;
constexpr const char* counters_file = "CP.DAT";

// How the run's exclusive open (or creation) of a file would be answered.
struct Answer {
    int dos_error = 0;  // 0: it would succeed
    platform::Refusal refusal = platform::Refusal::None;
    bool exists = false;
    std::string opens_unseen;            // why other programs' opens of it cannot be seen
    std::optional<platform::File> file;  // opened shared, when the host let the plan open it
    bool ok() const { return dos_error == 0; }
};

Answer exclusive_open(platform::FileSystem& files, const std::string& formed) {
    Answer a;
    platform::OpenResult opened = files.open(formed, platform::Access::ReadWrite, platform::Share::Shared);
    if (!opened.file) {
        a.dos_error = opened.dos_error;
        a.refusal = opened.refusal;
        a.exists = opened.dos_error != platform::dos::file_not_found && opened.dos_error != platform::dos::path_not_found;
        return a;
    }
    a.exists = true;
    const platform::OtherUse use = opened.file->others();
    a.opens_unseen = use.opens_unseen;
    if (use.found != platform::Refusal::None) {
        a.dos_error = platform::dos::access_denied;
        a.refusal = use.found;
    }
    a.file = std::move(opened.file);
    return a;
}

// A creation replaces an existing file as an exclusive open takes it; a new one needs a directory
// that takes it.
Answer creation(platform::FileSystem& files, const std::string& formed) {
    Answer a = exclusive_open(files, formed);
    if (a.dos_error == platform::dos::file_not_found) {
        a.dos_error = platform::creation_refused(files, formed);
        if (a.dos_error == platform::dos::access_denied) a.refusal = platform::Refusal::Permission;
    }
    return a;
}

// Why an answer refuses, in the report's words.
std::string cause(const Answer& a) {
    if (a.dos_error == platform::dos::file_not_found) return "missing";
    if (a.dos_error == platform::dos::path_not_found && a.refusal == platform::Refusal::None) return "its directory is not there";
    if (!a.exists && a.dos_error == platform::dos::access_denied) return "cannot be created: the directory takes no new file";
    const std::string words = data::refusal_words(a.refusal);
    return words.empty() ? "cannot be opened (DOS error " + std::to_string(a.dos_error) + ")" : words;
}

std::string unseen_note(const Answer& a) {
    return a.opens_unseen.empty() ? "" : " (cannot see other programs' opens: " + a.opens_unseen + ")";
}

std::string records(std::int64_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }

// The memory-variable file as a restore reads it: opened for reading, sharing with everyone.
struct Restored {
    std::vector<data::MemoryRecord> records;
    int dos_error = 0;
    platform::Refusal refusal = platform::Refusal::None;  // with dos_error: what refused the open
};

Restored restore_read(platform::FileSystem& files, const std::string& formed) {
    Restored r;
    platform::OpenResult opened = files.open(formed, platform::Access::Read, platform::Share::DenyNone);
    if (!opened.file) {
        r.dos_error = opened.dos_error;
        r.refusal = opened.refusal;
        return r;
    }
    std::vector<std::uint8_t> bytes(opened.file->size());
    const platform::IoResult read = opened.file->read_at(0, bytes.data(), bytes.size());
    if (read.dos_error) {
        r.dos_error = read.dos_error;
        return r;
    }
    bytes.resize(read.count);
    r.records = data::decode_memory_records(bytes.data(), bytes.size());
    return r;
}

class Planner {
public:
    Planner(platform::FileSystem& files, RunPlan& plan) : files_(files), plan_(plan) {}

    PlannedFile& add(std::string name, FileKind kind, std::string action, std::string detail, int line,
                     std::int64_t count = -1) {
        PlannedFile& f = plan_.files.emplace_back();
        f.name = std::move(name);
        f.kind = kind;
        f.action = std::move(action);
        f.detail = std::move(detail);
        f.line = line;
        f.records = count;
        return f;
    }

    // The run stops at this file: the detail says why and shows the message.
    PlannedFile& stop(PlannedFile& f, const std::string& why, const std::string& message,
                      const std::string& where = "the run stops here") {
        f.stops_run = true;
        f.stop_message = message;
        f.detail = why + ": " + where + ", showing \"" + message + "\"";
        return f;
    }

    void counters_restored(const Restored& counters) {
        const std::string name = in_shop(counters_file);
        if (counters.dos_error == 0) {
            std::size_t dropped = 0;
            for (const data::MemoryRecord& r : counters.records) dropped += !data::matches_pattern(r.name, "ZSLAST*");
            counters_ = plan_.files.size();
            add(name, FileKind::Counters, "replaced",
                "rewritten with the ZSLAST counters; " + std::to_string(dropped) + " other variables dropped",
                counters_save_line);
            return;
        }
        Answer a;
        a.dos_error = counters.dos_error;
        a.refusal = counters.refusal;
        a.exists = counters.dos_error != platform::dos::file_not_found;
        PlannedFile& f = add(name, FileKind::Counters, a.exists ? "kept" : "missing", "", counters_restore_line);
        stop(f, cause(a), open_error_message(counters_restore_line, "RESTORE", counters_file, counters.dos_error));
    }

    // The record that the run begins its changes, made just before the first of them: a record
    // that cannot be made stops the run there, before any table is touched.
    void run_record() {
        const Answer a = creation(files_, run::run_mark_file);
        if (a.ok()) return;
        PlannedFile& f = add(in_shop(run::run_mark_file), FileKind::Temporary, a.exists ? "kept" : "missing", "",
                             run_record_line);
        // What stands there in place of a record the run may write is named, to be removed.
        const std::string problem = platform::unusable_entry(files_.presence(run::run_mark_file));
        stop(f, problem.empty() ? cause(a) : problem,
             open_error_message(run_record_line, "SAVE", run::run_mark_file, a.dos_error));
        if (!problem.empty()) f.detail += "; remove it";
    }

    // The shop's lock, taken before anything else: what stands under its name that the run
    // refuses keeps the run out at its start.
    void shop_lock(const std::vector<RunFileRefused>& refused) {
        for (const RunFileRefused& r : refused) {
            if (r.line != 0) continue;
            PlannedFile& f = add(in_shop(r.file), FileKind::Lock, "kept", "", 0);
            stop(f, r.problem, r.message, "the run is refused at its start");
        }
    }

    void table(const ShopTable& t) {
        const std::string name = in_shop(t.formed);
        if (!t.included && !t.instead.empty()) {
            // Named in the run's report as a table passed over, with its index files left.
            PlannedFile& f = add(name, FileKind::Table, "passed over",
                                 "passed over: " + t.instead + "; the run leaves it as it is", t.line);
            f.passed_over_why = t.instead;
            not_opened(t);
            return;
        }
        if (!t.included) {
            add(name, FileKind::Table, "passed over", "passed over: " + t.why_not, t.line);
            return;
        }
        if (t.role == TableRole::Replaced) {
            replaced(t, name);
            return;
        }
        Answer a = exclusive_open(files_, t.formed);
        std::string passed_over;  // why the run's open leaves the work area empty
        data::TableLayout layout;
        if (!a.ok() && !data::open_passes_quietly(a.dos_error)) {
            PlannedFile& f = add(name, FileKind::Table, a.exists ? "kept" : "missing", "", t.line);
            stop(f, cause(a), open_error_message(t.line, "USE", t.formed, a.dos_error));
            not_opened(t);
            return;
        }
        if (!a.ok()) {
            passed_over = data::why_passed_over(data::TableOpen::OpenErrorGivenUp, a.refusal, "");
        } else if (const data::TableOpen outcome = data::read_table_layout(*a.file, layout); layout.read_error) {
            core::ErrorReport report;
            report.kind = core::ErrorKind::ReadError;
            report.operands.push_back(core::Value::character(t.formed));
            report.dos_error = layout.read_error;
            PlannedFile& f = add(name, FileKind::Table, "kept", "", t.line);
            stop(f, "cannot be read", console::fatal_line_text(procedure, t.line, core::error_text(report)));
            not_opened(t);
            return;
        } else if (outcome != data::TableOpen::Opened) {
            passed_over = data::why_passed_over(outcome, platform::Refusal::None, "");
        }
        const std::string memo = data::memo_file_name(t.formed);
        Answer memo_answer;
        if (passed_over.empty() && data::has_memo_field(layout.fields)) {
            memo_answer = exclusive_open(files_, memo);
            if (!memo_answer.ok())
                passed_over = data::why_passed_over(data::TableOpen::MemoNotOpened, memo_answer.refusal, memo);
        }
        if (!passed_over.empty()) {
            PlannedFile& f = add(name, FileKind::Table, "passed over",
                                 "passed over: " + passed_over + "; the run leaves it as it is" + unseen_note(a), t.line);
            f.passed_over_why = passed_over;
            not_opened(t);
            return;
        }
        if (t.role == TableRole::Emptied) source_open_ = true;
        const std::int64_t count = records_of(layout, *a.file);
        const std::string count_said = count_note(layout, count);
        const bool emptied = t.role == TableRole::Emptied;
        if (emptied)
            add(name, FileKind::Table, "emptied", "emptied: its " + records(count) + " erased" + count_said + unseen_note(a),
                t.line, count);
        else
            add(name, FileKind::Table, "kept", "kept: its " + records(count) + " stay" + count_said + unseen_note(a), t.line,
                count);
        if (emptied && memo_answer.file)
            add(in_shop(memo), FileKind::Memo, "emptied",
                "emptied: cut to one block, its memo texts erased" + unseen_note(memo_answer), t.line);
        for (const ShopIndex& index : t.indexes) built(index, t, layout, emptied ? 0 : count);
    }

    // The tables opened again at the end, each with its index files: the key stored in each (the
    // one the run built into it, else the file's own) compiled on the table's fields, as the
    // opening compiles it. A table the run passed over before is passed over again; one it could
    // not open at all has stopped the run before.
    void reopened(const ShopReopening& r) {
        Answer a = exclusive_open(files_, r.formed);
        data::TableLayout layout;
        if (!a.ok() || data::read_table_layout(*a.file, layout) != data::TableOpen::Opened) return;
        if (data::has_memo_field(layout.fields) && !exclusive_open(files_, data::memo_file_name(r.formed)).ok()) return;
        for (const std::string& index : r.indexes) {
            PlannedFile* f = last_planned(in_shop(index));
            if (!f || f->stops_run) continue;  // the run stopped at it before
            std::string message;
            if (const auto built = built_keys_.find(f->name); built != built_keys_.end()) {
                if (const std::optional<core::ErrorReport> error = opening_error(built->second, layout))
                    message = console::message_line(procedure, r.set_index_line, *error, console::ending_tail(*error));
            } else {
                message = opening_message(index, layout, r.set_index_line);
            }
            if (message.empty()) continue;
            f->line = r.set_index_line;
            stop(*f, f->detail, message, "then the run stops as it opens it for " + in_shop(r.formed));
            return;
        }
    }

    // The save at the end: the old file taken exclusively, a temporary file beside it created and
    // renamed over it.
    void counters_saved() {
        if (counters_ == none) return;
        PlannedFile& f = plan_.files[counters_];
        const std::string temporary = "DIVUVOD.$$$";
        Answer a = exclusive_open(files_, counters_file);
        std::string why = cause(a);
        // The temporary is made afresh: whatever stands under its name goes first, as a name.
        const platform::EntryKind stray = files_.entry_kind(temporary);
        if (a.ok() && stray == platform::EntryKind::Directory) {
            a.dos_error = platform::dos::access_denied;
            why = "a directory stands in the place of its temporary " + temporary;
        }
        if (a.ok()) {
            if (const int made = platform::creation_refused(files_, temporary, false)) {
                a.dos_error = made;
                why = "the shop directory takes no new file (" + temporary + ")";
            }
        }
        if (a.ok()) {
            f.detail += unseen_note(a);
            if (stray != platform::EntryKind::None)
                f.detail += "; " + platform::kind_words(stray) + " under the name of its temporary " + temporary + " is removed first";
            return;
        }
        f.action = "kept";
        stop(f, "kept: " + why, open_error_message(counters_save_line, "SAVE", counters_file, a.dos_error),
             "the run stops as it rewrites it");
    }

private:
    std::string in_shop(const std::string& formed) const { return name_in_shop(files_, formed); }

    // The records the run counts and erases: the header's count, but no more than the file holds.
    static std::int64_t records_of(const data::TableLayout& layout, const platform::File& file) {
        return std::min(layout.prefix.record_count,
                        data::records_stored(file.size(), layout.prefix.header_length, layout.record_length));
    }
    static std::string count_note(const data::TableLayout& layout, std::int64_t count) {
        if (layout.prefix.record_count == count) return "";
        return " (the header's count " + std::to_string(layout.prefix.record_count) + " is wrong: the file holds " +
               records(count) + ")";
    }

    // The error the build of the key would report on the table, if any: the build's own decision.
    static std::optional<core::ErrorReport> key_error(const std::string& expression, const data::TableLayout& layout) {
        data::IndexKey key = data::index_key(expression, layout.fields, layout.record_length);
        if (key.expression) return std::nullopt;
        return std::move(key.error);
    }

    PlannedFile* last_planned(const std::string& name) {
        for (auto f = plan_.files.rbegin(); f != plan_.files.rend(); ++f)
            if (f->kind == FileKind::Index && f->name == name) return &*f;
        return nullptr;
    }

    // The error of opening an index file whose stored key is this: the key compiled on the table's
    // fields (its kind and length stay as page 0 gives them).
    static std::optional<core::ErrorReport> opening_error(const std::string& expression, const data::TableLayout& layout) {
        data::KeyCompileResult compiled = data::compile_key_expression(expression, layout.fields);
        if (compiled.expression) return std::nullopt;
        return compiled.error;
    }

    // The message of opening an index file the run did not build, as it stands: an open error, a
    // page 0 cut short or damaged, or its stored key; empty when it opens.
    std::string opening_message(const std::string& formed, const data::TableLayout& layout, int line) {
        Answer a = exclusive_open(files_, formed);
        data::IndexHeader header;
        const data::HeaderResult read = a.file ? data::read_index_header(*a.file, header) : data::HeaderResult{data::HeaderRead::Short};
        if (!a.ok() || read.read == data::HeaderRead::Short)
            return open_error_message(line, "SET INDEX", formed, a.ok() ? 0 : a.dos_error);
        core::ErrorReport error;
        if (read.read == data::HeaderRead::Failed) {
            error.kind = core::ErrorKind::ReadError;
            error.operands.push_back(core::Value::character(formed));
            error.dos_error = read.dos_error;
            return console::fatal_line_text(procedure, line, core::error_text(error));
        }
        if (read.read == data::HeaderRead::Corrupted) {
            error.kind = core::ErrorKind::IndexCorrupted;
            return console::message_line(procedure, line, error, console::ending_tail(error));
        }
        const std::optional<core::ErrorReport> key = opening_error(header.expression, layout);
        return key ? console::message_line(procedure, line, *key, console::ending_tail(*key)) : "";
    }

    // The index files of a table the run does not open.
    void not_opened(const ShopTable& t) {
        if (t.role == TableRole::Emptied) source_open_ = false;
        for (const ShopIndex& index : t.indexes)
            add(in_shop(index.formed), FileKind::Index, "passed over", "passed over: its table is passed over", index.line);
    }

    void built(const ShopIndex& index, const ShopTable& t, const data::TableLayout& layout, std::int64_t over) {
        const std::string name = in_shop(index.formed);
        const Answer a = creation(files_, index.formed);
        if (!a.ok()) {
            PlannedFile& f = add(name, FileKind::Index, a.exists ? "kept" : "missing", "", index.line);
            stop(f, cause(a), open_error_message(index.line, "INDEX ON", index.formed, a.dos_error));
            return;
        }
        const char* action = a.exists ? "replaced" : "created";
        // The build compiles its key on the table's fields once the file is made; a key it cannot
        // form leaves the file empty and ends the run.
        if (const std::optional<core::ErrorReport> error = key_error(index.expression, layout)) {
            PlannedFile& f = add(name, FileKind::Index, action, "", index.line, 0);
            const std::string key = "the key \"" + index.expression + "\"";
            const std::string why = error->kind == core::ErrorKind::ZeroLengthKey ? key + " gives keys of no length"
                                    : layout.fields.empty() ? in_shop(t.formed) + " has no fields to form " + key + " on"
                                                            : key + " cannot be formed on the fields of " + in_shop(t.formed);
            stop(f, "left empty (0 bytes): " + why,
                 console::message_line(procedure, index.line, *error, console::ending_tail(*error)));
            return;
        }
        built_keys_[name] = index.expression;
        if (over > 0)
            add(name, FileKind::Index, "rebuilt", "rebuilt over " + records(over) + unseen_note(a), index.line, over);
        else
            add(name, FileKind::Index, action, std::string(action) + ": built on the emptied table" + unseen_note(a),
                index.line, 0);
    }

    // The structure copy: the new table and, when the source has a memo field, its memo file,
    // each created apart; when either cannot be, nothing is reported and no table is made, and a
    // file that could be created stays behind empty.
    void replaced(const ShopTable& t, const std::string& name) {
        if (!source_open_) {
            PlannedFile& f = add(name, FileKind::Table, "kept", "", t.line);
            stop(f, t.fields_from + " is not open",
                 console::fatal_line_text(procedure, t.line, "internal error 16"));
            return;
        }
        Answer source = exclusive_open(files_, t.fields_from);
        data::TableLayout source_layout;
        if (source.file) data::read_table_layout(*source.file, source_layout);
        const bool with_memo = data::has_memo_field(source_layout.fields);
        const std::string memo = data::memo_file_name(t.formed);

        Answer table = creation(files_, t.formed);
        data::TableLayout old;
        const bool old_table = table.file && data::read_table_layout(*table.file, old) == data::TableOpen::Opened;
        const Answer memo_answer = with_memo ? creation(files_, memo) : Answer{};
        const std::int64_t count = old_table ? records_of(old, *table.file) : -1;
        const std::string erased = old_table ? " (its " + records(count) + " erased" + count_note(old, count) + ")" : "";

        if (table.ok() && memo_answer.ok()) {
            add(name, FileKind::Table, table.exists ? "replaced" : "created",
                std::string(table.exists ? "replaced" : "created") + ": an empty table with the fields of " +
                    t.fields_from + erased + unseen_note(table),
                t.line, count);
            if (with_memo)
                add(in_shop(memo), FileKind::Memo, memo_answer.exists ? "replaced" : "created",
                    std::string(memo_answer.exists ? "replaced" : "created") + ": one empty block", t.line);
            return;
        }
        // What the run's record says of it, word for word.
        const std::string why = data::why_no_copy(table.ok(), table.ok() ? memo_answer.refusal : table.refusal, memo);
        if (table.ok()) {
            PlannedFile& f = add(name, FileKind::Table, table.exists ? "replaced" : "created",
                                 "left empty (0 bytes), no table: its memo file " + in_shop(memo) + " " +
                                     cause(memo_answer) + unseen_note(table),
                                 t.line, count);
            f.passed_over_why = why;
            return;
        }
        PlannedFile& f = add(name, FileKind::Table, table.exists ? "passed over" : "missing",
                             "passed over: " + cause(table) + "; the run makes no table", t.line);
        f.passed_over_why = why;
        if (with_memo && memo_answer.ok())
            add(in_shop(memo), FileKind::Memo, memo_answer.exists ? "replaced" : "created", "left empty (0 bytes)", t.line);
    }

    platform::FileSystem& files_;
    RunPlan& plan_;
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t counters_ = none;  // the counters file's place in the plan, while a run would rewrite it
    bool source_open_ = true;          // the last emptied table is open when its structure is copied
    std::map<std::string, std::string> built_keys_;  // the index files the run builds, with the key of the last build
};

// A run stops at its first stop in the order of its lines: the files it would come to later stay
// as they are, and so does the counters file, which only the end of the run rewrites.
void stop_where_the_run_stops(RunPlan& plan) {
    const PlannedFile* stop = nullptr;
    for (const PlannedFile& f : plan.files)
        if (f.stops_run && (!stop || f.line < stop->line)) stop = &f;
    if (!stop) return;
    const std::string at = stop->name;
    const int line = stop->line;
    for (PlannedFile& f : plan.files) {
        if (&f == stop) continue;
        if (f.kind == FileKind::Counters) {
            f.action = "kept";
            f.detail = "kept as it is: the run stops at " + at + " before it rewrites the counters";
        } else if (f.line > line) {
            f.action = "not reached";
            f.detail = "not reached: the run stops at " + at + " first";
        } else {
            continue;
        }
        f.stops_run = false;
        f.stop_message.clear();
        f.passed_over_why.clear();
    }
}

}  // namespace

RunPlan plan_run(platform::FileSystem& files) {
    RunPlan plan;
    platform::SystemClock clock;
    plan.run = look_at_runs(files, clock);
    if (!plan.run.in_progress.empty()) return plan;
    Planner planner(files, plan);
    planner.shop_lock(run_files_refused(files));
    const Restored settings = restore_read(files, "S-DEFINE.DAT");
    if (settings.dos_error) {
        const std::string words = data::refusal_words(settings.refusal);
        plan.could_not_run = "S-DEFINE.DAT " + (words.empty() ? "cannot be read" : "is " + words) + " (DOS error " +
                             std::to_string(settings.dos_error) +
                             "): the run would stop at its open error, \"" +
                             open_error_message(settings_restore_line, "RESTORE", "S-DEFINE.DAT", settings.dos_error) +
                             "\"";
        return plan;
    }
    const Restored counters = restore_read(files, counters_file);

    planner.add(name_in_shop(files, "S-DEFINE.DAT"), FileKind::Settings, "read", "read only", settings_restore_line);
    planner.counters_restored(counters);
    planner.run_record();
    std::vector<ShopReopening> reopenings;
    for (const ShopTable& t : shop_tables(files, settings.records, counters.records, &reopenings)) planner.table(t);
    for (const ShopReopening& r : reopenings) planner.reopened(r);
    planner.counters_saved();
    stop_where_the_run_stops(plan);
    return plan;
}

}  // namespace check
