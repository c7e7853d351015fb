// The check of a whole shop.
#include "check/shop_check.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "check/index_header_check.h"
#include "check/index_walk_check.h"
#include "check/memo_check.h"
#include "check/memory_file_check.h"
#include "check/repair_temporary.h"
#include "check/shop_files.h"
#include "check/table_check.h"
#include "data/file_name.h"
#include "data/index_threads.h"
#include "data/passed_over.h"
#include "platform/entry_words.h"

namespace check {

namespace {

constexpr const char* settings_file = "S-DEFINE.DAT";
constexpr const char* counters_file = "CP.DAT";
constexpr const char* counters_temporary = "DIVUVOD.$$$";  // what the save of the counters writes first
constexpr std::uint64_t memory_file_read = std::uint64_t{16} << 20;

// An errno as a report says it: "permission denied".
std::string reason_of(int e) {
    std::string text = std::strerror(e);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

platform::OpenResult open_shared(platform::FileSystem& files, const std::string& formed) {
    return files.open(formed, platform::Access::Read, platform::Share::Shared);
}

bool not_found(int dos_error) {
    return dos_error == platform::dos::file_not_found || dos_error == platform::dos::path_not_found;
}

// What the probe finds of other programs on a file we hold open shared.
FileState use_found(const platform::File& file) {
    switch (file.others().found) {
        case platform::Refusal::Locked: return FileState::Held;
        case platform::Refusal::OpenElsewhere: return FileState::OpenElsewhere;
        default: return FileState::Sound;
    }
}

// Why a file could not be opened, as its state and line say it.
void refused(int dos_error, platform::Refusal refusal, FileFindings& findings) {
    if (refusal == platform::Refusal::LeadsOutside || refusal == platform::Refusal::HardLinked) {
        findings.problem(data::refusal_words(refusal));
    } else if (not_found(dos_error)) {
        findings.state = FileState::Missing;
    } else if (refusal == platform::Refusal::NotRegular) {
        findings.problem("not a regular file");
    } else if (refusal == platform::Refusal::Locked) {
        findings.state = FileState::Held;
        findings.why = "not checked";
    } else if (refusal == platform::Refusal::OpenElsewhere) {
        findings.state = FileState::OpenElsewhere;
        findings.why = "not checked";
    } else {
        findings.state = FileState::NotChecked;
        findings.why = unread_reason(dos_error, refusal);
    }
}

// The file opened shared; when it cannot be, the findings say why (missing, not a regular file,
// held or open elsewhere, not readable).
std::optional<platform::File> open_for_check(platform::FileSystem& files, const std::string& formed,
                                             FileFindings& findings) {
    if (unnamed(formed)) {
        findings.state = FileState::Missing;
        findings.why = "its name comes from a settings variable that is missing";
        return std::nullopt;
    }
    if (const std::string problem = entry_problem(files, formed); !problem.empty()) {
        findings.problem(problem);
        return std::nullopt;
    }
    platform::OpenResult opened = open_shared(files, formed);
    if (opened.file) {
        findings.checked = true;
        findings.used_elsewhere = use_found(*opened.file);
        return std::move(opened.file);
    }
    refused(opened.dos_error, opened.refusal, findings);
    return std::nullopt;
}

// An index file of a table, with what its walk needs.
struct IndexUnderCheck {
    FileFindings findings;
    std::optional<platform::File> file;
    std::optional<data::IndexHeader> header;
    std::vector<data::KeyExpression> key;  // by thread (forming a key uses the expression's own room)
    // By record, when matched against the table; left unset until formed, as every key is (large
    // pages back it, so that the threads forming the keys take few faults).
    data::KeyBytes keys;
};

// What stands under the name of the repair's temporary of an index file (left by a repair that
// did not end, or put there by anyone): the next repair of its table removes it as a name, never
// following it, before it makes its temporary afresh; a directory there keeps the index file
// from being rebuilt.
std::optional<FileFindings> repair_temporary_found(const platform::FileSystem& files, const std::string& index) {
    if (unnamed(index)) return std::nullopt;
    const std::string temporary = temporary_name(index);
    const platform::EntryKind kind = files.entry_kind(temporary);
    if (kind == platform::EntryKind::None) return std::nullopt;
    FileFindings stray{name_in_shop(files, temporary), FileKind::Temporary};
    const std::string place = " in the place of the repair's temporary of " + name_in_shop(files, index);
    if (kind == platform::EntryKind::Directory) {
        stray.problem("a directory stands" + place + ": no repair can rebuild it");
    } else {
        stray.state = FileState::NotUsed;
        stray.why = platform::kind_words(kind) + place + ", which the next repair of its table removes as a name";
    }
    return stray;
}

// What the check of every table shares: the threads (as many as the cores this process may run
// on), and as many page rooms, so that the index files of a table are walked at once.
struct TableCheckRoom {
    data::IndexThreads threads{data::usable_cores()};
    std::vector<PageRoom> rooms{threads.count()};
};

// The table, its memo file and its index files; the fields its header gives (none when it has no
// readable header). copied_from: for a table the run makes by a structure copy, the fields of the
// table it copies, when they could be read.
std::vector<data::Field> check_table_group(platform::FileSystem& files, const ShopTable& t, Progress& progress,
                                           TableCheckRoom& work, const std::vector<data::Field>* copied_from,
                                           std::vector<FileFindings>& out) {
    FileFindings table{name_in_shop(files, t.formed), FileKind::Table};
    // A notes table that something else stands in place of goes on as a damaged table: its index
    // files are listed and checked as far as they can be without it. A table the run leaves for
    // another reason (the ledger without QOR.EXE) is not used, as every file the run does not
    // touch, and its line names whatever stands there in place of a regular file.
    if (!t.included && t.instead.empty()) {
        const std::string problem = entry_problem(files, t.formed);
        table.state = FileState::NotUsed;
        table.why = "not touched by the run: " + t.why_not + (problem.empty() ? "" : "; " + problem + " stands there");
        out.push_back(std::move(table));
        return {};
    }
    std::optional<platform::File> file = open_for_check(files, t.formed, table);
    std::optional<TableLayout> layout;
    if (file) layout = check_table_header(*file, table);
    if (layout && !layout->fields.empty() && copied_from)
        check_copied_fields(*layout, *copied_from, name_in_shop(files, t.fields_from), table);

    std::optional<FileFindings> memo;
    std::optional<MemoExtent> extent;
    if (layout && layout->has_memo_field) {
        const std::string memo_name = data::memo_file_name(t.formed);
        memo = FileFindings{name_in_shop(files, memo_name), FileKind::Memo};
        if (std::optional<platform::File> m = open_for_check(files, memo_name, *memo)) extent = check_memo_file(*m, *memo);
    }

    const unsigned threads = work.threads.count();
    std::vector<IndexUnderCheck> indexes;
    for (const ShopIndex& index : t.indexes) {
        IndexUnderCheck& u = indexes.emplace_back();
        u.findings = FileFindings{name_in_shop(files, index.formed), FileKind::Index};
        u.file = open_for_check(files, index.formed, u.findings);
        if (!u.file) continue;
        u.header = check_index_header(*u.file, u.findings);
        if (!u.header || !layout || layout->fields.empty()) continue;
        if (std::optional<data::KeyExpression> key = check_index_key(*u.header, layout->fields, index.expression, u.findings))
            u.key.assign(threads, *key);
    }

    // The index files are matched against the table only when every record was read and every key
    // formed; the keys of a block are formed on the thread that read it.
    bool match = layout && layout->records_readable;
    if (match) {
        const std::size_t records = layout->record_count;
        const std::size_t record_length = layout->record_length;
        for (IndexUnderCheck& u : indexes)
            if (!u.key.empty())  // never empty, so that a table without records is matched too
                u.keys = data::KeyBytes(std::max<std::size_t>(1, records * u.header->key_length));
        const auto form_keys = [&](std::uint32_t first, std::uint32_t count, const std::uint8_t* block, unsigned thread) {
            for (IndexUnderCheck& u : indexes) {
                if (u.key.empty()) continue;
                const std::size_t length = u.header->key_length;
                std::uint8_t* keys = u.keys.data() + (std::size_t{first} - 1) * length;
                for (std::uint32_t i = 0; i < count; ++i)
                    u.key[thread].form_key(block + i * record_length, keys + std::size_t{i} * length, length);
            }
        };
        const auto memo_references = [&](std::uint32_t record, const std::uint8_t* bytes) {
            check_memo_references(*layout, record, bytes, *extent, table);
        };
        match = walk_records(*file, *layout, table, progress, work.threads, form_keys,
                             extent ? RecordVisit(memo_references) : RecordVisit());
    }
    table.settle();
    out.push_back(std::move(table));
    if (memo) {
        memo->settle();
        out.push_back(std::move(*memo));
    }
    // The index files are walked in rounds of as many as there are threads, each on a thread and in
    // a room of its own, with its own findings; the files of a round that fit their rooms are first
    // read, chunk by chunk, on every thread. The progress line follows the walks of the calling
    // thread.
    for (std::size_t first = 0; first < indexes.size(); first += threads) {
        const std::size_t round = std::min<std::size_t>(threads, indexes.size() - first);
        std::vector<std::pair<std::size_t, std::size_t>> ahead;  // (file of the round, chunk)
        for (std::size_t i = 0; i < round; ++i) {
            IndexUnderCheck& u = indexes[first + i];
            if (!u.header) continue;
            const std::size_t chunks = work.rooms[i].serve(*u.file, u.header->page_count);
            for (std::size_t c = 0; c < chunks; ++c) ahead.emplace_back(i, c);
        }
        work.threads.for_each_part(ahead.size(), [&](std::size_t part, unsigned) {
            work.rooms[ahead[part].first].read_ahead(ahead[part].second);
        });
        work.threads.for_each_part(round, [&](std::size_t i, unsigned thread) {
            IndexUnderCheck& u = indexes[first + i];
            if (!u.header) return;
            Progress quiet(nullptr);
            ExpectedKeys expected;
            if (match && !u.keys.empty()) expected = {u.keys.data(), layout->record_count};
            check_index_tree(*u.header, expected, u.findings, thread == 0 ? progress : quiet, work.rooms[i], work.threads);
            if (!expected.keys && u.findings.sound()) u.findings.note("not matched against its table");
            u.keys = {};
            work.rooms[i].release();  // here, while the other walks go on
        });
    }
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        indexes[i].findings.settle();
        out.push_back(std::move(indexes[i].findings));
        if (std::optional<FileFindings> stray = repair_temporary_found(files, t.indexes[i].formed)) out.push_back(*stray);
    }
    return layout ? layout->fields : std::vector<data::Field>{};
}

// The memory-variable file's findings; its records when it could be read.
std::vector<data::MemoryRecord> check_memory_variables(const WholeFile& whole, FileFindings& findings) {
    if (!whole.problem.empty()) {
        findings.problem(whole.problem);
        return {};
    }
    if (whole.dos_error) {
        refused(whole.dos_error, whole.refusal, findings);
        return {};
    }
    findings.checked = true;
    if (whole.cut_short) {
        findings.problem(Place{.offset = whole.bytes.size()},
                         std::to_string(whole.size) + " bytes: more than a memory-variable file holds");
        return {};
    }
    return check_memory_file(whole.bytes, findings);
}

}  // namespace

std::string shop_directory_problem(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return dir + " is not a directory";
        return dir + " cannot be looked at: " + reason_of(errno);
    }
    if (!S_ISDIR(st.st_mode)) return dir + " is not a directory";
    DIR* listing = opendir(dir.c_str());
    if (!listing) return dir + " cannot be listed: " + reason_of(errno);
    errno = 0;
    while (readdir(listing)) {}
    const int e = errno;
    closedir(listing);
    if (e) return dir + " cannot be listed: " + reason_of(e);
    if (access(dir.c_str(), X_OK) != 0) return dir + " cannot be entered: " + reason_of(errno);
    return "";
}

std::string name_in_shop(const platform::FileSystem& files, const std::string& formed) {
    if (unnamed(formed)) return formed;
    const platform::Place place = files.locate(formed);
    return place.named.empty() ? formed : place.named;
}

std::string entry_problem(const platform::FileSystem& files, const std::string& formed) {
    return unnamed(formed) ? "" : platform::unusable_entry(files.presence(formed));
}

std::string unread_reason(int dos_error, platform::Refusal refusal) {
    if (refusal == platform::Refusal::Permission) return "cannot be read: permission denied";
    return "cannot be read (DOS error " + std::to_string(dos_error) + ")";
}

WholeFile read_whole(platform::FileSystem& files, const std::string& formed) {
    WholeFile whole;
    whole.problem = entry_problem(files, formed);
    if (!whole.problem.empty()) {
        whole.dos_error = platform::dos::access_denied;
        whole.refusal = platform::Refusal::NotRegular;
        return whole;
    }
    platform::OpenResult opened = open_shared(files, formed);
    if (!opened.file) {
        whole.dos_error = opened.dos_error;
        whole.refusal = opened.refusal;
        return whole;
    }
    whole.size = opened.file->size();
    whole.cut_short = whole.size > memory_file_read;
    whole.bytes.resize(std::min(whole.size, memory_file_read));
    const platform::IoResult r = opened.file->read_at(0, whole.bytes.data(), whole.bytes.size());
    if (!r.ok()) whole.dos_error = r.dos_error;
    whole.bytes.resize(r.count);
    return whole;
}

ShopFindings check_shop(platform::FileSystem& files, Progress& progress, bool locked_here) {
    ShopFindings shop;
    if (const std::string why = shop_directory_problem(files.root()); !why.empty()) {
        shop.could_not_run = why;
        return shop;
    }
    platform::SystemClock clock;
    shop.run = look_at_runs(files, clock, locked_here);
    if (!shop.run.in_progress.empty()) return shop;
    // First, as the run meets them first: the run's own files under whose names stands what the
    // run refuses. Damage, like every such name: each keeps runs from their work until it is
    // removed, which no repair does.
    for (const RunFileRefused& r : run_files_refused(files)) {
        FileFindings& f = shop.files.emplace_back(name_in_shop(files, r.file),
                                                  r.line == 0 ? FileKind::Lock : FileKind::Temporary);
        f.problem(r.problem + ": " + r.effect());
    }
    const WholeFile settings_bytes = read_whole(files, settings_file);
    FileFindings settings{name_in_shop(files, settings_file), FileKind::Settings};
    const std::vector<data::MemoryRecord> settings_records = check_memory_variables(settings_bytes, settings);
    if (!settings.checked) {
        // Without the settings there are no tables to name: a file that is no file is damage,
        // anything else leaves the check undone.
        const std::string why = settings.state == FileState::Damaged ? "is " + settings.problems.front().text
                                : settings.state == FileState::Missing ? std::string("is missing")
                                : settings.state == FileState::NotChecked ? settings.why
                                                                          : std::string("is ") + state_words(settings.state);
        shop.could_not_run = std::string(settings_file) + ", which names the shop's tables, " + why;
        if (settings.state == FileState::Damaged) shop.files.push_back(std::move(settings));
        return shop;
    }
    check_settings(settings_records, settings);
    shop.files.push_back(std::move(settings));

    FileFindings counters{name_in_shop(files, counters_file), FileKind::Counters};
    const std::vector<data::MemoryRecord> counter_records = check_memory_variables(read_whole(files, counters_file), counters);
    if (counters.state == FileState::Missing) counters.why = "the run stops at its open error";
    if (counters.checked) check_counters(counter_records, counters);
    shop.files.push_back(std::move(counters));

    TableCheckRoom work;
    shop.tables = shop_tables(files, settings_records, counter_records);
    std::vector<std::pair<std::string, std::vector<data::Field>>> fields_of;  // by formed name, the tables with fields
    for (const ShopTable& t : shop.tables) {
        const std::vector<data::Field>* copied_from = nullptr;
        if (t.role == TableRole::Replaced)
            for (const auto& [formed, fields] : fields_of)
                if (formed == t.fields_from) copied_from = &fields;
        std::vector<data::Field> fields = check_table_group(files, t, progress, work, copied_from, shop.files);
        if (!fields.empty()) fields_of.emplace_back(t.formed, std::move(fields));
    }

    // The counters' temporary is made afresh by the save: whatever stands under its name is
    // removed as a name then, never followed; a directory there stops the save.
    const platform::EntryKind stray_kind = files.entry_kind(counters_temporary);
    if (stray_kind != platform::EntryKind::None) {
        FileFindings stray{name_in_shop(files, counters_temporary), FileKind::Temporary};
        if (stray_kind == platform::EntryKind::Directory) {
            stray.problem("a directory stands in the place of the counters' temporary: the run stops as it saves the counters");
        } else {
            stray.state = FileState::NotUsed;
            stray.why = stray_kind != platform::EntryKind::Regular
                            ? platform::kind_words(stray_kind) + " in the place of the counters' temporary, which the next save removes"
                        : shop.run.unfinished() ? "part of the unfinished run: left as it saved the counters"
                                                : "left by a run that stopped while saving the counters";
        }
        shop.files.push_back(std::move(stray));
    }
    return shop;
}

}  // namespace check
