// The file-lock and record-lock tests against another station (a second process), on the byte
// ranges every station of the system locks; the station's bookkeeping; the record read again.
#include "data/locks.h"

#include <gtest/gtest.h>

#include <string>

#include "data/table_ops.h"
#include "platform/clock.h"
#include "support/dbf_builder.h"
#include "support/lock_holder.h"
#include "support/shop_runtime.h"

namespace {

// The ranges as written out here, apart from the code under test.
constexpr std::uint64_t record_byte(std::uint32_t n) { return 1000000000ull + n; }
// The range starts at record_byte(1) and ends at record_byte(1000000000) = 2000000000. A table
// lock therefore overlaps the byte of each record in it, which is how the two kinds of lock
// exclude each other.
constexpr std::uint64_t whole_table = 1000000001ull;
constexpr std::uint64_t whole_table_length = 1000000000ull;

std::vector<std::uint8_t> stock_table(const std::string& first_code = "R001") {
    return testsupport::DbfBuilder()
        .field("CODE", 'C', 4)
        .record({first_code})
        .record({"R002"})
        .record({"R003"})
        .record({"R004"})
        .record({"R005"})
        .record({"R006"})
        .bytes();
}

// Each test gets its own shop with a fresh six-record STOCK.DBF. The base class is built before
// path, and path before the constructor body, so dir is ready when both use it.
class Locks : public ::testing::Test, public testsupport::DataShop {
protected:
    Locks() {
        dir.write("STOCK.DBF", stock_table());
    }

    data::Table* open(bool shared) {
        data::use_table(rt, "STOCK", shared);
        data::Table* t = areas.current();
        // A failed open shows up as no current table. Throwing ends the test before a null pointer
        // is used, where an ASSERT would not compile in a function returning a value.
        if (!t) throw std::runtime_error("the fixture table did not open");
        return t;
    }
    // Asks about the bytes by the file's path, independently of table_locked and locked_record, so
    // the tests can compare the bookkeeping with the locks really held.
    bool locked_elsewhere(std::uint64_t offset, std::uint64_t length = 1) const {
        return testsupport::region_locked(path, offset, length);
    }
    // Byte 0 is the deletion mark, and CODE is the sole field, so the rest of the record is the
    // code.
    std::string record_code(const data::Table& t) const { return std::string(t.record.begin() + 1, t.record.end()); }

    std::string path = dir.file("STOCK.DBF");
};

TEST_F(Locks, NoTableFailsBothTests) {
    EXPECT_FALSE(data::file_lock_test(rt, nullptr));
    EXPECT_FALSE(data::record_lock_test(rt, nullptr));
}

TEST_F(Locks, ExclusiveTableCountsAsLockedWithoutAnyLock) {
    data::Table* t = open(/*shared=*/false);
    EXPECT_TRUE(data::file_lock_test(rt, t));
    EXPECT_TRUE(data::record_lock_test(rt, t));
    // Success here must leave no trace: the flags stay clear and the range stays free, since an
    // exclusive table needs no lock.
    EXPECT_FALSE(t->table_locked);
    EXPECT_EQ(t->locked_record, 0u);
    EXPECT_FALSE(locked_elsewhere(whole_table, whole_table_length));
}

TEST_F(Locks, TableLockTakesTheWholeRange) {
    data::Table* t = open(/*shared=*/true);
    ASSERT_TRUE(data::file_lock_test(rt, t));
    EXPECT_TRUE(t->table_locked);
    EXPECT_TRUE(locked_elsewhere(record_byte(1)));
    // The last byte of the range, far beyond the six records present: the lock covers possible
    // record numbers, not existing ones. The two checks that follow probe the bytes just outside
    // either end.
    EXPECT_TRUE(locked_elsewhere(record_byte(1000000000)));
    EXPECT_FALSE(locked_elsewhere(record_byte(0))) << "the byte below the range stays free";
    EXPECT_FALSE(locked_elsewhere(whole_table + whole_table_length));
    EXPECT_TRUE(data::file_lock_test(rt, t)) << "held already";
}

TEST_F(Locks, RecordLockTakesOnlyItsByte) {
    data::Table* t = open(/*shared=*/true);
    t->go_to(3);
    ASSERT_TRUE(data::record_lock_test(rt, t));
    EXPECT_EQ(t->locked_record, 3u);
    EXPECT_TRUE(locked_elsewhere(record_byte(3)));
    EXPECT_FALSE(locked_elsewhere(record_byte(2)));
    EXPECT_FALSE(locked_elsewhere(record_byte(4)));
}

TEST_F(Locks, OneLockGivesWayToTheOther) {
    data::Table* t = open(/*shared=*/true);
    ASSERT_TRUE(data::file_lock_test(rt, t));
    t->go_to(2);
    ASSERT_TRUE(data::record_lock_test(rt, t));
    EXPECT_FALSE(t->table_locked);
    EXPECT_EQ(t->locked_record, 2u);
    // Byte 5 is covered by the table lock but not by the lock on record 2, so finding it free
    // proves that the table lock is gone.
    EXPECT_FALSE(locked_elsewhere(record_byte(5))) << "the table lock is given up";
    EXPECT_TRUE(locked_elsewhere(record_byte(2)));

    t->go_to(4);
    ASSERT_TRUE(data::record_lock_test(rt, t));
    EXPECT_EQ(t->locked_record, 4u);
    EXPECT_FALSE(locked_elsewhere(record_byte(2))) << "at most one record lock";

    ASSERT_TRUE(data::file_lock_test(rt, t));
    EXPECT_TRUE(t->table_locked);
    EXPECT_EQ(t->locked_record, 0u);
}

TEST_F(Locks, AnotherStationsRecordLock) {
    data::Table* t = open(/*shared=*/true);
    testsupport::LockHolder other(path, record_byte(5), 1);
    t->go_to(5);
    EXPECT_FALSE(data::record_lock_test(rt, t));
    EXPECT_EQ(t->locked_record, 0u);
    EXPECT_FALSE(data::file_lock_test(rt, t)) << "the table range covers record 5";
    EXPECT_FALSE(t->table_locked);
    t->go_to(6);
    // The refusals above leave the station able to lock another record. This lock on record 6 is
    // then exchanged for the table lock once the other station lets go.
    EXPECT_TRUE(data::record_lock_test(rt, t));

    other.release();
    ASSERT_TRUE(data::file_lock_test(rt, t));
    t->go_to(5);
    EXPECT_TRUE(data::record_lock_test(rt, t));
}

TEST_F(Locks, AnotherStationsTableLockRefusesEveryRecord) {
    data::Table* t = open(/*shared=*/true);
    testsupport::LockHolder other(path, whole_table, whole_table_length);
    // Record 7 lies past the end of the six-record table, and the test is refused there as well.
    for (std::uint32_t n : {1u, 5u, 6u, 7u}) {
        t->go_to(n);
        EXPECT_FALSE(data::record_lock_test(rt, t)) << "record " << n;
    }
    EXPECT_FALSE(data::file_lock_test(rt, t));
}

TEST_F(Locks, ARecordLockHeldIsGivenUpWhenTheTableLockIsAskedFor) {
    data::Table* t = open(/*shared=*/true);
    t->go_to(2);
    ASSERT_TRUE(data::record_lock_test(rt, t));
    testsupport::LockHolder other(path, record_byte(5), 1);
    // The table range includes byte 5, so the request fails, yet the lock on record 2 is not
    // restored. After a refusal the caller holds neither lock.
    EXPECT_FALSE(data::file_lock_test(rt, t));
    EXPECT_EQ(t->locked_record, 0u);
    EXPECT_FALSE(locked_elsewhere(record_byte(2)));
}

TEST_F(Locks, TheRecordIsReadAgainAfterEveryTest) {
    data::Table* t = open(/*shared=*/true);
    ASSERT_EQ(record_code(*t), "R001");
    dir.write("STOCK.DBF", stock_table("NEW1"));  // another station changes record 1
    EXPECT_TRUE(data::record_lock_test(rt, t));
    EXPECT_EQ(record_code(*t), "NEW1");

    // The record lock just granted lies inside the range the other station is about to take, so it
    // has to go first.
    data::release_locks(*t);
    testsupport::LockHolder other(path, whole_table, whole_table_length);
    // The write succeeds despite the other station's lock because the locked bytes start beyond
    // 1000000000, far past the data of this small file.
    dir.write("STOCK.DBF", stock_table("NEW2"));
    EXPECT_FALSE(data::file_lock_test(rt, t));
    EXPECT_EQ(record_code(*t), "NEW2") << "a refused test reads the record too";
}

TEST_F(Locks, OnlyALockViolationIsARefusal) {
    // A file the system cannot write-lock (opened for reading only): the lock call fails with
    // another error, which counts as granted.
    data::Table* t = open(/*shared=*/true);
    platform::OpenResult read_only = files.open("STOCK.DBF", platform::Access::Read, platform::Share::DenyNone);
    ASSERT_TRUE(read_only.file);
    // These two checks establish the premise: the call must fail, and with something other than
    // 33, the lock violation that counts as a refusal.
    ASSERT_NE(read_only.file->lock_region(whole_table, whole_table_length), 0);
    ASSERT_NE(read_only.file->lock_region(whole_table, whole_table_length), 33);
    // The table's own file is replaced by the read-only one, so both lock tests below run into
    // that other error.
    t->file = std::move(*read_only.file);
    EXPECT_TRUE(data::file_lock_test(rt, t));
    EXPECT_TRUE(data::record_lock_test(rt, t));
}

TEST_F(Locks, ReleaseLetsOtherStationsIn) {
    data::Table* t = open(/*shared=*/true);
    ASSERT_TRUE(data::file_lock_test(rt, t));
    data::release_locks(*t);
    EXPECT_FALSE(t->table_locked);
    EXPECT_FALSE(locked_elsewhere(whole_table, whole_table_length));

    t->go_to(3);
    ASSERT_TRUE(data::record_lock_test(rt, t));
    data::release_locks(*t);
    EXPECT_EQ(t->locked_record, 0u);
    // Taking the whole range succeeds only when no byte of it is still locked, so this also covers
    // the byte of record 3.
    EXPECT_NO_THROW(testsupport::LockHolder(path, whole_table, whole_table_length));
}

}  // namespace
