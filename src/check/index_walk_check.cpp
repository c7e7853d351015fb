// The walk of an index tree against its table.
#include "check/index_walk_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace check {

namespace {

constexpr std::size_t read_block = 1 << 20;

std::string n(std::uint64_t v) { return std::to_string(v); }

std::string place(std::uint32_t page, std::uint32_t entry) { return "page " + n(page) + " entry " + n(entry); }

// A key as the report shows it: text in quotes (bytes outside printable ASCII as \xNN), a number
// by its value.
std::string shown(const std::uint8_t* key, std::uint32_t length, data::KeyKind kind) {
    if (kind == data::KeyKind::Numeric) {
        char text[32];
        std::snprintf(text, sizeof text, "%.15g", core::get_f64le(key));
        return text;
    }
    std::string out = "\"";
    for (std::uint32_t i = 0; i < length; ++i) {
        if (key[i] >= 0x20 && key[i] < 0x7F && key[i] != '"' && key[i] != '\\') {
            out += static_cast<char>(key[i]);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", key[i]);
            out += hex;
        }
    }
    return out + "\"";
}

class TreeWalk {
public:
    TreeWalk(const std::uint8_t* bytes, const data::IndexHeader& h, const ExpectedKeys& expected,
             FileFindings& findings, Progress& progress)
        : bytes_(bytes), h_(h), expected_(expected), findings_(findings), progress_(progress),
          reached_(h.page_count, 0), present_(expected.keys ? expected.record_count + std::size_t{1} : 0, false) {}

    void run() {
        progress_.start(findings_.name, h_.page_count);
        std::vector<Frame> path;
        if (enter(h_.root, path, 0, 0, 0)) walk(path);
        progress_.finish();
        if (expected_.keys && !h_.unique)
            for (std::uint32_t r = 1; r <= expected_.record_count; ++r)
                if (!present_[r]) findings_.problem("record " + n(r) + " missing from the index");
        findings_.note = n(h_.page_count) + " pages, " + n(entries_) + " keys";
    }

private:
    struct Frame {
        std::uint32_t page;
        std::uint32_t next = 0;            // the next child to take; count + 1 for the last pointer
        std::uint32_t depth;
        std::uint64_t keys_before_child = 0;  // leaf entries seen when the current child was entered
        bool child_entered = false;
    };

    const std::uint8_t* page_bytes(std::uint32_t page) const { return bytes_ + std::size_t{page} * data::index_page_size; }
    std::uint32_t count(std::uint32_t page) const { return core::get_u32le(page_bytes(page)); }
    const std::uint8_t* entry(std::uint32_t page, std::uint32_t j) const {
        return page_bytes(page) + 4 + std::size_t{j} * h_.entry_size;
    }
    std::uint32_t last_child(std::uint32_t page) const { return core::get_u32le(entry(page, count(page))); }

    int compare(const std::uint8_t* a, const std::uint8_t* b) const {
        if (h_.key_kind == data::KeyKind::Numeric) {
            const double x = core::get_f64le(a), y = core::get_f64le(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        return std::memcmp(a, b, h_.key_length);
    }

    // Takes a page into the walk; false (and a problem named from where it was reached) when it
    // lies outside the file, was reached before, or holds more entries than a page can.
    bool enter(std::uint32_t page, std::vector<Frame>& path, std::uint32_t from, std::uint32_t from_entry,
               std::uint32_t depth) {
        const auto from_place = [&] { return path.empty() ? std::string("page 0 (the root)") : place(from, from_entry); };
        if (page < 1 || page >= h_.page_count) {
            findings_.problem(from_place() + ": child page " + n(page) + " is not one of pages 1 to " + n(h_.page_count - 1));
            return false;
        }
        if (reached_[page]) {
            findings_.problem("page " + n(page) + " reached a second time, from " + from_place() + " (a cycle of pages)");
            return false;
        }
        reached_[page] = 1;
        progress_.advance(++pages_walked_);
        if (count(page) > h_.keys_per_page) {
            findings_.problem("page " + n(page) + ": " + n(count(page)) + " entries, more than the " + n(h_.keys_per_page) +
                              " a page holds");
            return false;
        }
        path.push_back({page, 0, depth, 0});
        return true;
    }

    void leaf(std::uint32_t page, std::uint32_t depth) {
        if (!leaf_depth_) leaf_depth_ = depth;
        else if (*leaf_depth_ != depth)
            findings_.problem("page " + n(page) + " is a leaf at depth " + n(depth) + ", the first leaf is at depth " +
                              n(*leaf_depth_));
        const std::uint32_t entries = count(page);
        // The records of a leaf stand in key order, so their expected keys lie scattered over the
        // table's: all of them are asked of memory at once, before the first is matched.
        if (expected_.keys)
            for (std::uint32_t j = 0; j < entries; ++j) fetch_expected(core::get_u32le(entry(page, j) + 4));
        for (std::uint32_t j = 0; j < entries; ++j) {
            const std::uint8_t* e = entry(page, j);
            const std::uint32_t record = core::get_u32le(e + 4);
            const std::uint8_t* key = e + 8;
            if (last_key_ && compare(last_key_, key) > 0)
                findings_.problem(place(page, j) + " (record " + n(record) + "): key " + shown(key, h_.key_length, h_.key_kind) +
                                  " is out of order, less than the key before it at " +
                                  place(last_page_, last_entry_));
            last_key_ = key;
            last_page_ = page;
            last_entry_ = j;
            ++entries_;
            if (expected_.keys) match(page, j, record, key);
        }
    }

    const std::uint8_t* expected_key(std::uint32_t record) const {
        return expected_.keys + std::size_t{record - 1} * h_.key_length;
    }

    void fetch_expected(std::uint32_t record) const {
        if (record < 1 || record > expected_.record_count) return;
        __builtin_prefetch(expected_key(record));
    }

    // Numeric keys, 8 bytes each, are compared at a fixed length, without a call.
    bool same_key(const std::uint8_t* a, const std::uint8_t* b) const {
        return h_.key_length == 8 ? std::memcmp(a, b, 8) == 0 : std::memcmp(a, b, h_.key_length) == 0;
    }

    void match(std::uint32_t page, std::uint32_t j, std::uint32_t record, const std::uint8_t* key) {
        if (record < 1 || record > expected_.record_count) {
            findings_.problem(place(page, j) + ": record " + n(record) + " is not in the table (1 to " +
                              n(expected_.record_count) + ")");
            return;
        }
        if (present_[record]) {
            findings_.problem(place(page, j) + ": record " + n(record) + " present twice");
            return;
        }
        present_[record] = true;
        const std::uint8_t* wanted = expected_key(record);
        if (!same_key(key, wanted))
            findings_.problem(place(page, j) + ": key " + shown(key, h_.key_length, h_.key_kind) + " does not match record " +
                              n(record) + ", whose key is " + shown(wanted, h_.key_length, h_.key_kind));
    }

    void walk(std::vector<Frame>& path) {
        while (!path.empty()) {
            Frame& f = path.back();
            const std::uint32_t page = f.page;
            const std::uint32_t entries = count(page);
            if (last_child(page) == 0) {
                leaf(page, f.depth);
                path.pop_back();
                continue;
            }
            if (f.child_entered && f.next <= entries) {  // the subtree of entry next - 1 is done
                const std::uint32_t j = f.next - 1;
                if (entries_ == f.keys_before_child)
                    findings_.problem(place(page, j) + ": child page " + n(core::get_u32le(entry(page, j))) + " holds no keys");
                else if (compare(entry(page, j) + 8, last_key_) != 0)
                    findings_.problem(place(page, j) + ": branch key " + shown(entry(page, j) + 8, h_.key_length, h_.key_kind) +
                                      " is not the greatest key of its subtree, " +
                                      shown(last_key_, h_.key_length, h_.key_kind));
            }
            if (f.next > entries) {
                path.pop_back();
                continue;
            }
            const std::uint32_t j = f.next++;
            const std::uint32_t child = j < entries ? core::get_u32le(entry(page, j)) : last_child(page);
            f.keys_before_child = entries_;
            f.child_entered = false;
            const std::uint32_t depth = f.depth + 1;
            const bool entered = enter(child, path, page, j, depth);
            path[path.size() - (entered ? 2 : 1)].child_entered = entered;
        }
    }

    const std::uint8_t* bytes_;
    const data::IndexHeader& h_;
    const ExpectedKeys& expected_;
    FileFindings& findings_;
    Progress& progress_;
    std::vector<std::uint8_t> reached_;
    std::vector<bool> present_;  // by record: a bit each, so that it stays in the cache
    std::optional<std::uint32_t> leaf_depth_;  // of the first leaf
    const std::uint8_t* last_key_ = nullptr;   // the last leaf key walked, and where it stands
    std::uint32_t last_page_ = 0, last_entry_ = 0;
    std::uint64_t entries_ = 0;
    std::uint64_t pages_walked_ = 0;
};

}  // namespace

std::size_t index_bytes(const data::IndexHeader& header) {
    return std::size_t{header.page_count} * data::index_page_size;
}

void check_index_tree(platform::File& file, const data::IndexHeader& header, const ExpectedKeys& expected,
                      FileFindings& findings, Progress& progress, std::uint8_t* room) {
    const std::size_t size = index_bytes(header);
    for (std::size_t at = 0; at < size; at += read_block) {
        const std::size_t want = std::min(read_block, size - at);
        const platform::IoResult r = file.read_at(at, room + at, want);
        if (!r.ok() || r.count < want) {
            findings.problem("page " + n(at / data::index_page_size) + " onward cannot be read");
            return;
        }
    }
    TreeWalk(room, header, expected, findings, progress).run();
}

}  // namespace check
