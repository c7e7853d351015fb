// Expected bytes of single-leaf index files (layout in index_bytes.h).
#include "support/index_bytes.h"

#include <cstring>
#include <stdexcept>

#include "support/le_bytes.h"

namespace testsupport {

std::vector<std::uint8_t> single_leaf_index(const std::string& expression, int key_length, bool numeric,
                                            const std::vector<LeafEntry>& entries) {
    const int entry_size = (key_length + 8 + 3) / 4 * 4;
    const int keys_per_page = 508 / entry_size;
    if (static_cast<int>(entries.size()) > keys_per_page) throw std::invalid_argument("entries do not fit one leaf");
    std::vector<std::uint8_t> out(1024, 0);
    put32(out, 0, 1);
    put32(out, 4, 2);
    put16(out, 12, static_cast<std::uint32_t>(key_length));
    put16(out, 14, static_cast<std::uint32_t>(keys_per_page));
    put16(out, 16, numeric ? 1 : 0);
    put32(out, 18, static_cast<std::uint32_t>(entry_size));
    std::memcpy(&out[24], expression.data(), expression.size());

    constexpr std::size_t leaf = 512;
    put32(out, leaf, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (static_cast<int>(entries[i].key.size()) != key_length) throw std::invalid_argument("key of wrong length");
        const std::size_t e = leaf + 4 + i * entry_size;
        put32(out, e + 4, entries[i].record);
        std::memcpy(&out[e + 8], entries[i].key.data(), entries[i].key.size());
    }
    return out;
}

std::string numeric_key(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(bits >> (8 * i));
    return out;
}

}  // namespace testsupport
