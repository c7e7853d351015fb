// The file service: DOS error codes, names resolved without regard to case, capitals for new files,
// share modes and region locks against another process, read-only files, the existence test.
#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/lock_holder.h"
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
        EXPECT_EQ(files.host_path(c.asked), dir.path() + "/" + c.found) << c.asked;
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
        EXPECT_TRUE(files.open("T.DBF", Access::Read, Share::DenyNone).file);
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

TEST(ShareModes, ACreatedFileIsHeldInTheModeAskedFor) {
    TempDir dir;
    platform::FileSystem files(dir.path());
    auto shared = files.create("A.NDX", Share::Shared);
    ASSERT_TRUE(shared.file);
    EXPECT_TRUE(files.open("A.NDX", Access::ReadWrite, Share::Shared).file);
    EXPECT_EQ(files.open("A.NDX", Access::ReadWrite, Share::Exclusive).dos_error, 5);
    auto unshared = files.create("B.MEM", Share::DenyNone);
    ASSERT_TRUE(unshared.file);
    EXPECT_TRUE(files.open("B.MEM", Access::ReadWrite, Share::Exclusive).file);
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

}  // namespace
