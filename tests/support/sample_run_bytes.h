// What a real run of the program leaves in the sample shop, written out by the test: the day the
// run stamps (the local date of the machine), a table it empties and the counters file it writes.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

struct Day {
    int year, month, day;
};

Day local_today();
// Days from the civil calendar, anchored at 1 January 2000 = 2451545.
long julian(const Day& d);

// An emptied table: its old header with the date of the run, record count 0 and bytes 12 to 31
// zero, its descriptors as they were, then the end byte.
std::vector<std::uint8_t> emptied(const std::vector<std::uint8_t>& before, const Day& d);

// The counters file of the sample shop after a run on that day, the first invoice number 1000.
std::vector<std::uint8_t> sample_counters_after_run(const Day& d);

}  // namespace testsupport
