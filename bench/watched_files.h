// The host file service with a benchmark watching it: told of every open by name, and timing the
// syncs of everything written, so that a run's phases can be timed from the files it opens, as a
// trace of its system calls would show them.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/file_service.h"

namespace bench {

class WatchedFiles : public platform::FileService {
public:
    explicit WatchedFiles(platform::FileService& base) : base_(base) {}
    platform::OpenResult open(const std::string& name, platform::Access access, platform::Share share) override {
        if (on_open) on_open(name);
        return base_.open(name, access, share);
    }
    platform::OpenResult create(const std::string& name, platform::Share share) override {
        return base_.create(name, share);
    }
    platform::OpenResult create_for_rewrite(const std::string& name, platform::Share share) override {
        return base_.create_for_rewrite(name, share);
    }
    platform::OpenResult create_temporary(const std::string& name) override { return base_.create_temporary(name); }
    platform::OpenResult open_or_create(const std::string& name) override { return base_.open_or_create(name); }
    int rename(const std::string& from, const std::string& to) override { return base_.rename(from, to); }
    int remove(const std::string& name) override { return base_.remove(name); }
    bool exists(const std::string& name) const override { return base_.exists(name); }
    std::string unusable_entry(const std::string& name) const override { return base_.unusable_entry(name); }
    int hold_directory(bool hold) override { return base_.hold_directory(hold); }
    bool directory_held_elsewhere() const override { return base_.directory_held_elsewhere(); }
    int sync_all() override {
        const auto start = std::chrono::steady_clock::now();
        const int e = base_.sync_all();
        sync_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return e;
    }

    std::function<void(const std::string& name)> on_open;  // before the open is made
    double sync_seconds = 0;

private:
    platform::FileService& base_;
};

}  // namespace bench
