// The progress line on standard error while a large file is walked: shown only when standard
// error is a terminal, redrawn in place at most once per percent, and wiped when the walk ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace check {

class Progress {
public:
    // Shown when the stream is a terminal.
    explicit Progress(std::FILE* stream);

    // A walk over `total` steps of the named file begins; small walks show nothing.
    void start(const std::string& what, std::uint64_t total);
    void advance(std::uint64_t done);
    void finish();

private:
    std::FILE* stream_;
    bool terminal_;
    bool showing_ = false;
    std::string what_;
    std::uint64_t total_ = 0;
    int shown_percent_ = -1;
};

}  // namespace check
