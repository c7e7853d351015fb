// The index operations on the current work area: build an index file ("INDEX ON"), open index
// files ("SET INDEX"), and the closing and emptying of a table's index files.
#include "data/index_ops.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "data/file_name.h"
#include "data/index_builds_ahead.h"
#include "data/index_file.h"
#include "data/index_memory.h"
#include "data/index_pages.h"
#include "data/index_threads.h"
#include "data/key_expression.h"
#include "data/open_error.h"
#include "data/read_error.h"

namespace data {

namespace {

constexpr std::size_t most_index_files = 15;
constexpr std::uint32_t records_per_interrupt_check = 16;
constexpr std::size_t table_read_block = 1 << 20;      // bytes of records read at a time
constexpr std::uint32_t blocks_a_round_per_thread = 4;  // blocks read, their keys formed, between visits
constexpr bool unique_setting = false;                 // the unique setting is off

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
// the table. The DOS code of a read that failed, else 0.
int read_record_block(Table& table, std::uint32_t first, std::uint32_t n, std::uint8_t* block) {
    const std::size_t bytes = std::size_t{n} * table.record_length;
    const platform::IoResult r =
        table.file.read_at(table.header_length + std::uint64_t{first} * table.record_length, block, bytes);
    const std::size_t got = std::min(r.count, bytes);
    std::memset(block + got, ' ', bytes - got);  // bytes the file does not hold are blank
    return r.dos_error;
}

// The keys of one expression formed as the table is read, with a copy of the expression for each
// thread (an evaluation uses the expression's own room).
struct KeysFormed {
    std::vector<KeyExpression> expression;  // by thread
    std::size_t key_length;
    KeyBytes keys;  // in record order
};

// Visits every record, 1 to the last, deleted ones included, reading the table in large blocks and
// forming each record's key of every expression given (with none given, the keys were formed ahead
// and the table is not read). The interrupt-key check runs before record 1 and after every 16th
// record; visited counts the records passed. A reading made again, once every record has been
// visited, forms the keys without the checks.
//
// The table is read in rounds of a few blocks a thread, the blocks of a round at once: each thread
// reads a block into memory of its own and forms its keys, then takes the next block of the round.
// The records of a round are visited, in order, once all its blocks are done. A failed read is
// reported once the records before it have been visited, as when reading and visiting one block at
// a time; the blocks after it in its round may have been read, but their records are never visited.
enum class Reading { First, Again };

void visit_records(core::Runtime& rt, Table& table, const IndexThreads& threads, std::vector<KeysFormed>& formed,
                   std::uint32_t& visited, Reading reading = Reading::First) {
    const std::size_t record_length = table.record_length;
    const std::uint32_t count = table.record_count;
    const bool checks = reading == Reading::First;
    if (checks) rt.interrupts->check_interrupt();
    auto visit = [&](std::uint32_t records) {
        for (std::uint32_t i = 0; i < records; ++i)
            if (++visited % records_per_interrupt_check == 0 && checks) rt.interrupts->check_interrupt();
    };
    if (formed.empty()) {
        // The keys were formed by an earlier reading of the table, which this run holds alone, so
        // its bytes are those read then: the records are visited without reading them again.
        visit(count);
        return;
    }
    const std::uint32_t per_block = static_cast<std::uint32_t>(std::max<std::size_t>(1, table_read_block / record_length));
    const std::uint32_t blocks = (count + per_block - 1) / per_block;
    // The block each thread reads into, all in one array (large pages back it). Where the memory
    // for every thread's block cannot be had, the caller's thread reads the table alone.
    const std::size_t block_bytes = std::size_t{std::min(per_block, count)} * record_length;
    const IndexThreads callers_own(1);
    const IndexThreads* readers = &threads;
    Unfilled<std::uint8_t> blocks_of_threads;
    try {
        blocks_of_threads.resize(threads.count() * block_bytes);
    } catch (const std::bad_alloc&) {
        readers = &callers_own;
        blocks_of_threads.resize(block_bytes);
    }
    const std::uint32_t round_blocks = readers->count() * blocks_a_round_per_thread;
    std::vector<int> failed(std::min(round_blocks, blocks));  // by block of the round: the DOS code of its read

    for (std::uint32_t first_block = 0; first_block < blocks; first_block += round_blocks) {
        const std::uint32_t in_round = std::min(round_blocks, blocks - first_block);
        readers->for_each_part(in_round, [&](std::size_t part, unsigned thread) {
            const std::uint32_t first = (first_block + static_cast<std::uint32_t>(part)) * per_block;
            const std::uint32_t n = std::min(per_block, count - first);
            std::uint8_t* records = blocks_of_threads.data() + thread * block_bytes;
            failed[part] = read_record_block(table, first, n, records);
            if (failed[part]) return;
            for (KeysFormed& f : formed) {
                std::uint8_t* keys = f.keys.data() + std::size_t{first} * f.key_length;
                f.expression[thread].form_keys(records, record_length, n, keys, f.key_length);
            }
        });
        for (std::uint32_t b = 0; b < in_round; ++b) {
            if (failed[b]) read_failed(rt, table.formed_name, failed[b]);
            visit(std::min(per_block, count - (first_block + b) * per_block));
        }
    }
}

KeysFormed keys_formed(const KeyExpression& expression, std::size_t key_length, std::uint32_t count,
                       const IndexThreads& threads) {
    return {std::vector<KeyExpression>(threads.count(), expression), key_length,
            KeyBytes(std::size_t{count} * key_length)};
}

KeyKind key_kind_of(const KeyExpression& key) {
    return key.kind() == core::Kind::Character ? KeyKind::Character : KeyKind::Numeric;
}


// The builds expected after this one whose keys its reading of the table can form: those whose
// expressions compile on the table and give a key (a build that cannot is left to report it), and
// not with the unique setting (an interrupted later build gives back the keys of the records it
// visited from its pages, where a record left out would have none).
std::vector<std::pair<IndexHeader, KeysFormed>> later_builds(Table& table, const std::string& expression,
                                                            const IndexThreads& threads) {
    std::vector<std::pair<IndexHeader, KeysFormed>> later;
    if (!table.builds_ahead) return later;
    for (const std::string& text : table.builds_ahead->later_than(expression)) {
        IndexKey key = index_key(text, table.fields, table.record_length);
        if (!key.expression) continue;
        IndexHeader header = IndexHeader::for_key(text, static_cast<std::uint16_t>(key.length),
                                                  key_kind_of(*key.expression), unique_setting);
        if (header.unique) continue;
        later.emplace_back(std::move(header), keys_formed(*key.expression, key.length, table.record_count, threads));
    }
    return later;
}

// The pages worked out ahead for the index over the table's records, once ready; none when the
// work ahead ran short of memory (it is then dropped, and every later build makes its own).
std::unique_ptr<IndexPages> taken(Table& table, const IndexFile& index) {
    return table.builds_ahead->take(index.header(), table.record_count);
}

// The keys of the index over every record, formed in a reading of the table made again on the
// caller's thread alone, in the memory that one thread needs: the records were visited already,
// and the table, which this run holds alone, still has the bytes they were visited with.
KeyBytes keys_read_again(core::Runtime& rt, Table& table, IndexFile& index) {
    const IndexThreads callers_own(1);
    std::vector<KeysFormed> again;
    again.push_back(keys_formed(index.key(), index.header().key_length, table.record_count, callers_own));
    std::uint32_t read = 0;
    visit_records(rt, table, callers_own, again, read, Reading::Again);
    return std::move(again.front().keys);
}

// Inserts every record of the table into the index (see visit_records). When the build was
// expected after another on this table, its pages are being worked out ahead and the visit only
// checks for the interrupt key, the pages taken once it is done; the first build expected forms
// the keys of the later ones in its reading of the table and sets their work going. When an
// interrupt check ends the program the index receives the records visited so far, so that the
// quit closes an index of exactly those records; the work for later builds is dropped.
//
// Short of memory anywhere in the work, whether ahead or here, everything ahead is dropped (each
// later build makes its file as any build does), and this file's keys are formed again from the
// table and put in order on the caller's thread alone: the same pages, in the least memory.
void insert_table_records(core::Runtime& rt, Table& table, IndexFile& index) {
    keep_arrays_in_one_heap();
    const IndexThreads threads(usable_cores());
    const IndexHeader& header = index.header();
    const bool ahead = table.builds_ahead && table.builds_ahead->has(header, table.record_count);
    std::vector<KeysFormed> formed;
    std::vector<IndexHeader> later_headers;
    if (!ahead) {
        formed.push_back(keys_formed(index.key(), header.key_length, table.record_count, threads));
        if (table.record_count > 0) {
            try {
                for (auto& [later_header, keys] : later_builds(table, header.expression, threads)) {
                    later_headers.push_back(std::move(later_header));
                    formed.push_back(std::move(keys));
                }
            } catch (const std::bad_alloc&) {
                // The later builds' keys are not formed in this reading: each later build forms its own.
                formed.erase(formed.begin() + 1, formed.end());
                later_headers.clear();
            }
        }
    }
    std::uint32_t visited = 0;
    try {
        visit_records(rt, table, threads, formed, visited);
    } catch (...) {
        KeyBytes keys;
        if (!ahead) keys = std::move(formed.front().keys);
        else if (const std::unique_ptr<IndexPages> pages = taken(table, index)) keys = pages->keys_of_first(visited);
        else keys = keys_read_again(rt, table, index);
        index.insert_records(std::move(keys), visited, threads);
        throw;
    }
    if (!ahead && visited == 0) return;  // the new file's empty root stands
    std::unique_ptr<IndexPages> pages;
    try {
        if (ahead) {
            pages = taken(table, index);
        } else if (later_headers.empty()) {
            pages = IndexPages::worked_out(std::move(formed.front().keys), visited, header, threads);
        } else {
            // The later files are set going first: the next one's keys are put in order and its
            // tree, the longest piece of the work that one thread does alone, is worked out while
            // this file's keys are put in order (one sort after the other, so that two sorts never
            // hold their memory at once) and its tree is worked out and written.
            std::vector<IndexBuildsAhead::LaterBuild> later;
            for (std::size_t i = 0; i < later_headers.size(); ++i)
                later.push_back({std::move(later_headers[i]), std::move(formed[i + 1].keys)});
            table.builds_ahead->work_out(std::move(later), visited, threads);
            pages = IndexPages::worked_out(std::move(formed.front().keys), visited, header, threads);
        }
    } catch (const std::bad_alloc&) {
        pages = nullptr;
    }
    if (!pages) {
        if (table.builds_ahead) table.builds_ahead->drop();
        formed.clear();
        pages = IndexPages::worked_out(keys_read_again(rt, table, index), visited, header, IndexThreads(1));
    }
    index.take_pages(std::move(pages));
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

}  // namespace

IndexKey index_key(const std::string& key_expression, const std::vector<Field>& fields, std::size_t record_length) {
    IndexKey key;
    KeyCompileResult compiled = compile_key_expression(key_expression, fields);
    if (!compiled.expression) {
        key.error = std::move(compiled.error);
        return key;
    }
    key.length = 8;
    if (compiled.expression->kind() == core::Kind::Character) {
        const std::vector<std::uint8_t> blank(record_length, ' ');
        key.length = std::min<std::size_t>(compiled.expression->character_value(blank.data()).size(), longest_index_key);
    }
    if (key.length == 0) {
        key.error.kind = core::ErrorKind::ZeroLengthKey;
        return key;
    }
    key.expression = std::move(compiled.expression);
    return key;
}

bool build_index_into(core::Runtime& rt, Table& table, const std::string& key_expression, platform::File created,
                      const std::string& formed_name) {
    // Until page 0 is written the new file stays empty; every failure here leaves it so.
    IndexKey key = index_key(key_expression, table.fields, table.record_length);
    if (!key.expression) {
        created.close();
        report_key_error(rt, std::move(key.error), "INDEX ON");
        return false;
    }
    const IndexHeader header = IndexHeader::for_key(key_expression, static_cast<std::uint16_t>(key.length),
                                                    key_kind_of(*key.expression), unique_setting);
    table.indexes.push_back(IndexFile::created(std::move(created), formed_name, header, std::move(*key.expression)));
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
        platform::OpenResult created = rt.files.create_for_rewrite(formed, table->access);
        if (!created.file) {
            if (report_open_error(rt, "INDEX ON", formed, created.dos_error, created.refusal)) continue;  // the whole operation again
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
                if (!report_open_error(rt, "SET INDEX", formed, dos_error, opened.file ? platform::Refusal::None : opened.refusal))
                    return;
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

void expect_index_builds(core::Runtime& rt, std::vector<std::string> key_expressions) {
    Table* table = rt.areas->current();
    if (!table) return;
    table->builds_ahead = std::make_unique<IndexBuildsAhead>(std::move(key_expressions));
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
