// Little-endian numbers put into expected bytes by tests. Written here, apart from the system's
// own byte helpers, so that a mistake in those cannot hide in a fixture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

inline void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

inline void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

// Little-endian numbers read back from the bytes of a file a test checks.
inline std::uint32_t get16(const std::vector<std::uint8_t>& in, std::size_t at) {
    return in[at] | (static_cast<std::uint32_t>(in[at + 1]) << 8);
}

inline std::uint32_t get32(const std::vector<std::uint8_t>& in, std::size_t at) {
    return get16(in, at) | (get16(in, at + 2) << 16);
}

}  // namespace testsupport
