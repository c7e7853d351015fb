// Byte builder for fixture memory-variable files (layout in memfile_builder.h).
#include "support/memfile_builder.h"

#include <algorithm>
#include <stdexcept>

#include "support/le_bytes.h"

namespace testsupport {

// Builds the bytes of a memory-variable file one record at a time. The typed methods turn a value
// into its kind byte, its bytes 16 and 17 and its value bytes, and pass them through record() to
// memory_record(), which lays out the head. Records pile up in out_ in call order, and bytes()
// hands out a copy with the end mark added.
std::vector<std::uint8_t> memory_record(const std::string& name, std::uint8_t kind, std::uint8_t b16,
                                        std::uint8_t b17, const std::vector<std::uint8_t>& value) {
    if (name.size() > 10) throw std::invalid_argument("fixture variable name too long: " + name);
    // The 32-byte record head, then the value.
    std::vector<std::uint8_t> out(32 + value.size(), 0);
    // The buffer starts as zeros, so a shorter name is already padded, and the limit of 10 keeps
    // byte 10 zero and the kind byte at 11 clear of the name.
    std::copy(name.begin(), name.end(), out.begin());
    out[11] = kind;
    out[16] = b16;
    out[17] = b17;
    std::copy(value.begin(), value.end(), out.begin() + 32);
    return out;
}

MemFileBuilder& MemFileBuilder::record(const std::string& name, std::uint8_t kind, std::uint8_t b16,
                                       std::uint8_t b17, const std::vector<std::uint8_t>& value) {
    const std::vector<std::uint8_t> bytes = memory_record(name, kind, b16, b17, value);
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
}

MemFileBuilder& MemFileBuilder::character(const std::string& name, const std::string& text) {
    // The stored length counts the closing zero: "SALES" gives 6, so bytes 16 and 17 are 6 and 0.
    // A text of 300 characters gives 301, or 0x012D, stored as 0x2D and 0x01.
    const std::size_t length = text.size() + 1;
    std::vector<std::uint8_t> value(text.begin(), text.end());
    value.push_back(0);
    return record(name, 0xC3, static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8), value);
}

MemFileBuilder& MemFileBuilder::number(const std::string& name, double value, int width, int decimals) {
    return record(name, 0xCE, static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(decimals), double_bytes(value));
}

MemFileBuilder& MemFileBuilder::date(const std::string& name, long julian_day) {
    return record(name, 0xC4, 1, 0, double_bytes(static_cast<double>(julian_day)));
}

MemFileBuilder& MemFileBuilder::logical(const std::string& name, bool value) {
    return record(name, 0xCC, 1, 0, {static_cast<std::uint8_t>(value ? 1 : 0)});
}

std::vector<std::uint8_t> MemFileBuilder::bytes() const {
    std::vector<std::uint8_t> out = out_;
    // The end mark goes on the copy only, so bytes() can be called repeatedly, and more records
    // added between calls, without a stray 0x1A in the middle.
    out.push_back(0x1A);
    return out;
}

}  // namespace testsupport
