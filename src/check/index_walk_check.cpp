// The walk of an index tree against its table.
#include "check/index_walk_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace check {

namespace {

constexpr std::uint32_t deepest = 64;  // a balanced tree of 2^32 pages is 33 levels deep

std::string n(std::uint64_t v) { return std::to_string(v); }

std::string place(std::uint32_t page, std::uint32_t entry) { return "page " + n(page) + " entry " + n(entry); }
Place at(std::uint32_t page, std::uint32_t entry) { return Place{.page = page, .entry = entry}; }

// A key as the report shows it: text in quotes, its bytes as they are (the text report shows
// control bytes escaped, the JSON writer escapes them as JSON does), a number by its value.
std::string shown(const std::uint8_t* key, std::uint32_t length, data::KeyKind kind) {
    if (kind == data::KeyKind::Numeric) {
        char text[32];
        std::snprintf(text, sizeof text, "%.15g", core::get_f64le(key));
        return text;
    }
    return "\"" + std::string(reinterpret_cast<const char*>(key), length) + "\"";
}

constexpr std::array<std::uint8_t, data::index_page_size> zeros{};

bool any_set(const std::uint8_t* from, const std::uint8_t* to) {
    return from < to && std::memcmp(from, zeros.data(), static_cast<std::size_t>(to - from)) != 0;
}

class TreeWalk {
public:
    TreeWalk(PageRoom& room, const data::IndexHeader& h, const ExpectedKeys& expected, FileFindings& findings,
             Progress& progress)
        : room_(room), h_(h), expected_(expected), findings_(findings), progress_(progress),
          reached_(h.page_count, false), present_(expected.keys ? expected.record_count / 64 + 1 : 0, 0) {}

    void run() {
        progress_.start(findings_.name, h_.page_count);
        std::vector<Frame> path;
        if (enter(h_.root, path, 0, 0, 0, Bounds{})) walk(path);
        progress_.finish();
        if (expected_.keys && !h_.unique)
            for (std::uint32_t r = 1; r <= expected_.record_count; ++r)
                if (!present(r)) findings_.problem(Place{.record = r}, "record " + n(r) + " missing from the index");
        notes();
        findings_.counts.keys = entries_;
    }

    // The walk split over the threads: the pages above a level of enough subtrees for every
    // thread are gone through here, and each subtree is walked as a part, on whichever thread
    // takes it, by one walker a thread. True when that walk is done: every page above the parts
    // a branch page that keeps every rule, every part met nothing to name, no page reached twice
    // and none left out, every record present once. Otherwise nothing is recorded, and the whole
    // walk is to be made in order, which names what it finds as ever.
    bool run_in_parts(const data::IndexThreads& threads) {
        if (threads.count() < 2 || !every_page_held()) return false;
        struct Subtree {
            std::uint32_t page, depth;
            Bounds bounds;
        };
        std::vector<Subtree> level{{h_.root, 0, Bounds{}}};
        std::vector<std::uint32_t> above;  // the pages above the parts
        const std::size_t wanted = 4 * std::size_t{threads.count()};
        while (level.size() < wanted) {
            if (!std::all_of(level.begin(), level.end(), [&](const Subtree& t) { return keeps_branch_rules(t.page); }))
                break;
            std::vector<Subtree> next;
            for (const Subtree& t : level) {
                const std::uint8_t* p = room_.held(t.page);
                const std::uint32_t entries = count_of(p);
                const Frame f{t.page, t.depth, false, t.bounds};
                for (std::uint32_t j = 0; j <= entries; ++j) {
                    // A branch key above the greatest key of its subtree is noted by the walk in order.
                    const std::uint8_t* greatest = greatest_key(child_of(p, j));
                    if (!greatest || (j < entries && compare(entry_of(p, j) + 8, greatest) > 0)) return false;
                    next.push_back({child_of(p, j), t.depth + 1, child_bounds(f, p, j, entries)});
                }
                above.push_back(t.page);
            }
            level = std::move(next);
        }
        if (above.empty()) return false;  // a root that is a leaf, or breaks a rule: walked in order

        const unsigned count = threads.count();
        std::vector<FileFindings> found(count);
        std::vector<Progress> quiet(count, Progress(nullptr));
        std::vector<std::unique_ptr<TreeWalk>> walkers;
        for (unsigned t = 0; t < count; ++t)
            walkers.push_back(std::make_unique<TreeWalk>(room_, h_, expected_, found[t], quiet[t]));
        std::vector<const std::uint8_t*> before(level.size(), nullptr);
        for (std::size_t i = 1; i < level.size(); ++i)
            if (!(before[i] = greatest_key(level[i - 1].page))) return false;
        threads.for_each_part(level.size(), [&](std::size_t i, unsigned thread) {
            walkers[thread]->walk_part(level[i].page, level[i].depth, level[i].bounds, before[i]);
        });

        std::optional<std::uint32_t> leaf_depth;
        for (const auto& w : walkers)
            if (w->leaf_depth_) leaf_depth = w->leaf_depth_;
        std::vector<bool> reached(h_.page_count, false);
        for (const std::uint32_t page : above) {
            if (reached[page]) return false;
            reached[page] = true;
        }
        std::uint64_t pages = above.size();
        for (const auto& w : walkers) {
            if (!w->met_nothing(leaf_depth)) return false;
            for (std::uint32_t page = 1; page < h_.page_count; ++page)
                if (w->reached_[page]) {
                    if (reached[page]) return false;
                    reached[page] = true;
                }
            pages += w->pages_walked_;
            entries_ += w->entries_;
            for (std::size_t word = 0; word < present_.size(); ++word) {
                if (present_[word] & w->present_[word]) return false;
                present_[word] |= w->present_[word];
            }
        }
        if (pages != h_.page_count - 1u) return false;  // pages not reached are noted
        if (expected_.keys && !h_.unique)
            for (std::uint32_t r = 1; r <= expected_.record_count; ++r)
                if (!present(r)) return false;
        progress_.start(findings_.name, h_.page_count);
        progress_.advance(pages);
        progress_.finish();
        findings_.counts.keys = entries_;
        return true;
    }

private:
    // A branch key that bounds the keys a search finds below it, and where it stands.
    struct Bound {
        bool set = false;
        std::uint32_t page = 0, entry = 0;
        std::array<std::uint8_t, data::longest_index_key> key{};
    };
    // What a search that reaches a page has passed: every key first found below it lies above the
    // lower bound (the key of the entry before the child taken, on any level) and at most the
    // upper one (the key of the child's own entry).
    struct Bounds {
        Bound lower, upper;
    };
    struct Frame {
        std::uint32_t page;
        std::uint32_t depth;
        bool leaf;
        Bounds bounds;
        std::uint32_t next = 0;               // the next child to take; count + 1 when done
        std::uint64_t keys_before_child = 0;  // leaf entries seen when the current child was entered
        bool child_entered = false;
    };

    // The page's bytes; a page that could be read when it was entered but not again reads as
    // zeros, and the file's findings say so.
    const std::uint8_t* page_bytes(std::uint32_t page) {
        if (const std::uint8_t* bytes = room_.page(page)) return bytes;
        if (!read_failed_) findings_.problem(Place{.page = page}, "page " + n(page) + " cannot be read again");
        read_failed_ = true;
        return zeros.data();
    }
    std::uint32_t count_of(const std::uint8_t* p) const { return core::get_u32le(p); }
    const std::uint8_t* entry_of(const std::uint8_t* p, std::uint32_t j) const { return p + 4 + std::size_t{j} * h_.entry_size; }
    std::uint32_t child_of(const std::uint8_t* p, std::uint32_t j) const { return core::get_u32le(entry_of(p, j)); }
    std::uint32_t record_of(const std::uint8_t* p, std::uint32_t j) const { return core::get_u32le(entry_of(p, j) + 4); }

    int compare(const std::uint8_t* a, const std::uint8_t* b) const {
        if (h_.key_kind == data::KeyKind::Numeric) {
            const double x = core::get_f64le(a), y = core::get_f64le(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        return std::memcmp(a, b, h_.key_length);
    }

    // Takes a page into the walk; false (and a problem named from where it was reached) when it
    // lies outside the file, was reached before, cannot be read, lies too deep or holds more
    // entries than a page can.
    bool enter(std::uint32_t page, std::vector<Frame>& path, std::uint32_t from, std::uint32_t from_entry,
               std::uint32_t depth, const Bounds& bounds) {
        const auto from_place = [&] {
            if (path.empty()) return std::string("page 0 (the root)");
            return from_entry == count_of(page_bytes(from)) ? "page " + n(from) + " last child" : place(from, from_entry);
        };
        const Place from_at = path.empty() ? Place{.page = 0, .offset = 0} : at(from, from_entry);
        if (page < 1 || page >= h_.page_count) {
            findings_.problem(from_at, from_place() + ": child page " + n(page) + " is not one of pages 1 to " +
                                           n(h_.page_count - 1));
            return false;
        }
        if (reached_[page]) {
            findings_.problem(from_at, "page " + n(page) + " reached a second time, from " + from_place() + " (a cycle of pages)");
            return false;
        }
        if (depth >= deepest) {
            findings_.problem(from_at, from_place() + ": child page " + n(page) + " lies deeper than " + n(deepest) +
                                           " levels below the root");
            return false;
        }
        reached_[page] = true;
        progress_.advance(++pages_walked_);
        const std::uint8_t* p = room_.page(page);
        if (!p) {
            findings_.problem(Place{.page = page}, "page " + n(page) + " cannot be read");
            return false;
        }
        const std::uint32_t entries = count_of(p);
        if (entries > h_.keys_per_page) {
            findings_.problem(Place{.page = page}, "page " + n(page) + ": " + n(entries) + " entries, more than the " +
                                                       n(h_.keys_per_page) + " a page holds");
            return false;
        }
        const bool leaf = is_leaf(page, p, entries);
        if (!leaf) read_as_entries(page, p, entries);
        unused_room(page, p, entries, leaf);
        path.push_back({page, depth, leaf, bounds});
        return true;
    }

    // A branch page as a reader takes it: it counts its entries and reads one more record number
    // right after the last pointer, so a branch without entries is an empty leaf to it, and bytes
    // there are a record it gives.
    void read_as_entries(std::uint32_t page, const std::uint8_t* p, std::uint32_t entries) {
        if (entries == 0)
            findings_.problem(Place{.page = page}, "page " + n(page) +
                                                       ": a branch page with no entries, only its last pointer, "
                                                       "which a reader takes for an empty leaf");
        // A reader's search compares with every branch key; one that is not a number orders nothing.
        if (h_.key_kind == data::KeyKind::Numeric)
            for (std::uint32_t j = 0; j < entries; ++j)
                if (std::isnan(core::get_f64le(entry_of(p, j) + 8)))
                    findings_.problem(at(page, j), place(page, j) + ": branch key " +
                                                       shown(entry_of(p, j) + 8, h_.key_length, h_.key_kind) +
                                                       " is not a number");
        const std::uint8_t* after_last = entry_of(p, entries) + 4;
        if (after_last + 4 <= p + data::index_page_size && any_set(after_last, after_last + 4))
            findings_.problem(at(page, entries),
                              "page " + n(page) + ": record number " + n(core::get_u32le(after_last)) +
                                  " in the 4 bytes right after its last pointer, at offset " +
                                  n(static_cast<std::uint64_t>(after_last - p)) + ", which a reader takes for one more entry");
    }

    // Tells the page a leaf or a branch and names every pointer that breaks its kind's rule. A
    // page that keeps neither rule is taken as the kind most of its pointers say.
    bool is_leaf(std::uint32_t page, const std::uint8_t* p, std::uint32_t entries) {
        const std::uint32_t last = child_of(p, entries);
        std::uint32_t leaf_like = 0, branch_like = 0;  // entries that keep one kind's rule
        for (std::uint32_t j = 0; j < entries; ++j) {
            const std::uint32_t child = child_of(p, j), record = record_of(p, j);
            leaf_like += child == 0 && record != 0;
            branch_like += child != 0 && record == 0;
        }
        // The last pointer counts as one more; on a tie the entries decide, then the last pointer.
        const std::uint32_t leaf_votes = leaf_like + (last == 0), branch_votes = branch_like + (last != 0);
        const bool leaf = leaf_votes != branch_votes ? leaf_votes > branch_votes
                          : leaf_like != branch_like ? leaf_like > branch_like
                                                     : last == 0;
        if ((leaf && leaf_like == entries && last == 0) || (!leaf && branch_like == entries && last != 0)) return leaf;
        for (std::uint32_t j = 0; j < entries; ++j) {
            const std::uint32_t child = child_of(p, j), record = record_of(p, j);
            if (leaf && child != 0)
                findings_.problem(at(page, j), place(page, j) + ": child page " + n(child) +
                                                   " in a leaf page, whose child pointers are 0");
            if (leaf && record == 0)
                findings_.problem(at(page, j), place(page, j) + ": record number 0 in a leaf page");
            if (!leaf && record != 0)
                findings_.problem(at(page, j), place(page, j) + ": record number " + n(record) +
                                                   " in a branch page, whose record numbers are 0");
        }
        if (leaf && last != 0)
            findings_.problem(at(page, entries), "page " + n(page) + " last child: child page " + n(last) +
                                                     " after the entries of a leaf page, whose last pointer is 0");
        return leaf;
    }

    // Padding after each key and the rest of the page after the last pointer (in a branch page,
    // after the record number a reader reads there): a reader passes over them, so stray bytes
    // there are a note.
    void unused_room(std::uint32_t page, const std::uint8_t* p, std::uint32_t entries, bool leaf) {
        const std::uint8_t* end = p + data::index_page_size;
        bool stray = any_set(std::min(entry_of(p, entries) + (leaf ? 4 : 8), end), end);
        if (h_.entry_size > h_.key_length + 8u)
            for (std::uint32_t j = 0; j < entries && !stray; ++j)
                stray = any_set(entry_of(p, j) + 8 + h_.key_length, entry_of(p, j) + h_.entry_size);
        if (!stray) return;
        if (!stray_pages_ || page < first_stray_page_) first_stray_page_ = page;
        ++stray_pages_;
    }

    void notes() {
        if (stray_pages_ == 1)
            findings_.note(Place{.page = first_stray_page_},
                           "page " + n(first_stray_page_) + ": bytes in its unused room are not zero, kept");
        else if (stray_pages_ > 1)
            findings_.note(Place{.page = first_stray_page_},
                           n(stray_pages_) + " pages (page " + n(first_stray_page_) +
                               " the first): bytes in their unused room are not zero, kept");
        if (empty_leaves_)
            findings_.note(Place{.page = first_empty_leaf_},
                           n(empty_leaves_) + (empty_leaves_ == 1 ? " leaf page" : " leaf pages") + " (page " +
                               n(first_empty_leaf_) + " the first) with no keys below a branch page, kept");
        if (other_depth_page_)
            findings_.note(Place{.page = other_depth_page_},
                           "leaves at more than one depth: page " + n(other_depth_page_) + " at depth " +
                               n(other_depth_) + ", the first leaf at depth " + n(*leaf_depth_) + ", kept");
        if (separators_)
            findings_.note(Place{.page = first_separator_.first, .entry = first_separator_.second},
                           n(separators_) + (separators_ == 1 ? " branch key" : " branch keys") + " (" +
                               place(first_separator_.first, first_separator_.second) +
                               " the first) above the greatest key of its subtree, kept");
        const std::uint64_t unreached = h_.page_count - 1 - pages_walked_;
        if (unreached && !read_failed_)
            findings_.note(n(unreached) + (unreached == 1 ? " page" : " pages") + " not reached from the root, kept");
    }

    void leaf(std::uint32_t page, std::uint32_t depth, const Bounds& bounds) {
        // A reader walks and searches leaves at any depth alike.
        if (!leaf_depth_) {
            leaf_depth_ = depth;
        } else if (*leaf_depth_ != depth && !other_depth_page_) {
            other_depth_page_ = page;
            other_depth_ = depth;
        }
        const std::uint8_t* p = page_bytes(page);
        const std::uint32_t entries = count_of(p);
        if (entries == 0 && depth > 0) {
            if (!empty_leaves_) first_empty_leaf_ = page;
            ++empty_leaves_;
        }
        // The records of a leaf stand in key order, so their expected keys lie scattered over the
        // table's: all of them are asked of memory at once, before the first is matched.
        if (expected_.keys)
            for (std::uint32_t j = 0; j < entries; ++j) fetch_expected(record_of(p, j));
        for (std::uint32_t j = 0; j < entries; ++j) {
            const std::uint8_t* e = entry_of(p, j);
            const std::uint32_t record = core::get_u32le(e + 4);
            const std::uint8_t* key = e + 8;
            if (h_.key_kind == data::KeyKind::Numeric && std::isnan(core::get_f64le(key)))
                findings_.problem(at(page, j), place(page, j) + " (record " + n(record) + "): key " +
                                                   shown(key, h_.key_length, h_.key_kind) + " is not a number");
            const std::uint8_t* before = j ? entry_of(p, j - 1) + 8 : (has_last_key_ ? last_key_.data() : nullptr);
            const int order = before ? compare(before, key) : -1;
            // A search finds a key where it stands first; equal keys after it are found by walking on.
            if (order != 0) searched(page, j, key, bounds);
            if (before) {
                const auto before_at = [&] { return j ? place(page, j - 1) : place(last_page_, last_entry_); };
                if (order > 0)
                    findings_.problem(at(page, j), place(page, j) + " (record " + n(record) + "): key " +
                                                       shown(key, h_.key_length, h_.key_kind) +
                                                       " is out of order, less than the key before it at " + before_at());
                else if (order == 0 && h_.unique)
                    findings_.problem(at(page, j), place(page, j) + " (record " + n(record) + "): key " +
                                                       shown(key, h_.key_length, h_.key_kind) +
                                                       " equals the key before it at " + before_at() +
                                                       ", in a unique index");
            }
            ++entries_;
            if (expected_.keys) match(page, j, record, key);
        }
        if (entries) {
            std::memcpy(last_key_.data(), entry_of(p, entries - 1) + 8, h_.key_length);
            has_last_key_ = true;
            last_page_ = page;
            last_entry_ = entries - 1;
        }
    }

    // A search for the key descends into the first entry whose key is greater than or equal to it:
    // into this page only when every branch key before the path is less than the key and every
    // branch key of the path is at least the key. Each branch key that turns a search away is
    // named once.
    void searched(std::uint32_t page, std::uint32_t j, const std::uint8_t* key, const Bounds& bounds) {
        const auto name = [&](const Bound& b, const char* how) {
            findings_.problem(at(b.page, b.entry), place(b.page, b.entry) + ": branch key " +
                                                       shown(b.key.data(), h_.key_length, h_.key_kind) + how +
                                                       shown(key, h_.key_length, h_.key_kind) + " at " + place(page, j) +
                                                       "; a search for it goes astray");
        };
        const Bound& lower = bounds.lower;
        const Bound& upper = bounds.upper;
        if (upper.set && compare(key, upper.key.data()) > 0 && !named_before(upper)) {
            name(upper, " is less than the key ");
            named_ = {upper.page, upper.entry};
        }
        if (lower.set && compare(key, lower.key.data()) <= 0 && !named_before(lower)) {
            name(lower, ", before the subtree, is not less than the key ");
            named_ = {lower.page, lower.entry};
        }
    }
    bool named_before(const Bound& b) const { return named_ && named_->first == b.page && named_->second == b.entry; }

    // The bounds of a search that goes on into child j of the branch page.
    Bounds child_bounds(const Frame& f, const std::uint8_t* p, std::uint32_t j, std::uint32_t entries) const {
        Bounds b = f.bounds;
        const auto take = [&](Bound& bound, std::uint32_t entry) {
            bound.set = true;
            bound.page = f.page;
            bound.entry = entry;
            std::memcpy(bound.key.data(), entry_of(p, entry) + 8, h_.key_length);
        };
        if (j > 0 && (!b.lower.set || compare(entry_of(p, j - 1) + 8, b.lower.key.data()) > 0)) take(b.lower, j - 1);
        if (j < entries && (!b.upper.set || compare(entry_of(p, j) + 8, b.upper.key.data()) < 0)) take(b.upper, j);
        return b;
    }

    // A part: the subtree of the page reached at the depth with the bounds, walked as the walk in
    // order comes to it after a leaf whose last key is `before` (none for the first part).
    void walk_part(std::uint32_t page, std::uint32_t depth, const Bounds& bounds, const std::uint8_t* before) {
        // A walker takes parts in any order: what it knows of the keys before is the part's own.
        has_last_key_ = before != nullptr;
        if (before) std::memcpy(last_key_.data(), before, h_.key_length);
        std::vector<Frame> path;
        if (enter(page, path, 0, 0, depth, bounds)) walk(path);
    }

    // Whether the parts walked met nothing that the walk in order would name, every leaf at the
    // depth given.
    bool met_nothing(std::optional<std::uint32_t> leaf_depth) const {
        return findings_.problems.empty() && findings_.more_problems == 0 && findings_.notes.empty() && !read_failed_ &&
               !stray_pages_ && !empty_leaves_ && !separators_ && !other_depth_page_ &&
               (!leaf_depth_ || leaf_depth_ == leaf_depth);
    }

    bool every_page_held() const {
        for (std::uint64_t first = 0; first < h_.page_count; first += PageRoom::chunk_pages)
            if (!room_.held(static_cast<std::uint32_t>(first))) return false;
        return true;
    }

    // A branch page that keeps every rule of one: its entries within a page, each with a child of
    // the file and record number 0, its last pointer one of the file's pages, numeric keys
    // numbers, and zeros in its unused room.
    bool keeps_branch_rules(std::uint32_t page) const {
        const std::uint8_t* p = room_.held(page);
        if (!p) return false;
        const std::uint32_t entries = count_of(p);
        if (entries == 0 || entries > h_.keys_per_page) return false;
        const auto of_the_file = [&](std::uint32_t child) { return child >= 1 && child < h_.page_count; };
        for (std::uint32_t j = 0; j < entries; ++j) {
            if (!of_the_file(child_of(p, j)) || record_of(p, j) != 0) return false;
            if (h_.key_kind == data::KeyKind::Numeric && std::isnan(core::get_f64le(entry_of(p, j) + 8))) return false;
            if (any_set(entry_of(p, j) + 8 + h_.key_length, entry_of(p, j) + h_.entry_size)) return false;
        }
        const std::uint8_t* end = p + data::index_page_size;
        return of_the_file(child_of(p, entries)) && !any_set(std::min(entry_of(p, entries) + 4, end), end);
    }

    // The greatest key of the page's subtree, as the walk in order meets it last: the last key of
    // the leaf its last pointers lead to; nullptr when that leaf is empty or the way breaks a rule.
    const std::uint8_t* greatest_key(std::uint32_t page) const {
        for (std::uint32_t depth = 0; depth < deepest; ++depth) {
            const std::uint8_t* p = page >= 1 && page < h_.page_count ? room_.held(page) : nullptr;
            if (!p) return nullptr;
            const std::uint32_t entries = count_of(p);
            if (entries > h_.keys_per_page) return nullptr;
            const std::uint32_t last = child_of(p, entries);
            if (last == 0) return entries ? entry_of(p, entries - 1) + 8 : nullptr;
            page = last;
        }
        return nullptr;
    }

    const std::uint8_t* expected_key(std::uint32_t record) const {
        return expected_.keys + std::size_t{record - 1} * h_.key_length;
    }

    bool present(std::uint32_t record) const { return present_[record / 64] >> (record % 64) & 1; }

    // The record's expected key and its bit of those present.
    void fetch_expected(std::uint32_t record) const {
        if (record < 1 || record > expected_.record_count) return;
        __builtin_prefetch(expected_key(record));
        __builtin_prefetch(&present_[record / 64]);
    }

    // Memory is asked ahead of the walk, which would otherwise wait on it at every leaf: the bytes
    // of the page the branch enters third from now and, when the tree is matched against its
    // table, the expected keys of the page it enters second (those of the next one were asked for
    // the leaf before), so that both have come by the time they are walked. Only pages the room
    // holds already are looked at.
    void fetch_ahead(const Frame& branch) const {
        const std::uint8_t* p = room_.held(branch.page);
        if (!p) return;
        const std::uint32_t last = std::min<std::uint32_t>(count_of(p), h_.keys_per_page);
        if (branch.next + 2 <= last)
            if (const std::uint8_t* third = room_.held(child_of(p, branch.next + 2)))
                for (std::size_t line = 0; line < data::index_page_size; line += 64) __builtin_prefetch(third + line);
        if (!expected_.keys || branch.next + 1 > last) return;
        const std::uint8_t* second = room_.held(child_of(p, branch.next + 1));
        if (!second) return;
        const std::uint32_t entries = std::min<std::uint32_t>(count_of(second), h_.keys_per_page);
        for (std::uint32_t j = 0; j < entries; ++j) fetch_expected(record_of(second, j));
    }

    // Numeric keys, 8 bytes each, are compared at a fixed length, without a call.
    bool same_key(const std::uint8_t* a, const std::uint8_t* b) const {
        return h_.key_length == 8 ? std::memcmp(a, b, 8) == 0 : std::memcmp(a, b, h_.key_length) == 0;
    }

    void match(std::uint32_t page, std::uint32_t j, std::uint32_t record, const std::uint8_t* key) {
        if (record == 0) return;  // named as a leaf's fault
        if (record > expected_.record_count) {
            findings_.problem(at(page, j), place(page, j) + ": record " + n(record) + " is not in the table (1 to " +
                                               n(expected_.record_count) + ")");
            return;
        }
        if (present(record)) {
            findings_.problem(at(page, j), place(page, j) + ": record " + n(record) + " present twice");
            return;
        }
        present_[record / 64] |= std::uint64_t{1} << (record % 64);
        const std::uint8_t* wanted = expected_key(record);
        if (!same_key(key, wanted))
            findings_.problem(at(page, j), place(page, j) + ": key " + shown(key, h_.key_length, h_.key_kind) +
                                               " does not match record " + n(record) + ", whose key is " +
                                               shown(wanted, h_.key_length, h_.key_kind));
    }

    void walk(std::vector<Frame>& path) {
        while (!path.empty()) {
            Frame& f = path.back();
            const std::uint32_t page = f.page;
            if (f.leaf) {
                if (path.size() > 1) fetch_ahead(path[path.size() - 2]);
                leaf(page, f.depth, f.bounds);
                path.pop_back();
                continue;
            }
            const std::uint8_t* p = page_bytes(page);
            const std::uint32_t entries = count_of(p);
            if (f.child_entered && f.next <= entries) {  // the subtree of entry next - 1 is done
                const std::uint32_t j = f.next - 1;
                // The build writes a copy of the subtree's greatest key; another key that still
                // parts the subtrees is read alike (the searches of the keys below say when not).
                if (entries_ != f.keys_before_child && compare(entry_of(p, j) + 8, last_key_.data()) > 0) {
                    if (!separators_) first_separator_ = {page, j};
                    ++separators_;
                }
            }
            if (f.next > entries) {
                path.pop_back();
                continue;
            }
            const std::uint32_t j = f.next++;
            const std::uint32_t child = child_of(p, j);  // the last pointer when j == entries
            f.keys_before_child = entries_;
            f.child_entered = false;
            const std::uint32_t depth = f.depth + 1;
            const bool entered = enter(child, path, page, j, depth, child_bounds(f, p, j, entries));
            path[path.size() - (entered ? 2 : 1)].child_entered = entered;
        }
    }

    PageRoom& room_;
    const data::IndexHeader& h_;
    const ExpectedKeys& expected_;
    FileFindings& findings_;
    Progress& progress_;
    std::vector<bool> reached_;  // by page: a bit each, whatever the page count
    std::vector<std::uint64_t> present_;  // by record: a bit each, so that it stays in the cache
    std::optional<std::uint32_t> leaf_depth_;  // of the first leaf
    std::uint32_t other_depth_page_ = 0, other_depth_ = 0;  // the first leaf at another depth
    std::uint64_t empty_leaves_ = 0;
    std::uint32_t first_empty_leaf_ = 0;
    std::uint64_t separators_ = 0;  // branch keys other than their subtree's greatest
    std::pair<std::uint32_t, std::uint32_t> first_separator_{};
    std::optional<std::pair<std::uint32_t, std::uint32_t>> named_;  // the last branch key named for a search
    std::array<std::uint8_t, data::longest_index_key> last_key_{};  // the last leaf key walked, and where
    bool has_last_key_ = false;
    std::uint32_t last_page_ = 0, last_entry_ = 0;
    std::uint64_t entries_ = 0;
    std::uint64_t pages_walked_ = 0;
    std::uint64_t stray_pages_ = 0;
    std::uint32_t first_stray_page_ = 0;
    bool read_failed_ = false;
};

}  // namespace

std::size_t PageRoom::serve(platform::File& file, std::uint32_t page_count) {
    file_ = &file;
    page_count_ = page_count;
    const std::uint64_t file_chunks = (std::uint64_t{page_count} + chunk_pages - 1) / chunk_pages;
    in_use_ = static_cast<std::size_t>(std::min<std::uint64_t>(file_chunks, most_chunks));
    if (chunks_.size() < in_use_) chunks_.resize(in_use_);
    const bool fits = file_chunks <= most_chunks;
    for (Chunk& c : chunks_) {
        c.holds = none;
        // The chunks of a file read ahead are all taken here, before the threads read into them:
        // taken by the threads, each would wait on the others' page faults to change the process's
        // memory map.
        if (fits && c.bytes.empty()) c.bytes = data::Unfilled<std::uint8_t>(chunk_bytes);
    }
    return fits ? static_cast<std::size_t>(file_chunks) : 0;
}

const std::uint8_t* PageRoom::page(std::uint32_t number) {
    if (!file_ || number >= page_count_) return nullptr;
    const std::uint64_t wanted = number / chunk_pages;
    Chunk& c = chunks_[wanted % in_use_];
    if (c.holds != wanted) {
        c.holds = none;
        if (c.bytes.empty()) c.bytes = data::Unfilled<std::uint8_t>(chunk_bytes);
        const std::uint64_t first = wanted * chunk_pages;
        const std::size_t bytes = std::min<std::uint64_t>(chunk_pages, page_count_ - first) * data::index_page_size;
        const platform::IoResult r = file_->read_at(first * data::index_page_size, c.bytes.data(), bytes);
        if (!r.ok() || r.count < bytes) return nullptr;
        c.holds = wanted;
    }
    return c.bytes.data() + (number % chunk_pages) * data::index_page_size;
}

void PageRoom::release() {
    file_ = nullptr;
    page_count_ = 0;
    chunks_.clear();
    in_use_ = 0;
}

const std::uint8_t* PageRoom::held(std::uint32_t number) const {
    if (!file_ || number >= page_count_) return nullptr;
    const std::uint64_t wanted = number / chunk_pages;
    const Chunk& c = chunks_[wanted % in_use_];
    return c.holds == wanted ? c.bytes.data() + (number % chunk_pages) * data::index_page_size : nullptr;
}

void check_index_tree(const data::IndexHeader& header, const ExpectedKeys& expected, FileFindings& findings,
                      Progress& progress, PageRoom& room, const data::IndexThreads& threads) {
    if (TreeWalk(room, header, expected, findings, progress).run_in_parts(threads)) return;
    TreeWalk(room, header, expected, findings, progress).run();
}

}  // namespace check
