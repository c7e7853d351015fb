// The index operations on the current work area: build an index file ("INDEX ON"), open index
// files ("SET INDEX"), and the closing and emptying of a table's index files.
#include "data/index_ops.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "data/file_name.h"
#include "data/index_file.h"
#include "data/key_expression.h"
#include "data/open_error.h"
#include "data/read_error.h"

namespace data {

namespace {

constexpr std::size_t most_index_files = 15;
constexpr std::uint32_t records_per_interrupt_check = 16;
constexpr std::size_t table_read_block = 1 << 20;  // bytes of records read at a time
constexpr bool unique_setting = false;            // the unique setting is off

bool report(core::Runtime& rt, core::ErrorKind kind, const char* model) {
    core::ErrorReport r;
    r.kind = kind;
    r.model = model;
    return rt.errors->report(r);
}

// A key expression's error, under the operation's name when no operator or function is named.
void report_key_error(core::Runtime& rt, core::ErrorReport error, const char* model) {
    if (error.model.empty()) error.model = model;
    rt.errors->report(error);
}

bool is_blank_name(const std::string& name) {
    return std::all_of(name.begin(), name.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// Reads n records from record index first on into block: the one place where a build reads
// the table.
void read_record_block(core::Runtime& rt, Table& table, std::uint32_t first, std::uint32_t n, std::uint8_t* block) {
    const std::size_t bytes = std::size_t{n} * table.record_length;
    const platform::IoResult r =
        table.file.read_at(table.header_length + std::uint64_t{first} * table.record_length, block, bytes);
    if (r.dos_error != 0) read_failed(rt, table.formed_name, r.dos_error);
    const std::size_t got = std::min(r.count, bytes);
    std::memset(block + got, ' ', bytes - got);  // bytes the file does not hold are blank
}

// Forms the key of every record, 1 to the last, deleted ones included, reading the table in
// large blocks. The interrupt-key check runs before record 1 and after every 16th record; when it
// ends the program the index receives the records visited so far, so that the quit closes an index
// of exactly those records.
void insert_table_records(core::Runtime& rt, Table& table, IndexFile& index) {
    const std::size_t key_length = index.header().key_length;
    const std::size_t record_length = table.record_length;
    const std::uint32_t count = table.record_count;
    std::vector<std::uint8_t> keys(std::size_t{count} * key_length);
    const std::uint32_t per_block = static_cast<std::uint32_t>(std::max<std::size_t>(1, table_read_block / record_length));
    std::vector<std::uint8_t> block(std::min<std::size_t>(per_block, count) * record_length);
    std::uint32_t visited = 0;
    try {
        rt.interrupts->check_interrupt();
        while (visited < count) {
            const std::uint32_t n = std::min(per_block, count - visited);
            read_record_block(rt, table, visited, n, block.data());
            for (std::uint32_t i = 0; i < n; ++i) {
                index.key().form_key(block.data() + std::size_t{i} * record_length,
                                     keys.data() + std::size_t{visited} * key_length, key_length);
                if (++visited % records_per_interrupt_check == 0) rt.interrupts->check_interrupt();
            }
        }
    } catch (...) {
        index.insert_records(std::move(keys), visited);
        throw;
    }
    index.insert_records(std::move(keys), visited);
}

// The table at the first record in the order of its controlling index file, or at the blank
// record when that holds no entries; without index files, at record 1 (record order).
void position_at_first(core::Runtime& rt, Table& table, const char* model) {
    if (table.indexes.empty()) {
        go_to_record(rt, table, 1);
        return;
    }
    std::uint32_t first = 0;
    const IndexFile::Walk walk = table.indexes.front()->walk([&](const std::uint8_t*, std::uint32_t record) {
        first = record;
        return false;
    });
    if (walk == IndexFile::Walk::Corrupted) {
        if (const int e = table.indexes.front()->read_error()) read_failed(rt, table.indexes.front()->formed_name(), e);
        report(rt, core::ErrorKind::IndexCorrupted, model);
        return;
    }
    go_to_record(rt, table, first == 0 ? table.record_count + 1 : first);
}

KeyKind key_kind_of(const KeyExpression& key) {
    return key.kind() == core::Kind::Character ? KeyKind::Character : KeyKind::Numeric;
}

}  // namespace

bool build_index_into(core::Runtime& rt, Table& table, const std::string& key_expression, platform::File created,
                      const std::string& formed_name) {
    // Until page 0 is written the new file stays empty; every failure here leaves it so.
    KeyCompileResult compiled = compile_key_expression(key_expression, table.fields);
    if (!compiled.expression) {
        created.close();
        report_key_error(rt, std::move(compiled.error), "INDEX ON");
        return false;
    }
    KeyExpression& key = *compiled.expression;
    std::size_t key_length = 8;
    if (key.kind() == core::Kind::Character) {
        const std::vector<std::uint8_t> blank(table.record_length, ' ');
        key_length = std::min<std::size_t>(key.character_value(blank.data()).size(), longest_index_key);
        if (key_length == 0) {
            created.close();
            report(rt, core::ErrorKind::ZeroLengthKey, "INDEX ON");
            return false;
        }
    }
    const IndexHeader header = IndexHeader::for_key(key_expression, static_cast<std::uint16_t>(key_length),
                                                    key_kind_of(key), unique_setting);
    table.indexes.push_back(IndexFile::created(std::move(created), formed_name, header, std::move(key)));
    insert_table_records(rt, table, *table.indexes.back());
    return true;
}

void build_index(core::Runtime& rt, const std::string& key_expression, const std::string& file_name) {
    for (;;) {
        Table* table = rt.areas->current();
        if (!table) return;
        close_index_files(rt, *table);
        table->go_to(table->record_count + 1);

        const std::string formed = form_file_name(file_name, ".NDX");
        platform::OpenResult created = rt.files.create(formed, table->access);
        if (!created.file) {
            if (report_open_error(rt, "INDEX ON", formed, created.dos_error)) continue;  // the whole operation again
            return;
        }
        if (build_index_into(rt, *table, key_expression, std::move(*created.file), formed)) {
            position_at_first(rt, *table, "INDEX ON");
            rt.record.index_built(formed);
        }
        return;
    }
}

void set_index(core::Runtime& rt, const std::vector<std::string>& file_names) {
    for (;;) {
        Table* table = rt.areas->current();
        if (table) close_index_files(rt, *table);
        bool again = false;
        for (const std::string& name : file_names) {
            if (is_blank_name(name) || !table || table->indexes.size() >= most_index_files) continue;
            const std::string formed = form_file_name(name, ".NDX");
            platform::OpenResult opened = rt.files.open(formed, platform::Access::ReadWrite, table->access);
            IndexHeader header;
            const HeaderResult result = opened.file ? read_index_header(*opened.file, header) : HeaderResult{HeaderRead::Short};
            const HeaderRead read = result.read;
            if (read == HeaderRead::Failed) read_failed(rt, formed, result.dos_error);
            if (read == HeaderRead::Short) {
                // A page 0 cut short is no failure of the file service: the code of the last one stands.
                const int dos_error = opened.file ? rt.error_flags.dos_error : opened.dos_error;
                opened.file.reset();
                if (!report_open_error(rt, "SET INDEX", formed, dos_error)) return;
                again = true;  // the whole operation again
                break;
            }
            if (read == HeaderRead::Corrupted) {
                opened.file.reset();
                report(rt, core::ErrorKind::IndexCorrupted, "SET INDEX");
                return;
            }
            // The key kind and length stay as page 0 gives them, even where the expression's own
            // kind differs (a file built on another table of the same field names).
            KeyCompileResult compiled = compile_key_expression(header.expression, table->fields);
            if (!compiled.expression) {
                opened.file.reset();
                report_key_error(rt, std::move(compiled.error), "SET INDEX");
                return;
            }
            table->indexes.push_back(
                IndexFile::opened(std::move(*opened.file), formed, std::move(header), std::move(*compiled.expression)));
        }
        if (again) continue;
        if (table) position_at_first(rt, *table, "SET INDEX");
        return;
    }
}

void close_index_files(core::Runtime& rt, Table& table) {
    while (!table.indexes.empty()) {
        // Out of the list first, so that a quit during the write-out does not close it again.
        std::unique_ptr<IndexFile> last = std::move(table.indexes.back());
        table.indexes.pop_back();
        last->close(rt);
    }
}

void empty_index_files(core::Runtime& rt, Table& table) {
    if (table.access != platform::Share::Exclusive) {
        report(rt, core::ErrorKind::ExclusiveRequired, "");
        return;
    }
    for (const std::unique_ptr<IndexFile>& index : table.indexes) {
        index->empty(rt);
        insert_table_records(rt, table, *index);
    }
    position_at_first(rt, table, "");
}

}  // namespace data
