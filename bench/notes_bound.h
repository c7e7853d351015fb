// The lower bound of the notes phase of a run on one thread, for the benchmarks to compare with:
// read the notes table once forming both keys, sort each with a stable radix sort (equal keys in
// record order), write a file as long as the two index files. Run in a fresh process of its own,
// as the program's runs are.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/bytes.h"

namespace bench {

// A numeric field's text as the order-keeping bits of its double (the key the index stores).
inline std::uint64_t numeric_key(const std::uint8_t* text, int width) {
    double value = 0;
    bool negative = false;
    for (int i = 0; i < width; ++i) {
        if (text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i] - '0');
        else if (text[i] == '-') negative = true;
    }
    if (negative) value = -value;
    if (value == 0) value = 0;
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

// A character field of up to 8 bytes as a number in the same order: its bytes, first highest.
inline std::uint64_t character_key(const std::uint8_t* text, int width) {
    std::uint64_t key = 0;
    for (int i = 0; i < 8; ++i) key = key << 8 | (i < width ? text[i] : ' ');
    return key;
}

// A least-significant-digit radix sort of the keys of records 0 to n - 1, stable, in digits of up
// to 11 bits over the bits in which the keys differ. As good a sort as can be had for these keys:
// where those bits are at most 32 they go with the record number into one 64-bit item; else the
// item is the key's bits and the record number side by side.
struct WideItem {
    std::uint64_t key;
    std::uint32_t record;
};

template <typename Item, typename Digit>
inline void radix_passes(std::vector<Item>& items, int width, Digit digit) {
    const int passes = (width + 10) / 11;
    if (passes == 0) return;
    const int digit_bits = (width + passes - 1) / passes;
    const std::size_t buckets = std::size_t{1} << digit_bits;
    std::vector<Item> other(items.size());
    std::vector<std::size_t> counts(passes * buckets, 0);
    for (const Item& item : items)
        for (int pass = 0; pass < passes; ++pass) ++counts[pass * buckets + digit(item, pass * digit_bits, buckets - 1)];
    for (int pass = 0; pass < passes; ++pass) {
        std::size_t* count = &counts[pass * buckets];
        std::size_t position = 0;
        for (std::size_t b = 0; b < buckets; ++b) {
            const std::size_t c = count[b];
            count[b] = position;
            position += c;
        }
        for (const Item& item : items) other[count[digit(item, pass * digit_bits, buckets - 1)]++] = item;
        items.swap(other);
    }
}

// The sorted order, each record number with the low bits of its key (what the pages stand for).
inline std::vector<std::uint64_t> radix_sort(const std::vector<std::uint64_t>& keys) {
    std::uint64_t differ = 0;
    for (const std::uint64_t key : keys) differ |= key ^ keys[0];
    const int low = differ ? std::countr_zero(differ) : 0;
    const int width = differ ? 64 - std::countl_zero(differ) - low : 0;
    // The bits above the highest that differs are alike in every key, so the bits from low up to
    // it keep the keys' order.
    const std::uint64_t mask = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    std::vector<std::uint64_t> sorted(keys.size());
    if (width <= 32) {
        for (std::size_t i = 0; i < keys.size(); ++i) sorted[i] = ((keys[i] >> low) & mask) << 32 | i;
        radix_passes(sorted, width, [](std::uint64_t item, int shift, std::uint64_t m) {
            return (item >> (32 + shift)) & m;
        });
        return sorted;
    }
    std::vector<WideItem> items(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) items[i] = {(keys[i] >> low) & mask, static_cast<std::uint32_t>(i)};
    radix_passes(items, width, [](const WideItem& item, int shift, std::uint64_t m) { return (item.key >> shift) & m; });
    for (std::size_t i = 0; i < keys.size(); ++i) sorted[i] = items[i].key << 32 | items[i].record;
    return sorted;
}

// Reads the notes table once forming both keys (the first, NOTE_INVO at offset 1, numeric or
// character as the table has it; the second, NOTE_CUNO N 5 at offset 7), sorts each, writes
// `bytes` bytes over the file the last round wrote (a run replaces index files that are there);
// prints the seconds, exit 1 when it fails.
inline int notes_bound(const std::string& shop, std::uintmax_t bytes) {
    const auto start = Stopwatch::now();
    const int in = open((shop + "/salenote.dbf").c_str(), O_RDONLY);
    std::uint8_t header[64];
    if (in < 0 || pread(in, header, sizeof header, 0) != sizeof header) return 1;
    const std::uint32_t count = core::get_u32le(header + 4);
    const std::uint16_t header_length = core::get_u16le(header + 8), record_length = core::get_u16le(header + 10);
    const bool character_first = header[32 + 11] == 'C';
    const int first_width = header[32 + 16];
    std::vector<std::uint64_t> invoices(count), customers(count);
    std::vector<std::uint8_t> block(std::size_t{record_length} * ((1 << 20) / record_length));
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = std::min<std::uint32_t>(count - done, block.size() / record_length);
        const std::size_t want = std::size_t{n} * record_length;
        if (pread(in, block.data(), want, header_length + std::uint64_t{done} * record_length) !=
            static_cast<ssize_t>(want))
            return 1;
        for (std::uint32_t i = 0; i < n; ++i, ++done) {
            const std::uint8_t* record = block.data() + std::size_t{i} * record_length;
            invoices[done] = character_first ? character_key(record + 1, first_width) : numeric_key(record + 1, 6);
            customers[done] = numeric_key(record + 1 + first_width, 5);
        }
    }
    close(in);
    const std::vector<std::uint64_t> by_invoice = radix_sort(invoices);
    const std::vector<std::uint64_t> by_customer = radix_sort(customers);

    const int out = open((shop + "/BOUND.OUT").c_str(), O_WRONLY | O_CREAT, 0644);
    if (out < 0) return 1;
    std::vector<std::uint8_t> page(1 << 20);
    std::uintmax_t written = 0;
    std::size_t from = 0;
    while (written < bytes) {
        // The sorted records stand in for the pages' contents, taken round again from the first
        // (the files are larger than the records) without a division, which would cost the bound
        // more than the page it fills.
        for (std::size_t j = 0; j + 4 <= page.size(); j += 4) {
            core::put_u32le(&page[j], static_cast<std::uint32_t>(by_invoice[from] + by_customer[from]));
            if (++from == count) from = 0;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(page.size(), bytes - written));
        if (pwrite(out, page.data(), n, static_cast<off_t>(written)) != static_cast<ssize_t>(n)) return 1;
        written += n;
    }
    close(out);
    // The file stays until the next round writes over it, as a run writes over its index files.
    std::printf("%.6f\n", bench::seconds_since(start));
    return 0;
}

}  // namespace bench
