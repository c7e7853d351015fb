// Index files: page 0, the page cache, the insertion of a table's records, the walk in key order.
// (Page 0 is written down in index_file.h, the node pages in index_page.h.)
#include "data/index_file.h"

#include <algorithm>
#include <cstring>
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

void IndexFile::insert_records(std::vector<std::uint8_t> keys, std::uint32_t count, const IndexThreads& threads) {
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
void IndexFile::write_changed_pages(core::Runtime& rt) {
    constexpr std::size_t run_pages = 256;  // pages gathered into one write
    constexpr std::uint32_t pages_ahead = 4;  // how far ahead a page's contents are fetched
    std::vector<std::uint8_t> run;
    std::uint32_t run_start = 0;
    bool failed = false;
    auto flush = [&] {
        if (!run.empty() && !failed) {
            const platform::IoResult r = file_.write_at(std::uint64_t{run_start} * index_page_size, run.data(), run.size());
            if (!r.ok() || r.count != run.size()) {
                failed = true;
                core::ErrorReport report;
                report.kind = core::ErrorKind::DiskFull;
                rt.errors->report(report);
            }
        }
        run.clear();
    };
    const std::uint32_t built_pages = built_ ? built_->page_count() : 0;
    const std::size_t end = std::max<std::size_t>(pages_.size(), built_pages);
    for (std::uint32_t p = 0; p < end; ++p) {
        Page* page = p < pages_.size() ? pages_[p].get() : nullptr;
        const bool from_build = !page && p >= 1 && p < built_pages;
        if (!from_build && (!page || !page->dirty)) {
            flush();
            continue;
        }
        if (run.empty()) run_start = p;
        run.resize(run.size() + index_page_size, 0);
        std::uint8_t* bytes = run.data() + run.size() - index_page_size;
        if (from_build) {
            if (p + pages_ahead < built_pages) built_->fetch(p + pages_ahead);
            built_->make(p, bytes);
        } else {
            std::memcpy(bytes, page->bytes.data(), index_page_size);
            page->dirty = false;
        }
        if (run.size() == run_pages * index_page_size) flush();
    }
    flush();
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
    file_.close();
}

}  // namespace data
