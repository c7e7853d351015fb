// Index builds expected one after the other on a table (the notes table's two): the files are
// those of plain key-by-key insertion on one, two and every core; the writes and interrupt checks
// are those of builds that nothing expected, and the table is read once, by the first build; an
// interrupt in either build or a failed read leaves what it would without the work done ahead, and
// a later file whose build never ran is never written. Memory running short on a thread of the
// engine leaves the files of plain builds all the same.
#include <sched.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/index_ops.h"
#include "data/table_ops.h"
#include "support/allocation_faults.h"
#include "support/byte_difference.h"
#include "support/dbf_builder.h"
#include "support/reference_ndx.h"
#include "support/shop_runtime.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Shop = testsupport::DataShop;

// Records long enough that the table is read in many blocks (about 12,900 records to a block of
// 1 MiB), and invoice and customer numbers with many equal keys.
constexpr int note_count = 80000;
constexpr int per_block = (1 << 20) / 81;  // records of 81 bytes to a block read
constexpr int blocks = (note_count + per_block - 1) / per_block;

struct Note {
    int invoice, customer;
};

std::vector<Note> notes() {
    std::mt19937 rng(23);
    std::vector<Note> n;
    for (int i = 0; i < note_count; ++i) n.push_back({100000 + static_cast<int>(rng() % 60000), 1 + static_cast<int>(rng() % 999)});
    return n;
}

Bytes notes_table(const std::vector<Note>& n) {
    testsupport::DbfBuilder b;
    b.field("NOTE_INVO", 'N', 6).field("NOTE_CUNO", 'N', 5).field("NOTE_TEXT", 'C', 69);
    for (std::size_t i = 0; i < n.size(); ++i) {
        const std::vector<std::string> values{std::to_string(n[i].invoice), std::to_string(n[i].customer), "note"};
        if (i % 50 == 7) b.deleted_record(values);  // deleted records are indexed too
        else b.record(values);
    }
    return b.bytes();
}

// The file of one key inserted record by record for the first `records` notes.
Bytes reference(const std::vector<Note>& n, const char* expression, int Note::*value, int records) {
    testsupport::ReferenceNdx ref = testsupport::ReferenceNdx::numeric(expression);
    for (int i = 0; i < records; ++i) ref.insert(static_cast<double>(n[i].*value), static_cast<std::uint32_t>(i + 1));
    return ref.bytes();
}

// Narrows the cores this process may run on to its first `cores` ones (0: all of them) while it
// lives; the index engine takes its number of threads from them.
class OnCores {
public:
    explicit OnCores(int cores) {
        sched_getaffinity(0, sizeof every_, &every_);
        if (cores == 0) return;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
            if (CPU_ISSET(cpu, &every_)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        sched_setaffinity(0, sizeof some, &some);
    }
    ~OnCores() { sched_setaffinity(0, sizeof every_, &every_); }

private:
    cpu_set_t every_;
};

// The notes row of a run: the table opened, its two builds (expected first when `expected`), closed.
struct NotesRow {
    Shop shop;
    std::vector<std::string> file_calls;  // every read, write and truncate, with its file
    std::size_t second_build_from = 0;    // the first of file_calls made by the second build

    explicit NotesRow(const Bytes& table) {
        shop.dir.write("SALENOTE.DBF", table);
        shop.faults.on_call = [&](testsupport::FileOp op, const std::string& name) {
            const char* what[] = {"read ", "write ", "truncate ", "sync ", "rename "};
            file_calls.push_back(what[static_cast<int>(op)] + name);
        };
    }
    void open(bool expected) {
        data::use_table(shop.rt, "SALENOTE");
        if (expected) data::expect_index_builds(shop.rt, {"note_invo", "note_cuno"});
    }
    void first_build() { data::build_index(shop.rt, "note_invo", "SALENOTE"); }
    void second_build() { data::build_index(shop.rt, "note_cuno", "SALENOCU"); }
    void run(bool expected) {
        open(expected);
        first_build();
        second_build_from = file_calls.size();
        second_build();
        data::close_table(shop.rt);
    }
};

TEST(ExpectedIndexBuilds, FilesAndFileCallsAreThoseOfPlainBuildsOnOneTwoAndEveryCore) {
    const std::vector<Note> n = notes();
    const Bytes table = notes_table(n);
    const Bytes by_invoice = reference(n, "note_invo", &Note::invoice, note_count);
    const Bytes by_customer = reference(n, "note_cuno", &Note::customer, note_count);
    NotesRow plain(table);
    plain.run(false);
    ASSERT_EQ(testsupport::first_difference(plain.shop.dir.read("SALENOTE.NDX"), by_invoice), "");
    ASSERT_EQ(testsupport::first_difference(plain.shop.dir.read("SALENOCU.NDX"), by_customer), "");

    // The second build expected does not read the table's blocks again, its keys having come with
    // the first's; every other call stays.
    std::vector<std::string> calls_read_once(plain.file_calls.begin(), plain.file_calls.begin() + plain.second_build_from);
    int blocks_left_out = 0;
    for (std::size_t i = plain.second_build_from; i < plain.file_calls.size(); ++i) {
        if (plain.file_calls[i] == "read SALENOTE.DBF" && blocks_left_out < blocks) ++blocks_left_out;
        else calls_read_once.push_back(plain.file_calls[i]);
    }
    ASSERT_EQ(blocks_left_out, blocks);

    for (const int cores : {1, 2, 0}) {
        const OnCores on(cores);
        NotesRow ahead(table);
        ahead.run(true);
        EXPECT_EQ(testsupport::first_difference(ahead.shop.dir.read("SALENOTE.NDX"), by_invoice), "") << cores;
        EXPECT_EQ(testsupport::first_difference(ahead.shop.dir.read("SALENOCU.NDX"), by_customer), "") << cores;
        EXPECT_EQ(ahead.file_calls, calls_read_once) << cores;
        EXPECT_EQ(ahead.shop.errors.interrupt_checks, plain.shop.errors.interrupt_checks) << cores;
        EXPECT_TRUE(ahead.shop.errors.reports.empty()) << cores;
    }
}

// Memory running short on a thread other than the caller's (the work ahead on the next file, or a
// part of a reading, a sort or a write-out), at each large allocation made there in turn, on two
// and every core: the builds still make the files of plain builds and report nothing, the later
// build making its own pages where the work ahead for it was dropped.
TEST(ExpectedIndexBuilds, MemoryRunningShortOnAnotherThreadLeavesTheFilesOfPlainBuilds) {
    const std::vector<Note> n = notes();
    const Bytes table = notes_table(n);
    const Bytes by_invoice = reference(n, "note_invo", &Note::invoice, note_count);
    const Bytes by_customer = reference(n, "note_cuno", &Note::customer, note_count);
    constexpr std::size_t large = 64 << 10;
    for (const int cores : {2, 0}) {
        const OnCores on(cores);
        int allocations = 0;
        {
            const testsupport::OffThreadAllocationFault counting(0, large);
            NotesRow(table).run(true);
            allocations = counting.seen();
        }
        ASSERT_GT(allocations, 0) << cores;
        int failed = 0;
        for (int nth = 1; nth <= allocations; ++nth) {
            NotesRow row(table);
            const testsupport::OffThreadAllocationFault fault(nth, large);
            row.run(true);
            failed += fault.failed() ? 1 : 0;
            EXPECT_EQ(testsupport::first_difference(row.shop.dir.read("SALENOTE.NDX"), by_invoice), "") << cores << " " << nth;
            EXPECT_EQ(testsupport::first_difference(row.shop.dir.read("SALENOCU.NDX"), by_customer), "") << cores << " " << nth;
            EXPECT_TRUE(row.shop.errors.reports.empty()) << cores << " " << nth;
        }
        EXPECT_GT(failed, 0) << cores;
    }
}

// The quit of an interrupt check in the middle of the first build's reading, while the keys of the
// second are formed beside the first's: the first file holds the records visited, the second is
// never created.
TEST(ExpectedIndexBuilds, AQuitInTheFirstBuildLeavesItsRecordsVisitedAndNoSecondFile) {
    const std::vector<Note> n = notes();
    NotesRow row(notes_table(n));
    row.open(true);
    row.shop.errors.quit_at_check = 4001;  // after record 64,000, in the second round of blocks
    EXPECT_THROW(row.first_build(), core::Quit);
    data::close_area(row.shop.rt, 1);  // as the quit does
    EXPECT_EQ(testsupport::first_difference(row.shop.dir.read("SALENOTE.NDX"),
                                            reference(n, "note_invo", &Note::invoice, 64000)),
              "");
    EXPECT_FALSE(row.shop.dir.has("SALENOCU.NDX"));
}

// The quit at the second build's 100th check: its pages were worked out ahead over every record,
// and the file holds only the 1,584 records visited.
TEST(ExpectedIndexBuilds, AQuitInTheSecondBuildLeavesOnlyItsRecordsVisited) {
    const std::vector<Note> n = notes();
    NotesRow row(notes_table(n));
    row.open(true);
    row.first_build();
    row.shop.errors.quit_at_check = row.shop.errors.interrupt_checks + 100;
    EXPECT_THROW(row.second_build(), core::Quit);
    data::close_area(row.shop.rt, 1);
    EXPECT_EQ(testsupport::first_difference(row.shop.dir.read("SALENOTE.NDX"),
                                            reference(n, "note_invo", &Note::invoice, note_count)),
              "");
    EXPECT_EQ(testsupport::first_difference(row.shop.dir.read("SALENOCU.NDX"),
                                            reference(n, "note_cuno", &Note::customer, 99 * 16)),
              "");
}

// A read failing in the first build's reading of the table is reported there, once the records
// read before it have been visited, on one, two and every core (the blocks read in rounds, several
// at once, the failed one in the second round on one core and with the blocks after it in the
// round on more): the first file holds those records, the second is never created.
TEST(ExpectedIndexBuilds, AReadFailingInTheFirstBuildIsReportedThere) {
    const std::vector<Note> n = notes();
    const Bytes table = notes_table(n);
    const std::uint64_t header_length = table[8] | (table[9] << 8);
    constexpr int failed_block = 5;
    ASSERT_LT(failed_block, blocks - 1);
    const int before = failed_block * per_block;  // the records before the failed block
    const Bytes by_invoice = reference(n, "note_invo", &Note::invoice, before);
    for (const int cores : {1, 2, 0}) {
        const OnCores on(cores);
        NotesRow row(table);
        row.open(true);
        row.shop.faults.fail_read_covering(header_length + std::uint64_t{before} * 81 + 40, EIO, "SALENOTE.DBF");
        EXPECT_THROW(row.first_build(), core::Quit) << cores;
        EXPECT_EQ(row.shop.errors.kinds(), std::vector<core::ErrorKind>{core::ErrorKind::ReadError}) << cores;
        EXPECT_EQ(row.shop.errors.reports.front().dos_error, 31) << cores;
        EXPECT_EQ(row.shop.errors.interrupt_checks, 1 + before / 16) << cores;  // before record 1, every 16th
        data::close_area(row.shop.rt, 1);
        EXPECT_EQ(testsupport::first_difference(row.shop.dir.read("SALENOTE.NDX"), by_invoice), "") << cores;
        EXPECT_FALSE(row.shop.dir.has("SALENOCU.NDX")) << cores;
    }
}

}  // namespace
