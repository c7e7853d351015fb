// Index files: page 0, the page cache, the insertion of a table's records, the walk in key order.
// (Page 0 is written down in index_file.h, the node pages in index_page.h.)
#include "data/index_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "core/bytes.h"
#include "data/index_pages.h"
#include "data/read_error.h"

namespace data {

IndexHeader IndexHeader::for_key(const std::string& expression, std::uint16_t key_length, KeyKind kind,
                                 bool unique) {
    IndexHeader h;
    h.key_length = key_length;
    h.entry_size = entry_size_for(key_length);
    h.keys_per_page = static_cast<std::uint16_t>(keys_per_page_for(h.entry_size));
    h.key_kind = kind;
    h.unique = unique;
    h.expression = expression.substr(0, longest_stored_expression);
    return h;
}

void encode_index_header(const IndexHeader& h, std::uint8_t* page) {
    std::memset(page, 0, index_page_size);
    core::put_u32le(page + 0, h.root);
    core::put_u32le(page + 4, h.page_count);
    core::put_u16le(page + 12, h.key_length);
    core::put_u16le(page + 14, h.keys_per_page);
    core::put_u16le(page + 16, static_cast<std::uint16_t>(h.key_kind));
    core::put_u32le(page + 18, h.entry_size);
    page[23] = h.unique ? 1 : 0;
    const std::size_t n = std::min(h.expression.size(), longest_stored_expression);
    std::memcpy(page + 24, h.expression.data(), n);
}

namespace {

IndexDamage header_damage(const IndexHeader& h, std::uint64_t file_size) {
    if (h.key_length < 1 || h.key_length > longest_index_key) return IndexDamage::KeyLengthOutOfRange;
    if (h.key_kind == KeyKind::Numeric && h.key_length != 8) return IndexDamage::NumericKeyNotEightBytes;
    if (h.entry_size != entry_size_for(h.key_length) || h.keys_per_page != node_space / h.entry_size)
        return IndexDamage::SizesNotOfTheKeyLength;
    if (h.page_count < 2 || h.root < 1 || h.root >= h.page_count) return IndexDamage::RootOrPageCountOutOfRange;
    if (h.page_count > file_size / index_page_size) return IndexDamage::PagesBeyondTheFile;
    return IndexDamage::None;
}

}  // namespace

HeaderResult read_index_header(platform::File& file, IndexHeader& h) {
    std::uint8_t page[index_page_size];
    const platform::IoResult r = file.read_at(0, page, sizeof page);
    if (r.dos_error != 0) return {HeaderRead::Failed, IndexDamage::None, r.dos_error};
    if (r.count < sizeof page) return {HeaderRead::Short};
    h.root = core::get_u32le(page + 0);
    h.page_count = core::get_u32le(page + 4);
    h.key_length = core::get_u16le(page + 12);
    h.keys_per_page = core::get_u16le(page + 14);
    h.key_kind = core::get_u16le(page + 16) != 0 ? KeyKind::Numeric : KeyKind::Character;
    h.entry_size = core::get_u32le(page + 18);
    h.unique = page[23] == 1;
    const std::uint8_t* text = page + 24;
    h.expression.assign(reinterpret_cast<const char*>(text),
                        std::find(text, text + longest_stored_expression, 0) - text);

    const IndexDamage damage = header_damage(h, file.size());
    return {damage == IndexDamage::None ? HeaderRead::Ok : HeaderRead::Corrupted, damage};
}

IndexFile::IndexFile(platform::File file, std::string formed_name, IndexHeader header, KeyExpression key,
                     bool made_here)
    : file_(std::move(file)),
      formed_name_(std::move(formed_name)),
      header_(std::move(header)),
      key_(std::move(key)),
      made_here_(made_here),
      changed_(made_here) {}

IndexFile::~IndexFile() = default;

std::unique_ptr<IndexFile> IndexFile::created(platform::File file, std::string formed_name, IndexHeader header,
                                              KeyExpression key) {
    header.root = 1;
    header.page_count = 2;
    std::unique_ptr<IndexFile> index(
        new IndexFile(std::move(file), std::move(formed_name), std::move(header), std::move(key), true));
    encode_index_header(index->header_, index->fresh(0).bytes.data());
    index->fresh(1);
    return index;
}

std::unique_ptr<IndexFile> IndexFile::opened(platform::File file, std::string formed_name, IndexHeader header,
                                             KeyExpression key) {
    return std::unique_ptr<IndexFile>(
        new IndexFile(std::move(file), std::move(formed_name), std::move(header), std::move(key), false));
}

const IndexFile::Page* IndexFile::cached(std::uint32_t number) {
    if (number < pages_.size() && pages_[number]) return pages_[number].get();
    auto page = std::make_unique<Page>();
    if (built_ && number >= 1 && number < built_->page_count()) {
        built_->make(number, page->bytes.data());
        page->dirty = true;
    } else {
        const platform::IoResult r =
            file_.read_at(std::uint64_t{number} * index_page_size, page->bytes.data(), index_page_size);
        if (r.dos_error != 0) read_error_ = r.dos_error;
        if (!r.ok() || r.count < index_page_size) return nullptr;
    }
    if (number >= pages_.size()) pages_.resize(number + 1);
    pages_[number] = std::move(page);
    return pages_[number].get();
}

IndexFile::Page& IndexFile::fresh(std::uint32_t number) {
    if (number >= pages_.size()) pages_.resize(number + 1);
    pages_[number] = std::make_unique<Page>();
    pages_[number]->dirty = true;
    changed_ = true;
    return *pages_[number];
}

void IndexFile::insert_records(KeyBytes keys, std::uint32_t count, const IndexThreads& threads) {
    if (count == 0) return;
    take_pages(IndexPages::worked_out(std::move(keys), count, header_, threads));
}

void IndexFile::take_pages(std::unique_ptr<IndexPages> pages) {
    header_.root = pages->tree.root();
    header_.page_count = pages->page_count();
    // Every page but page 0 is new; the empty root in the cache gives way.
    pages_.resize(1);
    built_ = std::move(pages);
    changed_ = true;
}

IndexFile::Walk IndexFile::walk(const std::function<bool(const std::uint8_t* key, std::uint32_t record)>& visit) {
    struct Level {
        const Page* page;
        std::uint32_t next;  // the next entry or child to take
    };
    const std::uint32_t size = header_.entry_size;
    std::vector<Level> path;
    std::uint64_t entered = 0;
    walk_damage_ = IndexDamage::None;
    auto enter = [&](std::uint32_t number) {
        if (number < 1 || number >= header_.page_count) walk_damage_ = IndexDamage::PageOutsideTheFile;
        else if (++entered >= header_.page_count) walk_damage_ = IndexDamage::PagesEnteredTwice;
        if (walk_damage_ != IndexDamage::None) return false;
        const Page* page = cached(number);
        if (!page) walk_damage_ = IndexDamage::PageUnreadable;
        else if (core::get_u32le(page->bytes.data()) > header_.keys_per_page) walk_damage_ = IndexDamage::TooManyEntries;
        if (walk_damage_ != IndexDamage::None) return false;
        path.push_back({page, 0});
        return true;
    };
    if (!enter(header_.root)) return Walk::Corrupted;
    while (!path.empty()) {
        Level& level = path.back();
        const std::uint8_t* bytes = level.page->bytes.data();
        const std::uint32_t n = core::get_u32le(bytes);
        const std::uint32_t last_child = core::get_u32le(bytes + 4 + std::size_t{n} * size);
        if (last_child == 0) {  // a leaf
            for (std::uint32_t j = 0; j < n; ++j) {
                const std::uint8_t* entry = bytes + 4 + std::size_t{j} * size;
                if (!visit(entry + 8, core::get_u32le(entry + 4))) return Walk::Stopped;
            }
            path.pop_back();
            continue;
        }
        if (level.next > n) {
            path.pop_back();
            continue;
        }
        const std::uint32_t child =
            level.next < n ? core::get_u32le(bytes + 4 + std::size_t{level.next} * size) : last_child;
        ++level.next;
        if (!enter(child)) return Walk::Corrupted;
    }
    return Walk::Completed;
}

// Pages that the disk does not take whole (a full disk, or any other write failure) are reported
// once, as "disk full"; the error reporting goes on as if they had been written, and the other
// pages of the same write-out are left out.
//
// The changed pages go out in page order, in runs of consecutive pages each written at once. The
// runs are taken in batches: while one thread writes a batch, the others make the pages of the
// next one into their bytes.
void IndexFile::write_changed_pages(core::Runtime& rt) {
    constexpr std::uint32_t run_pages = 256;  // pages gathered into one write
    constexpr std::size_t most_batch_runs = 32;  // runs made into bytes at a time (4 MiB: few jobs to wake the threads for)
    constexpr std::uint32_t pages_fetched_ahead = 4;  // a leaf's entries lie anywhere in memory
    struct Run {
        std::uint32_t start, count;
    };
    const std::uint32_t built_pages = built_ ? built_->page_count() : 0;
    const std::size_t end = std::max<std::size_t>(pages_.size(), built_pages);
    auto cached_page = [&](std::uint32_t p) { return p < pages_.size() ? pages_[p].get() : nullptr; };
    auto from_build = [&](std::uint32_t p) { return !cached_page(p) && p >= 1 && p < built_pages; };
    std::vector<Run> runs;
    for (std::uint32_t p = 0; p < end; ++p) {
        const Page* page = cached_page(p);
        if (!from_build(p) && (!page || !page->dirty)) continue;
        if (runs.empty() || runs.back().start + runs.back().count != p || runs.back().count == run_pages)
            runs.push_back({p, 0});
        ++runs.back().count;
    }

    const IndexThreads threads(usable_cores());
    // Two batches' bytes, in one array (large pages back it). Short of memory, a batch is one run:
    // the same writes, with less made ahead of them.
    std::size_t batch_runs = most_batch_runs, batch_bytes = 0;
    Unfilled<std::uint8_t> two_batches;
    for (;;) {
        batch_bytes = std::min(runs.size(), batch_runs) * run_pages * index_page_size;
        try {
            two_batches.resize(2 * batch_bytes);
            break;
        } catch (const std::bad_alloc&) {
            if (batch_runs == 1) throw;
            batch_runs = 1;
        }
    }
    auto batch = [&](std::size_t b) { return two_batches.data() + (b % 2) * batch_bytes; };
    auto make_run = [&](std::size_t r, std::uint8_t* bytes) {
        std::memset(bytes, 0, std::size_t{runs[r].count} * index_page_size);
        for (std::uint32_t i = 0; i < runs[r].count; ++i) {
            const std::uint32_t p = runs[r].start + i;
            std::uint8_t* page_bytes = bytes + std::size_t{i} * index_page_size;
            if (from_build(p)) {
                if (from_build(p + pages_fetched_ahead)) built_->fetch(p + pages_fetched_ahead);
                built_->make(p, page_bytes);
            } else {
                Page* page = pages_[p].get();
                std::memcpy(page_bytes, page->bytes.data(), index_page_size);
                page->dirty = false;
            }
        }
    };
    bool failed = false;
    auto write_batch = [&](std::size_t first_run, std::size_t n, const std::uint8_t* bytes) {
        for (std::size_t r = first_run; r < first_run + n && !failed; ++r) {
            const std::size_t size = std::size_t{runs[r].count} * index_page_size;
            const platform::IoResult w = file_.write_at(std::uint64_t{runs[r].start} * index_page_size, bytes, size);
            failed = !w.ok() || w.count != size;
            bytes += run_pages * index_page_size;
        }
    };
    auto report_failure = [&] {
        core::ErrorReport report;
        report.kind = core::ErrorKind::DiskFull;
        rt.errors->report(report);
    };
    // Batch b is made while batch b - 1 is written; the failure of a write is reported once the
    // threads are done.
    const std::size_t batches = (runs.size() + batch_runs - 1) / batch_runs;
    auto runs_in = [&](std::size_t b) { return std::min(batch_runs, runs.size() - b * batch_runs); };
    for (std::size_t b = 0; b <= batches && !failed; ++b) {
        const bool writes = b > 0;
        const std::size_t makes = b < batches ? runs_in(b) : 0;
        threads.for_each_part((writes ? 1 : 0) + makes, [&](std::size_t part, unsigned) {
            if (writes && part == 0) return write_batch((b - 1) * batch_runs, runs_in(b - 1), batch(b - 1));
            const std::size_t r = part - (writes ? 1 : 0);
            make_run(b * batch_runs + r, batch(b) + r * run_pages * index_page_size);
        });
        if (failed) report_failure();
    }
    built_.reset();
}

void IndexFile::empty(core::Runtime& rt) {
    write_changed_pages(rt);
    pages_.clear();
    // A cut that fails leaves pages behind the page count, which nothing reaches.
    file_.truncate(2 * index_page_size);
    fresh(1);
    header_.root = 1;
    header_.page_count = 2;
}

void IndexFile::close(core::Runtime& rt) {
    // A file opened shared keeps its page 0; one made here gets it even on a shared table, since
    // its page 0 would otherwise name root 1 and two pages whatever the build made.
    if (changed_ && (made_here_ || file_.share() == platform::Share::Exclusive)) {
        if (!cached(0) && read_error_) read_failed(rt, formed_name_, read_error_);
        if (cached(0)) {
            Page& page0 = *pages_[0];
            core::put_u32le(page0.bytes.data() + 0, header_.root);
            core::put_u32le(page0.bytes.data() + 4, header_.page_count);
            page0.dirty = true;
        }
    }
    write_changed_pages(rt);
    pages_.clear();
    if (file_.lease_broken()) rt.record.lease_broken(formed_name_);
    // The cut of the old bytes that a file rewritten in place still owes is a write like the others.
    if (file_.close() != 0) {
        core::ErrorReport report;
        report.kind = core::ErrorKind::DiskFull;
        rt.errors->report(report);
    }
}

}  // namespace data
