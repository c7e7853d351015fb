// Memory-variable files of any bytes: the restore never reads outside what the file holds and
// never fails; saving what it restored and restoring that again gives the same variables.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/memory_file.h"
#include "support/recording_errors.h"

namespace {

// One scratch directory for the whole run, removed when the fuzzer ends.
char scratch_path[] = "/tmp/divuvod-memory-file-fuzz-XXXXXX";

const std::string& scratch_directory() {
    static const std::string dir = [] {
        if (!mkdtemp(scratch_path)) std::abort();
        std::atexit([] { std::filesystem::remove_all(scratch_path); });
        return std::string(scratch_path);
    }();
    return dir;
}

bool same_value(const core::Value& a, const core::Value& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case core::Kind::Character: return a.text == b.text;
        case core::Kind::Number:
            return std::memcmp(&a.number, &b.number, sizeof a.number) == 0 && a.decimals == b.decimals &&
                   (a.width == 0 || a.width == b.width);
        case core::Kind::Date: return a.julian() == b.julian();
        case core::Kind::Logical: return a.logical == b.logical;
        default: return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testsupport::RecordingPlatform station(scratch_directory());
    core::Runtime& rt = station.rt;
    // No file is missing here and every argument is of its kind, so any report is a fault.
    station.errors.answer = [](const core::ErrorReport&) -> bool { std::abort(); };

    std::ofstream(scratch_directory() + "/IN.MEM", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    core::ProcedureCall call(rt.memory, "FUZZ");
    data::restore_memory_file(rt, core::Value::character("IN.MEM"));
    data::save_memory_file(rt, core::Value::character("OUT.MEM"), core::Value::character("*"),
                           core::Value::boolean(true));

    core::Memory first = rt.memory;
    rt.memory.release_all();
    data::restore_memory_file(rt, core::Value::character("OUT.MEM"));
    // Every variable with a value comes back the same; those without one are not saved.
    for (const std::string& name : first.names()) {
        const core::Value* before = first.find(name);
        const core::Value* after = rt.memory.find(name);
        if (before->is(core::Kind::None)) {
            if (after) std::abort();
            continue;
        }
        if (!after || !same_value(*before, *after)) std::abort();
    }
    if (rt.memory.names().size() > first.names().size()) std::abort();
    return 0;
}
