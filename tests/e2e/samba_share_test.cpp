// The shop over a real Samba share: SMB stations of the test's own Samba server hold the vendor
// table in every way a DOS or Windows station does (a record lock, the table lock, an exclusive
// open, a deny-write open, full sharing, a batch oplock, a lease), and the real program passes it
// over with every byte of the table, its memo and index files unchanged, as `divuvod-check --plan`
// says beforehand. The other way round, while the run holds the vendor table, a station's open,
// lock and write wait until the run has closed it, and the station then finds it emptied. The
// shop's lock meets the stations' locks of its byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/le_bytes.h"
#include "support/pty_dialogue.h"
#include "support/pty_screen.h"
#include "support/samba_server.h"
#include "support/temp_dir.h"

namespace {

using testsupport::PtyScreen;
using testsupport::SambaServer;
using testsupport::SmbStation;
using Bytes = std::vector<std::uint8_t>;

// The vendor table's files: the table and memo file of the sample shop, and index files of the
// names the run would build (their old bytes stand for old index files).
const char* const vendor_files[] = {"VENDOR.DBF", "VENDOR.DBT", "VENDOR.NDX", "VENDID.NDX", "VENDZIP.NDX", "VENDNO.NDX"};

class SambaShare : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!SambaServer::not_possible_here().empty()) return;
        scratch_ = new testsupport::TempDir;
        std::filesystem::create_directories(scratch_->file("share"));
        server_ = new SambaServer(scratch_->file("samba"), scratch_->file("share"));
    }
    static void TearDownTestSuite() {
        delete server_;
        delete scratch_;
        server_ = nullptr;
        scratch_ = nullptr;
    }
    void SetUp() override {
        if (const std::string why = SambaServer::not_possible_here(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_EQ(SambaServer::missing_tools(), "") << "scripts/test installs it";
        ASSERT_TRUE(server_->running()) << server_->log();
    }

    // A fresh sample shop in its own directory of the share; its name there.
    std::string new_shop(const std::string& name) {
        shop_ = scratch_->file("share/" + name);
        const std::string make = "'" DIVUVOD_SAMPLESHOP "' '" + shop_ + "' >/dev/null";
        EXPECT_EQ(std::system(make.c_str()), 0);
        for (const char* index : {"VENDOR.NDX", "VENDID.NDX", "VENDZIP.NDX", "VENDNO.NDX"})
            write_file(index, "an old index file of the vendor table");
        return name;
    }
    std::string host(const std::string& file) const { return shop_ + "/" + file; }
    void write_file(const std::string& file, const std::string& bytes) const {
        std::FILE* f = std::fopen(host(file).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    Bytes read_file(const std::string& file) const {
        Bytes bytes;
        if (std::FILE* f = std::fopen(host(file).c_str(), "rb")) {
            for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
            std::fclose(f);
        }
        return bytes;
    }
    // The plan's line for the vendor table.
    std::string planned_vendor_line() const {
        const std::string command = "cd '" + shop_ + "' && '" DIVUVOD_CHECK "' --plan";
        std::string out;
        if (std::FILE* p = popen(command.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
            pclose(p);
        }
        const std::size_t at = out.find("\nVENDOR.DBF ");
        return at == std::string::npos ? out : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    }
    // The whole run, answered as an operator would, to its end.
    void whole_run() const {
        PtyScreen pty({DIVUVOD_BINARY}, shop_);
        ASSERT_NO_FATAL_FAILURE(testsupport::answer_up_to_the_invoice_number(pty));
        pty.send("1000\r");
        ASSERT_TRUE(pty.wait_for_text(21, "*********  COMPLETE  *********", PtyScreen::Duration{30000})) << pty.dump();
        EXPECT_EQ(pty.wait_exit(), 0);
    }
    unsigned long records_of(const std::string& table) const { return testsupport::get32(read_file(table), 4); }

    static testsupport::TempDir* scratch_;
    static SambaServer* server_;
    std::string shop_;
};

testsupport::TempDir* SambaShare::scratch_ = nullptr;
SambaServer* SambaShare::server_ = nullptr;

struct HoldCase {
    const char* name;
    const char* mode;
    const char* dialect;
    const char* planned;  // the plan's line for the vendor table, after its name
};

const HoldCase hold_cases[] = {
    {"Record5Smb2", "lock-record5", "3", "passed over: held by another program; the run leaves it as it is"},
    {"Record5Smb1", "lock-record5", "1", "passed over: held by another program; the run leaves it as it is"},
    {"TableLockSmb1", "lock-table", "1", "passed over: held by another program; the run leaves it as it is"},
    {"TableLockSmb2", "lock-table", "3", "passed over: held by another program; the run leaves it as it is"},
    {"DenyAllDosOpenMode0x92", "deny-all", "1", "passed over: open in another program; the run leaves it as it is"},
    {"DenyAllSmb2ShareNone", "deny-all", "3", "passed over: open in another program; the run leaves it as it is"},
    {"DenyWrite", "deny-write", "3", "passed over: open in another program; the run leaves it as it is"},
    {"FullSharing", "share-all", "3", "passed over: open in another program; the run leaves it as it is"},
    {"BatchOplock", "batch-oplock", "2.0", "passed over: open in another program; the run leaves it as it is"},
    {"LeaseRwh", "lease", "3", "passed over: open in another program; the run leaves it as it is"},
};

TEST_F(SambaShare, AHeldVendorTableIsPassedOverByThePlanAndTheRun) {
    for (const HoldCase& c : hold_cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = new_shop(c.name);
        std::map<std::string, Bytes> before;
        for (const char* f : vendor_files) before[f] = read_file(f);
        ASSERT_GT(records_of("VENDOR.DBF"), 0u);

        SmbStation station(*server_, dir + "\\VENDOR.DBF", c.mode, c.dialect);
        ASSERT_EQ(station.said(), "holding") << server_->log();
        EXPECT_EQ(planned_vendor_line(), std::string("VENDOR.DBF      ") + c.planned);
        ASSERT_NO_FATAL_FAILURE(whole_run());
        station.release();

        for (const char* f : vendor_files) EXPECT_EQ(read_file(f), before[f]) << f;
        EXPECT_EQ(records_of("CUSTOMER.DBF"), 0u) << "the run went past the vendor table";
    }
}

// The run is held at the vendor table by an open error on its first index file, which a station
// has open: the table is open in the run, emptied in its hands. A second station's open waits
// (and the run, told of it, neither ends nor quits); once the run has closed the table, the
// station gets in, finds it emptied, and its lock and write are granted.
TEST_F(SambaShare, AStationWaitsWhileTheRunHoldsTheTableAndThenFindsItEmptied) {
    const std::string dir = new_shop("Reverse");
    const unsigned header_length = testsupport::get16(read_file("VENDOR.DBF"), 8);
    SmbStation index_holder(*server_, dir + "\\VENDOR.NDX", "share-all");
    ASSERT_EQ(index_holder.said(), "holding") << server_->log();

    PtyScreen pty({DIVUVOD_BINARY}, shop_);
    ASSERT_NO_FATAL_FAILURE(testsupport::answer_up_to_the_invoice_number(pty));
    pty.send("1000\r");
    ASSERT_TRUE(pty.wait_for_text(0, "open error vendor.NDX (5)", PtyScreen::Duration{30000})) << pty.dump();
    ASSERT_TRUE(pty.wait_for_text(0, "Retry? (Y/N)")) << pty.dump();

    SmbStation station(*server_, dir + "\\VENDOR.DBF", "wait-open");
    ASSERT_EQ(station.said(), "connected") << server_->log();
    station.open();
    EXPECT_EQ(station.next_line(2500), "") << "the station got in while the run held the table";
    EXPECT_FALSE(pty.wait_exit(PtyScreen::Duration{10}).has_value()) << pty.dump();
    EXPECT_TRUE(pty.wait_for_text(0, "Retry? (Y/N)")) << pty.dump();

    index_holder.release();
    pty.send("y");
    ASSERT_TRUE(pty.wait_for_text(21, "*********  COMPLETE  *********", PtyScreen::Duration{30000})) << pty.dump();
    EXPECT_EQ(pty.wait_exit(), 0);
    EXPECT_EQ(station.next_line(20000), "got in: 0 " + std::to_string(header_length + 1) + " locked written")
        << server_->log();
}

// The shop's lock through the share: a station that locks its byte keeps every run out, and while
// a run holds the shop a station's lock of it is refused; the station reads who holds it.
TEST_F(SambaShare, TheShopLockMeetsTheStationsLocksOfItsByte) {
    const std::string dir = new_shop("ShopLock");
    write_file("DIVUVOD.LCK", "");
    {
        SmbStation station(*server_, dir + "\\DIVUVOD.LCK", "lock-shop");
        ASSERT_EQ(station.said(), "holding") << server_->log();
        PtyScreen refused({DIVUVOD_BINARY}, shop_);
        EXPECT_EQ(refused.wait_exit(), 1) << refused.dump();
        EXPECT_NE(refused.output().find("divuvod: another run is working on this shop (which one is not known)"),
                  std::string::npos)
            << refused.dump();
    }
    PtyScreen pty({DIVUVOD_BINARY}, shop_);
    ASSERT_TRUE(pty.wait_for_text(7, "Please CONFIRM ... [ ]")) << pty.dump();
    for (const char* dialect : {"1", "3"}) {
        SmbStation locker(*server_, dir + "\\DIVUVOD.LCK", "lock-shop", dialect);
        EXPECT_EQ(locker.said().rfind("failed: ", 0), 0u) << dialect << ": " << locker.said();
    }
    SmbStation reader(*server_, dir + "\\DIVUVOD.LCK", "read");
    EXPECT_EQ(reader.said().rfind("read: program=divuvod|process=" + std::to_string(pty.pid()) + "|", 0), 0u)
        << reader.said();
    ASSERT_NO_FATAL_FAILURE(testsupport::answer_up_to_the_invoice_number(pty));
    pty.send("1000\r");
    ASSERT_TRUE(pty.wait_for_text(21, "*********  COMPLETE  *********", PtyScreen::Duration{30000})) << pty.dump();
    EXPECT_EQ(pty.wait_exit(), 0);
    EXPECT_FALSE(std::filesystem::exists(host("DIVUVOD.RUN")));
}

}  // namespace
