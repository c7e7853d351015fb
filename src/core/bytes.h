// Little-endian byte helpers for every file layout of the system.
#pragma once

#include <cstdint>
#include <cstring>

namespace core {

// Stores and reads integers and doubles lowest byte first, one byte at a time, so the layout
// depends on neither the machine's byte order nor the pointer's alignment. Doubles travel as their
// 64-bit pattern through the integer helpers. The caller provides room for 2, 4 or 8 bytes;
// nothing is checked here.
inline void put_u16le(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_u32le(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put_u64le(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put_f64le(uint8_t* p, double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    put_u64le(p, v);
}
inline uint16_t get_u16le(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get_u32le(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a high top byte would run into the
    // sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t get_u64le(const uint8_t* p) {
    return static_cast<uint64_t>(get_u32le(p)) | (static_cast<uint64_t>(get_u32le(p + 4)) << 32);
}
inline double get_f64le(const uint8_t* p) {
    const uint64_t v = get_u64le(p);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

}  // namespace core
