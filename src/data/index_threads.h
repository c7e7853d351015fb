// The threads of the index engine: how many an index build uses (the cores this process may run
// on), and the one way it uses them: a job cut into parts, the parts shared out among helper
// threads kept for the whole process, the caller taking its share and returning when every part is
// done. A helper that cannot be started leaves the work to fewer threads, down to the caller's own.
// The threads compute on memory the caller hands them. The parts of a job may read a file for the
// caller at once, each its own bytes into its own memory; a part that writes a file is the only
// one of its job that touches it, its calls made one after the other in their order. Failures are
// handed back. The interrupt-key check, the error reporting, the screen and the memory variables
// stay with the caller.
#pragma once

#include <cstddef>
#include <functional>

namespace data {

// The cores this process may run on (its affinity mask), at least 1.
unsigned usable_cores();

// Starts the process's helpers for the cores it may run on, in the background, so that the builds
// find them waiting: called when the program sets up its work areas, long before its first build.
void start_index_threads();

class IndexThreads {
public:
    // Up to count threads, the caller's among them. The process's helpers are started, in the
    // background, when an object asks for more than have been asked for (start_index_threads
    // has usually started them already).
    explicit IndexThreads(unsigned count);
    IndexThreads(const IndexThreads&) = delete;
    IndexThreads& operator=(const IndexThreads&) = delete;

    unsigned count() const { return count_; }

    // Runs part(p, thread) for every p from 0 to parts - 1, each part once, on up to count()
    // threads (thread tells them apart, 0 to count() - 1, so that a part can use memory of its
    // thread's own). Parts run in no particular order; each thread takes the next part not yet
    // taken, in order. Returns when every part is done; an exception of a part is passed on to
    // the caller once all have stopped. One job at a time for each object: called from one
    // thread only; other objects may run theirs at the same time.
    void for_each_part(std::size_t parts, const std::function<void(std::size_t part, unsigned thread)>& part) const;

private:
    unsigned count_;
};

}  // namespace data
