// The progress line on a terminal.
#include "check/progress.h"

#include <unistd.h>

#include "platform/shown_escaped.h"

namespace check {

namespace {
// Below this many steps a walk is over before a line would be read.
constexpr std::uint64_t large_walk = 200000;
}  // namespace

Progress::Progress(std::FILE* stream) : stream_(stream), terminal_(stream && isatty(fileno(stream))) {}

void Progress::start(const std::string& what, std::uint64_t total) {
    finish();
    showing_ = terminal_ && total >= large_walk;
    what_ = platform::shown_escaped(what);
    total_ = total;
    shown_percent_ = -1;
    advance(0);
}

void Progress::advance(std::uint64_t done) {
    if (!showing_) return;
    const int percent = static_cast<int>(done * 100 / total_);
    if (percent == shown_percent_) return;
    shown_percent_ = percent;
    std::fprintf(stream_, "\rdivuvod-check: %s %3d%%", what_.c_str(), percent);
    std::fflush(stream_);
}

void Progress::finish() {
    if (!showing_) return;
    std::fputs("\r\033[K", stream_);
    std::fflush(stream_);
    showing_ = false;
}

}  // namespace check
