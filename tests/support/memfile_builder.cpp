// Byte builder for fixture memory-variable files (layout in memfile_builder.h).
#include "support/memfile_builder.h"

#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

std::vector<std::uint8_t> double_bytes(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    std::vector<std::uint8_t> out(8);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return out;
}

}  // namespace

MemFileBuilder& MemFileBuilder::record(const std::string& name, std::uint8_t kind, std::uint8_t b16,
                                       std::uint8_t b17, const std::vector<std::uint8_t>& value) {
    if (name.size() > 10) throw std::invalid_argument("fixture variable name too long: " + name);
    std::vector<std::uint8_t> header(32, 0);
    std::memcpy(header.data(), name.data(), name.size());
    header[11] = kind;
    header[16] = b16;
    header[17] = b17;
    out_.insert(out_.end(), header.begin(), header.end());
    out_.insert(out_.end(), value.begin(), value.end());
    return *this;
}

MemFileBuilder& MemFileBuilder::character(const std::string& name, const std::string& text) {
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
    out.push_back(0x1A);
    return out;
}

}  // namespace testsupport
