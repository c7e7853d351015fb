// Opening and walking an index file from arbitrary bytes: SET INDEX on a small fixed table never
// reads outside the file and never crashes, whatever page 0 and the node pages hold; a file it
// accepts is walked to the end (or refused as corrupted), then emptied and refilled from the
// table's records, after which it must hold exactly those records, and again after
// it has been closed and opened once more.
//
// Input: the bytes of "T.NDX". The table "T.DBF" has NAME C 10, QTY N 5, SOLD D 8 and 40 records.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/index_file.h"
#include "data/index_ops.h"
#include "data/table_ops.h"
#include "support/recording_errors.h"

namespace {

constexpr std::uint32_t table_records = 40;

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

// The table, written byte by byte: header of 3 descriptors, records, 0x1A.
std::vector<std::uint8_t> table_bytes() {
    std::vector<std::uint8_t> t(32 * 4 + 2, 0);
    t[0] = 0x03;
    t[4] = table_records;
    t[8] = static_cast<std::uint8_t>(t.size());
    t[10] = 1 + 10 + 5 + 8;
    const char* names[3] = {"NAME", "QTY", "SOLD"};
    const char kinds[3] = {'C', 'N', 'D'};
    const std::uint8_t lengths[3] = {10, 5, 8};
    for (int f = 0; f < 3; ++f) {
        std::memcpy(&t[32 * (f + 1)], names[f], std::strlen(names[f]));
        t[32 * (f + 1) + 11] = static_cast<std::uint8_t>(kinds[f]);
        t[32 * (f + 1) + 16] = lengths[f];
    }
    t[t.size() - 2] = 0x0D;
    for (std::uint32_t r = 0; r < table_records; ++r) {
        char record[32];
        std::snprintf(record, sizeof record, "%c%-10s%5u1999%02u%02u", r % 7 ? ' ' : '*',
                      std::string(1 + r % 5, static_cast<char>('a' + r * 7 % 26)).c_str(), r * 37 % 11,
                      1 + r % 12, 1 + r % 28);
        t.insert(t.end(), record, record + 24);
    }
    t.push_back(0x1A);
    return t;
}

// One shop directory for the whole fuzzing process, removed when it ends (a plain array, so it
// outlives the exit handler that removes it).
const char* shop_dir() {
    static char dir[] = "/tmp/divuvod-fuzz-ndx-XXXXXX";
    static const bool made = [] {
        if (!mkdtemp(dir)) std::abort();
        std::atexit([] {
            for (const char* name : {"/T.NDX", "/T.DBF"}) unlink((std::string(dir) + name).c_str());
            rmdir(dir);
        });
        return true;
    }();
    (void)made;
    return dir;
}

// Every entry in key order; false when the walk does not complete.
bool walk_all(data::IndexFile& index, std::vector<std::uint32_t>& records) {
    records.clear();
    return index.walk([&](const std::uint8_t*, std::uint32_t record) {
        records.push_back(record);
        return true;
    }) == data::IndexFile::Walk::Completed;
}

// After a refill: the records 1 to 40, each once (with the unique flag, some of them).
void check_refilled(data::IndexFile& index) {
    std::vector<std::uint32_t> records;
    if (!walk_all(index, records)) std::abort();
    if (index.header().unique ? records.size() > table_records : records.size() != table_records) std::abort();
    std::vector<bool> seen(table_records + 1, false);
    for (std::uint32_t r : records) {
        if (r < 1 || r > table_records || seen[r]) std::abort();
        seen[r] = true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string dir = shop_dir();
    static const std::vector<std::uint8_t> table = table_bytes();
    write_file(dir + "/T.DBF", table.data(), table.size());
    write_file(dir + "/T.NDX", data, size);

    testsupport::RecordingPlatform station(dir);
    core::Runtime& rt = station.rt;
    data::WorkAreas& areas = station.areas;
    // Every failed operation is given up: damaged files are refused, and the run goes on.
    station.errors.answer = [](const core::ErrorReport& r) {
        if (r.kind == core::ErrorKind::InternalError || r.kind == core::ErrorKind::DiskFull) std::abort();
        return false;
    };

    data::use_table(rt, "T");
    data::Table* t = areas.current();
    if (!t) std::abort();
    data::set_index(rt, {"T"});
    if (!t->indexes.empty()) {
        std::vector<std::uint32_t> records;
        walk_all(*t->indexes.front(), records);
        data::empty_index_files(rt, *t);
        check_refilled(*t->indexes.front());
        data::close_table(rt);
        data::use_table(rt, "T");
        t = areas.current();
        data::set_index(rt, {"T"});
        if (!t || t->indexes.size() != 1) std::abort();
        check_refilled(*t->indexes.front());
    }
    data::close_table(rt);
    return 0;
}
