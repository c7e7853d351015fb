// Names planted in the shop directory by anyone who may write it: a link that leads outside (to a
// file, dangling, through a chain, to a device, in a loop), a link to a directory outside, a file
// with a second name outside, a FIFO, a socket, a device, and the links inside the shop that must
// go on working. Every operation of the file service meets each of them, as root and as an
// ordinary user, and the files outside the shop are compared byte for byte afterwards. Then the
// races: a name swapped for a link or a FIFO while the service opens, syncs and renames, and the
// owner and mode of the files it makes.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/ordinary_user.h"
#include "support/temp_dir.h"

namespace {

using platform::Access;
using platform::Refusal;
using platform::Share;
using testsupport::TempDir;
namespace fs = std::filesystem;

// Everything under a directory as lstat sees it: each entry's type, mode, owner, and its bytes or
// link target. Two snapshots equal when nothing was created, changed or removed there.
std::map<std::string, std::string> tree_of(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st;
        if (lstat(e.path().c_str(), &st) != 0) continue;
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " + std::to_string(st.st_size) + " ";
        if (S_ISLNK(st.st_mode)) what += fs::read_symlink(e.path()).string();
        if (S_ISREG(st.st_mode)) {
            const int fd = open(e.path().c_str(), O_RDONLY | O_NONBLOCK);
            char buffer[4096];
            for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) what.append(buffer, static_cast<std::size_t>(n));
            if (fd >= 0) close(fd);
        }
        tree[e.path().lexically_relative(root).string()] = what;
    }
    return tree;
}

void make_fifo(const std::string& path) { mkfifo(path.c_str(), 0666); }

void make_socket(const std::string& path) {
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(s);
}

// A shop beside a directory of files that are not the shop's.
struct Scene {
    TempDir shop;
    TempDir outside;
    Scene() {
        outside.write("victim", "the victim's own bytes");
        fs::create_directory(outside.file("dir"));
        outside.write("dir/inner", "inner");
        fs::create_directory(shop.file("in"));
        shop.write("in/T.NDX", "inside");
        shop.write("OTHER.NDX", "other");
    }
    // Open to everyone, so that an ordinary user could change the files outside if the service
    // let a name lead there.
    void open_to_everyone() const {
        for (const std::string& root : {shop.path(), outside.path()}) {
            fs::permissions(root, fs::perms::all);
            for (const auto& e : fs::recursive_directory_iterator(root))
                if (!e.is_symlink() && (e.is_regular_file() || e.is_directory()))
                    fs::permissions(e.path(), e.is_directory() ? fs::perms::all : fs::perms(0666));
        }
    }
};

enum class Outcome { Inside, Outside, NotRegular, HardLinked };

struct Planted {
    const char* what;
    std::function<void(const Scene&)> plant;  // makes T.NDX in the shop
    Outcome outcome;
    bool needs_root = false;
};

const std::vector<Planted>& planted() {
    static const std::vector<Planted> cases = {
        {"an absolute link to a file outside",
         [](const Scene& s) { fs::create_symlink(s.outside.file("victim"), s.shop.file("T.NDX")); }, Outcome::Outside},
        {"a relative link to a file outside",
         [](const Scene& s) {
             fs::create_symlink("../" + fs::path(s.outside.path()).filename().string() + "/victim", s.shop.file("T.NDX"));
         },
         Outcome::Outside},
        {"a link dangling to outside",
         [](const Scene& s) { fs::create_symlink(s.outside.file("not-yet"), s.shop.file("T.NDX")); }, Outcome::Outside},
        {"a chain of links that ends outside",
         [](const Scene& s) {
             fs::create_symlink("C1", s.shop.file("T.NDX"));
             fs::create_symlink("in/../C2", s.shop.file("C1"));
             fs::create_symlink(s.outside.file("victim"), s.shop.file("C2"));
         },
         Outcome::Outside},
        {"a loop of links",
         [](const Scene& s) {
             fs::create_symlink("L1", s.shop.file("T.NDX"));
             fs::create_symlink("T.NDX", s.shop.file("L1"));
         },
         Outcome::Outside},
        {"a link to a device", [](const Scene& s) { fs::create_symlink("/dev/zero", s.shop.file("T.NDX")); }, Outcome::Outside},
        {"a link through the root's parent back in",
         [](const Scene& s) {
             fs::create_symlink("../" + fs::path(s.shop.path()).filename().string() + "/in/T.NDX", s.shop.file("T.NDX"));
         },
         Outcome::Outside},
        {"a FIFO", [](const Scene& s) { make_fifo(s.shop.file("T.NDX")); }, Outcome::NotRegular},
        {"a socket", [](const Scene& s) { make_socket(s.shop.file("T.NDX")); }, Outcome::NotRegular},
        {"a link inside to a FIFO inside",
         [](const Scene& s) {
             make_fifo(s.shop.file("in/F"));
             fs::create_symlink("in/F", s.shop.file("T.NDX"));
         },
         Outcome::NotRegular},
        {"a device", [](const Scene& s) { mknod(s.shop.file("T.NDX").c_str(), S_IFCHR | 0666, makedev(1, 3)); },
         Outcome::NotRegular, true},
        {"a second name of a file outside",
         [](const Scene& s) { fs::create_hard_link(s.outside.file("victim"), s.shop.file("T.NDX")); }, Outcome::HardLinked,
         true},
        {"a relative link inside", [](const Scene& s) { fs::create_symlink("in/T.NDX", s.shop.file("T.NDX")); },
         Outcome::Inside},
        {"an absolute link into the shop",
         [](const Scene& s) { fs::create_symlink(fs::canonical(s.shop.path()) / "in/T.NDX", s.shop.file("T.NDX")); },
         Outcome::Inside},
        {"a chain of links inside",
         [](const Scene& s) {
             fs::create_symlink("C1", s.shop.file("T.NDX"));
             fs::create_symlink("./in/../in/T.NDX", s.shop.file("C1"));
         },
         Outcome::Inside},
    };
    return cases;
}

// What every operation of the service does with the planted name, as text: one line for each
// answer that is not the one expected, and for every change outside the shop.
std::string try_every_operation(const Scene& s, const Planted& p) {
    std::string faults;
    const auto before = tree_of(s.outside.path());
    const auto planted_entry = tree_of(s.shop.path()).at("T.NDX");
    auto expect = [&](const std::string& operation, const platform::OpenResult& r) {
        const bool opened = r.file.has_value();
        bool right = false;
        switch (p.outcome) {
            case Outcome::Inside: right = opened; break;
            case Outcome::Outside: right = !opened && r.dos_error == 3 && r.refusal == Refusal::LeadsOutside; break;
            case Outcome::NotRegular: right = !opened && r.dos_error == 5 && r.refusal == Refusal::NotRegular; break;
            case Outcome::HardLinked: right = !opened && r.dos_error == 3 && r.refusal == Refusal::HardLinked; break;
        }
        if (!right)
            faults += operation + ": opened " + std::to_string(opened) + ", DOS error " + std::to_string(r.dos_error) + "\n";
    };
    {
        platform::FileSystem files(s.shop.path());
        for (const auto& [operation, share] : {std::pair{"open exclusive", Share::Exclusive}, {"open shared", Share::Shared}}) {
            auto r = files.open("t.ndx", Access::ReadWrite, share);
            if (r.file) r.file->write_at(0, "W", 1);
            expect(operation, r);
        }
        auto read = files.open("T.NDX", Access::Read, Share::Shared);
        expect("open to read", read);
        read.file.reset();
        for (const auto& [operation, rewrite] : {std::pair{"create", false}, {"create for rewriting", true}}) {
            auto r = rewrite ? files.create_for_rewrite("T.NDX", Share::Exclusive) : files.create("T.NDX", Share::Exclusive);
            if (r.file) r.file->write_at(0, "created", 7);
            expect(operation, r);
        }
        if (files.exists("T.NDX") != (p.outcome == Outcome::Inside || p.outcome == Outcome::HardLinked))
            faults += "exists\n";
        if (files.exists("T.N?X") != (p.outcome == Outcome::Inside || p.outcome == Outcome::HardLinked))
            faults += "exists by pattern\n";
        // A temporary made over another file's name.
        auto temporary = files.create_temporary("NEW.$$$");
        if (!temporary.file) faults += "temporary not made\n";
        temporary.file->write_at(0, "renamed", 7);
        temporary.file.reset();
        const int renamed = files.rename("NEW.$$$", "T.NDX");
        const int expected_rename = p.outcome == Outcome::Inside ? 0 : p.outcome == Outcome::NotRegular ? 5 : 3;
        if (renamed != expected_rename) faults += "rename over it: " + std::to_string(renamed) + "\n";
        if (files.sync_all() != 0) faults += "sync\n";
    }
    if (tree_of(s.outside.path()) != before) faults += "a file outside the shop changed\n";
    if (p.outcome == Outcome::Inside) {
        // Through the link, the file inside was written, then replaced; the link stays.
        if (tree_of(s.shop.path()).at("T.NDX") != planted_entry) faults += "the link inside is gone\n";
        if (s.shop.read("in/T.NDX") != std::vector<std::uint8_t>{'r', 'e', 'n', 'a', 'm', 'e', 'd'})
            faults += "the file inside was not replaced\n";
    }
    {
        // A temporary under the planted name: the name goes, as a name, and a new file is made.
        platform::FileSystem files(s.shop.path());
        auto temporary = files.create_temporary("T.NDX");
        if (!temporary.file) faults += "temporary over the planted name not made\n";
        else temporary.file->write_at(0, "fresh", 5);
        temporary.file.reset();
        struct stat st;
        if (lstat(s.shop.file("T.NDX").c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
            faults += "the temporary is no new file\n";
        if (files.remove("T.NDX") != 0 || s.shop.has("T.NDX")) faults += "remove\n";
    }
    if (tree_of(s.outside.path()) != before) faults += "a file outside the shop changed by the temporary\n";
    return faults;
}

TEST(PlantedNames, NoOperationLeadsOutsideAndLinksInsideWork) {
    for (const bool ordinary : {false, true}) {
        for (const Planted& p : planted()) {
            if (p.needs_root && (ordinary || geteuid() != 0)) continue;
            Scene s;
            p.plant(s);
            if (ordinary) s.open_to_everyone();
            const std::string faults =
                ordinary ? testsupport::as_ordinary_user([&] { return try_every_operation(s, p); }) : try_every_operation(s, p);
            EXPECT_EQ(faults, "") << p.what << (ordinary ? " (as an ordinary user)" : " (as this user)");
        }
    }
}

TEST(PlantedNames, ADirectoryLinkLeadsOnlyWhereItsTargetIs) {
    Scene s;
    fs::create_symlink(s.outside.file("dir"), s.shop.file("OUT"));
    fs::create_symlink("in", s.shop.file("IN2"));
    fs::create_symlink(s.outside.file("dir/.."), s.shop.file("UP"));
    const auto before = tree_of(s.outside.path());
    platform::FileSystem files(s.shop.path());
    for (const char* name : {"OUT\\INNER", "out\\inner", "OUT\\NEW.NDX", "UP\\VICTIM", "IN2\\..\\OUT\\INNER"}) {
        auto opened = files.open(name, Access::ReadWrite, Share::Exclusive);
        EXPECT_EQ(opened.dos_error, 3) << name;
        EXPECT_EQ(opened.refusal, Refusal::LeadsOutside) << name;
        EXPECT_EQ(files.create(name, Share::Exclusive).dos_error, 3) << name;
        EXPECT_FALSE(files.exists(name)) << name;
    }
    EXPECT_FALSE(files.exists("OUT\\*.*"));
    EXPECT_TRUE(files.locate("OUT\\INNER").leads_outside);
    auto inside = files.create("IN2\\NEW.NDX", Share::Exclusive);
    ASSERT_TRUE(inside.file);
    inside.file->write_at(0, "new", 3);
    inside.file.reset();
    EXPECT_EQ(s.shop.read("in/NEW.NDX"), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(files.locate("in2\\new.ndx").in_shop(), "in/NEW.NDX");
    EXPECT_EQ(files.sync_all(), 0);
    EXPECT_EQ(tree_of(s.outside.path()), before);
}

// A shop reached through a link above it: absolute links written with that path lead inside too.
TEST(PlantedNames, AnAbsoluteLinkByThePathTheShopWasReachedByStaysInside) {
    Scene s;
    const std::string alias = s.outside.file("alias");
    fs::create_directory_symlink(s.shop.path(), alias);
    fs::create_symlink(alias + "/in/T.NDX", s.shop.file("T.NDX"));
    fs::create_symlink(alias + "/../victim", s.shop.file("UP.NDX"));
    platform::FileSystem files(alias);
    auto opened = files.open("T.NDX", Access::Read, Share::Shared);
    ASSERT_TRUE(opened.file);
    char byte = 0;
    opened.file->read_at(0, &byte, 1);
    EXPECT_EQ(byte, 'i');
    EXPECT_EQ(files.open("UP.NDX", Access::Read, Share::Shared).refusal, Refusal::LeadsOutside);
}

// Swaps two names back and forth, atomically, until told to stop.
class Swapper {
public:
    Swapper(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)), thread_([this] {
        while (!stop_) syscall(SYS_renameat2, AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE);
    }) {}
    ~Swapper() {
        stop_ = true;
        thread_.join();
    }

private:
    std::string a_, b_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(PlantedNames, ANameSwappedWhileItIsOpenedNeverLeadsOutsideNorWaits) {
    for (const bool fifo : {false, true}) {
        Scene s;
        s.shop.write("R.NDX", "regular");
        if (fifo) make_fifo(s.shop.file("R.SWP"));
        else fs::create_symlink(s.outside.file("victim"), s.shop.file("R.SWP"));
        const auto before = tree_of(s.outside.path());
        platform::FileSystem files(s.shop.path());
        int opened = 0, refused_unnamed = 0;
        {
            Swapper swapper(s.shop.file("R.NDX"), s.shop.file("R.SWP"));
            for (int i = 0; i < 3000; ++i) {
                auto r = i % 3 == 0   ? files.open("R.NDX", Access::ReadWrite, Share::Exclusive)
                         : i % 3 == 1 ? files.create_for_rewrite("R.NDX", Share::Exclusive)
                                      : files.open("R.NDX", Access::Read, Share::Shared);
                // A name refused as leading nowhere is refused for what stood there: the link
                // seen as it was followed, never a link that changed meanwhile left unnamed.
                if (!r.file && r.dos_error == 3 && r.refusal != platform::Refusal::LeadsOutside) ++refused_unnamed;
                if (!r.file) continue;
                ++opened;
                if (i % 3 != 2) r.file->write_at(0, "regular", 7);
            }
        }
        EXPECT_GT(opened, 0);
        EXPECT_EQ(refused_unnamed, 0) << (fifo ? "FIFO" : "link");
        EXPECT_EQ(tree_of(s.outside.path()), before) << (fifo ? "FIFO" : "link");
    }
}

TEST(PlantedNames, ASyncAfterTheFileWasSwappedForAFifoOrALinkReachesNeither) {
    for (const bool fifo : {false, true}) {
        Scene s;
        const auto before = tree_of(s.outside.path());
        platform::FileSystem files(s.shop.path());
        auto made = files.create("W.NDX", Share::Exclusive);
        ASSERT_TRUE(made.file);
        made.file->write_at(0, "written", 7);
        made.file.reset();
        fs::rename(s.shop.file("W.NDX"), s.shop.file("W.OLD"));
        if (fifo) make_fifo(s.shop.file("W.NDX"));
        else fs::create_symlink(s.outside.file("victim"), s.shop.file("W.NDX"));
        EXPECT_EQ(files.sync_all(), 0);  // returns: a FIFO is never waited on
        EXPECT_EQ(tree_of(s.outside.path()), before);
    }
}

TEST(PlantedNames, ARenameMovesOnlyTheTemporaryMadeAndNeverOverALinkOutside) {
    Scene s;
    s.shop.write("CP.DAT", "old counters");
    const auto before = tree_of(s.outside.path());
    platform::FileSystem files(s.shop.path());
    // The temporary swapped for a link to a file outside after it was written.
    {
        auto made = files.create_temporary("DIVUVOD.$$$");
        ASSERT_TRUE(made.file);
        made.file->write_at(0, "new", 3);
        made.file.reset();
        fs::rename(s.shop.file("DIVUVOD.$$$"), s.shop.file("MINE.OLD"));
        fs::create_symlink(s.outside.file("victim"), s.shop.file("DIVUVOD.$$$"));
        EXPECT_EQ(files.rename("DIVUVOD.$$$", "CP.DAT"), 5);
        fs::remove(s.shop.file("DIVUVOD.$$$"));
        // Another file put in its place.
        s.shop.write("DIVUVOD.$$$", "planted");
        EXPECT_EQ(files.rename("DIVUVOD.$$$", "CP.DAT"), 5);
    }
    // The old file swapped for a link to a file outside before the rename.
    {
        auto made = files.create_temporary("DIVUVOD.$$$");
        ASSERT_TRUE(made.file);
        made.file.reset();
        fs::rename(s.shop.file("CP.DAT"), s.shop.file("CP.OLD"));
        fs::create_symlink(s.outside.file("victim"), s.shop.file("CP.DAT"));
        EXPECT_EQ(files.rename("DIVUVOD.$$$", "CP.DAT"), 3);
    }
    EXPECT_EQ(s.shop.read("CP.OLD"), (std::vector<std::uint8_t>{'o', 'l', 'd', ' ', 'c', 'o', 'u', 'n', 't', 'e', 'r', 's'}));
    EXPECT_EQ(files.sync_all(), 0);
    EXPECT_EQ(tree_of(s.outside.path()), before);
}

// Run as root in a shop that belongs to another user: what the service makes belongs to the shop.
TEST(OwnersAndModes, FilesMadeTakeTheShopsOwnerAndTheModeOfTheirKind) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
    constexpr uid_t shop_user = 65534;
    constexpr gid_t shop_group = 65534;
    const struct {
        mode_t umask;
        mode_t other_index_mode;
        mode_t new_index_mode;  // what a new index file gets
    } cases[] = {
        {022, 0644, 0644}, {000, 0644, 0644}, {000, 0664, 0664}, {022, 0664, 0644}, {077, 0644, 0600}, {000, 0444, 0644},
    };
    for (const auto& c : cases) {
        TempDir shop;
        shop.write("OLD.NDX", "old index");
        shop.write("CP.DAT", "old counters");
        chmod(shop.file("OLD.NDX").c_str(), c.other_index_mode);
        chmod(shop.file("CP.DAT").c_str(), 0640);
        for (const char* f : {"", "OLD.NDX", "CP.DAT"}) ASSERT_EQ(chown(shop.file(f).c_str(), shop_user, shop_group), 0);
        const mode_t previous = umask(c.umask);
        {
            platform::FileSystem files(shop.path());
            ASSERT_TRUE(files.create("NEW.NDX", Share::Exclusive).file);
            auto temporary = files.create_temporary("DIVUVOD.$$$");
            ASSERT_TRUE(temporary.file);
            temporary.file.reset();
            ASSERT_EQ(files.rename("DIVUVOD.$$$", "CP.DAT"), 0);
        }
        umask(previous);
        struct stat made, replaced;
        ASSERT_EQ(stat(shop.file("NEW.NDX").c_str(), &made), 0);
        ASSERT_EQ(stat(shop.file("CP.DAT").c_str(), &replaced), 0);
        EXPECT_EQ(made.st_uid, shop_user);
        EXPECT_EQ(made.st_gid, shop_group);
        EXPECT_EQ(made.st_mode & 07777, c.new_index_mode) << std::oct << c.umask << " " << c.other_index_mode;
        EXPECT_EQ(replaced.st_uid, shop_user);
        EXPECT_EQ(replaced.st_gid, shop_group);
        EXPECT_EQ(replaced.st_mode & 07777, 0640u);
    }
}

}  // namespace
