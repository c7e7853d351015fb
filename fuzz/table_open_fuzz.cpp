// Opening a table from arbitrary bytes: the open never reads outside the file and never crashes;
// a table it accepts can be copied, emptied and closed, the copy opens again with the same fields
// (names, kinds, lengths, decimals of numbers), and the emptied file is its header length + 1 long.
//
// Input: the bytes of "T.DBF"; its memo file "T.DBT" holds the last (first byte % 8) * 100 bytes
// of the input, so memo files shorter than a block come up too.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/table_ops.h"
#include "support/recording_errors.h"

namespace {

constexpr const char* shop_files[] = {"T.DBF", "T.DBT", "C.DBF", "C.DBT"};

void remove_shop_files(const std::string& dir) {
    for (const char* name : shop_files) unlink((dir + "/" + name).c_str());
}

// One shop directory for the whole fuzzing process, removed when it ends (a plain array, so it
// outlives the exit handler that removes it).
const char* shop_dir() {
    static char dir[] = "/tmp/divuvod-fuzz-XXXXXX";
    static const bool made = [] {
        if (!mkdtemp(dir)) std::abort();
        std::atexit([] {
            remove_shop_files(dir);
            rmdir(dir);
        });
        return true;
    }();
    (void)made;
    return dir;
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string dir = shop_dir();
    remove_shop_files(dir);
    write_file(dir + "/T.DBF", data, size);
    const std::size_t memo_size = size ? std::min<std::size_t>(size, (data[0] % 8) * 100u) : 0;
    write_file(dir + "/T.DBT", data + size - memo_size, memo_size);

    testsupport::RecordingPlatform station(dir);
    core::Runtime& rt = station.rt;
    data::WorkAreas& areas = station.areas;
    // Every failed operation is given up; nothing here should report anything but open errors.
    station.errors.answer = [](const core::ErrorReport& r) {
        if (r.kind != core::ErrorKind::OpenError) std::abort();
        return false;
    };

    data::use_table(rt, "T");
    data::Table* t = areas.current();
    if (!t) return 0;
    require(t->record.size() == t->record_length);
    const std::vector<data::Field> fields = t->fields;
    const std::uint32_t header_length = t->header_length;

    data::copy_structure(rt, "C");
    require(areas.current() == t);
    data::empty_table(rt);
    data::close_table(rt);
    require(file_size(dir + "/T.DBF") == static_cast<long>(header_length) + 1);

    data::use_table(rt, "C");
    const data::Table* copy = areas.current();
    require(copy && copy->fields.size() == fields.size() && copy->record_count == 0);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        require(copy->fields[i].name == fields[i].name);
        require(copy->fields[i].kind == fields[i].kind && copy->fields[i].length == fields[i].length);
        require(copy->fields[i].kind != 'N' || copy->fields[i].decimals == fields[i].decimals);
    }
    data::close_table(rt);
    return 0;
}
