// Memory that runs short where a test chooses: the program's allocations (operator new, plain and
// aligned) of at least a given size made by threads other than the test's own are counted, and
// the one chosen fails with std::bad_alloc, as when the address space runs out.
#pragma once

#include <cstddef>

namespace testsupport {

class OffThreadAllocationFault {
public:
    // Fails the nth such allocation from now on (0: none, they are only counted) while this lives.
    OffThreadAllocationFault(int nth, std::size_t least_bytes);
    ~OffThreadAllocationFault();
    OffThreadAllocationFault(const OffThreadAllocationFault&) = delete;
    OffThreadAllocationFault& operator=(const OffThreadAllocationFault&) = delete;

    int seen() const;     // such allocations made so far
    bool failed() const;  // whether the chosen one was made, and failed
};

}  // namespace testsupport
