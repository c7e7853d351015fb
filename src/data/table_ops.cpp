// The table operations on the current work area: select, open ("USE"), empty, copy the
// structure, close. Byte layouts are those of table_header.h and memo_file.h.
//
// A write of a header, an end byte or a memo block 0 that the disk cannot take whole (full disk,
// or any other write failure) is reported as "disk full": the continue prompt either goes on as
// if the write had succeeded or ends the program. One report per operation; the rest of its
// writes are then left out, and the table counts as written (a quit does not try again). A read
// that fails (not the end of the file) is the fatal read error, never data.
#include "data/table_ops.h"

#include <algorithm>

#include "data/file_name.h"
#include "data/index_file.h"
#include "data/index_ops.h"
#include "data/memo_file.h"
#include "data/open_error.h"
#include "data/passed_over.h"
#include "data/read_error.h"
#include "data/table_header.h"
#include "data/table_layout.h"
#include "data/work_areas.h"

namespace data {

namespace {

// The byte locked while a shared table's header is rewritten (the lock of record 0).
constexpr std::uint64_t header_lock_offset = platform::lock_ranges::record(0);

bool report(core::Runtime& rt, core::ErrorKind kind) {
    core::ErrorReport r;
    r.kind = kind;
    return rt.errors->report(r);
}

// Steps of writing that stop at the first failure, which is reported once as a full disk.
class Writes {
public:
    explicit Writes(core::Runtime& rt) : rt_(rt) {}

    void write(platform::File& file, std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
        if (!failed_ && !file.write_at(offset, data, n).ok()) fail();
    }
    void write(platform::File& file, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
        write(file, offset, bytes.data(), bytes.size());
    }
    void cut(platform::File& file, std::uint64_t length) {
        if (!failed_ && file.truncate(length) != 0) fail();
    }
    bool failed() const { return failed_; }

private:
    void fail() {
        failed_ = true;
        report(rt_, core::ErrorKind::DiskFull);
    }
    core::Runtime& rt_;
    bool failed_ = false;
};

// Reads the header of an opened table file into the table, or says why the file is no table the
// program can use: short prefix, wrong version, a header length below 32 or past the file, record
// length beyond 16 bits, or a memo file that cannot be opened with the same access.
TableOpen read_table(core::Runtime& rt, platform::File file, const std::string& formed, platform::Share access,
                     Table& table) {
    TableLayout layout;
    const TableOpen outcome = read_table_layout(file, layout);
    if (layout.read_error != 0) read_failed(rt, formed, layout.read_error);
    if (outcome != TableOpen::Opened) return outcome;
    const HeaderPrefix prefix = layout.prefix;
    table.fields = std::move(layout.fields);
    table.record_length = layout.record_length;
    if (table.has_memo_field()) {
        platform::OpenResult memo = rt.files.open(memo_file_name(formed), platform::Access::ReadWrite, access);
        if (!memo.file) {
            rt.error_flags.dos_error = memo.dos_error;
            rt.error_flags.refusal = memo.refusal;
            return TableOpen::MemoNotOpened;
        }
        table.memo = std::move(*memo.file);
    }
    table.file = std::move(file);
    table.alias = alias_of(formed);
    table.formed_name = formed;
    table.access = access;
    table.header_length = prefix.header_length;
    // A count beyond the records the file holds is cut to them, so nothing reads past the file.
    table.record_count =
        std::min(prefix.record_count, records_stored(table.file.size(), table.header_length, table.record_length));
    return TableOpen::Opened;
}

// The header rewrite of a changed table at close: the 32-byte prefix (descriptors untouched),
// then 0x1A after the last record and the file cut there. A shared table's count is taken from
// the file size under the header lock, as other stations may have added records.
void write_header_and_end(core::Runtime& rt, Table& t) {
    const bool locked = t.access == platform::Share::Shared && t.file.wait_lock_region(header_lock_offset, 1) == 0;
    if (t.access == platform::Share::Shared)
        t.record_count = records_stored(t.file.size(), t.header_length, t.record_length);

    std::uint8_t prefix[header_prefix_size];
    encode_header_prefix(prefix_for(t.fields, rt.clock.now(), t.record_count, static_cast<std::uint16_t>(t.header_length)),
                         prefix);
    const std::uint64_t end = t.header_length + std::uint64_t{t.record_count} * t.record_length;
    const std::uint8_t end_mark = end_of_file_mark;
    Writes writes(rt);
    writes.write(t.file, 0, prefix, header_prefix_size);
    writes.write(t.file, end, &end_mark, 1);
    writes.cut(t.file, end + 1);
    if (locked) t.file.unlock_region(header_lock_offset, 1);
}

}  // namespace

// A number's whole part counts; 0 with every work area in use leaves the current one.
void select_area(core::Runtime& rt, const core::Value& n) {
    if (n.is(core::Kind::Number) && n.number >= 0 && n.number < WorkAreas::last_user_area + 1) {
        const int area = static_cast<int>(n.number);
        if (area != 0) {
            rt.areas->make_current(area);
        } else if (const int empty = rt.areas->lowest_empty()) {
            rt.areas->make_current(empty);
        }
        return;
    }
    core::ErrorReport r;
    r.kind = core::ErrorKind::TypeMismatch;
    r.by_command = true;
    r.model = "SELECT";
    rt.errors->report(r);
}

TableOpen use_table(core::Runtime& rt, const std::string& name, bool shared) {
    const platform::Share access = shared ? platform::Share::Shared : platform::Share::Exclusive;
    for (;;) {
        close_table(rt);
        rt.error_flags.network_error = false;
        const std::string formed = form_file_name(name, ".DBF");
        platform::OpenResult opened = rt.files.open(formed, platform::Access::ReadWrite, access);
        if (!opened.file) {
            if (open_passes_quietly(opened.dos_error)) rt.error_flags.network_error = true;
            if (report_open_error(rt, "USE", formed, opened.dos_error, opened.refusal)) continue;  // the whole operation again
            rt.record.table_passed_over(formed, why_passed_over(TableOpen::OpenErrorGivenUp, opened.refusal, ""));
            return TableOpen::OpenErrorGivenUp;
        }
        auto table = std::make_unique<Table>();
        const TableOpen outcome = read_table(rt, std::move(*opened.file), formed, access, *table);
        if (outcome != TableOpen::Opened) {
            rt.record.table_passed_over(formed, why_passed_over(outcome, rt.error_flags.refusal, memo_file_name(formed)));
            return outcome;
        }
        rt.areas->slot(rt.areas->current_number()) = std::move(table);
        go_to_record(rt, *rt.areas->current(), 1);
        return outcome;
    }
}

void empty_table(core::Runtime& rt) {
    Table* t = rt.areas->current();
    if (!t) return;
    if (t->access != platform::Share::Exclusive) {
        report(rt, core::ErrorKind::ExclusiveRequired);
        return;
    }
    rt.record.table_emptied(t->formed_name, t->record_count);
    t->record_count = 0;
    t->go_to(1);
    t->header_changed = true;
    if (t->memo) {
        Writes writes(rt);
        writes.write(*t->memo, 0, encode_next_free_block(1));
        writes.cut(*t->memo, memo_block_size);
    }
    empty_index_files(rt, *t);
}

void copy_structure(core::Runtime& rt, const std::string& name) {
    const Table* source = rt.areas->current();
    if (!source) {
        core::ErrorReport r;
        r.kind = core::ErrorKind::InternalError;
        r.internal_code = 16;
        rt.errors->report(r);
        return;
    }
    const int source_area = rt.areas->current_number();
    rt.areas->make_current(WorkAreas::scratch_area);

    const std::string formed = form_file_name(name, ".DBF");
    platform::OpenResult created = rt.files.create(formed, platform::Share::Exclusive);
    std::optional<platform::OpenResult> memo;
    if (source->has_memo_field()) memo = rt.files.create(memo_file_name(formed), platform::Share::Exclusive);
    if (!created.file || (memo && !memo->file)) {
        // Quietly no table; a file that could be created closes here and stays empty.
        rt.error_flags.dos_error = created.file ? memo->dos_error : created.dos_error;
        const platform::Refusal refusal = created.file ? memo->refusal : created.refusal;
        rt.error_flags.refusal = refusal;
        rt.record.table_passed_over(formed, why_no_copy(created.file.has_value(), refusal, memo_file_name(formed)));
        rt.areas->make_current(source_area);
        return;
    }

    auto table = std::make_unique<Table>();
    table->file = std::move(*created.file);
    if (memo) table->memo = std::move(*memo->file);
    table->alias = alias_of(formed);
    table->formed_name = formed;
    table->fields = source->fields;
    table->header_length = header_length_for(table->fields.size());
    table->record_length = record_length_of(table->fields);
    table->record_count = 0;
    table->go_to(1);
    Writes writes(rt);
    writes.write(table->file, 0, encode_new_table_header(table->fields, rt.clock.now()));
    if (table->memo) writes.write(*table->memo, 0, new_memo_file());
    table->header_changed = !writes.failed();

    rt.areas->slot(WorkAreas::scratch_area) = std::move(table);
    close_area(rt, WorkAreas::scratch_area);
    rt.areas->make_current(source_area);
    rt.record.table_replaced(formed);
}

void close_table(core::Runtime& rt) { close_area(rt, rt.areas->current_number()); }

void close_area(core::Runtime& rt, int n) {
    std::unique_ptr<Table>& slot = rt.areas->slot(n);
    if (!slot) return;
    if (slot->header_changed) {
        slot->header_changed = false;
        write_header_and_end(rt, *slot);
    }
    close_index_files(rt, *slot);
    if (slot->file.lease_broken()) rt.record.lease_broken(slot->formed_name);
    if (slot->memo && slot->memo->lease_broken()) rt.record.lease_broken(memo_file_name(slot->formed_name));
    slot.reset();
}

}  // namespace data
