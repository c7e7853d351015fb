// Memory-variable files: the byte layout, the save with a name pattern, and the restores.
//
// A file is a sequence of records, one per variable, then one end byte 0x1A. A record is a
// 32-byte header followed by the value:
//
//   header  0..10  name in capitals, ended by a zero byte (bytes after it mean nothing)
//           11     kind: 0xC3 character, 0xCE number, 0xC4 date, 0xCC logical; read with the
//                  high bit removed, so the plain letters "C", "N", "D", "L" are accepted too
//           12..15 zero
//           16     number: display width; character: low byte of the value length;
//                  date and logical: 1
//           17     number: decimals; character: high byte of the value length; date, logical: 0
//           18..31 zero
//   value   character: the bytes, then one zero byte; the length in 16/17 counts the zero byte
//           number:    8 bytes, the IEEE double, little-endian
//           date:      8 bytes, the Julian day number as an IEEE double (blank date 0)
//           logical:   1 byte, 1 true, 0 false
//
// Reading: a header cut short ends the file; a value cut short reads its missing bytes as zero
// and ends the file after that variable; an unknown kind defines the variable with no value and
// reads no value bytes; a date of 1e99 or more is the blank date.
#include "data/memory_file.h"

#include <algorithm>

#include "core/bytes.h"
#include "core/memory.h"

namespace data {

namespace {

constexpr std::size_t header_size = 32;
constexpr std::size_t name_field_size = 11;
constexpr std::size_t name_significant = 10;
constexpr std::uint8_t end_byte = 0x1A;
constexpr std::size_t longest_character_value = 0xFFFF - 1;  // the length counts the zero byte

// The width saved for a number whose width is not fixed.
int width_when_not_fixed(const core::Value& v) {
    const int base = (v.number < -999999999.0 || v.number > 1410065407.0) ? 20 : 10;
    return v.decimals > 0 ? base + v.decimals + 1 : base;
}

std::uint8_t byte_of(int n) { return static_cast<std::uint8_t>(std::clamp(n, 0, 255)); }

// Appends one record; false (nothing appended) for values that are never written.
bool append_record(std::vector<std::uint8_t>& out, const std::string& name, const core::Value& v) {
    std::uint8_t header[header_size] = {};
    const std::string stored = core::variable_name(name);
    std::copy(stored.begin(), stored.end(), header);
    switch (v.kind) {
        case core::Kind::Character: {
            // A value longer than the 16-bit length can hold is cut, so the file stays readable.
            const std::size_t length = std::min(v.text.size(), longest_character_value);
            header[11] = 0xC3;
            core::put_u16le(header + 16, static_cast<std::uint16_t>(length + 1));
            out.insert(out.end(), header, header + header_size);
            out.insert(out.end(), v.text.begin(), v.text.begin() + static_cast<std::ptrdiff_t>(length));
            out.push_back(0);
            return true;
        }
        case core::Kind::Number: {
            header[11] = 0xCE;
            header[16] = byte_of(v.width == 0 ? width_when_not_fixed(v) : v.width);
            header[17] = byte_of(v.decimals);
            std::uint8_t value[8];
            core::put_f64le(value, v.number);
            out.insert(out.end(), header, header + header_size);
            out.insert(out.end(), value, value + 8);
            return true;
        }
        case core::Kind::Date: {
            header[11] = 0xC4;
            header[16] = 1;
            std::uint8_t value[8];
            core::put_f64le(value, static_cast<double>(v.julian()));
            out.insert(out.end(), header, header + header_size);
            out.insert(out.end(), value, value + 8);
            return true;
        }
        case core::Kind::Logical:
            header[11] = 0xCC;
            header[16] = 1;
            out.insert(out.end(), header, header + header_size);
            out.push_back(v.logical ? 1 : 0);
            return true;
        case core::Kind::None:
        case core::Kind::Array:
            return false;
    }
    return false;
}

}  // namespace

bool matches_pattern(std::string_view name, std::string_view pattern) {
    std::size_t i = 0;
    while (i < name.size() && i < pattern.size() && (pattern[i] == '?' || pattern[i] == name[i])) ++i;
    std::size_t p = i;
    while (p < pattern.size() && pattern[p] == '?') ++p;
    if (p < pattern.size() && pattern[p] == '*') return true;
    return p == pattern.size() && i == name.size();
}

std::vector<std::uint8_t> encode_memory_file(
    const std::vector<std::pair<std::string, core::Value>>& variables) {
    std::vector<std::uint8_t> out;
    for (const auto& [name, value] : variables) append_record(out, name, value);
    out.push_back(end_byte);
    return out;
}

}  // namespace data
