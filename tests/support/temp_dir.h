// A temporary directory that stands for a shop directory in a test; removed afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    void write(const std::string& name, const std::string& bytes) const;
    std::vector<std::uint8_t> read(const std::string& name) const;
    bool has(const std::string& name) const;
    // Every regular file of the directory with its bytes, sorted by name (for "nothing changed"),
    // but the shop's lock file DIVUVOD.LCK: every run keeps it, its text naming the last holder.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> snapshot() const;

private:
    std::string path_;
};

}  // namespace testsupport
