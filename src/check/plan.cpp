// What a run would do, file by file.
#include "check/plan.h"

#include <algorithm>

#include <optional>

#include "check/shop_check.h"
#include "check/shop_files.h"
#include "data/file_name.h"
#include "data/memory_file.h"
#include "data/table_header.h"

namespace check {

namespace {

// How the run's exclusive open of a file would go.
enum class Availability { Free, Held, Missing, Refused };

struct Probe {
    Availability availability = Availability::Free;
    platform::Refusal held_as = platform::Refusal::None;  // when Held: a lock, or an open elsewhere
    std::string opens_unseen;  // why other programs' opens of the file cannot be seen, if they cannot
    std::optional<data::HeaderPrefix> table;  // when it is a dBASE III table
    bool memo_field = false;
};

Probe probe(platform::FileSystem& files, const std::string& formed, bool as_table) {
    Probe p;
    if (unnamed(formed)) {
        p.availability = Availability::Missing;
        return p;
    }
    platform::OpenResult opened = files.open(formed, platform::Access::Read, platform::Share::Shared);
    if (!opened.file) {
        const int e = opened.dos_error;
        p.availability = e == platform::dos::file_not_found || e == platform::dos::path_not_found ? Availability::Missing
                         : e == platform::dos::access_denied                                        ? Availability::Held
                                                                                                    : Availability::Refused;
        p.held_as = opened.refusal;
        return p;
    }
    const platform::OtherUse use = opened.file->others();
    if (use.found != platform::Refusal::None) p.availability = Availability::Held;
    p.held_as = use.found;
    p.opens_unseen = use.opens_unseen;
    if (!as_table) return p;
    std::uint8_t prefix[data::header_prefix_size];
    if (opened.file->read_at(0, prefix, sizeof prefix).count < sizeof prefix) return p;
    const data::HeaderPrefix h = data::decode_header_prefix(prefix);
    if (!data::is_table_version(h.version) || h.header_length < data::header_prefix_size) return p;
    std::vector<std::uint8_t> descriptors(h.header_length - data::header_prefix_size);
    if (opened.file->read_at(data::header_prefix_size, descriptors.data(), descriptors.size()).count < descriptors.size())
        return p;
    for (const data::Field& f : data::decode_descriptors(descriptors.data(), descriptors.size()))
        p.memo_field |= f.kind == 'M';
    p.table = h;
    return p;
}

// What keeps the run out of a file another program has.
std::string held(const Probe& p) {
    return p.held_as == platform::Refusal::OpenElsewhere ? "open in another program" : "held by another program";
}

// The note on a file whose other opens the run cannot see, so the operator knows what was not proved.
std::string unseen(const Probe& p) {
    return p.opens_unseen.empty() ? "" : "; cannot see other programs' opens: " + p.opens_unseen;
}

std::string records(std::int64_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }

class Planner {
public:
    Planner(platform::FileSystem& files, RunPlan& plan) : files_(files), plan_(plan) {}

    void table(const ShopTable& t) {
        const std::string name = name_in_shop(files_, t.formed);
        if (!t.included) {
            add(name, FileKind::Table, "passed over", "passed over: " + t.why_not);
            return;
        }
        if (t.role == TableRole::Replaced) {
            replaced(t, name);
            return;
        }
        const Probe p = probe(files_, t.formed, true);
        const std::string memo = data::memo_file_name(t.formed);
        std::string passed_over;  // why the run's open of the table leaves the work area empty
        if (p.availability == Availability::Missing) {
            PlannedFile& f = add(name, FileKind::Table, "missing", "missing: the run stops here with an open error (USE)");
            f.stops_run = true;
            passed_over = "its table is missing";
        } else if (p.availability == Availability::Held) {
            add(name, FileKind::Table, "passed over", "passed over: " + held(p) + "; its records stay");
            passed_over = "its table is " + held(p);
        } else if (p.availability == Availability::Refused) {
            PlannedFile& f = add(name, FileKind::Table, "missing", "cannot be opened: the run stops here with an open error (USE)");
            f.stops_run = true;
            passed_over = "its table cannot be opened";
        } else if (!p.table) {
            add(name, FileKind::Table, "passed over", "passed over: not a dBASE III table, the run leaves it as it is");
            passed_over = "its table is not a dBASE III table";
        } else if (p.memo_field && probe(files_, memo, false).availability != Availability::Free) {
            add(name, FileKind::Table, "passed over",
                "passed over: its memo file " + memo + " cannot be opened, so the run leaves the table as it is");
            passed_over = "its table is passed over";
        }
        if (!passed_over.empty()) {
            if (t.role == TableRole::Emptied) source_open_ = false;
            for (const ShopIndex& index : t.indexes)
                add(name_in_shop(files_, index.formed), FileKind::Index, "passed over", "passed over: " + passed_over);
            return;
        }
        if (t.role == TableRole::Emptied) source_open_ = true;
        const std::int64_t count = p.table->record_count;
        if (t.role == TableRole::Emptied) {
            add(name, FileKind::Table, "emptied", "emptied: its " + records(count) + " erased" + unseen(p), count);
            if (p.memo_field)
                add(name_in_shop(files_, memo), FileKind::Memo, "emptied", "emptied: cut to one block, its memo texts erased");
        } else {
            add(name, FileKind::Table, "kept", "kept: its " + records(count) + " stay" + unseen(p), count);
        }
        for (const ShopIndex& index : t.indexes) built(index, t.role == TableRole::Emptied ? 0 : count);
    }

    void counters(const std::vector<data::MemoryRecord>& records, bool present) {
        if (!present) {
            PlannedFile& f = add("CP.DAT", FileKind::Counters, "missing", "missing: the run stops at its open error (RESTORE)");
            f.stops_run = true;
            return;
        }
        std::size_t dropped = 0;
        for (const data::MemoryRecord& r : records) dropped += !data::matches_pattern(r.name, "ZSLAST*");
        add(name_in_shop(files_, "CP.DAT"), FileKind::Counters, "replaced",
            "rewritten with the ZSLAST counters; " + std::to_string(dropped) + " other variables dropped");
    }

    PlannedFile& add(std::string name, FileKind kind, std::string action, std::string detail, std::int64_t count = -1) {
        return plan_.files.emplace_back(PlannedFile{std::move(name), kind, std::move(action), count, std::move(detail)});
    }

private:
    void built(const ShopIndex& index, std::int64_t over) {
        const std::string name = name_in_shop(files_, index.formed);
        const Probe p = probe(files_, index.formed, false);
        if (p.availability == Availability::Held || p.availability == Availability::Refused) {
            PlannedFile& f = add(name, FileKind::Index, "missing",
                                 "cannot be replaced (" + held(p) + "): the run stops here with an open error (INDEX ON)");
            f.stops_run = true;
            return;
        }
        const bool exists = p.availability == Availability::Free;
        if (over > 0) add(name, FileKind::Index, "rebuilt", "rebuilt over " + records(over) + unseen(p), over);
        else add(name, FileKind::Index, exists ? "replaced" : "created",
                 std::string(exists ? "replaced" : "created") + ": built on the emptied table" + unseen(p), 0);
    }

    void replaced(const ShopTable& t, const std::string& name) {
        if (!source_open_) {
            PlannedFile& f = add(name, FileKind::Table, "missing",
                                 "not made: " + t.fields_from + " is not open, and the run ends here with internal error 16");
            f.stops_run = true;
            return;
        }
        const Probe p = probe(files_, t.formed, true);
        if (p.availability == Availability::Held || p.availability == Availability::Refused) {
            add(name, FileKind::Table, "passed over", "passed over: " + held(p) + ", so the run cannot replace it");
            return;
        }
        const Probe source = probe(files_, t.fields_from, true);
        const std::string erased = p.table ? " (its " + records(p.table->record_count) + " erased)" : "";
        const bool exists = p.availability == Availability::Free;
        add(name, FileKind::Table, exists ? "replaced" : "created",
            std::string(exists ? "replaced" : "created") + ": an empty table with the fields of " + t.fields_from + erased +
                unseen(p),
            p.table ? std::int64_t{p.table->record_count} : -1);
        if (source.memo_field) {
            const std::string memo = data::memo_file_name(t.formed);
            const bool memo_exists = probe(files_, memo, false).availability == Availability::Free;
            add(name_in_shop(files_, memo), FileKind::Memo, memo_exists ? "replaced" : "created",
                std::string(memo_exists ? "replaced" : "created") + ": one empty block");
        }
    }

    platform::FileSystem& files_;
    RunPlan& plan_;
    bool source_open_ = true;  // the last emptied table is open when its structure is copied
};

// A run that stops at an open error answered N goes no further: the files after the stop, and the
// counters file that only the end of the run rewrites, stay as they are unless the operator puts the
// file right and has the operation tried again.
void stop_where_the_run_stops(RunPlan& plan) {
    const auto stop = std::find_if(plan.files.begin(), plan.files.end(), [](const PlannedFile& f) { return f.stops_run; });
    if (stop == plan.files.end()) return;
    const std::string at = stop->name;
    for (auto f = plan.files.begin(); f != plan.files.end(); ++f) {
        if (f->kind == FileKind::Counters && f != stop) {
            f->action = "kept";
            f->detail = "kept as it is: the run stops at " + at + " before it rewrites the counters";
        } else if (f > stop) {
            f->action = "not reached";
            f->detail = "not reached: the run stops at " + at + " first";
        }
    }
}

}  // namespace

RunPlan plan_run(platform::FileSystem& files) {
    RunPlan plan;
    const WholeFile settings = read_whole(files, "S-DEFINE.DAT");
    if (settings.dos_error) {
        plan.could_not_run = "S-DEFINE.DAT cannot be read (DOS error " + std::to_string(settings.dos_error) +
                             "): the run would stop at its open error";
        return plan;
    }
    const std::vector<data::MemoryRecord> settings_records =
        data::decode_memory_records(settings.bytes.data(), settings.bytes.size());
    const WholeFile counters = read_whole(files, "CP.DAT");
    const std::vector<data::MemoryRecord> counter_records =
        data::decode_memory_records(counters.bytes.data(), counters.bytes.size());

    Planner planner(files, plan);
    planner.add(name_in_shop(files, "S-DEFINE.DAT"), FileKind::Settings, "read", "read only");
    planner.counters(counter_records, counters.dos_error == 0);
    for (const ShopTable& t : shop_tables(files, settings_records, counter_records)) planner.table(t);
    stop_where_the_run_stops(plan);
    return plan;
}

}  // namespace check
