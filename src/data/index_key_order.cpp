// The key order of a fresh index: a radix sort on the first 8 bytes of each key as one unsigned
// number (packed with the record index into 64 bits where the prefixes differ within 32 bits, else
// beside it), then the runs of equal prefixes ordered by the rest of the key. Each pass of the
// packed sort is cut into slices of records shared out among the threads. Packed prefixes
// that come in a few ascending runs in record order (keys added mostly in their order) are merged
// instead of sorted.
#include "data/index_key_order.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <utility>

#include "core/bytes.h"

namespace data {

namespace {

constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;

// Records are shared out among the threads in slices of at least this many, so that a small table
// is not cut up for nothing.
constexpr std::size_t least_slice = 1 << 16;

// Keys in at most this many ascending runs in record order are merged rather than sorted.
constexpr std::size_t most_runs = 16;

struct Slices {
    std::size_t n, count;
    Slices(std::size_t items, const IndexThreads& threads)
        : n(items), count(std::max<std::size_t>(1, std::min<std::size_t>(threads.count(), items / least_slice))) {}
    std::size_t begin(std::size_t slice) const { return n * slice / count; }
    std::size_t end(std::size_t slice) const { return n * (slice + 1) / count; }
    // Both at once, worked out before a loop rather than divided out at every step.
    std::pair<std::size_t, std::size_t> range(std::size_t slice) const { return {begin(slice), end(slice)}; }
};

// The key order as one unsigned number for the first up to 8 bytes of a key: the bytes themselves
// (big-endian) for a character key, for a numeric key its double mapped so that unsigned order is
// numeric order (-0 taken as 0).
std::uint64_t order_prefix(const std::uint8_t* key, std::uint32_t key_length, KeyKind kind) {
    if (kind == KeyKind::Numeric) {
        std::uint64_t bits = core::get_u64le(key);
        if ((bits << 1) == 0) bits = 0;  // -0
        return bits ^ ((0 - (bits >> 63)) | top_bit);  // a negative number's bits all turned, else the sign
    }
    std::uint64_t prefix = 0;
    for (std::uint32_t i = 0; i < 8; ++i) prefix = prefix << 8 | (i < key_length ? key[i] : 0);
    return prefix;
}

// The key bytes back from a prefix that holds the whole key.
void key_from_prefix(std::uint64_t prefix, std::uint32_t key_length, KeyKind kind, std::uint8_t* key) {
    if (kind == KeyKind::Numeric) {
        core::put_u64le(key, prefix ^ ((0 - ((prefix >> 63) ^ 1)) | top_bit));
        return;
    }
    for (std::uint32_t i = 0; i < key_length; ++i) key[i] = static_cast<std::uint8_t>(prefix >> (8 * (7 - i)));
}

bool is_negative_zero(const std::uint8_t* key) { return core::get_u64le(key) == top_bit; }

// What the prefixes of a slice of records show: the bits in which they differ from the first
// record's, whether a key is -0, and where a prefix below the one before it starts an ascending
// run (up to one more than are merged).
struct PrefixSurvey {
    std::uint64_t differ = 0;
    bool negative_zero = false;
    std::vector<std::uint32_t> run_starts;
};

// The prefixes of records begin to end - 1 (keys given from record 0), into prefixes. The run
// starts are looked for only until more are found than are merged; the rest of the slice goes
// through a loop without that comparison, which random keys would make the processor mispredict
// at every other record.
PrefixSurvey form_prefixes(const std::uint8_t* keys, std::size_t begin, std::size_t end, std::uint32_t key_length,
                           KeyKind kind, std::uint64_t first, std::uint64_t* prefixes) {
    PrefixSurvey survey;
    std::uint64_t differ = 0, previous = 0;
    bool negative_zero = false;
    const std::uint8_t* key = keys + begin * key_length;
    std::size_t i = begin;
    auto form = [&] {
        const std::uint64_t prefix = order_prefix(key, key_length, kind);
        prefixes[i] = prefix;
        differ |= prefix ^ first;
        if (kind == KeyKind::Numeric) negative_zero |= is_negative_zero(key);
        return prefix;
    };
    for (; i < end && survey.run_starts.size() <= most_runs; ++i, key += key_length) {
        const std::uint64_t prefix = form();
        if (prefix < previous && i > begin) survey.run_starts.push_back(static_cast<std::uint32_t>(i));
        previous = prefix;
    }
    for (; i < end; ++i, key += key_length) form();
    survey.differ = differ;
    survey.negative_zero = negative_zero;
    return survey;
}

struct SortItem {
    std::uint64_t prefix;
    std::uint32_t index;
};

// Sorts by prefix, keeping the order of equal prefixes, leaving out the bytes all prefixes share.
// Positions are 32 bits, as in the packed sort, so that an item written changes no count.
void sort_by_prefix(std::vector<SortItem>& items) {
    std::vector<std::uint32_t> counts(8 * 256, 0);
    for (const SortItem& item : items)
        for (int digit = 0; digit < 8; ++digit) ++counts[digit * 256 + ((item.prefix >> (8 * digit)) & 0xFF)];
    std::vector<SortItem> other;
    for (int digit = 0; digit < 8; ++digit) {
        std::uint32_t* const count = &counts[digit * 256];
        if (count[(items[0].prefix >> (8 * digit)) & 0xFF] == items.size()) continue;
        if (other.empty()) other.resize(items.size());
        std::uint32_t position = 0;
        for (int b = 0; b < 256; ++b) position += std::exchange(count[b], position);
        SortItem* const out = other.data();
        const int shift = 8 * digit;
        for (const SortItem& item : items) out[count[(item.prefix >> shift) & 0xFF]++] = item;
        items.swap(other);
    }
}

// The bits in which prefixes differ, gathered byte by byte into the low bits of a number in the
// same order (a more significant byte's bits above a less significant one's), and spread back:
// for keys whose differing bits lie far apart but are few, such as digits in a character field,
// whose low four bits differ in every byte.
class GatheredBits {
public:
    explicit GatheredBits(std::uint64_t differ) {
        int shift = 0;
        for (int byte = 0; byte < 8; ++byte) {
            const unsigned mask = static_cast<unsigned>(differ >> (8 * byte)) & 0xFF;
            if (mask == 0) continue;
            Byte& b = bytes_[used_++];
            b.position = 8 * byte;
            b.shift = shift;
            b.width = std::popcount(mask);
            for (unsigned value = 0; value < 256; ++value) {
                unsigned gathered = 0, spread = 0;
                for (unsigned bit = 0, taken = 0; bit < 8; ++bit)
                    if (mask >> bit & 1) {
                        gathered |= (value >> bit & 1) << taken;
                        spread |= (value >> taken & 1) << bit;
                        ++taken;
                    }
                b.gather[value] = static_cast<std::uint8_t>(gathered);
                b.spread[value] = static_cast<std::uint8_t>(spread);
            }
            shift += b.width;
        }
    }
    std::uint64_t gather(std::uint64_t prefix) const {
        std::uint64_t out = 0;
        for (int i = 0; i < used_; ++i) out |= std::uint64_t{bytes_[i].gather[(prefix >> bytes_[i].position) & 0xFF]} << bytes_[i].shift;
        return out;
    }
    std::uint64_t spread(std::uint64_t gathered) const {
        std::uint64_t out = 0;
        for (int i = 0; i < used_; ++i) {
            const unsigned field = static_cast<unsigned>(gathered >> bytes_[i].shift) & ((1u << bytes_[i].width) - 1);
            out |= std::uint64_t{bytes_[i].spread[field]} << bytes_[i].position;
        }
        return out;
    }

private:
    struct Byte {
        int position, shift, width;
        std::uint8_t gather[256], spread[256];
    };
    Byte bytes_[8];
    int used_ = 0;
};

// When all prefixes differ only within 32 bits, each record packs those bits of its prefix above
// its index into one 64-bit number: half the memory to move. Equal keys keep their record order,
// the sort being stable and the indexes ascending. The bits are a run from the lowest that
// differs, or, where that run is wider than 32 bits, the differing bits gathered.
struct PackedPrefixes {
    std::uint64_t common;  // the bits all prefixes share, the others zero
    int low;               // the lowest bit in which prefixes differ
    int width;             // how many bits from there (or gathered), at most 32
    const GatheredBits* gathered = nullptr;

    std::uint64_t pack(std::uint64_t prefix, std::uint32_t index) const {
        return (gathered ? gathered->gather(prefix) : (prefix >> low) & mask()) << 32 | index;
    }
    std::uint64_t prefix(std::uint64_t packed) const {
        return common | (gathered ? gathered->spread(packed >> 32) : (packed >> 32) << low);
    }
    static std::uint32_t index(std::uint64_t packed) { return static_cast<std::uint32_t>(packed); }
    std::uint64_t mask() const { return width == 0 ? 0 : ~std::uint64_t{0} >> (64 - width); }
};

}  // namespace

// The packing of a key order's prefixes, and the gathered bits it may use, which it points to.
struct PrefixUnpacking {
    PackedPrefixes packing;
    std::optional<GatheredBits> gathered;
};

namespace {

// Packs the prefixes (by record index) in place and sorts them by their key bits, least
// significant digit first, in passes of up to 11 bits. Each pass spreads the items slice by slice,
// each slice's items after those of the slices before it in every bucket, so that equal keys keep
// their record order whatever the number of threads. The first pass's digits are counted as the
// items are packed; on one slice, every pass's.
void pack_and_sort(Unfilled<std::uint64_t>& items, const PackedPrefixes& packing, const IndexThreads& threads) {
    const int passes = (packing.width + 10) / 11;
    const int digit_bits = passes ? (packing.width + passes - 1) / passes : 0;
    const std::size_t buckets = std::size_t{1} << digit_bits;
    const std::uint64_t mask = buckets - 1;
    const Slices slices(items.size(), threads);
    const bool one_slice = slices.count == 1;
    // Positions are 32 bits (a table has fewer records), so that the compiler knows that writing
    // an item or a count changes no other count, nor the loop's own values.
    std::vector<std::uint32_t> next(std::max(passes, 1) * slices.count * buckets, 0);  // by pass, slice, bucket
    auto counts = [&](int pass, std::size_t slice) { return &next[(pass * slices.count + slice) * buckets]; };
    threads.for_each_part(slices.count, [&](std::size_t slice, unsigned) {
        const int counted = passes == 0 ? 0 : one_slice ? passes : 1;
        std::uint32_t* count[3] = {counts(0, slice), counted > 1 ? counts(1, slice) : nullptr,
                                   counted > 2 ? counts(2, slice) : nullptr};
        const auto [begin, end] = slices.range(slice);
        std::uint64_t* const item = items.data();
        const PackedPrefixes pack = packing;
        const std::uint64_t digit_mask = mask;
        const int bits = digit_bits;
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint64_t packed = pack.pack(item[i], static_cast<std::uint32_t>(i));
            item[i] = packed;
            for (int pass = 0; pass < counted; ++pass) ++count[pass][(packed >> (32 + pass * bits)) & digit_mask];
        }
    });
    if (passes == 0) return;
    Unfilled<std::uint64_t> other(items.size());
    for (int pass = 0; pass < passes; ++pass) {
        const int shift = 32 + pass * digit_bits;
        if (pass > 0 && !one_slice) {
            threads.for_each_part(slices.count, [&, shift](std::size_t slice, unsigned) {
                std::uint32_t* const count = counts(pass, slice);
                const std::uint64_t* const item = items.data();
                const std::uint64_t digit_mask = mask;
                const auto [begin, end] = slices.range(slice);
                for (std::size_t i = begin; i < end; ++i) ++count[(item[i] >> shift) & digit_mask];
            });
        }
        std::uint32_t position = 0;
        for (std::size_t b = 0; b < buckets; ++b)
            for (std::size_t slice = 0; slice < slices.count; ++slice)
                position += std::exchange(counts(pass, slice)[b], position);
        threads.for_each_part(slices.count, [&, shift](std::size_t slice, unsigned) {
            std::uint32_t* const to = counts(pass, slice);
            const std::uint64_t* const from = items.data();
            std::uint64_t* const out = other.data();
            const std::uint64_t digit_mask = mask;
            const auto [begin, end] = slices.range(slice);
            for (std::size_t i = begin; i < end; ++i) out[to[(from[i] >> shift) & digit_mask]++] = from[i];
        });
        items.swap(other);
    }
}

// Merges two ascending runs of distinct items into out. The output is cut into a part for each
// thread, each part merging from where the two runs' items meet at its first place.
void merge_two(const std::uint64_t* a, std::size_t na, const std::uint64_t* b, std::size_t nb, std::uint64_t* out,
               const IndexThreads& threads) {
    // How many of a's items are among the first p of the output.
    auto taken_from_a = [&](std::size_t p) {
        std::size_t low = p > nb ? p - nb : 0, high = std::min(p, na);
        while (low < high) {
            const std::size_t i = (low + high) / 2;
            if (a[i] < b[p - i - 1]) low = i + 1;
            else high = i;
        }
        return low;
    };
    const Slices parts(na + nb, threads);
    threads.for_each_part(parts.count, [&](std::size_t part, unsigned) {
        const std::size_t begin = parts.begin(part), end = parts.end(part);
        const std::size_t from_a = taken_from_a(begin), to_a = taken_from_a(end);
        std::merge(a + from_a, a + to_a, b + (begin - from_a), b + (end - to_a), out + begin);
    });
}

// Packs the prefixes (by record index) in place and puts them in order by merging the ascending
// runs that they form in record order, two at a time: for keys added mostly in their order, a
// few passes that read and write in sequence instead of a sort. Packed items are distinct (the
// index is part of each), so a merge keeps equal keys in record order.
void pack_and_merge(Unfilled<std::uint64_t>& items, const PackedPrefixes& packing, std::vector<std::uint32_t> run_starts,
                    const IndexThreads& threads) {
    const Slices slices(items.size(), threads);
    threads.for_each_part(slices.count, [&](std::size_t slice, unsigned) {
        const auto [begin, end] = slices.range(slice);
        for (std::size_t i = begin; i < end; ++i) items[i] = packing.pack(items[i], static_cast<std::uint32_t>(i));
    });
    if (run_starts.size() < 2) return;
    Unfilled<std::uint64_t> other(items.size());
    run_starts.push_back(static_cast<std::uint32_t>(items.size()));
    while (run_starts.size() > 2) {
        std::vector<std::uint32_t> merged;
        for (std::size_t r = 0; r + 1 < run_starts.size(); r += 2) {
            const std::uint32_t begin = run_starts[r], middle = run_starts[r + 1];
            const std::uint32_t end = r + 2 < run_starts.size() ? run_starts[r + 2] : middle;
            merged.push_back(begin);
            if (end == middle) std::copy(items.data() + begin, items.data() + middle, other.data() + begin);
            else merge_two(items.data() + begin, middle - begin, items.data() + middle, end - middle, other.data() + begin, threads);
        }
        merged.push_back(run_starts.back());
        run_starts.swap(merged);
        items.swap(other);
    }
}

// The order of packed prefixes that hold their keys whole, once sorted: the sorted items are the
// order itself, and only each record's rank is written out. With unique, the first of equal keys
// (the one with the lowest record number) alone stays.
KeyOrder packed_order(Unfilled<std::uint64_t> sorted, std::shared_ptr<const PrefixUnpacking> unpacking, bool unique,
                      std::uint32_t key_length, KeyKind kind, const IndexThreads& threads) {
    KeyOrder order;
    const auto count = static_cast<std::uint32_t>(sorted.size());
    constexpr std::uint32_t ahead = 16;  // the ranks are written all over: fetched this far ahead
    if (unique) {
        order.rank_of.assign(count, KeyOrder::left_out);
        std::uint32_t rank = 0;
        for (std::uint32_t j = 0; j < count; ++j)
            if (j == 0 || sorted[j] >> 32 != sorted[j - 1] >> 32) {
                order.rank_of[PackedPrefixes::index(sorted[j])] = rank;
                sorted[rank++] = sorted[j];
            }
        sorted.resize(rank);
    } else {
        order.rank_of.resize(count);
        std::uint32_t* const rank_of = order.rank_of.data();
        const std::uint64_t* const items = sorted.data();
        const Slices slices(count, threads);
        threads.for_each_part(slices.count, [&](std::size_t slice, unsigned) {
            const auto [begin, end] = slices.range(slice);
            for (auto j = static_cast<std::uint32_t>(begin); j < end; ++j) {
                if (j + ahead < count) __builtin_prefetch(&rank_of[PackedPrefixes::index(items[j + ahead])], 1);
                rank_of[PackedPrefixes::index(items[j])] = j;
            }
        });
    }
    order.packed = std::move(sorted);
    order.unpacking = std::move(unpacking);
    order.key_length = key_length;
    order.kind = kind;
    return order;
}

// The order from the records sorted into key order: at(j) gives the prefix and index of the j-th,
// same_key(j) whether its key equals that of the (j - 1)-th.
// Keys taken from the prefixes go into spare, the memory of the keys in record order. Without
// unique every record keeps its place as its rank, so slices of the order are ranked apart.
template <typename At, typename SameKey>
KeyOrder ranked(std::uint32_t count, At at, SameKey same_key, bool unique, std::uint32_t key_length, KeyKind kind,
                const KeyBytes* keys_in_record_order, KeyBytes spare,
                const IndexThreads& threads) {
    KeyOrder order;
    order.key_length = key_length;
    order.kind = kind;
    order.record_at.resize(count);
    // Without unique every record gets its rank; with it, those left out keep the mark.
    if (unique) order.rank_of.assign(count, KeyOrder::left_out);
    else order.rank_of.resize(count);
    if (!keys_in_record_order) order.keys = std::move(spare);
    constexpr std::uint32_t ahead = 16;  // the ranks are written all over: fetched this far ahead
    // Plain pointers, which the bytes of the keys written cannot be taken to change.
    std::uint32_t* const rank_of = order.rank_of.data();
    std::uint32_t* const record_at = order.record_at.data();
    std::uint8_t* const keys = keys_in_record_order ? nullptr : order.keys.data();
    auto place = [=](std::uint32_t j, std::uint32_t rank) {
        if (j + ahead < count) __builtin_prefetch(&rank_of[at(j + ahead).second], 1);
        const auto [prefix, index] = at(j);
        rank_of[index] = rank;
        record_at[rank] = index;
        if (keys) key_from_prefix(prefix, key_length, kind, keys + std::size_t{rank} * key_length);
    };
    const Slices slices(count, threads);
    std::uint32_t rank = 0;
    if (unique) {
        for (std::uint32_t j = 0; j < count; ++j)
            if (j == 0 || !same_key(j)) place(j, rank++);  // the first of equal keys has the lowest record number; it alone stays
    } else {
        threads.for_each_part(slices.count, [&](std::size_t slice, unsigned) {
            const auto [begin, end] = slices.range(slice);
            for (auto j = static_cast<std::uint32_t>(begin); j < end; ++j) place(j, j);
        });
        rank = count;
    }
    order.record_at.resize(rank);
    order.keys.resize(std::size_t{rank} * key_length);
    if (keys_in_record_order) {
        const Slices copies(rank, threads);
        threads.for_each_part(copies.count, [&](std::size_t slice, unsigned) {
            const auto [begin, end] = copies.range(slice);
            for (std::size_t r = begin; r < end; ++r)
                std::memcpy(order.keys.data() + r * key_length,
                            keys_in_record_order->data() + std::size_t{order.record_at[r]} * key_length, key_length);
        });
    }
    return order;
}

}  // namespace

KeyOrder order_keys(KeyBytes keys, std::uint32_t count, std::uint32_t key_length, KeyKind kind,
                    bool unique, const IndexThreads& threads) {
    if (count == 0) return {};
    Unfilled<std::uint64_t> prefixes(count);
    // A prefix holds the whole key of a character key of up to 8 bytes and of a numeric key,
    // except -0, which it takes as 0.
    const std::uint64_t first = order_prefix(keys.data(), key_length, kind);
    const Slices slices(count, threads);
    std::vector<PrefixSurvey> surveys(slices.count);
    threads.for_each_part(slices.count, [&](std::size_t slice, unsigned) {
        const auto [begin, end] = slices.range(slice);
        surveys[slice] = form_prefixes(keys.data(), begin, end, key_length, kind, first, prefixes.data());
    });
    std::uint64_t differ = 0;
    bool any_negative_zero = false;
    std::vector<std::uint32_t> run_starts{0};
    for (std::size_t slice = 0; slice < slices.count; ++slice) {
        const PrefixSurvey& survey = surveys[slice];
        differ |= survey.differ;
        any_negative_zero = any_negative_zero || survey.negative_zero;
        const std::size_t begin = slices.begin(slice);
        if (slice > 0 && prefixes[begin] < prefixes[begin - 1]) run_starts.push_back(static_cast<std::uint32_t>(begin));
        run_starts.insert(run_starts.end(), survey.run_starts.begin(), survey.run_starts.end());
    }
    const bool prefix_is_key = (kind == KeyKind::Numeric || key_length <= 8) && !any_negative_zero;
    const KeyBytes* keys_in_record_order = prefix_is_key ? nullptr : &keys;
    KeyBytes spare;
    if (prefix_is_key) spare = std::move(keys);
    const bool has_tail = kind == KeyKind::Character && key_length > 8;

    const int low = differ ? std::countr_zero(differ) : 0;
    const int width = differ ? 64 - std::countl_zero(differ) - low : 0;
    const bool gather = width > 32 && std::popcount(differ) <= 32;
    if (!has_tail && (width <= 32 || gather)) {
        auto unpacking = std::make_shared<PrefixUnpacking>();
        if (gather) unpacking->gathered.emplace(differ);
        unpacking->packing =
            gather ? PackedPrefixes{prefixes[0] & ~differ, 0, std::popcount(differ), &*unpacking->gathered}
                   : PackedPrefixes{prefixes[0] & ~(differ ? ~std::uint64_t{0} >> (64 - width) << low : 0), low, width};
        const PackedPrefixes& packing = unpacking->packing;
        // The keys' own memory goes before the sort takes its own: the prefixes hold them.
        if (prefix_is_key) spare = {};
        if (run_starts.size() <= most_runs) pack_and_merge(prefixes, packing, run_starts, threads);
        else pack_and_sort(prefixes, packing, threads);
        if (prefix_is_key) return packed_order(std::move(prefixes), std::move(unpacking), unique, key_length, kind, threads);
        const std::uint64_t* sorted = prefixes.data();
        return ranked(
            count, [=](std::uint32_t j) { return std::pair{packing.prefix(sorted[j]), PackedPrefixes::index(sorted[j])}; },
            [=](std::uint32_t j) { return sorted[j] >> 32 == sorted[j - 1] >> 32; }, unique, key_length, kind,
            keys_in_record_order, std::move(spare), threads);
    }

    std::vector<SortItem> items(count);
    for (std::uint32_t i = 0; i < count; ++i) items[i] = {prefixes[i], i};
    prefixes = {};
    sort_by_prefix(items);
    // Keys longer than the prefix: runs of equal prefixes are put in the order of the rest of the
    // key, equal keys staying in record order.
    auto tail = [&](const SortItem& item) { return keys.data() + std::size_t{item.index} * key_length + 8; };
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
    return ranked(
        count, [&](std::uint32_t j) { return std::pair{items[j].prefix, items[j].index}; },
        [&](std::uint32_t j) {
            const SortItem& a = items[j - 1];
            const SortItem& b = items[j];
            return a.prefix == b.prefix && (!has_tail || std::memcmp(tail(a), tail(b), key_length - 8) == 0);
        },
        unique, key_length, kind, keys_in_record_order, std::move(spare), threads);
}

std::uint32_t KeyOrder::ranks() const {
    return static_cast<std::uint32_t>(unpacking ? packed.size() : record_at.size());
}

void KeyOrder::unpack(std::uint32_t first, std::uint32_t n, std::uint32_t* record_index, std::uint8_t* out) const {
    if (!unpacking) {
        std::memcpy(record_index, record_at.data() + first, std::size_t{n} * sizeof *record_index);
        std::memcpy(out, keys.data() + std::size_t{first} * key_length, std::size_t{n} * key_length);
        return;
    }
    // Locals, which the bytes of the keys written cannot be taken to change.
    const PackedPrefixes packing = unpacking->packing;
    const std::uint64_t* const items = packed.data() + first;
    const std::uint32_t length = key_length;
    const KeyKind key_kind = kind;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t item = items[i];
        record_index[i] = PackedPrefixes::index(item);
        key_from_prefix(packing.prefix(item), length, key_kind, out + std::size_t{i} * length);
    }
}

void KeyOrder::keys_of(const std::uint32_t* ranks, std::uint32_t n, std::uint8_t* out) const {
    for (std::uint32_t i = 0; i < n; ++i, out += key_length) {
        if (unpacking) key_from_prefix(unpacking->packing.prefix(packed[ranks[i]]), key_length, kind, out);
        else std::memcpy(out, keys.data() + std::size_t{ranks[i]} * key_length, key_length);
    }
}

void KeyOrder::fetch(std::uint32_t first, std::uint32_t n) const {
    const auto lines = [](const void* from, std::size_t bytes) {
        for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(static_cast<const std::uint8_t*>(from) + at);
    };
    if (unpacking) {
        lines(packed.data() + first, std::size_t{n} * sizeof(std::uint64_t));
        return;
    }
    lines(record_at.data() + first, std::size_t{n} * sizeof(std::uint32_t));
    lines(keys.data() + std::size_t{first} * key_length, std::size_t{n} * key_length);
}

}  // namespace data
