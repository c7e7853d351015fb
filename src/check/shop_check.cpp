// The check of a whole shop.
#include "check/shop_check.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "check/index_header_check.h"
#include "check/index_walk_check.h"
#include "check/memo_check.h"
#include "check/memory_file_check.h"
#include "check/shop_files.h"
#include "check/table_check.h"
#include "data/file_name.h"

namespace check {

namespace {

constexpr const char* settings_file = "S-DEFINE.DAT";
constexpr const char* counters_file = "CP.DAT";

platform::OpenResult open_shared(platform::FileSystem& files, const std::string& formed) {
    return files.open(formed, platform::Access::Read, platform::Share::Shared);
}

// The file opened shared; when it cannot be, the findings say why (missing, held, refused).
std::optional<platform::File> open_for_check(platform::FileSystem& files, const std::string& formed,
                                             FileFindings& findings) {
    if (unnamed(formed)) {
        findings.state = FileState::Missing;
        findings.note = "its name comes from a settings variable that is missing";
        return std::nullopt;
    }
    platform::OpenResult opened = open_shared(files, formed);
    if (opened.file) return std::move(opened.file);
    if (opened.dos_error == platform::dos::file_not_found || opened.dos_error == platform::dos::path_not_found) {
        findings.state = FileState::Missing;
    } else if (opened.dos_error == platform::dos::access_denied && files.exists(formed)) {
        findings.state = FileState::Held;
        findings.note = "held by another program; not checked";
    } else {
        findings.problem("cannot be opened (DOS error " + std::to_string(opened.dos_error) + ")");
    }
    return std::nullopt;
}

// An index file of a table, with what its walk needs.
struct IndexUnderCheck {
    FileFindings findings;
    std::optional<platform::File> file;
    std::optional<data::IndexHeader> header;
    std::optional<data::KeyExpression> key;
    // By record, when matched against the table; left unset until formed, as every key is.
    std::unique_ptr<std::uint8_t[]> keys;
};

void check_table_group(platform::FileSystem& files, const ShopTable& t, Progress& progress,
                       std::vector<FileFindings>& out) {
    FileFindings table{name_in_shop(files, t.formed), FileKind::Table};
    if (!t.included) {
        table.state = FileState::NotUsed;
        table.note = "not touched by the run: " + t.why_not;
        out.push_back(std::move(table));
        return;
    }
    std::optional<platform::File> file = open_for_check(files, t.formed, table);
    std::optional<TableLayout> layout;
    if (file) layout = check_table_header(*file, table);

    std::optional<FileFindings> memo;
    std::optional<MemoExtent> extent;
    if (layout && layout->has_memo_field) {
        const std::string memo_name = data::memo_file_name(t.formed);
        memo = FileFindings{name_in_shop(files, memo_name), FileKind::Memo};
        if (std::optional<platform::File> m = open_for_check(files, memo_name, *memo)) extent = check_memo_file(*m, *memo);
    }

    std::vector<IndexUnderCheck> indexes;
    for (const ShopIndex& index : t.indexes) {
        IndexUnderCheck& u = indexes.emplace_back();
        u.findings = FileFindings{name_in_shop(files, index.formed), FileKind::Index};
        u.file = open_for_check(files, index.formed, u.findings);
        if (!u.file) continue;
        u.header = check_index_header(*u.file, u.findings);
        if (u.header && layout && !layout->fields.empty())
            u.key = check_index_key(*u.header, layout->fields, index.expression, u.findings);
    }

    // The index files are matched against the table only when every record was read and every key
    // formed.
    bool match = layout && layout->records_readable;
    if (match) {
        const std::size_t records = layout->record_count;
        for (IndexUnderCheck& u : indexes)
            if (u.key) u.keys = std::make_unique_for_overwrite<std::uint8_t[]>(records * u.header->key_length);
        match = walk_records(*file, *layout, table, progress, [&](std::uint32_t record, const std::uint8_t* bytes) {
            if (extent) check_memo_references(*layout, record, bytes, *extent, table);
            for (IndexUnderCheck& u : indexes)
                if (u.key)
                    u.key->form_key(bytes, u.keys.get() + std::size_t{record - 1} * u.header->key_length,
                                    u.header->key_length);
        });
    }
    out.push_back(std::move(table));
    if (memo) out.push_back(std::move(*memo));
    // One room for the pages of each index file in turn, taken from the system once.
    std::size_t room_size = 0;
    for (const IndexUnderCheck& u : indexes)
        if (u.header) room_size = std::max(room_size, index_bytes(*u.header));
    const std::unique_ptr<std::uint8_t[]> room = std::make_unique_for_overwrite<std::uint8_t[]>(room_size);
    for (IndexUnderCheck& u : indexes) {
        if (u.header) {
            ExpectedKeys expected;
            if (match && u.key) expected = {u.keys.get(), layout->record_count};
            check_index_tree(*u.file, *u.header, expected, u.findings, progress, room.get());
            if (!expected.keys && u.findings.sound()) u.findings.note += "; not matched against its table";
            u.keys.reset();
        }
        out.push_back(std::move(u.findings));
    }
}

}  // namespace

std::string name_in_shop(const platform::FileSystem& files, const std::string& formed) {
    if (unnamed(formed)) return formed;
    const std::string host = files.host_path(formed);
    const std::string& root = files.root();
    if (host.compare(0, root.size() + 1, root + "/") == 0) return host.substr(root.size() + 1);
    return formed;
}

WholeFile read_whole(platform::FileSystem& files, const std::string& formed) {
    WholeFile whole;
    platform::OpenResult opened = open_shared(files, formed);
    if (!opened.file) {
        whole.dos_error = opened.dos_error;
        return whole;
    }
    whole.bytes.resize(opened.file->size());
    const platform::IoResult r = opened.file->read_at(0, whole.bytes.data(), whole.bytes.size());
    if (!r.ok()) whole.dos_error = r.dos_error;
    whole.bytes.resize(r.count);
    return whole;
}

ShopFindings check_shop(platform::FileSystem& files, Progress& progress) {
    ShopFindings shop;
    const WholeFile settings_bytes = read_whole(files, settings_file);
    if (settings_bytes.dos_error) {
        shop.could_not_run = std::string(settings_file) + " cannot be read (DOS error " +
                             std::to_string(settings_bytes.dos_error) + "): it names the shop's tables";
        return shop;
    }
    FileFindings settings{name_in_shop(files, settings_file), FileKind::Settings};
    const std::vector<data::MemoryRecord> settings_records = check_memory_file(settings_bytes.bytes, settings);
    check_settings(settings_records, settings);
    shop.files.push_back(std::move(settings));

    FileFindings counters{name_in_shop(files, counters_file), FileKind::Counters};
    std::vector<data::MemoryRecord> counter_records;
    const WholeFile counters_bytes = read_whole(files, counters_file);
    if (counters_bytes.dos_error == platform::dos::file_not_found) {
        counters.state = FileState::Missing;
        counters.note = "the run stops at its open error";
    } else if (counters_bytes.dos_error) {
        counters.problem("cannot be read (DOS error " + std::to_string(counters_bytes.dos_error) + ")");
    } else {
        counter_records = check_memory_file(counters_bytes.bytes, counters);
        check_counters(counter_records, counters);
    }
    shop.files.push_back(std::move(counters));

    shop.tables = shop_tables(files, settings_records, counter_records);
    for (const ShopTable& t : shop.tables) check_table_group(files, t, progress, shop.files);
    return shop;
}

}  // namespace check
