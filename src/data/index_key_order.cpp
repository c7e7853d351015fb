// The key order of a fresh index: a least-significant-digit radix sort on the first 8 bytes of
// each key as one unsigned number, then the runs of equal prefixes ordered by the rest of the key.
#include "data/index_key_order.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/bytes.h"

namespace data {

namespace {

constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;

// The key order as one unsigned number for the first up to 8 bytes of a key: the bytes themselves
// (big-endian) for a character key, for a numeric key its double mapped so that unsigned order is
// numeric order (-0 taken as 0).
std::uint64_t order_prefix(const std::uint8_t* key, std::uint32_t key_length, KeyKind kind) {
    if (kind == KeyKind::Numeric) {
        double d = core::get_f64le(key);
        if (d == 0) d = 0;
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return (bits >> 63) ? ~bits : bits | top_bit;
    }
    std::uint64_t prefix = 0;
    for (std::uint32_t i = 0; i < 8; ++i) prefix = prefix << 8 | (i < key_length ? key[i] : 0);
    return prefix;
}

// The key bytes back from a prefix that holds the whole key.
void key_from_prefix(std::uint64_t prefix, std::uint32_t key_length, KeyKind kind, std::uint8_t* key) {
    if (kind == KeyKind::Numeric) {
        const std::uint64_t bits = (prefix & top_bit) ? prefix & ~top_bit : ~prefix;
        for (int i = 0; i < 8; ++i) key[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        return;
    }
    for (std::uint32_t i = 0; i < key_length; ++i) key[i] = static_cast<std::uint8_t>(prefix >> (8 * (7 - i)));
}

bool is_negative_zero(const std::uint8_t* key) { return core::get_u64le(key) == top_bit; }

struct SortItem {
    std::uint64_t prefix;
    std::uint32_t index;
};

// Sorts by prefix, keeping the order of equal prefixes, leaving out the bytes all prefixes share.
void sort_by_prefix(std::vector<SortItem>& items) {
    std::vector<std::size_t> counts(8 * 256, 0);
    for (const SortItem& item : items)
        for (int digit = 0; digit < 8; ++digit) ++counts[digit * 256 + ((item.prefix >> (8 * digit)) & 0xFF)];
    std::vector<SortItem> other;
    for (int digit = 0; digit < 8; ++digit) {
        std::size_t* count = &counts[digit * 256];
        if (count[(items[0].prefix >> (8 * digit)) & 0xFF] == items.size()) continue;
        if (other.empty()) other.resize(items.size());
        std::size_t position = 0;
        for (int b = 0; b < 256; ++b) position += std::exchange(count[b], position);
        for (const SortItem& item : items) other[count[(item.prefix >> (8 * digit)) & 0xFF]++] = item;
        items.swap(other);
    }
}

}  // namespace

KeyOrder order_keys(std::vector<std::uint8_t> keys, std::uint32_t count, std::uint32_t key_length, KeyKind kind,
                    bool unique) {
    std::vector<SortItem> items(count);
    // A prefix holds the whole key of a character key of up to 8 bytes and of a numeric key,
    // except -0, which it takes as 0.
    bool prefix_is_key = kind == KeyKind::Numeric || key_length <= 8;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* key = keys.data() + std::size_t{i} * key_length;
        items[i] = {order_prefix(key, key_length, kind), i};
        if (kind == KeyKind::Numeric && is_negative_zero(key)) prefix_is_key = false;
    }
    if (prefix_is_key) keys = {};
    sort_by_prefix(items);
    // Keys longer than the prefix: runs of equal prefixes are put in the order of the rest of the
    // key, equal keys staying in record order.
    const bool has_tail = kind == KeyKind::Character && key_length > 8;
    auto tail = [&](const SortItem& item) { return keys.data() + std::size_t{item.index} * key_length + 8; };
    auto same_key = [&](const SortItem& a, const SortItem& b) {
        return a.prefix == b.prefix && (!has_tail || std::memcmp(tail(a), tail(b), key_length - 8) == 0);
    };
    if (has_tail) {
        for (std::size_t run = 0, end; run < items.size(); run = end) {
            end = run + 1;
            while (end < items.size() && items[end].prefix == items[run].prefix) ++end;
            if (end - run > 1)
                std::stable_sort(items.begin() + run, items.begin() + end, [&](const SortItem& a, const SortItem& b) {
                    return std::memcmp(tail(a), tail(b), key_length - 8) < 0;
                });
        }
    }

    KeyOrder order;
    order.record_at.reserve(count);
    order.rank_of.assign(count, KeyOrder::left_out);
    std::vector<std::uint8_t> ranked;
    if (prefix_is_key) ranked.resize(std::size_t{count} * key_length);
    for (std::uint32_t j = 0; j < count; ++j) {
        if (unique && j > 0 && same_key(items[j], items[j - 1]))
            continue;  // the first of equal keys has the lowest record number; it alone stays
        const std::uint32_t rank = static_cast<std::uint32_t>(order.record_at.size());
        order.rank_of[items[j].index] = rank;
        order.record_at.push_back(items[j].index);
        if (prefix_is_key) key_from_prefix(items[j].prefix, key_length, kind, ranked.data() + std::size_t{rank} * key_length);
    }
    items = {};
    if (prefix_is_key) {
        ranked.resize(order.record_at.size() * std::size_t{key_length});
        order.keys = std::move(ranked);
        return order;
    }
    order.keys.resize(order.record_at.size() * std::size_t{key_length});
    for (std::size_t r = 0; r < order.record_at.size(); ++r)
        std::memcpy(order.keys.data() + r * key_length, keys.data() + std::size_t{order.record_at[r]} * key_length,
                    key_length);
    return order;
}

}  // namespace data
