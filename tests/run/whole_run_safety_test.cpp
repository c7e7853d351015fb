// Whole headless runs on the fixture shop that must lose nothing: names that try to reach outside
// the shop directory, another station holding region locks on a table, and failed reads, full
// disks and failed syncs or renames at chosen calls of the file service. Each case compares the
// shop's files (and the files outside it) with what they must hold afterwards.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "support/lock_holder.h"
#include "support/memfile_builder.h"
#include "support/whole_run.h"

namespace {

using testsupport::blank_row;
using testsupport::december_22_2026;
using testsupport::expect_file_bytes;
using testsupport::FileOp;
using testsupport::FixtureShop;
using testsupport::screen_row;
using testsupport::WholeRun;

const std::string completion_row = screen_row({{26, "*********  COMPLETE  *********"}});

// A memory-variable file's bytes with one more character variable at its end.
std::vector<std::uint8_t> with_variable(std::vector<std::uint8_t> file, const std::string& name, const std::string& text) {
    file.pop_back();  // the end byte
    const std::vector<std::uint8_t> record = testsupport::MemFileBuilder().character(name, text).bytes();
    file.insert(file.end(), record.begin(), record.end());
    return file;
}

// Watches the screen while the run goes on: the row 0 of the first prompt that shows at column 61
// (fatal line, continue prompt) or 65 (retry question), answered with the key given (and then the
// keys of `after`), and whether the completion line ever showed.
struct Watch {
    Watch(WholeRun& w, char answer, std::string after = "") : w_(w), answer_(answer), after_(std::move(after)) {
        w.h.terminal.on_idle = [this] {
            if (w_.h.row(21) == completion_row) completion_shown = true;
            if (!prompt.empty()) return;
            if (!w_.prompt_on_row_0("  Continue? ", 61) && !w_.prompt_on_row_0("Retry? (Y/N)", 65)) return;
            prompt = w_.h.row(0);
            w_.h.terminal.type(answer_);
            w_.h.terminal.type_text(after_.c_str());
        };
    }
    std::string prompt;
    bool completion_shown = false;

private:
    WholeRun& w_;
    char answer_;
    std::string after_;
};

// --- Names that climb out of the shop directory --------------------------------------------------

// A table outside the shop directory, next to it, with a name of its own for this process.
struct Outside {
    explicit Outside(const WholeRun& w) : parent(std::filesystem::path(w.h.dir.path()).parent_path().string()) {
        char name[16];
        std::snprintf(name, sizeof name, "V%07d", static_cast<int>(getpid() % 10000000));
        base = name;
        testsupport::DbfBuilder victim;
        victim.field("CODE", 'C', 4).record({"KEEP"});
        bytes = victim.bytes();
        write(".DBF", bytes);
    }
    ~Outside() {
        for (const char* ext : {".DBF", ".DBT", ".NDX"}) std::filesystem::remove(parent + "/" + base + ext);
    }
    void write(const char* ext, const std::vector<std::uint8_t>& b) const {
        std::FILE* f = std::fopen((parent + "/" + base + ext).c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    // Nothing outside changed: the table whole, no memo or index file made beside it.
    void expect_untouched() const {
        std::FILE* f = std::fopen((parent + "/" + base + ".DBF").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<std::uint8_t> now(bytes.size() + 16);
        now.resize(std::fread(now.data(), 1, now.size(), f));
        std::fclose(f);
        EXPECT_EQ(now, bytes);
        for (const char* ext : {".DBT", ".NDX"})
            EXPECT_FALSE(std::filesystem::exists(parent + "/" + base + ext)) << base << ext;
    }
    std::string parent;
    std::string base;
    std::vector<std::uint8_t> bytes;
};

struct EscapeCase {
    const char* what;
    const char* variable;  // FILE3, FILE4 or FILE5
    const char* prefix;    // put before the outside table's name
    bool in_counters;      // given by the counters file, which the additive restore brings in
};

class EscapingName : public ::testing::TestWithParam<EscapeCase> {};

// The structure copy (FILE5) whose file cannot be created passes silently and the run completes;
// a table (FILE3) or index file (FILE4) that cannot be found gives its open error with code 3,
// and the refusal ends the run. Nothing outside the shop changes either way.
TEST_P(EscapingName, ReachesNothingOutsideTheShop) {
    const EscapeCase& c = GetParam();
    WholeRun w;
    const Outside outside(w);
    const std::string name = c.prefix + outside.base;
    if (c.in_counters)
        w.h.dir.write("CP.DAT", with_variable(w.shop.old_counters(), c.variable, name));
    else
        w.h.dir.write("S-DEFINE.DAT", with_variable(w.shop.settings_without(c.variable), c.variable, name));
    w.answer_dialogue();
    Watch watch(w, 'n');

    EXPECT_EQ(w.run(), 0);

    outside.expect_untouched();
    const std::string variable = c.variable;
    if (variable == "FILE5") {
        EXPECT_EQ(watch.prompt, "");
        EXPECT_TRUE(watch.completion_shown);
        w.shop.expect_reinitialised(26, 12, 22, {"SALEHIST.DBF"});
    } else if (variable == "FILE3") {
        EXPECT_EQ(watch.prompt, screen_row({{0, "Proc DIVUVOD line 67, open error " + name + ".DBF (3)"}, {65, "Retry? (Y/N)"}}));
        w.expect_untouched("SALES.DBF");
    } else {
        EXPECT_EQ(watch.prompt, screen_row({{0, "Proc DIVUVOD line 69, open error " + name + ".NDX (3)"}, {65, "Retry? (Y/N)"}}));
        w.expect_emptied("INVENT.DBF");
    }
    if (variable != "FILE5") {
        EXPECT_FALSE(watch.completion_shown);
        expect_file_bytes(w.h.dir, "CP.DAT", c.in_counters ? with_variable(w.shop.old_counters(), c.variable, name)
                                                          : w.shop.old_counters());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, EscapingName,
    ::testing::Values(EscapeCase{"CopyUp", "FILE5", "..\\", false}, EscapeCase{"CopyFromRoot", "FILE5", "\\..\\", false},
                      EscapeCase{"CopyFromDriveRoot", "FILE5", "C:\\..\\", false},
                      EscapeCase{"CopyDownAndTwiceUp", "FILE5", "sub\\..\\..\\", false},
                      EscapeCase{"CopyFromTheCounters", "FILE5", "../", true},
                      EscapeCase{"TableUp", "FILE3", "..\\", false}, EscapeCase{"IndexUp", "FILE4", "\\..\\", false}),
    [](const auto& info) { return std::string(info.param.what); });

// "\", "/" and "C:\" name the shop directory itself, and a ".." below it stays inside.
TEST(RootedNames, NameTheShopDirectory) {
    for (const char* sales : {"\\SALES", "/SALES", "C:\\SALES", "sub\\..\\SALES", "C:\\.\\SALES"}) {
        WholeRun w;
        std::filesystem::create_directory(w.h.dir.file("sub"));
        w.h.dir.write("S-DEFINE.DAT", with_variable(w.shop.settings_without("FILE1"), "FILE1", sales));
        w.answer_dialogue();
        Watch watch(w, 'n');
        EXPECT_EQ(w.run(), 0);
        EXPECT_EQ(watch.prompt, "") << sales;
        EXPECT_TRUE(watch.completion_shown) << sales;
        w.shop.expect_reinitialised(26, 12, 22);
    }
}

// --- Another station holding region locks -----------------------------------------------------

struct HeldCase {
    const char* what;
    const char* table;  // host file name in the fixture shop
    std::uint64_t offset, length;
    testsupport::LockKind kind;
};

class RegionLockHeld : public ::testing::TestWithParam<HeldCase> {};

// The table is passed over as one that another station has open: it and its index files keep
// their bytes, and the run goes on to the end.
TEST_P(RegionLockHeld, TableIsPassedOverAndTheRunGoesOn) {
    const HeldCase& c = GetParam();
    WholeRun w;
    testsupport::LockHolder station(w.h.dir.file(c.table), c.offset, c.length, F_WRLCK, c.kind);
    w.answer_dialogue();
    Watch watch(w, 'n');

    EXPECT_EQ(w.run(), 0);

    EXPECT_EQ(watch.prompt, "");
    EXPECT_TRUE(watch.completion_shown);
    w.shop.expect_reinitialised(26, 12, 22, {c.table});
    expect_file_bytes(w.h.dir, "CP.DAT", w.shop.counters_after_run(december_22_2026, 999));
}

INSTANTIATE_TEST_SUITE_P(
    Holders, RegionLockHeld,
    ::testing::Values(HeldCase{"VendorRecord5Posix", "VENDOR.DBF", 1000000005, 1, testsupport::LockKind::Posix},
                      HeldCase{"CustomerTableLockOfd", "customer.dbf", 1000000001, 1000000000,
                               testsupport::LockKind::OpenFileDescription},
                      HeldCase{"CreditHeaderLockPosix", "CREDIT.DBF", 1000000000, 1, testsupport::LockKind::Posix}),
    [](const auto& info) { return std::string(info.param.what); });

// A program that merely has the table open, reading or writing, with a lock outside the lock
// ranges (no station's lock) or none at all, keeps the run out of it all the same; the run goes
// on to the end, and once the program has let go the table is the run's again.
TEST(OpenElsewhere, TableIsPassedOverAndTheRunGoesOn) {
    const std::function<bool(const std::string&)> holders[] = {
        [](const std::string& path) { return ::open(path.c_str(), O_RDONLY) >= 0; },
        [](const std::string& path) { return ::open(path.c_str(), O_RDWR) >= 0; },
        [](const std::string& path) {
            return testsupport::take_lock(path, F_WRLCK, 2000000002, 1, testsupport::LockKind::Posix);
        },
    };
    for (const auto& hold : holders) {
        WholeRun w;
        const std::string path = w.h.dir.file("VENDOR.DBF");
        testsupport::OtherProcess other([&] { return hold(path); });
        ASSERT_TRUE(other.holding());
        w.answer_dialogue();
        Watch watch(w, 'n');
        EXPECT_EQ(w.run(), 0);
        EXPECT_EQ(watch.prompt, "");
        EXPECT_TRUE(watch.completion_shown);
        w.shop.expect_reinitialised(26, 12, 22, {"VENDOR.DBF"});
    }
}

// --- Faults at chosen calls of the file service -----------------------------------------------

enum class Counters { Old, New };

struct FaultCase {
    const char* what;
    FileOp op;
    int nth;
    int error;
    const char* file;   // part of the DOS name the calls are counted on
    char answer;        // to the prompt that shows
    const char* prompt; // row 0 with the prompt, from column 0 (the prompt itself is checked too)
    bool completes;     // the completion line shows
    Counters counters;
    const char* after = "";  // typed after the answer
};

class FileFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FileFault, GivesItsMessageAndKeepsTheCountersFileWhole) {
    const FaultCase& c = GetParam();
    WholeRun w;
    w.h.faults.fail(c.op, c.nth, c.error, c.file);
    w.answer_dialogue();
    Watch watch(w, c.answer, c.after);

    EXPECT_EQ(w.run(), 0);

    EXPECT_EQ(w.h.faults.failed_calls(), 1);
    const std::string text = c.prompt;
    const bool retry_question = text.find("open error") != std::string::npos;
    EXPECT_EQ(watch.prompt, retry_question ? screen_row({{0, text}, {65, "Retry? (Y/N)"}})
                                           : screen_row({{0, text}, {61, "  Continue? "}}));
    EXPECT_EQ(watch.completion_shown, c.completes);
    expect_file_bytes(w.h.dir, "CP.DAT",
                      c.counters == Counters::Old ? w.shop.old_counters() : w.shop.counters_after_run(december_22_2026, 999));
    EXPECT_FALSE(w.h.dir.has("DIVUVOD.$$$"));
    w.expect_all_areas_empty();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FileFault,
    ::testing::Values(
        // Reads that fail are never data: the fatal line, the quit, no completion, old counters.
        FaultCase{"NotesRecordsEIO", FileOp::Read, 4, EIO, "SALENOTE.DBF", 'x',
                  "proc DIVUVOD line 84, read error SALENOTE.DBF (31)", false, Counters::Old},
        FaultCase{"VendorHeaderEIO", FileOp::Read, 1, EIO, "VENDOR.DBF", 'x',
                  "proc DIVUVOD line 138, read error vendor.DBF (31)", false, Counters::Old},
        FaultCase{"VendorFirstRecordEIO", FileOp::Read, 3, EIO, "VENDOR.DBF", 'x',
                  "proc DIVUVOD line 138, read error vendor.DBF (31)", false, Counters::Old},
        FaultCase{"SalesIndexPageEIO", FileOp::Read, 2, EIO, "SALEDATE.NDX", 'x',
                  "proc DIVUVOD line 159, read error SALEDATE.NDX (31)", false, Counters::Old},
        FaultCase{"CountersReadEIORefused", FileOp::Read, 1, EIO, "CP.DAT", 'n',
                  "Proc DIVUVOD line 50, open error CP.DAT (31)", false, Counters::Old},
        FaultCase{"CountersReadEIORetried", FileOp::Read, 1, EIO, "CP.DAT", 'y',
                  "Proc DIVUVOD line 50, open error CP.DAT (31)", true, Counters::New, "1000\r"},
        // The counters file saved whole or not at all.
        FaultCase{"CountersWriteENOSPCGoesOn", FileOp::Write, 1, ENOSPC, "DIVUVOD.$$$", 'y',
                  "proc DIVUVOD line 166, disk full", true, Counters::Old},
        FaultCase{"CountersWriteEFBIGQuits", FileOp::Write, 1, EFBIG, "DIVUVOD.$$$", 'n',
                  "proc DIVUVOD line 166, disk full", false, Counters::Old},
        FaultCase{"CountersSyncEIORefused", FileOp::Sync, 1, EIO, "DIVUVOD.$$$", 'n',
                  "Proc DIVUVOD line 166, open error CP.DAT (31)", false, Counters::Old},
        FaultCase{"CountersSyncEIORetried", FileOp::Sync, 1, EIO, "DIVUVOD.$$$", 'y',
                  "Proc DIVUVOD line 166, open error CP.DAT (31)", true, Counters::New},
        FaultCase{"CountersRenameEIORefused", FileOp::Rename, 1, EIO, "CP.DAT", 'n',
                  "Proc DIVUVOD line 166, open error CP.DAT (31)", false, Counters::Old},
        // The write-back before the completion line (the syncs before it: the record that the run
        // has started, file and whole, and the temporary file's).
        FaultCase{"SyncBeforeCompletionQuits", FileOp::Sync, 4, EIO, "", 'n', "proc DIVUVOD line 166, disk full",
                  false, Counters::New},
        // The sync of the directory once the record of the started run is removed: the run is not
        // known to be complete until it is on the disk.
        FaultCase{"SyncOfTheClearedRecordQuits", FileOp::Sync, 5, EIO, "", 'n', "proc DIVUVOD line 166, disk full",
                  false, Counters::New},
        // The cut of an index file rewritten in place, made as it is closed, is a write like any
        // other: its failure reaches the continue prompt.
        FaultCase{"NotesIndexCutEIOQuits", FileOp::Close, 1, EIO, "SALENOTE.NDX", 'n', "proc DIVUVOD line 85, disk full",
                  false, Counters::Old},
        FaultCase{"NotesIndexCutENOSPCGoesOn", FileOp::Close, 1, ENOSPC, "SALENOTE.NDX", 'y',
                  "proc DIVUVOD line 85, disk full", true, Counters::New},
        // A file-size limit (EFBIG, SIGXFSZ ignored) reaches the continue prompt like a full disk.
        FaultCase{"NotesIndexEFBIG", FileOp::Write, 1, EFBIG, "SALENOTE.NDX", 'n', "proc DIVUVOD line 85, disk full",
                  false, Counters::Old}),
    [](const auto& info) { return std::string(info.param.what); });

// The counters file is replaced in one step: until the rename the shop holds the whole old file
// and, beside it, the whole new one, synced; afterwards the new one under the old file's name and
// case.
TEST(CountersSave, OldFileStaysWholeUntilTheRenameAndKeepsItsCase) {
    WholeRun w;
    std::filesystem::rename(w.h.dir.file("CP.DAT"), w.h.dir.file("cp.dat"));
    w.answer_dialogue();
    std::vector<FileOp> temporary_calls;
    std::vector<std::uint8_t> old_at_rename, new_at_rename;
    w.h.faults.on_call = [&](FileOp op, const std::string& name) {
        if (name.find("DIVUVOD.$$$") != std::string::npos) temporary_calls.push_back(op);
        if (op != FileOp::Rename) return;
        old_at_rename = w.h.dir.read("cp.dat");
        new_at_rename = w.h.dir.read("DIVUVOD.$$$");
    };

    EXPECT_EQ(w.run(), 0);

    EXPECT_EQ(temporary_calls, (std::vector<FileOp>{FileOp::Write, FileOp::Sync, FileOp::Rename}));
    EXPECT_EQ(old_at_rename, w.shop.old_counters());
    EXPECT_EQ(new_at_rename, w.shop.counters_after_run(december_22_2026, 999));
    expect_file_bytes(w.h.dir, "cp.dat", w.shop.counters_after_run(december_22_2026, 999));
    EXPECT_FALSE(w.h.dir.has("CP.DAT"));
    EXPECT_FALSE(w.h.dir.has("DIVUVOD.$$$"));
}

}  // namespace
