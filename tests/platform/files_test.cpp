// The file service: DOS error codes, names resolved without regard to case, capitals for new files,
// share modes and region locks against another process, read-only files, the existence test.
#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/lock_holder.h"
#include "support/ordinary_user.h"
#include "support/other_process.h"
#include "support/temp_dir.h"

namespace {

using platform::Access;
using platform::Share;
using testsupport::TempDir;

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

constexpr off_t share_byte = off_t{1} << 62;

TEST(DosErrorCodes, MappedFromErrnoAsDecided) {
    const std::pair<int, int> cases[] = {
        {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5},
        {EPERM, 5},  {EROFS, 5},   {EISDIR, 5},       {EBUSY, 5},  {ETXTBSY, 5}, {EIO, 31},
        {EINVAL, 31}, {ENOSPC, 31},
    };
    for (const auto& [e, dos] : cases) EXPECT_EQ(platform::dos_error_from_errno(e), dos) << e;
}

struct CaseResolution {
    std::vector<std::string> on_disk;
    std::string asked;
    std::string found;
};

TEST(NameResolution, FindsTheEntryWithoutRegardToCase) {
    const CaseResolution cases[] = {
        {{"CUSTOMER.DBF"}, "customer.DBF", "CUSTOMER.DBF"},
        {{"Customer.dbf"}, "customer.DBF", "Customer.dbf"},
        {{"customer.DBF", "CUSTOMER.DBF"}, "customer.DBF", "customer.DBF"},  // exact name first
        {{"Customer.dbf", "CUSTOMER.DBF"}, "customer.DBF", "CUSTOMER.DBF"},  // all capitals
        {{"cuSTomer.dbf", "Customer.dbf"}, "customer.DBF", "Customer.dbf"},  // first in byte order
    };
    for (const CaseResolution& c : cases) {
        TempDir dir;
        for (const std::string& name : c.on_disk) dir.write(name, "x" + name);
        platform::FileSystem files(dir.path());
        EXPECT_EQ(files.locate(c.asked).in_shop(), c.found) << c.asked;
        auto r = files.open(c.asked, Access::Read, Share::DenyNone);
        ASSERT_TRUE(r.file) << c.asked;
        std::string content(20, '\0');
        content.resize(r.file->read_at(0, content.data(), content.size()).count);
        EXPECT_EQ(content, "x" + c.found) << c.asked;
    }
}

TEST(NameResolution, DriveDroppedBothSeparatorsAndDirectoriesWithoutCase) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("Shop/DATA"));
    dir.write("Shop/DATA/sales.dbf", "s");
    platform::FileSystem files(dir.path());
    for (const char* name : {"C:\\SHOP\\data\\SALES.DBF", "shop/data/sales.dbf", "c:SHOP/Data\\Sales.Dbf", "\\shop\\data\\sales.dbf"})
        EXPECT_TRUE(files.open(name, Access::Read, Share::DenyNone).file) << name;
    EXPECT_EQ(files.open("SHOP\\NONE\\SALES.DBF", Access::Read, Share::DenyNone).dos_error, 3);
    EXPECT_EQ(files.open("SHOP\\DATA\\NONE.DBF", Access::Read, Share::DenyNone).dos_error, 2);
    EXPECT_EQ(files.open("SHOP\\DATA\\SALES.DBF\\X", Access::Read, Share::DenyNone).dos_error, 3);
}

TEST(NameResolution, NewFileGetsCapitalsAndATrailingFullStopMeansNoExtension) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("data"));
    platform::FileSystem files(dir.path());
    ASSERT_TRUE(files.create("vendor.DBF", Share::Exclusive).file);
    ASSERT_TRUE(files.create("Data\\Notes.txt", Share::Exclusive).file);
    ASSERT_TRUE(files.create("readme.", Share::Exclusive).file);
    EXPECT_TRUE(dir.has("VENDOR.DBF"));
    EXPECT_FALSE(dir.has("vendor.DBF"));
    EXPECT_TRUE(dir.has("data/NOTES.TXT"));
    EXPECT_TRUE(dir.has("README"));
    EXPECT_TRUE(files.open("README.", Access::Read, Share::DenyNone).file);
}

// The shop directory is the root of the one drive: no name reaches above it, however it climbs;
// a ".." below the root still works, worked out on the name, so that a link inside the directory
// that leads elsewhere is not a way out either.
TEST(NameResolution, NothingResolvesAboveTheRoot) {
    TempDir outer;
    std::filesystem::create_directories(outer.file("shop/sub"));
    std::filesystem::create_directories(outer.file("elsewhere/deep"));
    outer.write("VICTIM.DBF", "victim");
    outer.write("shop/SALES.DBF", "sales");
    outer.write("elsewhere/OWN.DBF", "own");
    std::filesystem::create_directory_symlink(outer.file("elsewhere/deep"), outer.file("shop/link"));
    platform::FileSystem files(outer.file("shop"));
    const std::pair<const char*, int> cases[] = {
        {"..\\VICTIM.DBF", 3},         {"../victim.dbf", 3},          {"\\..\\VICTIM.DBF", 3},
        {"C:\\..\\VICTIM.DBF", 3},     {"C:..\\VICTIM.DBF", 3},       {"sub\\..\\..\\VICTIM.DBF", 3},
        {"sub\\..\\SALES.DBF", 0},     {"\\SALES.DBF", 0},            {"/SALES.DBF", 0},
        {"C:\\SALES.DBF", 0},          {".\\sub\\.\\..\\SALES.DBF", 0}, {"link\\..\\SALES.DBF", 0},
        {"link\\..\\..\\VICTIM.DBF", 3}, {"link\\..\\..\\elsewhere\\OWN.DBF", 3}, {"..", 3},
        {"...", 3},                    {"sub\\...\\SALES.DBF", 3},
    };
    for (const auto& [name, dos] : cases) {
        auto opened = files.open(name, Access::ReadWrite, Share::Exclusive);
        EXPECT_EQ(opened.dos_error, dos) << name;
        if (dos == 0) {
            ASSERT_TRUE(opened.file) << name;
            char byte = 0;
            opened.file->read_at(0, &byte, 1);
            EXPECT_EQ(byte, 's') << name;
        }
        if (dos != 0) {
            EXPECT_EQ(files.create(name, Share::Exclusive).dos_error, dos) << name;
            EXPECT_FALSE(files.exists(name)) << name;
            EXPECT_EQ(files.remove(name), dos) << name;
        }
    }
    ASSERT_TRUE(files.create_temporary("NEW.TMP").file);
    EXPECT_EQ(files.rename("NEW.TMP", "..\\VICTIM.DBF"), 3);
    EXPECT_EQ(outer.read("VICTIM.DBF"), bytes_of("victim"));
    EXPECT_EQ(outer.read("shop/SALES.DBF"), bytes_of("sales"));
    EXPECT_EQ(outer.read("elsewhere/OWN.DBF"), bytes_of("own"));
    EXPECT_FALSE(std::filesystem::exists(outer.file("VICTIM.DBT")));
    // A link inside the directory that leads elsewhere is no way out either.
    EXPECT_EQ(files.create("link\\NEW.NDX", Share::Exclusive).dos_error, 3);
    EXPECT_FALSE(std::filesystem::exists(outer.file("elsewhere/deep/NEW.NDX")));
}

TEST(Files, ReadWriteTruncateAndSize) {
    TempDir dir;
    dir.write("A.DAT", "abcdef");
    platform::FileSystem files(dir.path());
    auto r = files.open("a.dat", Access::ReadWrite, Share::Exclusive);
    ASSERT_TRUE(r.file);
    char buf[10] = {};
    const auto got = r.file->read_at(4, buf, 10);
    EXPECT_TRUE(got.ok());
    EXPECT_EQ(got.count, 2u);  // short at the end of the file, no error
    EXPECT_TRUE(r.file->write_at(8, "XY", 2).ok());
    EXPECT_EQ(r.file->size(), 10u);
    EXPECT_EQ(r.file->truncate(3), 0);
    r.file->close();
    EXPECT_EQ(dir.read("A.DAT"), bytes_of("abc"));
}

TEST(Files, OwnerWriteBitOffIsTheReadOnlyAttribute) {
    TempDir dir;
    dir.write("RO.DBF", "keep");
    chmod(dir.file("RO.DBF").c_str(), 0444);
    platform::FileSystem files(dir.path());
    EXPECT_EQ(files.open("RO.DBF", Access::ReadWrite, Share::Exclusive).dos_error, 5);
    EXPECT_EQ(files.create("RO.DBF", Share::Exclusive).dos_error, 5);
    EXPECT_TRUE(files.open("RO.DBF", Access::Read, Share::DenyNone).file);
    EXPECT_TRUE(files.open("RO.DBF", Access::Read, Share::Exclusive).file);
    EXPECT_EQ(dir.read("RO.DBF"), bytes_of("keep"));
}

TEST(Files, ADirectoryIsNoFile) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("QOR.EXE"));
    platform::FileSystem files(dir.path());
    EXPECT_EQ(files.open("QOR.EXE", Access::Read, Share::DenyNone).dos_error, 5);
    EXPECT_EQ(files.create("qor.exe", Share::Exclusive).dos_error, 5);
    EXPECT_FALSE(files.exists("QOR.EXE"));
    EXPECT_FALSE(files.exists("QOR.*"));
}

// A refused open says what refused it, and no open waits: a FIFO under a table's name is refused
// at once as no regular file (a blocking open would wait for a writer forever).
TEST(Files, ARefusalNamesItsReason) {
    TempDir dir;
    dir.write("RO.DBF", "keep");
    chmod(dir.file("RO.DBF").c_str(), 0444);
    dir.write("HELD.DBF", "held");
    std::filesystem::create_directories(dir.file("DIR.DBF"));
    ASSERT_EQ(mkfifo(dir.file("PIPE.DBF").c_str(), 0666), 0);
    platform::FileSystem files(dir.path());
    testsupport::LockHolder holder(dir.file("HELD.DBF"), share_byte, 1, F_WRLCK);
    const std::pair<const char*, platform::Refusal> cases[] = {
        {"RO.DBF", platform::Refusal::Permission},
        {"HELD.DBF", platform::Refusal::Locked},
        {"DIR.DBF", platform::Refusal::NotRegular},
        {"PIPE.DBF", platform::Refusal::NotRegular},
    };
    for (const auto& [name, why] : cases) {
        const platform::OpenResult r = files.open(name, Access::ReadWrite, Share::Exclusive);
        EXPECT_EQ(r.dos_error, 5) << name;
        EXPECT_EQ(r.refusal, why) << name;
    }
    EXPECT_EQ(files.open("PIPE.DBF", Access::Read, Share::Shared).refusal, platform::Refusal::NotRegular);
}

TEST(Files, ExistenceTestMatchesLikeFindFirst) {
    TempDir dir;
    dir.write("Qor254.exe", "");
    dir.write("NOTES", "");
    dir.write("long-file-name.text", "");
    platform::FileSystem files(dir.path());
    const std::pair<const char*, bool> cases[] = {
        {"QOR254.EXE", true}, {"qor254.exe", true}, {"QOR.EXE", false}, {"QOR???.EXE", true},
        {"QOR????.EXE", true}, {"QOR??.EXE", false}, {"Q*.EXE", true}, {"*.*", true},
        {"QOR*", false},  // "*" alone in the base matches names without an extension only
        {"NOT*", true},   {"*.TEX", false}, {"NOTES.", true}, {"X\\QOR254.EXE", false},
    };
    for (const auto& [pattern, expected] : cases) EXPECT_EQ(files.exists(pattern), expected) << pattern;
}

TEST(ShareModes, WithinOneProcessEachOpenIsItsOwnHolder) {
    TempDir dir;
    dir.write("T.DBF", "t");
    platform::FileSystem files(dir.path());
    {
        auto first = files.open("T.DBF", Access::ReadWrite, Share::Exclusive);
        ASSERT_TRUE(first.file);
        EXPECT_EQ(files.open("T.DBF", Access::ReadWrite, Share::Exclusive).dos_error, 5);
        EXPECT_EQ(files.open("T.DBF", Access::ReadWrite, Share::Shared).dos_error, 5);
        EXPECT_EQ(files.create("T.DBF", Share::Exclusive).dos_error, 5);
        // Exclusive means exclusive, within the process too: not even an open without a share
        // mode gets in (it would have to wait for the lease to end).
        EXPECT_EQ(files.open("T.DBF", Access::Read, Share::DenyNone).refusal, platform::Refusal::OpenElsewhere);
    }
    {
        auto unshared = files.open("T.DBF", Access::Read, Share::DenyNone);
        ASSERT_TRUE(unshared.file);
        EXPECT_EQ(files.open("T.DBF", Access::ReadWrite, Share::Exclusive).refusal, platform::Refusal::OpenElsewhere);
    }
    auto a = files.open("T.DBF", Access::ReadWrite, Share::Shared);
    auto b = files.open("T.DBF", Access::ReadWrite, Share::Shared);
    EXPECT_TRUE(a.file && b.file);
    EXPECT_EQ(files.open("T.DBF", Access::ReadWrite, Share::Exclusive).dos_error, 5);
    a.file->close();
    b.file->close();
    EXPECT_TRUE(files.open("T.DBF", Access::ReadWrite, Share::Exclusive).file);
}

TEST(ShareModes, AnotherProcessHoldingTheFileRefusesAndIsNeverClobbered) {
    TempDir dir;
    dir.write("SALES.DBF", "records");
    platform::FileSystem files(dir.path());
    {
        testsupport::LockHolder holder(dir.file("SALES.DBF"), share_byte, 1, F_WRLCK);
        EXPECT_EQ(files.open("sales.dbf", Access::ReadWrite, Share::Exclusive).dos_error, 5);
        EXPECT_EQ(files.open("sales.dbf", Access::ReadWrite, Share::Shared).dos_error, 5);
        EXPECT_EQ(files.create("SALES.DBF", Share::Exclusive).dos_error, 5);
        EXPECT_EQ(dir.read("SALES.DBF"), bytes_of("records"));
    }
    {
        testsupport::LockHolder reader(dir.file("SALES.DBF"), share_byte, 1, F_RDLCK);
        EXPECT_TRUE(files.open("sales.dbf", Access::ReadWrite, Share::Shared).file);
        EXPECT_EQ(files.open("sales.dbf", Access::ReadWrite, Share::Exclusive).dos_error, 5);
        // Replacing cuts the file, so a shared holder refuses it whatever mode the new file asks for.
        for (Share mode : {Share::Exclusive, Share::Shared, Share::DenyNone})
            EXPECT_EQ(files.create("SALES.DBF", mode).dos_error, 5);
        EXPECT_EQ(dir.read("SALES.DBF"), bytes_of("records"));
    }
    auto replaced = files.create("SALES.DBF", Share::Exclusive);
    ASSERT_TRUE(replaced.file);
    EXPECT_EQ(replaced.file->size(), 0u);
}

// A station that holds any record or table lock has the file open: an exclusive open (and so a
// replacement) is refused while another process holds a lock anywhere in the record and table
// lock ranges or on the share byte, by an open-file-description lock or a classic POSIX lock. A
// lock elsewhere in the file is no lock of the system's, and the refusal then is for the open
// alone; a shared open is still allowed.
TEST(ShareModes, AnotherProcessHoldingARegionLockRefusesAnExclusiveOpen) {
    struct Case {
        std::uint64_t offset, length;
        short type;
        bool locked;  // a lock of the system's: refused as held, not only as open
    };
    const Case cases[] = {
        {1000000005, 1, F_WRLCK, true},           // record 5
        {1000000000, 1, F_WRLCK, true},           // record 0, the header lock
        {1000000001, 1000000000, F_WRLCK, true},  // the whole-table lock
        {2000000000, 1, F_RDLCK, true},           // the last byte of the table lock
        {2000000001, 1, F_WRLCK, true},
        {share_byte, 1, F_RDLCK, true},
        {999999999, 1, F_WRLCK, false},           // just below the ranges
        {2000000002, 1, F_WRLCK, false},          // just above them
        {0, 100, F_WRLCK, false},                 // the data
    };
    for (const testsupport::LockKind kind : {testsupport::LockKind::OpenFileDescription, testsupport::LockKind::Posix}) {
        for (const Case& c : cases) {
            TempDir dir;
            dir.write("VENDOR.DBF", "records");
            platform::FileSystem files(dir.path());
            const std::string what = std::string(kind == testsupport::LockKind::Posix ? "POSIX " : "OFD ") +
                                     std::to_string(c.offset) + "+" + std::to_string(c.length);
            testsupport::LockHolder holder(dir.file("VENDOR.DBF"), c.offset, c.length, c.type, kind);
            const platform::Refusal why = c.locked ? platform::Refusal::Locked : platform::Refusal::OpenElsewhere;
            const platform::OpenResult opened = files.open("vendor.dbf", Access::ReadWrite, Share::Exclusive);
            EXPECT_EQ(opened.dos_error, 5) << what;
            EXPECT_EQ(opened.refusal, why) << what;
            EXPECT_EQ(files.create("VENDOR.DBF", Share::Exclusive).refusal, why) << what;
            EXPECT_EQ(dir.read("VENDOR.DBF"), bytes_of("records")) << what;
            if (c.offset != share_byte) {
                EXPECT_TRUE(files.open("VENDOR.DBF", Access::ReadWrite, Share::Shared).file) << what;
            }
        }
    }
}

// The station's own region locks on its open file do not stand in its way, and the probe leaves
// no lock behind.
TEST(ShareModes, OwnRegionLocksDoNotCountAgainstTheStation) {
    TempDir dir;
    dir.write("T.DBF", "t");
    platform::FileSystem files(dir.path());
    {
        auto shared = files.open("T.DBF", Access::ReadWrite, Share::Shared);
        ASSERT_TRUE(shared.file);
        ASSERT_EQ(shared.file->lock_region(1000000003, 1), 0);
        EXPECT_EQ(shared.file->lock_region(1000000001, 1000000000), 0);  // upgrading its own lock
    }
    auto exclusive = files.open("T.DBF", Access::ReadWrite, Share::Exclusive);
    ASSERT_TRUE(exclusive.file);
    EXPECT_EQ(exclusive.file->lock_region(1000000003, 1), 0);
    exclusive.file->close();
    EXPECT_FALSE(testsupport::region_locked(dir.file("T.DBF"), 1000000000, 1000000002));
}

TEST(Files, RenameReplacesTheOldFileWholeAndKeepsItsName) {
    TempDir dir;
    dir.write("cp.dat", "old");
    platform::FileSystem files(dir.path());
    auto made = files.create_temporary("new.tmp");
    ASSERT_TRUE(made.file);
    made.file->write_at(0, "new", 3);
    made.file->close();
    EXPECT_EQ(files.rename("new.tmp", "CP.DAT"), 0);
    EXPECT_EQ(dir.read("cp.dat"), bytes_of("new"));
    EXPECT_FALSE(dir.has("CP.DAT"));
    EXPECT_FALSE(dir.has("NEW.TMP"));
    EXPECT_EQ(files.rename("NONE.TMP", "CP.DAT"), 2);
    EXPECT_EQ(files.remove("CP.DAT"), 0);
    EXPECT_FALSE(dir.has("cp.dat"));
    EXPECT_EQ(files.remove("CP.DAT"), 2);
    EXPECT_EQ(files.sync_all(), 0);
}

// A file created for rewriting shows only what was written since, a gap as zeros, whatever old
// bytes still lie on the disk; synced or closed, the file is exactly what a file cut at once and
// written the same way would be.
TEST(Files, ACreationForRewritingShowsOnlyTheNewBytesAndLeavesNoOldOne) {
    struct Write {
        std::uint64_t at;
        std::string bytes;
    };
    struct Case {
        const char* what;
        std::string old_bytes;
        std::vector<Write> writes;
        std::optional<std::uint64_t> truncated_to;  // after the writes
        std::string expected;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"shorter than the old file", "0123456789ABCDEF", {{0, "ab"}, {2, "cd"}}, {}, "abcd"},
        {"a gap left", "0123456789ABCDEF", {{0, "ab"}, {4, "ef"}}, {}, "ab\0\0ef"s},
        {"truncated beyond the new bytes", "0123456789ABCDEF", {{0, "ab"}}, 5, "ab\0\0\0"s},
        {"truncated within them", "0123456789ABCDEF", {{0, "abcd"}}, 1, "a"},
        {"longer than the old file", "xy", {{0, "abcdef"}}, {}, "abcdef"},
        {"nothing written", "0123456789", {}, {}, ""},
    };
    for (const Case& c : cases) {
        for (const bool synced_before_close : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (synced_before_close ? ", synced" : ""));
            TempDir dir;
            dir.write("A.NDX", c.old_bytes);
            platform::FileSystem files(dir.path());
            auto created = files.create_for_rewrite("a.ndx", Share::Exclusive);
            ASSERT_TRUE(created.file);
            platform::File& file = *created.file;
            EXPECT_EQ(file.size(), 0u);
            for (const Write& w : c.writes) {
                ASSERT_TRUE(file.write_at(w.at, w.bytes.data(), w.bytes.size()).ok());
            }
            if (c.truncated_to) {
                ASSERT_EQ(file.truncate(*c.truncated_to), 0);
            }
            EXPECT_EQ(file.size(), c.expected.size());
            char shown[32] = {};
            EXPECT_EQ(file.read_at(0, shown, sizeof shown).count, c.expected.size());
            EXPECT_EQ(std::string(shown, c.expected.size()), c.expected);
            if (synced_before_close) {
                ASSERT_EQ(file.sync(), 0);
                EXPECT_EQ(std::filesystem::file_size(dir.path() + "/A.NDX"), c.expected.size());  // looked at unopened
            }
            EXPECT_EQ(file.close(), 0);
            EXPECT_EQ(dir.read("A.NDX"), bytes_of(c.expected));
        }
    }
}

// The shop's lock file: opened for writing under no share mode, created in capitals when missing,
// never cut; a lock another description holds on it is seen, the file's own is not.
TEST(Files, OpenOrCreateNeverCutsAndItsLocksAreSeenByOthersOnly) {
    TempDir dir;
    platform::FileSystem files(dir.path());
    platform::OpenResult made = files.open_or_create("shop.lck");
    ASSERT_TRUE(made.file);
    EXPECT_TRUE(dir.has("SHOP.LCK"));
    ASSERT_TRUE(made.file->write_at(0, "holder", 6).ok());
    platform::OpenResult again = files.open_or_create("SHOP.LCK");
    ASSERT_TRUE(again.file);
    EXPECT_EQ(dir.read("SHOP.LCK"), bytes_of("holder"));
    EXPECT_FALSE(made.file->lease_broken()) << "no lease was taken";

    ASSERT_EQ(made.file->lock_region(1u << 30, 1), 0);
    EXPECT_FALSE(made.file->region_locked(1u << 30, 1));
    EXPECT_TRUE(again.file->region_locked(1u << 30, 1));
    EXPECT_TRUE(again.file->region_locked(0, 2u << 30));
    EXPECT_FALSE(again.file->region_locked(0, 1u << 30));
    EXPECT_EQ(again.file->lock_region(1u << 30, 1), platform::dos::lock_violation);
    made.file->close();
    EXPECT_FALSE(again.file->region_locked(1u << 30, 1));

    dir.write("PLANTED", "x");
    ASSERT_EQ(chmod(dir.file("PLANTED").c_str(), 0444), 0);
    EXPECT_EQ(files.open_or_create("PLANTED").dos_error, platform::dos::access_denied);
}

// Held shared, others could read the file meanwhile: it is cut at once, as a creation always is.
TEST(Files, ACreationForRewritingOfAFileHeldSharedCutsItAtOnce) {
    TempDir dir;
    dir.write("A.NDX", "0123456789");
    platform::FileSystem files(dir.path());
    auto created = files.create_for_rewrite("A.NDX", Share::Shared);
    ASSERT_TRUE(created.file);
    EXPECT_EQ(std::filesystem::file_size(dir.path() + "/A.NDX"), 0u);
}

TEST(ShareModes, ACreatedFileIsHeldInTheModeAskedFor) {
    TempDir dir;
    platform::FileSystem files(dir.path());
    auto shared = files.create("A.NDX", Share::Shared);
    ASSERT_TRUE(shared.file);
    EXPECT_TRUE(files.open("A.NDX", Access::ReadWrite, Share::Shared).file);
    EXPECT_EQ(files.open("A.NDX", Access::ReadWrite, Share::Exclusive).dos_error, 5);
    auto unshared = files.create("B.MEM", Share::DenyNone);
    ASSERT_TRUE(unshared.file);
    EXPECT_TRUE(files.open("B.MEM", Access::ReadWrite, Share::Shared).file);
    // No share lock, but open: an exclusive open is refused all the same.
    EXPECT_EQ(files.open("B.MEM", Access::ReadWrite, Share::Exclusive).refusal, platform::Refusal::OpenElsewhere);
}

TEST(RegionLocks, RefusedByAnotherHolderWithLockViolation) {
    TempDir dir;
    dir.write("SALES.DBF", "r");
    platform::FileSystem files(dir.path());
    auto r = files.open("SALES.DBF", Access::ReadWrite, Share::Shared);
    ASSERT_TRUE(r.file);
    {
        testsupport::LockHolder holder(dir.file("SALES.DBF"), 1000000005, 1);
        EXPECT_EQ(r.file->lock_region(1000000005, 1), 33);
        EXPECT_EQ(r.file->lock_region(1000000001, 1000000000), 33);  // the whole-table range
        EXPECT_EQ(r.file->lock_region(1000000006, 1), 0);
        EXPECT_EQ(r.file->unlock_region(1000000006, 1), 0);
    }
    EXPECT_EQ(r.file->lock_region(1000000005, 1), 0);
    EXPECT_EQ(r.file->wait_lock_region(1000000000, 1), 0);
}

TEST(Files, WriteBeyondTheFileSizeLimitIsDiskFull) {
    TempDir dir;
    dir.write("BIG.DAT", "");
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        platform::FileSystem files(dir.path());
        auto r = files.open("BIG.DAT", Access::ReadWrite, Share::Exclusive);
        if (!r.file) _exit(10);
        const std::string data(150, 'x');
        const platform::IoResult w = r.file->write_at(0, data.data(), data.size());
        _exit(w.disk_full && !w.ok() && w.dos_error == 0 && w.count == 100 ? 0 : 11);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --- Any other open keeps an exclusive one out; none gets in while it is held ------------------

// Another program that merely has the file open, reading or writing, without any lock: the
// exclusive open and the replacement are refused as "open elsewhere" and the bytes stay; a shared
// open still gets in, and its probe says what an exclusive one would meet. Once the other program
// has closed, the probe finds the file free and leaves no lease behind.
TEST(Leases, AProgramThatMerelyHasTheFileOpenRefusesAnExclusiveOpen) {
    TempDir dir;
    dir.write("VENDOR.DBF", "records");
    platform::FileSystem files(dir.path());
    for (const int mode : {O_RDONLY, O_RDWR}) {
        testsupport::OtherProcess other([&] { return ::open(dir.file("VENDOR.DBF").c_str(), mode) >= 0; });
        ASSERT_TRUE(other.holding());
        const platform::OpenResult opened = files.open("vendor.dbf", Access::ReadWrite, Share::Exclusive);
        EXPECT_EQ(opened.dos_error, 5) << mode;
        EXPECT_EQ(opened.refusal, platform::Refusal::OpenElsewhere) << mode;
        EXPECT_EQ(files.create("VENDOR.DBF", Share::Exclusive).refusal, platform::Refusal::OpenElsewhere) << mode;
        EXPECT_EQ(dir.read("VENDOR.DBF"), bytes_of("records")) << mode;
        platform::OpenResult shared = files.open("VENDOR.DBF", Access::Read, Share::Shared);
        ASSERT_TRUE(shared.file) << mode;
        const platform::OtherUse use = shared.file->others();
        EXPECT_EQ(use.found, platform::Refusal::OpenElsewhere) << mode;
        EXPECT_EQ(use.opens_unseen, "") << mode;
    }
    platform::OpenResult shared = files.open("VENDOR.DBF", Access::Read, Share::Shared);
    ASSERT_TRUE(shared.file);
    EXPECT_EQ(shared.file->others().found, platform::Refusal::None);
    const int again = ::open(dir.file("VENDOR.DBF").c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(again, 0) << "the probe left a lease behind";
    ::close(again);
    shared.file->close();
    EXPECT_TRUE(files.open("VENDOR.DBF", Access::ReadWrite, Share::Exclusive).file);
}

// While the file is held exclusive, another program's open waits (and this process, told of it,
// goes on undisturbed); the holder sees the open asked for, and once it closes, the other program
// gets in and reads what the holder wrote. The file service's own opens never wait: refused at once.
TEST(Leases, AnOpenWhileTheFileIsHeldWaitsForTheCloseAndSeesWhatWasWritten) {
    TempDir dir;
    dir.write("VENDOR.DBF", "old records");
    platform::FileSystem files(dir.path());
    platform::OpenResult held = files.open("VENDOR.DBF", Access::ReadWrite, Share::Exclusive);
    ASSERT_TRUE(held.file);
    ASSERT_EQ(held.file->truncate(0), 0);
    ASSERT_TRUE(held.file->write_at(0, "emp", 3).ok());

    int up[2];
    ASSERT_EQ(pipe(up), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(up[0]);
        // Not the holder's descriptor: a copy of it would keep the lease alive past the close.
        if (up[1] > 3) close_range(3, static_cast<unsigned>(up[1]) - 1, 0);
        close_range(static_cast<unsigned>(up[1]) + 1, ~0u, 0);
        const int fd = ::open(dir.file("VENDOR.DBF").c_str(), O_RDWR);  // waits for the holder
        char got[32] = {};
        const ssize_t n = fd < 0 ? 0 : pread(fd, got, sizeof got, 0);
        (void)!write(up[1], got, n > 0 ? static_cast<std::size_t>(n) : 0);
        _exit(0);
    }
    close(up[1]);
    auto arrived_within = [&](int ms) {
        pollfd p{up[0], POLLIN, 0};
        return poll(&p, 1, ms) == 1;
    };
    EXPECT_FALSE(arrived_within(700)) << "the other program got in while the file was held";
    EXPECT_EQ(held.file->others().found, platform::Refusal::OpenElsewhere);
    // The lease is being broken, not broken: the other program still waits, it has written nothing.
    EXPECT_FALSE(held.file->lease_broken());
    EXPECT_EQ(files.open("VENDOR.DBF", Access::Read, Share::DenyNone).refusal, platform::Refusal::OpenElsewhere);
    ASSERT_TRUE(held.file->write_at(3, "tied", 4).ok());
    const auto closed_at = std::chrono::steady_clock::now();
    held.file->close();
    ASSERT_TRUE(arrived_within(10000));
    EXPECT_LT(std::chrono::steady_clock::now() - closed_at, std::chrono::seconds(5));
    char got[32] = {};
    const ssize_t n = read(up[0], got, sizeof got);
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "emptied");
    close(up[0]);
    int status = 0;
    waitpid(pid, &status, 0);
}

// Where no lease can be had (the program is not the file's owner and lacks CAP_LEASE), an
// exclusive open falls back to the lock probe: it is granted while another program merely has
// the file open, still refused for a lock, and the file's probe says why opens go unseen.
TEST(Leases, ANonOwnerFallsBackToTheLockProbeAndSaysSo) {
    if (geteuid() != 0) GTEST_SKIP() << "probing as another user needs root";
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    dir.write("VENDOR.DBF", "records");
    dir.write("CUSTOMER.DBF", "records");
    for (const char* name : {"VENDOR.DBF", "CUSTOMER.DBF"}) chmod(dir.file(name).c_str(), 0666);
    const int open_here = ::open(dir.file("VENDOR.DBF").c_str(), O_RDONLY);  // another program's open
    testsupport::LockHolder station(dir.file("CUSTOMER.DBF"), 1000000005, 1);
    const std::string found = testsupport::as_ordinary_user([&] {
        platform::FileSystem files(dir.path());
        std::string seen;
        platform::OpenResult vendor = files.open("VENDOR.DBF", Access::ReadWrite, Share::Exclusive);
        seen += vendor.file ? "open;" + vendor.file->others().opens_unseen : "refused";
        vendor.file.reset();
        platform::OpenResult shared = files.open("VENDOR.DBF", Access::Read, Share::Shared);
        seen += shared.file ? ";" + shared.file->others().opens_unseen : ";refused";
        seen += files.open("CUSTOMER.DBF", Access::ReadWrite, Share::Exclusive).refusal == platform::Refusal::Locked
                    ? ";locked" : ";not locked";
        return seen;
    });
    ::close(open_here);
    EXPECT_EQ(found, "open;not the owner of the file;not the owner of the file;locked");
}

}  // namespace
