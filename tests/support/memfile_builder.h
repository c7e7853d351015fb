// Byte builder for fixture memory-variable files (settings and counters files). It writes every
// byte itself, independent of the data layer, so expected bytes never come from the code under
// test.
//
// Each variable is a 32-byte record header then its value; the file ends with 0x1A:
//   0..10  name, zero padded (a name of 10 characters ends with the zero byte in byte 10)
//   11     kind: 0xC3 character, 0xCE number, 0xC4 date, 0xCC logical
//   12..15 zero
//   16     number: width; character: low byte of length + 1; date, logical: 1
//   17     number: decimals; character: high byte of length + 1; date, logical: 0
//   18..31 zero
//   value: character: the bytes and one zero byte; number and date: an IEEE double, little-endian
//   (a date as its Julian day number); logical: one byte 1 or 0.
//
//   MemFileBuilder().character("FILE1", "SALES").number("ZSLASTINV", 41, 10, 0).bytes();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// One record as the layout above has it: the name zero-padded over bytes 0..10 (an empty one
// too), the kind byte, bytes 16 and 17 as given, zeros elsewhere, then the value bytes as given.
std::vector<std::uint8_t> memory_record(const std::string& name, std::uint8_t kind, std::uint8_t b16,
                                        std::uint8_t b17, const std::vector<std::uint8_t>& value);

class MemFileBuilder {
public:
    MemFileBuilder& character(const std::string& name, const std::string& text);
    MemFileBuilder& number(const std::string& name, double value, int width, int decimals);
    MemFileBuilder& date(const std::string& name, long julian_day);
    MemFileBuilder& logical(const std::string& name, bool value);
    // Any record, odd ones included (see memory_record).
    MemFileBuilder& record(const std::string& name, std::uint8_t kind, std::uint8_t b16, std::uint8_t b17,
                           const std::vector<std::uint8_t>& value);
    // Records exactly in the order added, then 0x1A.
    std::vector<std::uint8_t> bytes() const;

private:
    std::vector<std::uint8_t> out_;
};

}  // namespace testsupport
