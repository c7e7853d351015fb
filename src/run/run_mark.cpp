// The record of a started run.
#include "run/run_mark.h"

#include "data/open_error.h"
#include "platform/entry_words.h"
#include "platform/system_log.h"

namespace run {

namespace {

constexpr std::size_t longest_record = 64 * 1024;

struct Written {
    int dos_error = 0;
    bool made = false;  // the record's file was created (or cut) for it, whatever came after
    platform::Refusal refused = platform::Refusal::None;  // what refused its creation, where the file service says
};

// Writes the text as the whole record, synced with its directory.
Written write_record(platform::FileService& files, const std::string& text) {
    platform::OpenResult created = files.create(run_mark_file, platform::Share::Exclusive);
    if (!created.file) return {created.dos_error, false, created.refusal};
    const platform::IoResult written = created.file->write_at(0, text.data(), text.size());
    int e = written.ok() ? created.file->sync() : written.dos_error ? written.dos_error : platform::dos::general_failure;
    if (const int closed = created.file->close(); !e) e = closed;
    if (!e) e = files.sync_all();
    return {e, true};
}

constexpr const char* nothing_recorded = "when and by whom is not recorded";

// Who started the run and when, as far as the holder's lines say: empty when they say none of it.
std::string who_and_when(const Holder& h) {
    std::string words = h.since;
    if (!h.user.empty()) words += (words.empty() ? "by " : " by ") + h.user;
    if (!h.process.empty()) words += words.empty() ? "by process " + h.process : " (process " + h.process + ")";
    return words;
}

std::string mark_text(const Holder& started, bool completed, const std::vector<std::string>& written_elsewhere) {
    std::multimap<std::string, std::string> more{{"state", completed ? "completed" : "started"}};
    for (const std::string& name : written_elsewhere) more.emplace("written_elsewhere", name);
    return holder_lines(started, more);
}

}  // namespace

std::optional<RunMark> read_run_mark(platform::FileService& files) {
    // Only a regular file with one name is a record: whatever else stands under the name is
    // refused as any planted name is, and the check names it so.
    const platform::Presence presence = files.presence(run_mark_file);
    if (!presence.regular() || !platform::unusable_entry(presence).empty()) return std::nullopt;
    RunMark mark;
    platform::OpenResult opened = files.open(run_mark_file, platform::Access::Read, platform::Share::DenyNone);
    if (!opened.file) return mark;
    std::string bytes(longest_record, '\0');
    const platform::IoResult r = opened.file->read_at(0, bytes.data(), bytes.size());
    if (!r.ok()) return mark;
    bytes.resize(r.count);
    const auto lines = read_lines(bytes);
    mark.started = holder_of(lines);
    const auto state = lines.find("state");
    mark.completed = state != lines.end() && state->second == "completed";
    for (auto [at, end] = lines.equal_range("written_elsewhere"); at != end; ++at)
        mark.written_elsewhere.push_back(at->second);
    return mark;
}

std::string started_words(const RunMark& mark) {
    const std::string words = who_and_when(mark.started);
    return words.empty() ? nothing_recorded : words;
}

std::string started_phrase(const RunMark& mark) {
    const std::string words = who_and_when(mark.started);
    if (words.empty()) return std::string("started (") + nothing_recorded + ")";
    return (mark.started.since.empty() ? "started " : "started at ") + words;
}

std::string unfinished_line(const RunMark& mark) {
    return "a run " + started_phrase(mark) + " did not complete: run divuvod again to finish it";
}

std::string written_elsewhere_line(const std::string& file) {
    return "another program may have written to " + file + " while the run held it";
}

void note_unfinished_run(core::Runtime& rt) {
    if (const std::optional<RunMark> earlier = read_run_mark(rt.files); earlier && !earlier->completed) {
        rt.record.interrupted_run = started_words(*earlier);
        rt.record.interrupted_run_started = started_phrase(*earlier);
    }
}

bool record_run_started(core::Runtime& rt) {
    const bool earlier = rt.files.exists(run_mark_file);
    const Holder me = this_process("divuvod", rt.clock);
    for (;;) {
        const Written w = write_record(rt.files, mark_text(me, false, {}));
        if (!w.dos_error) {
            rt.record.changes_started = true;
            return true;
        }
        // Where no record stood, one that is not whole would name an unfinished run for a run that
        // changed nothing; an earlier record stays, whatever is left of it, as its run is unfinished.
        // What the creation refused (a FIFO or device under the name) is not the run's to remove:
        // it stays, and the run stops with nothing changed.
        if (!earlier && w.made) rt.files.remove(run_mark_file);
        if (!data::report_open_error(rt, "SAVE", run_mark_file, w.dos_error, w.refused)) return false;
    }
}

int record_run_completed(core::Runtime& rt) {
    if (rt.record.written_elsewhere.empty()) {
        if (const int e = rt.files.remove(run_mark_file); e && e != platform::dos::file_not_found) return e;
        return rt.files.sync_all();
    }
    return write_record(rt.files, mark_text(this_process("divuvod", rt.clock), true, rt.record.written_elsewhere))
        .dos_error;
}

}  // namespace run
