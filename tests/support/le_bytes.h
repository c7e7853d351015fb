// Little-endian numbers put into expected bytes by tests, and read back from bytes a test looks
// at. Written here, apart from the system's own byte helpers, so that a mistake in those cannot
// hide in a fixture. Doubles are IEEE 754 bit patterns, least significant byte first, whatever
// the byte order of the machine.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

inline void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

inline void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

inline std::uint32_t get32(const std::uint8_t* p) {
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// The eight bytes of a double.
inline std::vector<std::uint8_t> double_bytes(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    std::vector<std::uint8_t> out(8);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return out;
}

inline double get_double(const std::uint8_t* p) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= std::uint64_t{p[i]} << (8 * i);
    return std::bit_cast<double>(bits);
}

// Little-endian numbers read back from the bytes of a file a test checks.
inline std::uint32_t get16(const std::vector<std::uint8_t>& in, std::size_t at) {
    return in[at] | (static_cast<std::uint32_t>(in[at + 1]) << 8);
}

inline std::uint32_t get32(const std::vector<std::uint8_t>& in, std::size_t at) { return get32(in.data() + at); }

}  // namespace testsupport
