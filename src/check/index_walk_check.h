// The walk of an index file's whole tree from its root, judged by what a reader gets from it: a
// reader that takes root, page count, key length, keys per page and entry size from page 0, walks
// the tree in key order and searches each key from the root (into the child of the first entry
// whose key is greater than or equal to it, else the last child).
//
// Each page reached is first told a leaf or a branch by rules a damaged page cannot pass on both
// sides: a leaf has every child pointer 0 and its last pointer 0; a branch has every record
// number 0 and every child, its last pointer included, one of the file's pages. A page that is
// neither is damage, named by page and entry, and walked as the kind most of its pointers say. A
// branch page without entries (a reader takes it for an empty leaf) and bytes right after a
// branch page's last pointer (a reader takes them for one more entry's record number) are damage.
// Then: keys ascend through the tree; a search for every key reaches the leaf where the key
// stands first (each branch key at least the keys first found in its subtree, and less than those
// after it); no page is reached twice; in a unique index no two keys are equal; and, against the
// table, every record stands in the index exactly once (in a unique index at most once: the build
// leaves out a record whose key an earlier one has), with the key that the stored expression
// gives for it, deleted records included.
//
// What a reader reads right is a note, however this program's own build would have written it:
// empty leaves below a branch, leaves at more than one depth, branch keys above the greatest key
// of their subtree that still part the subtrees, stray bytes in the unused room of a page, pages
// never reached.
//
// The walk reads the page layout itself (data/index_page.h documents it) rather than through the
// index file's own walk, which refuses a damaged file as a whole: here each fault is named by its
// page and entry, and the walk goes on past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "check/findings.h"
#include "check/progress.h"
#include "data/index_file.h"
#include "data/index_memory.h"
#include "data/index_threads.h"
#include "platform/files.h"

namespace check {

// The keys that the table's records give, key-length bytes each, record 1 first.
struct ExpectedKeys {
    const std::uint8_t* keys = nullptr;  // nullptr: the tree is walked without the table
    std::uint32_t record_count = 0;
};

// Where an index file's pages are read: chunks of consecutive pages in a room of fixed size,
// taken from the system as they are first needed (arrays of the index engine's memory, which
// large pages back) and kept until the room is released, so that
// memory stays the same whatever page count a file claims. A file that fits is read once, chunk by chunk, ahead of
// its walk.
class PageRoom {
public:
    static constexpr std::size_t chunk_pages = 8192;  // 4 MiB read at once
    static constexpr std::size_t most_chunks = 64;    // 256 MiB at most

    // The file whose pages the room serves from now on; how many chunks of it are to be read
    // ahead (all of them when it fits, none when it does not).
    std::size_t serve(platform::File& file, std::uint32_t page_count);
    // Reads one of those chunks; different chunks may be read at once, on different threads.
    void read_ahead(std::size_t chunk) { page(static_cast<std::uint32_t>(chunk * chunk_pages)); }
    // The page's 512 bytes, valid until the next call; nullptr when it cannot be read.
    const std::uint8_t* page(std::uint32_t number);
    // Gives every chunk back to the system; the room serves no file until the next serve.
    void release();
    // The page's bytes when the room holds them already; nullptr otherwise. Never reads.
    const std::uint8_t* held(std::uint32_t number) const;

private:
    static constexpr std::size_t chunk_bytes = chunk_pages * data::index_page_size;
    struct Chunk {
        data::Unfilled<std::uint8_t> bytes;
        std::uint64_t holds = none;  // the chunk of the file it holds
    };
    static constexpr std::uint64_t none = ~std::uint64_t{0};
    platform::File* file_ = nullptr;
    std::uint32_t page_count_ = 0;
    std::vector<Chunk> chunks_;
    std::size_t in_use_ = 0;  // chunks that serve the current file
};

// Walks the tree of the index file that the room serves. A file the room holds whole is walked
// in parts on the threads, its subtrees at once; what that walk would name (any problem or note)
// makes it walk the whole tree again in order, so that the findings are those of one walk in key
// order.
void check_index_tree(const data::IndexHeader& header, const ExpectedKeys& expected, FileFindings& findings,
                      Progress& progress, PageRoom& room, const data::IndexThreads& threads);

}  // namespace check
