// The walk of an index file's whole tree from its root: keys ascend through the tree, the key of
// every branch entry is the greatest key of its child's subtree, every leaf lies at one depth, no
// page is reached twice and every child lies inside the file; and, against the table, every record
// stands in the index exactly once, with the key that the stored expression gives for it (deleted
// records included).
//
// The walk reads the page layout itself (data/index_page.h documents it) rather than through the
// index file's own walk, which refuses a damaged file as a whole: here each fault is named by its
// page and entry, and the walk goes on past it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "check/findings.h"
#include "check/progress.h"
#include "data/index_file.h"
#include "platform/files.h"

namespace check {

// The keys that the table's records give, key-length bytes each, record 1 first.
struct ExpectedKeys {
    const std::uint8_t* keys = nullptr;  // nullptr: the tree is walked without the table
    std::uint32_t record_count = 0;
};

// The bytes of the header's page count, where the file's pages are read to be walked.
std::size_t index_bytes(const data::IndexHeader& header);

// room holds index_bytes(header) bytes; what it held before is overwritten, so one room serves the
// index files of a table in turn.
void check_index_tree(platform::File& file, const data::IndexHeader& header, const ExpectedKeys& expected,
                      FileFindings& findings, Progress& progress, std::uint8_t* room);

}  // namespace check
