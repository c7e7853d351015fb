// A fault-injecting file service for tests: it passes every call to the service it stands in
// front of, except the calls chosen to fail, which fail as the host would with a chosen errno
// (the n-th read, write, truncate, sync, rename or close, counted over the files whose DOS name
// contains a given text, or over every file; or the first read that covers a given byte of a file,
// whichever thread makes it). A close that fails is the failure of the final cut it makes. It can
// also report the lease of chosen files broken, as the kernel does once another program's wait for
// the file has outlasted the lease-break time (a setting of the whole machine, never lowered by a
// test). Its files may be read from several threads at once, as the host's may.
// Shaped like LevelDB's fault-injection test environment.
#pragma once

#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_service.h"

namespace testsupport {

enum class FileOp { Read, Write, Truncate, Sync, Rename, Close };

class FaultyFiles : public platform::FileService {
public:
    explicit FaultyFiles(platform::FileService& base) : base_(base) {}

    // From now on the nth call of op (1: the next one) on a file whose DOS name contains name
    // without regard to case (empty: any file; a rename counts for both of its names; the whole
    // sync counts only with an empty name) fails with the errno; with from_then_on every later
    // such call fails too (a disk that stays full).
    void fail(FileOp op, int nth, int error, std::string name = "", bool from_then_on = false);
    // From now on the first read of a file whose DOS name contains name that covers the byte at
    // offset fails with the errno, in whatever order reads from several threads come.
    void fail_read_covering(std::uint64_t offset, int error, std::string name);
    // From now on every open file whose DOS name contains name (without regard to case) reports
    // its lease broken, as far as it took one (an exclusive open).
    void break_lease(std::string name);
    bool lease_reported_broken(const std::string& dos_name);
    // How many calls have been made to fail so far.
    int failed_calls() const { return failed_calls_; }
    // Called before every read, write, truncate, sync and rename, with the DOS name (a rename:
    // "from|to"), so that a test can look at the files at that moment.
    std::function<void(FileOp, const std::string&)> on_call;

    platform::OpenResult open(const std::string& dos_name, platform::Access access, platform::Share share) override;
    platform::OpenResult create(const std::string& dos_name, platform::Share share) override;
    platform::OpenResult create_for_rewrite(const std::string& dos_name, platform::Share share) override;
    platform::OpenResult create_temporary(const std::string& dos_name) override;
    platform::OpenResult open_or_create(const std::string& dos_name) override;
    int rename(const std::string& from_dos_name, const std::string& to_dos_name) override;
    int remove(const std::string& dos_name) override { return base_.remove(dos_name); }
    int sync_all() override;
    bool exists(const std::string& dos_name) const override { return base_.exists(dos_name); }
    std::string unusable_entry(const std::string& dos_name) const override { return base_.unusable_entry(dos_name); }
    int hold_directory(bool hold) override { return base_.hold_directory(hold); }
    bool directory_held_elsewhere() const override { return base_.directory_held_elsewhere(); }

    // The errno with which this call is to fail, 0 when it goes through; a read gives the bytes it
    // asks for, from offset.
    int fault_for(FileOp op, const std::string& dos_name, std::uint64_t offset = 0, std::size_t bytes = 0);

private:
    struct Rule {
        FileOp op;
        int nth;
        int error;
        std::string name;  // in capitals
        bool from_then_on;
        std::optional<std::uint64_t> covering;  // only reads covering this byte count
        int seen = 0;
    };
    platform::OpenResult wrapped(platform::OpenResult result, const std::string& dos_name);

    platform::FileService& base_;
    std::mutex guard_;  // over the rules, the count and on_call
    std::vector<Rule> rules_;
    std::vector<std::string> broken_leases_;  // in capitals
    int failed_calls_ = 0;
};

}  // namespace testsupport
