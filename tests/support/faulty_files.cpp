// The fault-injecting file service: open files wrapped so that their calls pass the rules first.
#include "support/faulty_files.h"

namespace testsupport {

namespace {

// Only the bytes 'a' to 'z' change, so the result doesn't depend on the locale. Rule names and the
// DOS names of calls both pass through here, which is what makes their comparison blind to case.
std::string capitals(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Holds the real handle and a reference to the service that opened it, so the FaultyFiles must
// outlive its open files. Size, sharing and region locks go straight to the real handle and no
// rule counts them.
class FaultyFile : public platform::FileHandle {
public:
    FaultyFile(std::unique_ptr<platform::FileHandle> base, FaultyFiles& service, std::string dos_name)
        : base_(std::move(base)), service_(service), dos_name_(std::move(dos_name)) {}

    platform::Share share() const override { return base_->share(); }
    platform::IoResult read_at(std::uint64_t offset, void* buffer, std::size_t n) override {
        // Offset and length go along because a rule may wait for a certain byte. When a rule fires
        // the real file isn't read and the buffer stays as it was.
        if (const int e = service_.fault_for(FileOp::Read, dos_name_, offset, n)) return platform::io_failure(e);
        return base_->read_at(offset, buffer, n);
    }
    platform::IoResult write_at(std::uint64_t offset, const void* data, std::size_t n) override {
        if (const int e = service_.fault_for(FileOp::Write, dos_name_)) return platform::io_failure(e);
        return base_->write_at(offset, data, n);
    }
    int truncate(std::uint64_t length) override {
        // This call answers with a DOS error code, so the errno is translated here, while reads
        // and writes hand it to io_failure.
        if (const int e = service_.fault_for(FileOp::Truncate, dos_name_)) return platform::dos_error_from_errno(e);
        return base_->truncate(length);
    }
    int sync() override {
        if (const int e = service_.fault_for(FileOp::Sync, dos_name_)) return platform::dos_error_from_errno(e);
        return base_->sync();
    }
    std::uint64_t size() const override { return base_->size(); }
    int lock_region(std::uint64_t offset, std::uint64_t length) override { return base_->lock_region(offset, length); }
    int wait_lock_region(std::uint64_t offset, std::uint64_t length) override {
        return base_->wait_lock_region(offset, length);
    }
    platform::OtherUse others() const override { return base_->others(); }
    bool region_locked(std::uint64_t offset, std::uint64_t length) const override {
        return base_->region_locked(offset, length);
    }
    bool lease_broken() const override {
        // A file not opened exclusively took no lease, so break_lease has no effect on it; a break
        // the real handle reports counts in any case.
        return base_->lease_broken() || (base_->share() == platform::Share::Exclusive && service_.lease_reported_broken(dos_name_));
    }
    int close() override {
        // The real handle is closed even when a rule fires, so an injected failure leaves no file
        // open behind it. The injected error then wins over the real result.
        const int e = service_.fault_for(FileOp::Close, dos_name_);
        const int closed = base_->close();
        return e ? platform::dos_error_from_errno(e) : closed;
    }
    int unlock_region(std::uint64_t offset, std::uint64_t length) override {
        return base_->unlock_region(offset, length);
    }

private:
    std::unique_ptr<platform::FileHandle> base_;
    FaultyFiles& service_;
    std::string dos_name_;
};

}  // namespace

void FaultyFiles::fail(FileOp op, int nth, int error, std::string name, bool from_then_on) {
    const std::lock_guard<std::mutex> lock(guard_);
    // The rule starts with seen at 0, so calls made before it was added don't count towards nth.
    rules_.push_back(Rule{op, nth, error, capitals(std::move(name)), from_then_on, std::nullopt});
}

void FaultyFiles::fail_read_covering(std::uint64_t offset, int error, std::string name) {
    const std::lock_guard<std::mutex> lock(guard_);
    // With nth 1, reads that miss the byte aren't counted, the first that covers it fails and
    // later ones go through.
    rules_.push_back(Rule{FileOp::Read, 1, error, capitals(std::move(name)), false, offset});
}

void FaultyFiles::break_lease(std::string name) {
    const std::lock_guard<std::mutex> lock(guard_);
    broken_leases_.push_back(capitals(std::move(name)));
}

bool FaultyFiles::lease_reported_broken(const std::string& dos_name) {
    const std::lock_guard<std::mutex> lock(guard_);
    const std::string name = capitals(dos_name);
    for (const std::string& part : broken_leases_)
        if (name.find(part) != std::string::npos) return true;
    return false;
}

int FaultyFiles::fault_for(FileOp op, const std::string& dos_name, std::uint64_t offset, std::size_t bytes) {
    const std::lock_guard<std::mutex> lock(guard_);
    // The callback runs with guard_ held, and that mutex isn't recursive: it must not add rules or
    // make calls on these files that ask fault_for. Closing is not reported to it.
    if (on_call && op != FileOp::Close) on_call(op, dos_name);
    const std::string name = capitals(dos_name);
    for (Rule& rule : rules_) {
        if (rule.op != op || name.find(rule.name) == std::string::npos) continue;
        // Subtracting after the first test avoids the overflow offset + bytes could have. For byte
        // 600, a read of 512 at 512 matches (88 < 512), one of 512 at 0 doesn't (600 is past it),
        // and a read of 0 bytes never does.
        if (rule.covering && !(*rule.covering >= offset && *rule.covering - offset < bytes)) continue;
        ++rule.seen;
        // With nth 2 the first matching call passes and the second fails; the third fails only
        // with from_then_on. Returning at once means that rules added later don't count a call
        // that an earlier one failed.
        if (rule.seen == rule.nth || (rule.from_then_on && rule.seen > rule.nth)) {
            ++failed_calls_;
            return rule.error;
        }
    }
    return 0;
}

platform::OpenResult FaultyFiles::wrapped(platform::OpenResult result, const std::string& dos_name) {
    // The real handle is released before emplace replaces its holder, so ownership passes to the
    // wrapper without a close. A failed open has no file and is returned unchanged.
    if (result.file) result.file.emplace(std::make_unique<FaultyFile>(result.file->release(), *this, dos_name));
    return result;
}

platform::OpenResult FaultyFiles::open(const std::string& dos_name, platform::Access access, platform::Share share) {
    return wrapped(base_.open(dos_name, access, share), dos_name);
}

platform::OpenResult FaultyFiles::create(const std::string& dos_name, platform::Share share) {
    return wrapped(base_.create(dos_name, share), dos_name);
}

platform::OpenResult FaultyFiles::create_for_rewrite(const std::string& dos_name, platform::Share share) {
    return wrapped(base_.create_for_rewrite(dos_name, share), dos_name);
}

platform::OpenResult FaultyFiles::create_temporary(const std::string& dos_name) {
    return wrapped(base_.create_temporary(dos_name), dos_name);
}

platform::OpenResult FaultyFiles::open_or_create(const std::string& dos_name) {
    return wrapped(base_.open_or_create(dos_name), dos_name);
}

int FaultyFiles::rename(const std::string& from_dos_name, const std::string& to_dos_name) {
    // Joining both names lets a rule naming either one match, and the rename still counts once per
    // rule: "A.DBF|B.DBF" is found by "a.dbf" and by "b.dbf".
    if (const int e = fault_for(FileOp::Rename, from_dos_name + "|" + to_dos_name)) return platform::dos_error_from_errno(e);
    return base_.rename(from_dos_name, to_dos_name);
}

int FaultyFiles::sync_all() {
    if (const int e = fault_for(FileOp::Sync, "")) return platform::dos_error_from_errno(e);
    return base_.sync_all();
}

}  // namespace testsupport
