// The repair of a shop's derived files: its damaged and missing index files rebuilt by the run's
// build, each under a temporary name and renamed over the old file, with the table held exclusive.
#include "check/repair.h"

#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check/repair_temporary.h"
#include "check/shop_files.h"
#include "check/table_check.h"
#include "core/errors.h"
#include "core/runtime.h"
#include "data/file_name.h"
#include "data/index_file.h"
#include "data/index_ops.h"
#include "data/work_areas.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/speaker.h"
#include "platform/terminal.h"

namespace check {

namespace {

std::string n(std::uint64_t v) { return std::to_string(v); }

// The repair runs without a console: the index build reaches neither screen nor speaker.
class NoScreen : public platform::Terminal {
public:
    void present(const platform::ScreenBytes&, int, int) override {}
    std::optional<int> wait_key(int) override { return std::nullopt; }
    void bell() override {}
};
class NoSpeaker : public platform::Speaker {
public:
    void tone(int, int) override {}
};

// The error reporting of a build: the first report is kept, and every failed operation is given up.
class BuildErrors : public core::ErrorHandler {
public:
    bool report(const core::ErrorReport& r) override {
        if (!first_) first_ = r;
        return false;
    }
    void clear() { first_.reset(); }
    const std::optional<core::ErrorReport>& first() const { return first_; }

private:
    std::optional<core::ErrorReport> first_;
};

// The build's interrupt checks (before record 1, then every 16 records) move the progress line.
class BuildProgress : public core::InterruptCheck {
public:
    explicit BuildProgress(Progress& progress) : progress_(progress) {}
    void start(const std::string& what, std::uint32_t records) {
        checks_ = 0;
        records_ = records;
        progress_.start(what, records);
    }
    void check_interrupt() override {
        const std::uint64_t done = checks_++ * std::uint64_t{16};
        progress_.advance(done < records_ ? done : records_);
    }
    void finish() { progress_.finish(); }

private:
    Progress& progress_;
    std::uint64_t checks_ = 0;
    std::uint32_t records_ = 0;
};

// Why a file cannot be had, in the report's words; otherwise the fallback.
std::string refused(const platform::OpenResult& r, const std::string& otherwise) {
    switch (r.refusal) {
        case platform::Refusal::Locked: return "is held by another program";
        case platform::Refusal::OpenElsewhere: return "is open in another program";
        case platform::Refusal::Permission: return "is read-only";
        case platform::Refusal::NotRegular: return "is not a regular file";
        case platform::Refusal::LeadsOutside: return "is a link that leads outside the shop";
        case platform::Refusal::HardLinked: return "is a file with more than one name (a hard link)";
        case platform::Refusal::None: break;
    }
    return otherwise + " (DOS error " + n(r.dos_error) + ")";
}

// What the repair's exclusive hold of an open file would meet from other programs; empty when none.
std::string taken(const platform::File& file) {
    const platform::Refusal found = file.others().found;
    if (found == platform::Refusal::OpenElsewhere) return "is open in another program";
    return found == platform::Refusal::None ? "" : "is held by another program";
}

// Why an index file is left when the build refuses its key; the build's error follows.
std::string key_not_built(const ShopIndex& index) {
    return "its key expression \"" + index.expression + "\" cannot be built on the table";
}

std::string first_problem(const FileFindings& f) { return f.problems.empty() ? "damaged" : f.problems.front().text; }

// Why the check could not look at the file (it keeps the file as it is): empty when it did.
std::string not_checked(const FileFindings& f) {
    if (f.state == FileState::NotChecked) return f.why;
    if ((f.state == FileState::Held || f.state == FileState::OpenElsewhere) && !f.checked)
        return std::string("is ") + state_words(f.state);
    return "";
}

class ShopRepair {
public:
    ShopRepair(platform::FileSystem& names, platform::FileService& files, ShopFindings& shop, Progress& progress,
               bool plan_only)
        : names_(names), files_(files), shop_(shop), plan_only_(plan_only), rt_(files, clock_, screen_, speaker_),
          interrupts_(progress) {
        rt_.errors.wire(errors_);
        rt_.interrupts.wire(interrupts_);
        rt_.areas.wire(areas_);
        if (!plan_only) guard_.emplace();
    }

    void run() {
        for (std::size_t i = 0; i < shop_.tables.size(); ++i)
            if ((shop_.tables[i].included || !shop_.tables[i].instead.empty()) && !shop_.tables[i].indexes.empty())
                repair_table(i);
    }

private:
    // The findings of a table, and those of its files, which follow its own up to the next table's.
    FileFindings* table_findings(const ShopTable& t) {
        const std::string name = name_in_shop(names_, t.formed);
        for (FileFindings& f : shop_.files)
            if (f.kind == FileKind::Table && f.name == name) return &f;
        return nullptr;
    }
    FileFindings* index_findings(FileFindings* table, const ShopIndex& index) {
        const std::string name = name_in_shop(names_, index.formed);
        for (FileFindings* f = table + 1; f != shop_.files.data() + shop_.files.size(); ++f) {
            if (f->kind == FileKind::Table) break;
            if (f->kind == FileKind::Index && f->name == name) return f;
        }
        return nullptr;
    }
    // A table later in the run's order that builds the same index file again (two settings naming
    // one file): the run's file is that table's.
    const ShopTable* built_again_later(std::size_t table, const ShopIndex& index) const {
        const std::string host = same_file_key(names_, index.formed);
        for (std::size_t later = table + 1; later < shop_.tables.size(); ++later) {
            if (!shop_.tables[later].included) continue;
            for (const ShopIndex& other : shop_.tables[later].indexes)
                if (same_file_key(names_, other.formed) == host) return &shop_.tables[later];
        }
        return nullptr;
    }

    // What stands under an index file's name that no rebuilt file may replace, as the run refuses
    // it: a link that leads outside the shop, a file with a second name, a FIFO, device or socket.
    // Empty when nothing does.
    std::string refused_in_place(const std::string& formed) {
        const platform::OpenResult old = files_.open(formed, platform::Access::Read, platform::Share::DenyNone);
        switch (old.refusal) {
            case platform::Refusal::LeadsOutside:
            case platform::Refusal::HardLinked:
            case platform::Refusal::NotRegular: return refused(old, "");
            default: return "";
        }
    }

    // Whatever stands under a temporary's name but a directory (a file an earlier repair left, a
    // link, a FIFO), which goes as a name.
    bool left_behind(const std::string& temporary) const {
        const platform::EntryKind kind = names_.entry_kind(temporary);
        return kind != platform::EntryKind::None && kind != platform::EntryKind::Directory;
    }
    // Under the hold of the table: what stands under its temporaries' names removed as names, and
    // their lines say so.
    void remove_left_behind(const ShopTable& t) {
        for (const ShopIndex& index : t.indexes) {
            const std::string temporary = temporary_name(index.formed);
            if (unnamed(index.formed) || !left_behind(temporary)) continue;
            FileFindings* line = nullptr;
            for (FileFindings& f : shop_.files)
                if (f.kind == FileKind::Temporary && f.name == name_in_shop(names_, temporary)) line = &f;
            if (plan_only_) {
                if (line) line->repair = "would be removed as a name";
            } else if (const int e = files_.remove(temporary); line) {
                line->repair = e ? "could not be removed (DOS error " + n(e) + ")" : "removed as a name";
            }
        }
    }

    void rebuilt(FileFindings& f, std::uint32_t records) {
        ++shop_.repair.rebuilt;
        if (plan_only_) {
            f.repair = "would be rebuilt over " + n(records) + " records";
            return;
        }
        // The line of a rebuilt file still says what the check found.
        const std::string was = f.state == FileState::Missing ? "missing" : first_problem(f);
        f.repair = "rebuilt over " + n(records) + " records (was " + was + ")";
        f.state = FileState::Repaired;
    }
    void left(FileFindings& f, const std::string& why) {
        f.repair = std::string(plan_only_ ? "would be left" : "left") + " as it was because " + why;
        ++shop_.repair.left;
    }

    void repair_table(std::size_t table_number) {
        const ShopTable& t = shop_.tables[table_number];
        FileFindings* table = table_findings(t);
        if (!table) return;
        const std::string table_name = "its table " + table->name;
        // The index files to rebuild; those the check could not look at are left.
        std::vector<std::pair<const ShopIndex*, FileFindings*>> wanted;
        bool leftover = false;
        for (const ShopIndex& index : t.indexes) {
            if (!unnamed(index.formed) && left_behind(temporary_name(index.formed))) leftover = true;
            FileFindings* f = index_findings(table, index);
            if (!f) continue;
            const std::string unseen = not_checked(*f);
            if (f->sound() && unseen.empty()) continue;
            if (unnamed(index.formed)) left(*f, "its name comes from a settings variable that is missing");
            else if (!unseen.empty()) left(*f, "it " + unseen);
            else if (const ShopTable* later = built_again_later(table_number, index))
                left(*f, "the run builds the same file again, for " + name_in_shop(names_, later->formed));
            else if (const std::string in_place = refused_in_place(index.formed); !in_place.empty())
                left(*f, "it " + in_place);
            else wanted.emplace_back(&index, f);
        }
        if (wanted.empty() && !leftover) return;

        // A table that the check could not read whole and find sound is not used; one that another
        // program holds or has open is refused by the hold below.
        std::string table_unusable;
        if (table->state == FileState::Damaged) table_unusable = table_name + " is damaged: " + first_problem(*table);
        else if (table->state == FileState::Missing) table_unusable = table_name + " is missing";
        else if (const std::string unseen = not_checked(*table); !unseen.empty()) table_unusable = table_name + " " + unseen;
        if (!table_unusable.empty()) {
            for (auto& [index, f] : wanted) left(*f, table_unusable);
            return;
        }

        // Held from here to the end of the last rebuild; shared for a plan, which writes nothing.
        platform::OpenResult hold = files_.open(t.formed, plan_only_ ? platform::Access::Read : platform::Access::ReadWrite,
                                                plan_only_ ? platform::Share::Shared : platform::Share::Exclusive);
        if (!hold.file) {
            const std::string why = table_name + " " + refused(hold, "cannot be opened");
            for (auto& [index, f] : wanted) left(*f, why);
            return;
        }
        // The header again, under the hold: the table may have changed since it was checked.
        FileFindings now{table->name, FileKind::Table};
        const std::optional<TableLayout> layout = check_table_header(*hold.file, now);
        if (!layout || !layout->records_readable || !now.sound()) {
            const std::string why = table_name + " is damaged: " + first_problem(now);
            for (auto& [index, f] : wanted) left(*f, why);
            return;
        }
        // Where another program's open of a file cannot be seen at all, every line says so.
        const std::string opens_unseen = hold.file->others().opens_unseen;
        auto tell_unseen = [&](FileFindings& f) {
            if (!opens_unseen.empty()) f.repair += "; cannot see other programs' opens: " + opens_unseen;
        };
        // The exclusive hold that a plan only asks about: refused, it leaves every file.
        if (const std::string table_taken = plan_only_ ? taken(*hold.file) : ""; !table_taken.empty()) {
            for (auto& [index, f] : wanted) left(*f, table_name + " " + table_taken);
            return;
        }
        // A key that the build refuses on the table's fields leaves its file as it is: the build's
        // own decision, made before any temporary is, so that a plan tells the same.
        std::erase_if(wanted, [&](const std::pair<const ShopIndex*, FileFindings*>& w) {
            const data::IndexKey key = data::index_key(w.first->expression, layout->fields, layout->record_length);
            if (key.expression) return false;
            left(*w.second, key_not_built(*w.first) + ": " + core::error_text(key.error));
            return true;
        });
        if (plan_only_) {
            remove_left_behind(t);
            for (auto& [index, f] : wanted) {
                // A directory under the temporary's name refuses its creation, as build() finds.
                const std::string temporary = temporary_name(index->formed);
                if (names_.entry_kind(temporary) == platform::EntryKind::Directory) {
                    left(*f, "its temporary " + name_in_shop(names_, temporary) + " is not a regular file");
                    continue;
                }
                std::string old_taken;
                if (files_.exists(index->formed)) {
                    platform::OpenResult old = files_.open(index->formed, platform::Access::Read, platform::Share::Shared);
                    old_taken = old.file ? taken(*old.file) : refused(old, "cannot be opened");
                }
                if (old_taken.empty()) rebuilt(*f, layout->record_count);
                else left(*f, "it " + old_taken);
                tell_unseen(*f);
            }
            return;
        }
        remove_left_behind(t);

        // The held table stands in the repair's one work area, so that builds expected one after
        // the other are worked out together as the run's are; it goes, unwritten, when this ends.
        std::unique_ptr<data::Table>& slot = areas_.slot(areas_.current_number());
        slot = std::make_unique<data::Table>();
        struct Release {
            std::unique_ptr<data::Table>& slot;
            ~Release() { slot.reset(); }
        } release{slot};
        data::Table& held = *slot;
        held.file = std::move(*hold.file);
        held.formed_name = t.formed;
        held.alias = data::alias_of(t.formed);
        held.access = platform::Share::Exclusive;
        held.fields = layout->fields;
        held.header_length = layout->header_length;
        held.record_length = layout->record_length;
        held.record_count = layout->record_count;
        if (wanted.size() > 1) {
            std::vector<std::string> expressions;
            for (auto& [index, f] : wanted) expressions.push_back(index->expression);
            data::expect_index_builds(rt_, std::move(expressions));
        }
        // Every file built under its temporary name first, then all of them synced at once (the
        // disk writes one out while the next is built), and only then each renamed over its old file.
        std::vector<Temporary> built;
        for (auto& [index, f] : wanted) {
            Temporary temporary{index, f, temporary_name(index->formed), -1};
            if (const std::string why = build(held, temporary); !why.empty()) left(*f, why);
            else built.push_back(std::move(temporary));
        }
        if (built.empty()) return;
        if (const int e = files_.sync_all()) {
            for (Temporary& temporary : built)
                left(*temporary.findings, drop(temporary, "the new file could not be synced (DOS error " + n(e) + ")"));
            return;
        }
        std::vector<FileFindings*> renamed;
        std::vector<platform::File> old_files;  // held until the renames are on the disk
        for (Temporary& temporary : built) {
            if (const std::string why = replace(temporary, old_files); !why.empty()) left(*temporary.findings, why);
            else renamed.push_back(temporary.findings);
        }
        // The directory's new entries; the files themselves are on the disk already.
        const int e = renamed.empty() ? 0 : files_.sync_all();
        for (FileFindings* f : renamed) {
            rebuilt(*f, held.record_count);
            if (e) f->repair += "; the directory could not be synced (DOS error " + n(e) + ")";
            tell_unseen(*f);
        }
    }

    // An index file of the table being rebuilt under its temporary name.
    struct Temporary {
        const ShopIndex* index;
        FileFindings* findings;
        std::string name;
        int guard_slot;
    };

    // The temporary removed; why the index file is left as it was.
    std::string drop(Temporary& t, std::string why) {
        files_.remove(t.name);
        guard_->disarm(t.guard_slot);
        return why;
    }

    // The temporary made and the index file built into it and written out: empty, or why not (the
    // temporary then removed).
    std::string build(data::Table& table, Temporary& t) {
        const platform::Place place = names_.tree().resolve(t.name, false);
        if (place.directory) t.guard_slot = guard_->arm(place.directory->fd(), place.entry);
        if (t.guard_slot < 0) return "its temporary " + t.name + " cannot be named";
        platform::OpenResult created = files_.create_temporary(t.name);
        if (!created.file) {
            // Refused by the host: the directory does not let us create it.
            const std::string why = created.refusal == platform::Refusal::Permission ? "cannot be created: permission denied"
                                                                                     : refused(created, "cannot be created");
            return drop(t, "its temporary " + name_in_shop(names_, t.name) + " " + why);
        }

        errors_.clear();
        interrupts_.start("rebuilding " + t.findings->name, table.record_count);
        bool built = false;
        std::string why;
        try {
            built = data::build_index_into(rt_, table, t.index->expression, std::move(*created.file), t.name);
            if (built) data::close_index_files(rt_, table);
        } catch (const core::Quit&) {
            // A failed read of the table: reported, and the build given up.
        } catch (const std::bad_alloc&) {
            why = "there is not enough memory to build it";
        } catch (const std::exception& e) {
            why = std::string("it could not be built: ") + e.what();
        }
        interrupts_.finish();
        table.indexes.clear();  // after a failure: closed as it stands, nothing more written
        const std::string expression = key_not_built(*t.index);
        if (const std::optional<core::ErrorReport>& e = errors_.first()) {
            const std::string text = core::error_text(*e);
            if (e->kind == core::ErrorKind::ReadError) why = "its table cannot be read: " + text;
            else if (e->kind == core::ErrorKind::DiskFull) why = "the new file could not be written whole: " + text;
            else why = expression + ": " + text;
        } else if (!built && why.empty()) {
            why = expression;
        }
        return why.empty() ? why : drop(t, why);
    }

    // The synced temporary renamed over the old index file, which is held exclusive meanwhile so
    // that no other program has it open: empty, or why not (the temporary then removed).
    std::string replace(Temporary& t, std::vector<platform::File>& old_files) {
        const std::string& target = t.index->formed;
        if (files_.exists(target)) {
            platform::OpenResult opened = files_.open(target, platform::Access::ReadWrite, platform::Share::Exclusive);
            if (!opened.file) return drop(t, "it " + refused(opened, "cannot be opened"));
            old_files.push_back(std::move(*opened.file));
        }
        if (const int e = files_.rename(t.name, target))
            return drop(t, "the new file could not be renamed over it (DOS error " + n(e) + ")");
        guard_->disarm(t.guard_slot);
        return "";
    }

    platform::FileSystem& names_;
    platform::FileService& files_;
    ShopFindings& shop_;
    const bool plan_only_;
    platform::SystemClock clock_;
    NoScreen screen_;
    NoSpeaker speaker_;
    core::Runtime rt_;
    data::WorkAreas areas_;
    BuildErrors errors_;
    BuildProgress interrupts_;
    std::optional<TemporaryGuard> guard_;
};

}  // namespace

void repair_shop(platform::FileSystem& names, platform::FileService& files, ShopFindings& shop, Progress& progress,
                 bool plan_only) {
    shop.repair.made = !plan_only;
    shop.repair.planned = plan_only;
    if (!shop.could_not_run.empty()) return;
    ShopRepair(names, files, shop, progress, plan_only).run();
}

}  // namespace check
